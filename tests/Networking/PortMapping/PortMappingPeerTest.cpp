/*
 * Runs the port mapping code against gateways in a small routed network made of Linux network
 * namespaces. The fixture owns that network and builds controllers which try NAT-PMP and then UPnP
 * with shortened waits. A test first starts a gateway in the router, then moves its own thread
 * into the LAN, and creates the controller after that, so that the controller's traffic starts
 * from the LAN. Results are read from the shared PortMappingState and, where the gateway's own
 * view matters, from its mapping table or log. Where the network can't be set up, the tests are
 * skipped.
 */
#include "../../Server/Core/Network/NetnsTestSupport.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Networking/PortMapping/NatPMPPortMapper.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingController.h"
#include "Vornex/Tindral/Networking/PortMapping/UPnPDiscovery.h"
#include "Vornex/Tindral/Networking/PortMapping/UPnPPortMapper.h"

#include <Poco/Net/DatagramSocket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

using QuillonTest::TestRouterLan;
using namespace Vornex::Tindral::Networking::PortMapping;

namespace {

const int LOCAL_PORT = 45633;

class ScriptedNatPmpGateway
	/// A NAT-PMP gateway in the router that tells its public address and
	/// refuses every mapping as not authorized (miniupnpd only refuses after
	/// trying every other port, which takes it half a minute).
{
public:
	// Waits up to 200 times 10 ms, about two seconds, until the socket is bound, so that a request
	// sent after construction finds a listener. If the thread can't enter the namespace, the wait
	// runs out and listening() stays false, which the test has to check.
	explicit ScriptedNatPmpGateway(const std::string& routerNetns): _netns(routerNetns)
	{
		_thread = std::thread([this] { serve(); });
		for (int i = 0; i < 200 && !_listening; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}

	~ScriptedNatPmpGateway()
	{
		// The loop in serve() polls for 100 ms at a time, so it sees the flag soon. The join must
		// come before the members go, because the thread still reads them.
		_stop = true;
		_thread.join();
	}

	bool listening() const
	{
		return _listening;
	}

private:
	void serve()
	{
		// setns() with CLONE_NEWNET moves the calling thread alone, so the test's own thread stays
		// where it is. The socket has to be made after the move, since a socket belongs to the
		// namespace it was created in.
		const int ns = ::open(("/run/netns/" + _netns).c_str(), O_RDONLY | O_CLOEXEC);
		if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0)
			return;
		::close(ns);
		Poco::Net::DatagramSocket socket(Poco::Net::SocketAddress(TestRouterLan::routerAddress(), 5351));
		_listening = true;
		while (!_stop)
		{
			// A plain receive would block without end when no request comes, and the thread would
			// not see _stop.
			if (!socket.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ))
				continue;
			unsigned char request[16] = {0};
			Poco::Net::SocketAddress sender;
			const int size = socket.receiveFrom(request, sizeof(request), sender);
			// The first two bytes are the protocol version and the opcode; anything shorter can't
			// be answered.
			if (size < 2)
				continue;
			unsigned char reply[16] = {0};
			// A NAT-PMP reply carries the opcode of the request plus 128: an address request 0 is
			// answered with 128, a TCP mapping request 2 with 130.
			reply[1] = static_cast<unsigned char>(128 + request[1]);
			reply[7] = 1; // seconds since start of epoch
			if (request[1] == 0)
			{
				// Bytes 8 to 11 hold the public address, here 100.128.213.1. The result code in
				// bytes 2 and 3 stays zero, which means success.
				reply[8] = 100;
				reply[9] = 128;
				reply[10] = 213;
				reply[11] = 1;
				socket.sendTo(reply, 12, sender);
			}
			else if (size >= 12)
			{
				reply[3] = 2; // not authorized
				// Echoes the ports and the lifetime, bytes 4 to 11 of the request. The size check
				// above makes sure that they were received.
				std::memcpy(reply + 8, request + 4, 8);
				socket.sendTo(reply, 16, sender);
			}
		}
	}

	std::string _netns;
	std::atomic<bool> _stop{false};
	std::atomic<bool> _listening{false};
	std::thread _thread;
};

class PortMappingPeerTest: public ::testing::Test
{
protected:
	PortMappingPeerTest(): folder("portmapping"), net(folder.path())
	{
	}

	void SetUp() override
	{
		if (!net.ready())
			GTEST_SKIP() << net.whyNot();
	}

	std::string upnpList()
		/// The gateway's table as upnpc shows it from the LAN.
	{
		// The table also shows mappings made through NAT-PMP, so both protocols can be checked
		// this way. The timeout keeps a silent gateway from hanging the test.
		return QuillonTest::runCommand("ip", {"netns", "exec", net.lanName(), "timeout", "20", "upnpc", "-l"}).out;
	}

	PortMappingController* controller(long natPmpInitMilliseconds = 5000, int discoveryMilliseconds = 1000)
		/// Mappers with shortened waits; everything else as in the server.
	{
		// The caller owns the result. The waits are captured by value, because the factories can
		// run after this method has returned.
		return new PortMappingController(
			[natPmpInitMilliseconds](PortMappingState::Ptr state)
			{
				NatPMPPortMapper::Timing timing;
				timing.initMilliseconds = natPmpInitMilliseconds;
				return new NatPMPPortMapper(state, timing);
			},
			[discoveryMilliseconds](PortMappingState::Ptr state) { return new UPnPPortMapper(state, discoveryMilliseconds); });
	}

	static bool waitForDescription(const PortMappingState::Ptr& state, const std::string& description)
	{
		// Polls for at least ten seconds. The text must match in full, and one that shows for less
		// than a polling step can be missed.
		for (int i = 0; i < 1000; ++i)
		{
			if (state->description() == description)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return false;
	}

	// Declared before the network, which is given its path: it is built first and destroyed last.
	QuillonTest::TempDir folder;
	TestRouterLan net;
};

} // namespace

TEST_F(PortMappingPeerTest, NatPmpMapsAndStopRemovesTheMapping)
{
	ASSERT_TRUE(net.startMiniupnpd());
	TestRouterLan::InLan lan(net);
	ASSERT_TRUE(lan.entered());
	std::unique_ptr<PortMappingController> mapping(controller());
	ASSERT_TRUE(mapping->configure(LOCAL_PORT));
	PortMappingState::Ptr state = mapping->state();
	EXPECT_EQ(MAPPING_SUCCEEDED, state->status());
	EXPECT_EQ(LOCAL_PORT, state->remotePort());
	EXPECT_EQ(PortMappingState::Interfaces{TestRouterLan::wanAddress()}, state->interfaces());
	EXPECT_NE(std::string::npos, upnpList().find(std::to_string(LOCAL_PORT) + "->" + TestRouterLan::lanAddress()));

	// A resolved address that differs from the gateway's WAN address means a second NAT further
	// out. The mapping still counts as succeeded, and the resolved address is listed before the
	// WAN address.
	mapping->setResolvedExternalAddress(Poco::Net::SocketAddress("198.51.100.7", 0));
	EXPECT_EQ(MAPPING_SUCCEEDED_DOUBLE_NAT, state->status());
	EXPECT_EQ((PortMappingState::Interfaces{"198.51.100.7", TestRouterLan::wanAddress()}), state->interfaces());

	mapping->stop();
	EXPECT_EQ(MAPPING_STOPPED, state->status());
	EXPECT_EQ("Port mapping disabled", state->description());
	EXPECT_EQ(std::string::npos, upnpList().find(std::to_string(LOCAL_PORT) + "->"));
}

TEST_F(PortMappingPeerTest, NatPmpRefusalIsNotAuthorizedAndUpnpIsNotTried)
{
	TestRouterLan::GatewayOptions options;
	options.natPmp = false; // miniupnpd serves UPnP alone, which must not be asked
	ASSERT_TRUE(net.startMiniupnpd(options));
	// With NAT-PMP off in miniupnpd, port 5351 of the router is free for this gateway.
	ScriptedNatPmpGateway gateway(net.routerName());
	ASSERT_TRUE(gateway.listening());
	TestRouterLan::InLan lan(net);
	std::unique_ptr<PortMappingController> mapping(controller());
	EXPECT_FALSE(mapping->configure(LOCAL_PORT));
	EXPECT_EQ(MAPPING_FAILED, mapping->state()->status());
	EXPECT_EQ("NAT-PMP not authorized. Please enable NAT-PMP in Airport Utility.", mapping->state()->description());
	EXPECT_TRUE(mapping->isAvailable());
	// The log must be read before upnpList(), as upnpc sends an M-SEARCH of its own.
	EXPECT_EQ(std::string::npos, net.miniupnpdLog().find("SSDP M-SEARCH"));
	EXPECT_EQ(std::string::npos, upnpList().find("Quillon at "));
}

TEST_F(PortMappingPeerTest, UpnpWhenNatPmpIsOffAndReuseOfTheEntry)
{
	TestRouterLan::GatewayOptions options;
	options.natPmp = false;
	ASSERT_TRUE(net.startMiniupnpd(options));
	TestRouterLan::InLan lan(net);
	// Nothing answers NAT-PMP here, so its whole wait passes before UPnP gets its turn; 500 ms
	// keeps that short.
	std::unique_ptr<PortMappingController> mapping(controller(500));
	ASSERT_TRUE(mapping->configure(LOCAL_PORT));
	EXPECT_EQ("UPnP port mapping succeeded. Server should be accessible from the internet.",
		mapping->state()->description());
	EXPECT_EQ(PortMappingState::Interfaces{TestRouterLan::wanAddress()}, mapping->state()->interfaces());
	const std::string description = "Quillon at " + TestRouterLan::lanAddress() + ":" + std::to_string(LOCAL_PORT);
	EXPECT_NE(std::string::npos, upnpList().find(description));

	// A mapper that goes away leaves the entry; the next one finds it.
	PortMappingState::Ptr state(new PortMappingState);
	{
		// The controller above has not stopped, so even this mapper meets an existing entry for
		// the port.
		UPnPPortMapper first(state, 1000);
		ASSERT_TRUE(first.init());
		EXPECT_TRUE(first.mapPort(LOCAL_PORT));
		EXPECT_EQ(LOCAL_PORT, first.getExternalAddress().port());
	}
	{
		UPnPPortMapper second(state, 1000);
		ASSERT_TRUE(second.init());
		ASSERT_TRUE(second.mapPort(LOCAL_PORT));
		EXPECT_EQ(LOCAL_PORT, second.getExternalAddress().port());
		EXPECT_EQ(TestRouterLan::wanAddress(), second.getExternalAddress().host().toString());
	}

	// The server's port changed since: its old entry goes, the external port stays.
	UPnPPortMapper third(state, 1000);
	ASSERT_TRUE(third.init());
	// The local port is now 45634 while the external one stays 45633, so the entry's description
	// must end in the new port.
	ASSERT_TRUE(third.mapPort(LOCAL_PORT + 1));
	EXPECT_EQ(LOCAL_PORT, third.getExternalAddress().port());
	const std::string table = upnpList();
	EXPECT_NE(std::string::npos, table.find("Quillon at " + TestRouterLan::lanAddress() + ":" + std::to_string(LOCAL_PORT + 1)));
	EXPECT_EQ(std::string::npos, table.find(description + "'"));
	EXPECT_TRUE(third.unmapPort());
	EXPECT_EQ(std::string::npos, upnpList().find("Quillon at "));
}

TEST_F(PortMappingPeerTest, StopEndsAWaitForTheGatewayAtOnce)
{
	struct Case
	{
		const char* name;
		bool natPmp;
		const char* protocol;
		std::string port;
		const char* waitingFor;
		// How long to wait after the description shows, so that stop() lands inside the intended
		// wait. 300 ms lies within the 500 ms for NAT-PMP and the 1000 ms of discovery; 1800 ms
		// lies past discovery, where the gateway's HTTP port is being asked.
		int settleMilliseconds;
	};
	// The HTTP port of miniupnpd is known only once it runs.
	const Case cases[] = {
		{"NAT-PMP port dropped", true, "udp", "5351", "Looking for NAT-PMP gateway", 300},
		{"SSDP dropped", false, "udp", "1900", "Looking for UPnP gateway", 300},
		{"gateway's HTTP port dropped", false, "tcp", "http", "Looking for UPnP gateway", 1800},
	};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(c.name);
		TestRouterLan::GatewayOptions options;
		options.natPmp = c.natPmp;
		ASSERT_TRUE(net.startMiniupnpd(options));
		std::string port = c.port;
		if (port == "http")
		{
			std::smatch match;
			const std::string log = net.miniupnpdLog();
			ASSERT_TRUE(std::regex_search(log, match, std::regex("HTTP listening on port ([0-9]+)")));
			port = match[1];
		}
		ASSERT_TRUE(net.dropInRouter(c.protocol, port));
		TestRouterLan::InLan lan(net);
		std::unique_ptr<PortMappingController> mapping(controller(500, 1000));
		// Starts as true, so that a false at the end must come from configure().
		std::atomic<bool> result{true};
		std::thread attempt([&] { result = mapping->configure(LOCAL_PORT); });
		ASSERT_TRUE(waitForDescription(mapping->state(), c.waitingFor));
		std::this_thread::sleep_for(std::chrono::milliseconds(c.settleMilliseconds));
		// Read before stop(), which changes the description; it serves the failure message.
		std::string before = mapping->state()->description();
		const auto started = std::chrono::steady_clock::now();
		mapping->stop();
		const auto took = std::chrono::steady_clock::now() - started;
		attempt.join();
		EXPECT_LT(took, std::chrono::seconds(1)) << "waiting at: " << before;
		EXPECT_FALSE(result);
		net.stopMiniupnpd();
		net.clearDrops();
	}
}

TEST_F(PortMappingPeerTest, InterruptedDiscoveryReturnsAtOnce)
{
	TestRouterLan::InLan lan(net); // no gateway runs: nothing answers
	std::atomic<int> error{0};
	std::atomic<bool> done{false};
	const auto started = std::chrono::steady_clock::now();
	std::thread discovery([&]
	{
		int code = 0;
		struct UPNPDev* devices = upnpDiscoverInterruptible(5000, &code);
		freeUPNPDevlist(devices);
		error = code;
		done = true;
	});
	int interrupted = 0;
	// The discovery thread may not have started its search yet, and then there is nothing to
	// interrupt, so the call is repeated for about two seconds.
	for (int i = 0; i < 200 && !interrupted; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		interrupted = upnpDiscoverInterrupt();
	}
	discovery.join();
	EXPECT_EQ(1, interrupted);
	// The search has ended, so a further interrupt finds nothing and returns 0.
	EXPECT_EQ(0, upnpDiscoverInterrupt());
	EXPECT_EQ(-101, error.load());
	// Well below the 5000 ms asked for, so a search that ran its full time would fail here.
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}
