// The public server's reachability procedure, with the reachability and
// rendezvous services replaced by recording fakes. The server listens on a
// free loopback port over plain HTTP.

#include "ServerTestFixture.h"
#include "../../Logging/Logging/LoggingTestSupport.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/ReachabilityService.h"
#include "Vornex/Tindral/Network/RendezvousService.h"
#include "Vornex/Tindral/Network/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Core::InfoUtil;
using namespace Vornex::Tindral::Network;
using LoggingTest::CaptureSink;
using LoggingTest::Record;

namespace {

class FakeReachability: public ReachabilityService
{
public:
	void startConnectionChecking() override { record("startChecking"); }
	void stopConnectionChecking() override { record("stopChecking"); }
	bool registerService(const Vornex::Foundation::String& name, const Vornex::Foundation::String& type,
		const Vornex::Foundation::String& hash, const Vornex::Foundation::String& serviceName, unsigned short port) override
	{
		record("registerService " + std::string(type) + " " + std::to_string(port));
		return true;
	}
	void unregisterService() override { record("unregisterService"); }
	void configurePortMapping(int port) override
	{
		record("configurePortMapping " + std::to_string(port));
		if (onConfigure)
		{
			std::function<void()> hook;
			hook.swap(onConfigure);
			hook();
		}
	}
	void stopPortMapping() override { record("stopPortMapping"); }
	bool isPortMappingAvailable() override { return gateway; }
	bool isPortMapped() override { return mapped; }
	Poco::Net::SocketAddress portMappingExternalAddress() override { return mappedAddress; }
	void setResolvedExternalAddress(const Poco::Net::SocketAddress& address) override
	{
		record("setResolvedExternalAddress " + address.toString());
		resolvedHost = address.host().toString();
	}
	Vornex::Foundation::String realExternalAddress() override { return resolvedHost; }
	bool resolveExternalAddress(Poco::Net::SocketAddress& address) override
	{
		if (!resolves)
			return false;
		address = resolvedAddress;
		return true;
	}
	bool isTrackerConfigured() override { return true; }
	bool registerServer(const AddressList& addresses) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		registered.push_back(addresses);
		return trackerAccepts;
	}
	bool unregisterServer() override
	{
		record("unregisterServer");
		return trackerAccepts;
	}

	int count(const std::string& prefix)
	{
		std::lock_guard<std::mutex> lock(mutex);
		int n = 0;
		for (const std::string& call : calls)
			n += call.compare(0, prefix.size(), prefix) == 0;
		return n;
	}

	void record(const std::string& call)
	{
		std::lock_guard<std::mutex> lock(mutex);
		calls.push_back(call);
	}

	std::mutex mutex;
	std::vector<std::string> calls;
	std::vector<AddressList> registered;
	bool gateway = false;
	bool mapped = false;
	Poco::Net::SocketAddress mappedAddress;
	bool resolves = false;
	Poco::Net::SocketAddress resolvedAddress;
	std::string resolvedHost;
	bool trackerAccepts = true;
	std::function<void()> onConfigure;
};

class FakeRendezvous: public RendezvousService
{
public:
	bool isConfigured() override { return true; }
	bool configure(const AddressList& addresses) override
	{
		++configured;
		return true;
	}
	void stopXmppServices() override { ++stopped; }

	std::atomic<int> configured{0};
	std::atomic<int> stopped{0};
};

bool logged(const std::vector<Record>& records, const std::string& text)
{
	for (const Record& record : records)
		if (std::string(record.message.text()).find(text) != std::string::npos)
			return true;
	return false;
}

bool hasWildcard(const Server::AddressList& list)
{
	for (const Poco::Net::SocketAddress& address : *list)
		if (address.host().isWildcard())
			return true;
	return false;
}

class PublicServer: public ::testing::Test
{
protected:
	void SetUp() override
	{
		NetworkTest::ensureDefaultRunLoop();
		CaptureSink::instance();
		InfoUtil* info = InfoUtil::instance();
		info->setAreSecureConnectionsSupported(false);
		info->setUseCustomInitialPort(true);
		info->setCustomInitialPort(NetworkTest::findFreePorts(1));
		info->enableExternalAccess(true);
		info->enablePortMapping(true);
		ReachabilityService::setInstance(&reachability);
		RendezvousService::setInstance(&rendezvous);
		server = new Server;
	}

	void TearDown() override
	{
		server = nullptr;
		ReachabilityService::setInstance(nullptr);
		RendezvousService::setInstance(nullptr);
	}

	void start()
		/// Returns when the start's configuration run has ended.
	{
		const int before = runsEnded();
		server->startServer();
		ASSERT_TRUE(NetworkTest::waitForState(*server, eServerRunning));
		if (RendezvousService::instance())
		{
			ASSERT_TRUE(NetworkTest::waitFor([&] { return runsEnded() > before; }));
		}
	}

	int runsEnded()
		/// Every run ends in the XMPP configuration or its stop.
	{
		return rendezvous.configured + rendezvous.stopped;
	}


	QuillonTest::KeyBitsScope keyBits{2048};
	NetworkTest::ReachabilitySettingsScope settings;
	FakeReachability reachability;
	FakeRendezvous rendezvous;
	AutoPtr<Server> server;
};

TEST_F(PublicServer, StartAnnouncesAndConfiguresWithoutEverAdvertisingTheWildcard)
{
	// A working gateway whose external host is not known yet, mapped to
	// another port: the mapped port alone is no address.
	reachability.gateway = true;
	reachability.mappedAddress = Poco::Net::SocketAddress("0.0.0.0", 50001);
	CaptureSink::instance().clear();
	start();
	const int port = server->getPort();

	EXPECT_EQ(1, reachability.count("startChecking"));
	EXPECT_EQ(1, reachability.count("registerService _brimholt._tcp " + std::to_string(port)));
	EXPECT_EQ(0, reachability.count("configurePortMapping"));  // the gateway already works
	ASSERT_EQ(1u, reachability.registered.size());
	EXPECT_FALSE(hasWildcard(reachability.registered[0]));
	for (const Poco::Net::SocketAddress& address : *reachability.registered[0])
	{
		EXPECT_FALSE(address.host().isLoopback());
		EXPECT_EQ(port, address.port());
	}
	EXPECT_EQ(1, rendezvous.configured);

	std::vector<Record> records = CaptureSink::instance().take();
	EXPECT_TRUE(logged(records, "External access enabled, configuring tracker service"));
	EXPECT_TRUE(logged(records, "Registration at the tracker service has been queued"));
	EXPECT_FALSE(logged(records, "successfuly registered"));

	const ServerStateItem& item = server->stateItem();
	EXPECT_EQ(eServerRunning, item.state());
	EXPECT_EQ(port, item.localPort());
	EXPECT_TRUE(item.portMapping());
	EXPECT_TRUE(item.externalAccess());
	EXPECT_EQ("", std::string(item.remoteInterface()));
}

TEST_F(PublicServer, ExternalAddressIsListedWithLocalAndMappedPorts)
{
	reachability.gateway = true;
	reachability.mappedAddress = Poco::Net::SocketAddress("198.51.100.9", 50001);
	reachability.resolves = true;
	reachability.resolvedAddress = Poco::Net::SocketAddress("198.51.100.9", 0);
	start();
	const int port = server->getPort();

	ASSERT_EQ(1u, reachability.registered.size());
	const Server::AddressList& list = reachability.registered[0];
	ASSERT_GE(list->size(), 2u);
	auto last = list->rbegin();
	EXPECT_EQ("198.51.100.9:50001", last->toString());
	++last;
	EXPECT_EQ("198.51.100.9:" + std::to_string(port), last->toString());
	// The port-0 answer took the listening port (nothing is mapped yet).
	EXPECT_EQ(1, reachability.count("setResolvedExternalAddress 198.51.100.9:" + std::to_string(port)));
	EXPECT_EQ("198.51.100.9", std::string(server->stateItem().remoteInterface()));
}

TEST_F(PublicServer, LoopbackExternalAddressIsIgnored)
{
	reachability.resolves = true;
	reachability.resolvedAddress = Poco::Net::SocketAddress("127.0.0.1", 4000);
	CaptureSink::instance().clear();
	start();
	ASSERT_EQ(1u, reachability.registered.size());
	for (const Poco::Net::SocketAddress& address : *reachability.registered[0])
		EXPECT_FALSE(address.host().isLoopback());
	EXPECT_EQ("", std::string(server->stateItem().remoteInterface()));
	EXPECT_TRUE(logged(CaptureSink::instance().take(), "External address appears to be a loopback address"));
}

TEST_F(PublicServer, SwitchesStoreTheSettingThenReconfigure)
{
	start();
	const int configurations = reachability.count("configurePortMapping") + reachability.count("stopPortMapping");

	// Already enabled: nothing happens.
	server->startPortMapping();
	EXPECT_EQ(configurations, reachability.count("configurePortMapping") + reachability.count("stopPortMapping"));

	server->stopExternalAccess();
	EXPECT_FALSE(InfoUtil::instance()->isExternalAccessAllowed());
	EXPECT_FALSE(server->stateItem().externalAccess());
	EXPECT_EQ(1, reachability.count("unregisterServer"));
	EXPECT_EQ(1, rendezvous.stopped);

	// Allowed again: reconfigures even when it already was.
	server->startExternalAccess();
	server->startExternalAccess();
	EXPECT_EQ(3u, reachability.registered.size());

	server->stopPortMapping();
	EXPECT_FALSE(InfoUtil::instance()->isPortMappingEnabled());
	EXPECT_FALSE(server->stateItem().portMapping());
}

TEST_F(PublicServer, ANewerRunInterruptsAnOlderOne)
{
	start();
	reachability.registered.clear();
	rendezvous.configured = 0;
	// While the first run sets the mapping up, a second switch comes in and
	// runs to its end; the first gives up at its next checkpoint.
	reachability.onConfigure = [this] { server->startExternalAccess(); };
	CaptureSink::instance().clear();
	server->stopPortMapping();
	server->startPortMapping();
	EXPECT_EQ(1u + 1u, reachability.registered.size());  // stopPortMapping's run and the inner one
	EXPECT_TRUE(logged(CaptureSink::instance().take(), "EXIT_IF_INTERRUPTED at line"));
}

TEST_F(PublicServer, StopWithdrawsAndUnannounces)
{
	start();
	CaptureSink::instance().clear();
	server->stopServer();
	EXPECT_EQ(1, reachability.count("unregisterServer"));
	EXPECT_EQ(1, reachability.count("stopPortMapping"));
	EXPECT_EQ(1, reachability.count("unregisterService"));
	EXPECT_EQ(1, reachability.count("stopChecking") - 1);  // one before the start's new checker, one at the stop
	EXPECT_EQ(1, rendezvous.stopped);
	EXPECT_EQ(eServerStopped, server->stateItem().state());
	EXPECT_EQ(-1, server->stateItem().localPort());

	// A new start gives a fresh checker and registration.
	start();
	EXPECT_EQ(2, reachability.count("startChecking"));
	EXPECT_EQ(2, reachability.count("registerService"));
}

TEST_F(PublicServer, WithoutServicesTheServerServesTheLocalNetworkOnly)
{
	ReachabilityService::setInstance(nullptr);
	RendezvousService::setInstance(nullptr);
	CaptureSink::instance().clear();
	start();
	std::vector<Record> records;
	ASSERT_TRUE(NetworkTest::waitFor([&]
	{
		std::vector<Record> more = CaptureSink::instance().take();
		records.insert(records.end(), more.begin(), more.end());
		return logged(records, "XMPP services are not available");
	}));
	EXPECT_TRUE(logged(records, "Connection checker and DNS-SD are not available"));
	EXPECT_TRUE(logged(records, "Tracker service is not available"));
	EXPECT_TRUE(logged(records, "XMPP services are not available"));
	EXPECT_FALSE(hasWildcard(server->addressList()));
	EXPECT_EQ(eServerRunning, server->stateItem().state());
}

} // namespace
