// Threads against the account client and the controller: a sign-in broken
// off from another thread, and configure/stop racing a start job. Only
// loopback: a server that accepts and never speaks.

#include "DispatchTestSupport.h"

#include "Vornex/Tindral/Core/IXMPPServerAddressRetriever.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Networking/XMPPServices.h"

#include <Poco/Net/ServerSocket.h>

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace XMPPTest;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Networking::XMPPServices;

TEST(XMPPClientThreads, ASignInIsBrokenOffFromAnotherThread)
{
	// Port 0 lets the system pick a free port, read back below. Nothing calls accept, so the
	// kernel completes the connection and the client waits for a first byte that never comes.
	Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
	const int port = silent.address().port();
	RecordingHandler handler;
	XMPPClient client(handler);
	// One client serves all three rounds, so the second and third sign-ins start on a client that
	// has already been broken off.
	for (int round = 0; round < 3; ++round)
	{
		auto signIn = std::async(std::launch::async, [&] {
			return client.signIn("acct@localhost", "pw", port, xmppRoleServer, true, 15000);
		});
		// The pause lets the sign-in get under way. Its own limit is 15000 ms, so the end awaited
		// below within 5 s cannot be that timeout.
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		const auto start = std::chrono::steady_clock::now();
		client.breakAllOperations();
		ASSERT_EQ(std::future_status::ready, signIn.wait_for(std::chrono::seconds(5))) << "round " << round;
		EXPECT_EQ(xmppInterrupted, signIn.get());
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
	}
	client.signOut();
}

TEST(XMPPClientThreads, ASignInTimesOutAgainstASilentServer)
{
	Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
	RecordingHandler handler;
	XMPPClient client(handler);
	// The connection itself opens, so this result comes from the 1000 ms running out, not from a
	// refused connect.
	EXPECT_EQ(xmppServerUnreachable, client.signIn("acct@localhost", "pw", silent.address().port(), xmppRoleServer, false, 1000));
	client.signOut();
}

class SilentList: public Vornex::Tindral::Core::IXMPPServerAddressRetriever
{
public:
	explicit SilentList(const std::string& host): _host(host) {}
	bool setServerList(const String&, const String&, const String&, const int&) override { return true; }
	bool downloadServerList() override { return false; }
	bool getServerList(String&, String&, String&, int&) override { return false; }
	List<String> getServerAddressCandidates(const String&) override
	{
		List<String> hosts;
		hosts.push_back(_host);
		return hosts;
	}

private:
	String _host;
};

TEST(XMPPClientThreads, ConfigureAndStopRaceAStartJob)
{
	// Nothing listens on localhost's XMPP port here: every pass fails at
	// once and waits to retry.
	SilentList list("localhost");
	// The provider hands out a pointer to a local object. The inner block therefore destroys the
	// services, and the provider is replaced after it, before the list goes out of scope.
	Vornex::Tindral::Core::InfoUtil::instance()->setXMPPServerAddressRetrieverProvider(
		[&list]() -> Vornex::Tindral::Core::IXMPPServerAddressRetriever* { return &list; });
	{
		XMPPServices services;
		services.setRetryDelay([] { return 50; });
		XMPPServices::AddressList addresses;
		addresses.push_back(Poco::Net::SocketAddress("192.0.2.1", 45633));
		std::vector<std::thread> threads;
		for (int t = 0; t < 3; ++t)
		{
			threads.emplace_back([&services, &addresses, t] {
				for (int i = 0; i < 5; ++i)
				{
					// Thread 0 runs stop, configure, stop, configure, stop and thread 1 the
					// reverse, so the two calls meet from different threads.
					if ((i + t) % 2)
						services.configure(addresses);
					else
						services.stopXmppServices();
					std::this_thread::sleep_for(std::chrono::milliseconds(20));
				}
			});
		}
		for (std::thread& thread: threads)
			thread.join();
		const auto start = std::chrono::steady_clock::now();
		// Thread 1 ends with a configure, so a start job may still be alive here; this stop has to
		// end it, whatever the threads left behind.
		services.stopXmppServices();
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
		EXPECT_EQ(XMPPServices::xmppServicesIdle, services.state());
	}
	Vornex::Tindral::Core::InfoUtil::instance()->setXMPPServerAddressRetrieverProvider(
		Vornex::Tindral::Core::InfoUtil::XMPPServerAddressRetrieverProvider());
}

} // namespace
