// Overlapping reachability runs of the public server: switches from several
// threads while the server restarts; the newest run carries the settings.

#include "ServerTestFixture.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/ReachabilityService.h"
#include "Vornex/Tindral/Network/RendezvousService.h"
#include "Vornex/Tindral/Network/Server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Core::InfoUtil;
using namespace Vornex::Tindral::Network;

namespace {

class CountingReachability: public ReachabilityService
{
public:
	void startConnectionChecking() override {}
	void stopConnectionChecking() override {}
	bool registerService(const Vornex::Foundation::String&, const Vornex::Foundation::String&,
		const Vornex::Foundation::String&, const Vornex::Foundation::String&, unsigned short) override
	{
		return true;
	}
	void unregisterService() override {}
	void configurePortMapping(int) override { std::this_thread::yield(); }
	void stopPortMapping() override { std::this_thread::yield(); }
	bool isPortMappingAvailable() override { return false; }
	bool isPortMapped() override { return false; }
	Poco::Net::SocketAddress portMappingExternalAddress() override { return Poco::Net::SocketAddress(); }
	void setResolvedExternalAddress(const Poco::Net::SocketAddress&) override {}
	Vornex::Foundation::String realExternalAddress() override { return "0.0.0.0"; }
	bool resolveExternalAddress(Poco::Net::SocketAddress&) override { return false; }
	bool isTrackerConfigured() override { return true; }
	bool registerServer(const AddressList&) override
	{
		++registrations;
		lastWasRegistration = true;
		return true;
	}
	bool unregisterServer() override
	{
		++withdrawals;
		lastWasRegistration = false;
		return true;
	}

	std::atomic<int> registrations{0};
	std::atomic<int> withdrawals{0};
	std::atomic<bool> lastWasRegistration{false};
};

class CountingRendezvous: public RendezvousService
{
public:
	bool isConfigured() override { return true; }
	bool configure(const AddressList&) override
	{
		++configured;
		return true;
	}
	void stopXmppServices() override {}

	std::atomic<int> configured{0};
};

TEST(PublicServerConcurrency, OverlappingSwitchesEndWithTheNewestSettings)
{
	NetworkTest::ensureDefaultRunLoop();
	const QuillonTest::KeyBitsScope keyBits(2048);
	const NetworkTest::ReachabilitySettingsScope settings;
	InfoUtil* info = InfoUtil::instance();
	info->setAreSecureConnectionsSupported(false);
	info->setUseCustomInitialPort(true);
	info->setCustomInitialPort(NetworkTest::findFreePorts(1));
	info->enableExternalAccess(true);
	CountingReachability reachability;
	CountingRendezvous rendezvous;
	ReachabilityService::setInstance(&reachability);
	RendezvousService::setInstance(&rendezvous);
	{
		AutoPtr<Server> server(new Server);
		server->startServer();
		ASSERT_TRUE(NetworkTest::waitForState(*server, eServerRunning));
		ASSERT_TRUE(NetworkTest::waitFor([&] { return reachability.registrations > 0; }));

		std::vector<std::thread> threads;
		for (int t = 0; t < 4; ++t)
		{
			threads.emplace_back([&server, t]
			{
				for (int i = 0; i < 10; ++i)
				{
					if ((i + t) % 2)
						server->stopExternalAccess();
					else
						server->startExternalAccess();
					(void)server->addressList();
					(void)server->getExternalPort();
				}
			});
		}
		threads.emplace_back([&server]
		{
			server->stopServer();
			server->startServer();
		});
		for (std::thread& thread : threads)
			thread.join();

		ASSERT_TRUE(NetworkTest::waitForState(*server, eServerRunning));
		server->startExternalAccess();
		// A switch from the threads above may still be finishing its call.
		EXPECT_TRUE(NetworkTest::waitFor([&] { return reachability.lastWasRegistration.load(); }));
		EXPECT_TRUE(server->stateItem().externalAccess());
		server->stopServer();
		EXPECT_FALSE(reachability.lastWasRegistration);
	}
	ReachabilityService::setInstance(nullptr);
	RendezvousService::setInstance(nullptr);
}

} // namespace
