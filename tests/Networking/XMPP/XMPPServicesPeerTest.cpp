// The services controller in this process against prosody in the test's
// own network namespace: taken ids and PINs are replaced, a stored PIN is
// verified, a retry wait is broken off at once, and a lost account ends
// "running" without leaving its partner online, and the debug dumps of a
// rendezvous show no PIN and no server id.

#include "ProsodyPeer.h"

#include "QuillonTest/LogCapture.h"

#include "Vornex/Tindral/Core/IXMPPServerAddressRetriever.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPClient.h"
#include "Vornex/Tindral/Networking/XMPPServices.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace XMPPTest;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Networking::XMPPServices;

class LocalhostList: public Vornex::Tindral::Core::IXMPPServerAddressRetriever
	/// Every name's candidate is "localhost".
{
public:
	bool setServerList(const String&, const String&, const String&, const int&) override { return true; }
	bool downloadServerList() override { return false; }
	bool getServerList(String&, String&, String&, int&) override { return false; }
	List<String> getServerAddressCandidates(const String&) override
	{
		List<String> hosts;
		hosts.push_back("localhost");
		return hosts;
	}
};

class XMPPServicesPeer: public ::testing::Test
{
protected:
	void SetUp() override
	{
		std::string whyNot;
		if (!enterPrivateNetwork(whyNot))
			GTEST_SKIP() << whyNot;
		folder.reset(new QuillonTest::TempDir("prosody"));
		prosody.reset(new Prosody(sharedCA(), folder->path()));
		ASSERT_TRUE(prosody->start());
		// The provider returns a pointer to a member of this fixture, so it must not stay
		// installed after the test.
		InfoUtil::instance()->setXMPPServerAddressRetrieverProvider([this]() -> Vornex::Tindral::Core::IXMPPServerAddressRetriever* { return &list; });
		services.reset(new XMPPServices);
		services->setRetryDelay([] { return 300; });
		addresses.push_back(Poco::Net::SocketAddress("192.0.2.1", 45633));
	}

	void TearDown() override
	{
		// The services go first: a start job still running could otherwise ask for the list after
		// the provider was taken away.
		services.reset();
		InfoUtil::instance()->setXMPPServerAddressRetrieverProvider(InfoUtil::XMPPServerAddressRetrieverProvider());
	}

	bool running(int milliseconds = 60000)
	{
		return waitUntil([this] { return services->areXmppServicesRunning(); }, milliseconds);
	}

	LocalhostList list;
	std::unique_ptr<QuillonTest::TempDir> folder;
	std::unique_ptr<Prosody> prosody;
	std::unique_ptr<XMPPServices> services;
	XMPPServices::AddressList addresses;
};

TEST_F(XMPPServicesPeer, TakenIdAndTakenPinsAreReplaced)
{
	InfoUtil* info = InfoUtil::instance();
	const String takenId = info->remoteServerId();
	// The id is registered with a password other than the shared one, so the server cannot sign in
	// to it and has to choose another id.
	ASSERT_TRUE(prosody->registerUser(takenId, "someoneelse"));
	// The first fresh PIN belongs to another server (same shared password).
	ASSERT_TRUE(prosody->registerUser("111111111", XMPPServices::accountPassword()));
	std::deque<std::string> pins = {"111111111", "222222222"};
	// The last PIN is never popped: the calls give 111111111, then 222222222 for as long as they
	// are repeated.
	services->setPinGenerator([&pins] {
		std::string pin = pins.front();
		if (pins.size() > 1)
			pins.pop_front();
		return String(pin);
	});
	info->setServerPin("");

	ASSERT_TRUE(services->configure(addresses));
	ASSERT_TRUE(running());
	EXPECT_NE(takenId, info->remoteServerId()) << "a taken id is regenerated";
	// The account 111111111 has the shared password, so signing in to it would succeed. That it
	// existed beforehand must be enough to reject a fresh PIN; otherwise two servers would share
	// one.
	EXPECT_EQ("222222222", info->serverPin()) << "a taken fresh PIN is replaced, the registered one stored";
	EXPECT_TRUE(services->pinTranslation().client().isConnected());
	EXPECT_TRUE(services->addressResolver().client().isConnected());

	services->stopXmppServices();
	EXPECT_FALSE(services->areXmppServicesRunning());
	EXPECT_FALSE(services->pinTranslation().client().isConnected());
	EXPECT_FALSE(services->addressResolver().client().isConnected());

	// A restart verifies the stored PIN and keeps it.
	ASSERT_TRUE(services->configure(addresses));
	// The generator has just 222222222 left, and that is registered by now. A restart that asked
	// for a fresh PIN instead of verifying the stored one would find none free and never reach
	// running.
	ASSERT_TRUE(running());
	EXPECT_EQ("222222222", info->serverPin());
	services->stopXmppServices();
}

TEST_F(XMPPServicesPeer, AStoredPinOfAnotherPasswordIsReplaced)
{
	InfoUtil* info = InfoUtil::instance();
	ASSERT_TRUE(prosody->registerUser("333333333", "someoneelse"));
	// The stored PIN names an account with a foreign password, so verifying it fails and the
	// generator's PIN has to take its place.
	info->setServerPin("333333333");
	services->setPinGenerator([] { return String("444444444"); });
	ASSERT_TRUE(services->configure(addresses));
	ASSERT_TRUE(running());
	EXPECT_EQ("444444444", info->serverPin());
	services->stopXmppServices();
}

TEST_F(XMPPServicesPeer, ABreakEndsTheRetryWaitAtOnce)
{
	prosody->kill();
	// With a wait of 100 s between passes, a stop that returns within 5 s must have broken the
	// wait off.
	services->setRetryDelay([] { return 100000; });
	ASSERT_TRUE(services->configure(addresses));
	// Time for the first pass to fail against the dead server, so that the stop finds the job in
	// its retry wait. configure() returned true regardless, so it does not wait for the accounts.
	std::this_thread::sleep_for(std::chrono::seconds(2));
	const auto start = std::chrono::steady_clock::now();
	services->stopXmppServices();
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
	EXPECT_EQ(XMPPServices::xmppServicesIdle, services->state());
	// A second stop finds the controller idle and has to return without harm.
	services->stopXmppServices();
}

TEST_F(XMPPServicesPeer, ALostAccountEndsRunningAndStopStillSignsItsPartnerOut)
{
	ASSERT_TRUE(services->configure(addresses));
	ASSERT_TRUE(running());
	// Signing one client out behind the controller's back plays the lost account. The other
	// account stays online, although the controller no longer counts as running.
	services->pinTranslation().signOut();
	EXPECT_TRUE(waitUntil([this] { return !services->areXmppServicesRunning(); }, 5000));
	EXPECT_TRUE(services->addressResolver().client().isConnected());
	// The controller already reports that it is not running. A stop that returned early for that
	// reason would leave the address resolver's account online.
	services->stopXmppServices();
	EXPECT_FALSE(services->addressResolver().client().isConnected());
}

TEST_F(XMPPServicesPeer, TheDumpsOfARendezvousShowNoPinOrServerId)
{
	using namespace Vornex::Tindral::Networking::AccountManagement;
	// A remote device with the handler's default answers. The destructor signs out while the
	// handler part still exists, since the client holds a reference to it and may call it during
	// the sign-out.
	struct Peer: XMPPEventHandler
	{
		Peer(): client(*this) {}
		~Peer() { client.signOut(); }
		XMPPClient client;
	};
	InfoUtil* info = InfoUtil::instance();
	info->setServerPin("");
	services->setPinGenerator([] { return String("555666777"); });
	// The result is dropped on purpose: lines from earlier tests must not count for the check at
	// the end.
	QuillonTest::LogCapture::instance().take();
	ASSERT_TRUE(services->configure(addresses));
	ASSERT_TRUE(running());
	const std::string pin = info->serverPin();
	// The PIN and ids are read after the start has finished, since starting may replace them, and
	// the search below needs the values really in use.
	const std::string remoteId = info->remoteServerId();
	const std::string publicId = info->publicServerId();
	ASSERT_EQ("555666777", pin);
	{
		// The rendezvous has two steps. The account named by the PIN yields the server's ids, and
		// the account named by the remote id then yields the addresses. Both exchanges pass
		// through the dumps examined below.
		Peer byPin;
		ASSERT_EQ(xmppSignedIn, byPin.client.signIn(pin + "@localhost", XMPPServices::accountPassword(), 5222, xmppRoleClient, false, 15000));
		String gotPublic, gotRemote, gotHash;
		ASSERT_EQ(xmppOk, byPin.client.requestServerId(gotPublic, gotRemote, gotHash, 15000));
		EXPECT_EQ(publicId, std::string(gotPublic));
		Peer byId;
		ASSERT_EQ(xmppSignedIn, byId.client.signIn(remoteId + "@localhost", XMPPServices::accountPassword(), 5222, xmppRoleClient, false, 15000));
		List<Poco::Net::SocketAddress> got;
		ASSERT_EQ(xmppOk, byId.client.requestDirectConnectionData(got, 15000));
	}
	services->stopXmppServices();

	bool dumped = false;
	for (const QuillonTest::LoggedLine& line: QuillonTest::LogCapture::instance().take())
	{
		// The library's stanza dumps are there, and were checked.
		dumped = dumped || (line.category == "xmpp.libstrophe" && line.text.find("getServerIdResponse") != std::string::npos);
		for (const std::string& secret: {pin, remoteId, publicId})
			EXPECT_EQ(std::string::npos, line.text.find(secret)) << line.category << ": " << line.text;
	}
	// Without this, a capture that held no stanza dumps would pass the search above with nothing
	// examined.
	EXPECT_TRUE(dumped);
}

} // namespace
