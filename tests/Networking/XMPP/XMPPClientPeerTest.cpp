// The account client against a real prosody in the test's own network
// namespace: registration, sign-in and its failures, TLS refusals,
// reconnection after a restart or a resource conflict, presence priorities,
// pings, and rendezvous requests between two resources of one account.

#include "DispatchTestSupport.h"
#include "ProsodyPeer.h"

#include "Vornex/Tindral/Networking/Strophe/Connection.h"
#include "Vornex/Tindral/Networking/Strophe/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

using namespace XMPPTest;
using Vornex::Foundation::String;
namespace Strophe = Vornex::Tindral::Networking::Strophe;

// Counts the callbacks. The counters are atomic because the test thread reads them while a
// callback may be adding to them from another thread.
class CountingHandler: public RecordingHandler
{
public:
	bool onConnectionEstablished() override { ++established; return true; }
	bool onUserRegistered() override { ++registered; return true; }
	bool onConnectionLost() override { ++lost; return true; }
	bool onPresenceNotificationReceived(const String& jid, const XMPPEntityType& type, const bool& available) override
	{
		++presenceCount;
		return true;
	}

	std::atomic<int> established{0};
	std::atomic<int> registered{0};
	std::atomic<int> lost{0};
	std::atomic<int> presenceCount{0};
};

class XMPPPeer: public ::testing::Test
{
protected:
	void SetUp() override
	{
		std::string whyNot;
		// A skip returns from SetUp with the folder and the server still null. The test body is
		// then not run, but TearDown is, so it must not rely on either.
		if (!enterPrivateNetwork(whyNot))
			GTEST_SKIP() << whyNot;
		folder.reset(new QuillonTest::TempDir("prosody"));
		ca = &sharedCA();
		// The provider ignores the name it is asked for and offers localhost, where the test's own
		// prosody listens.
		XMPPBaseClient::setServerListProvider([](const String&) {
			Vornex::Foundation::List<String> hosts;
			hosts.push_back("localhost");
			return hosts;
		});
	}

	void TearDown() override
	{
		XMPPBaseClient::setServerListProvider(XMPPBaseClient::ServerListProvider());
	}

	bool startProsody(const Prosody::Options& options = Prosody::Options())
	{
		// The old server is destroyed before the new one is constructed. A single reset(new ...)
		// would build the second while the first still existed, both on the same folder.
		prosody.reset();
		prosody.reset(new Prosody(*ca, folder->path(), options));
		return prosody->start();
	}

	static XMPPBaseClient::Timing fastReconnect(std::atomic<int>* conflicts = nullptr)
	{
		XMPPBaseClient::Timing timing;
		// A conflict is retried after 0 ms and any other loss after 1000 ms. The optional counter
		// lets a test see that the conflict branch was the one taken.
		timing.reconnectDelay = [conflicts](bool conflict) {
			if (conflict && conflicts)
				++*conflicts;
			return conflict ? 0 : 1000;
		};
		return timing;
	}

	// Declared before the server, so it is destroyed after it and the server never outlives the
	// folder it works in.
	std::unique_ptr<QuillonTest::TempDir> folder;
	const TestCA* ca = nullptr;
	std::unique_ptr<Prosody> prosody;
};

TEST_F(XMPPPeer, RegistersSignsInAndRefusesAnotherPassword)
{
	ASSERT_TRUE(startProsody());
	CountingHandler handler;
	XMPPClient client(handler);
	// The fifth argument decides what happens to an unknown account: with true it is registered,
	// as here, and with false the sign-in of "nosuchaccount" below ends as xmppNotAuthorized.
	EXPECT_EQ(xmppRegistered, client.signIn("newaccount@localhost", "secretpw", 5222, xmppRoleServer, true, 15000));
	EXPECT_EQ(1, handler.registered);
	EXPECT_EQ(1, handler.established);
	// A find result of 0 means the bound JID starts with this text; what follows "server-" is left
	// open.
	EXPECT_EQ(0u, client.getBoundJid().find("newaccount@localhost/server-")) << client.getBoundJid();
	EXPECT_EQ("newaccount", client.getNodeJid());
	EXPECT_EQ("newaccount@localhost", client.getOnlineServerJid());
	EXPECT_TRUE(client.signOut());
	EXPECT_EQ(1, handler.lost) << "signing a signed-in client out loses its connection once";

	EXPECT_EQ(xmppSignedIn, client.signIn("newaccount@localhost", "secretpw", 5222, xmppRoleServer, false, 15000));
	EXPECT_EQ(xmppNotAuthorized, client.signIn("nosuchaccount@localhost", "secretpw", 5222, xmppRoleServer, false, 15000));

	ASSERT_TRUE(prosody->registerUser("taken", "otherpassword"));
	// Registration is allowed here, but the name exists with another password. The result must be
	// the refusal and not xmppRegistered.
	EXPECT_EQ(xmppNotAuthorized, client.signIn("taken@localhost", "secretpw", 5222, xmppRoleServer, true, 15000));
	client.signOut();

	const std::string log = prosody->log();
	EXPECT_EQ(std::string::npos, log.find("secretpw")) << "the password never appears in the server's log";
	// NoSignInWithoutTrustedTls checks that these two texts are absent from the log. If the
	// server's log stopped containing them after a good sign-in, that test would pass without
	// proving anything, so their presence is checked here.
	EXPECT_NE(std::string::npos, log.find("Authenticated as")) << "what the TLS test looks for";
	EXPECT_NE(std::string::npos, log.find("<auth")) << "what the TLS test looks for";
}

TEST_F(XMPPPeer, ServerDownIsUnreachable)
{
	CountingHandler handler;
	XMPPClient client(handler);
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(xmppServerUnreachable, client.signIn("acct@localhost", "secretpw", 5222, xmppRoleServer, true, 15000));
	// 12 s is below the 15000 ms limit of the sign-in, so the failure has to come from the refused
	// connection and not from the timeout.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
	EXPECT_EQ(xmppInitFailed, client.signIn("acct@name.invalid", "secretpw", 5222, xmppRoleServer, true, 15000));
	// A JID without a domain gives xmppInitFailed, which a caller can tell from the
	// xmppServerUnreachable above.
	EXPECT_EQ(xmppInitFailed, client.signIn("nodomain", "secretpw", 5222, xmppRoleServer, true, 15000));
}

TEST_F(XMPPPeer, NoSignInWithoutTrustedTls)
{
	struct Case
	{
		Prosody::Options options;
		bool otherCA;
		const char* name;
	};
	Prosody::Options plain;
	plain.tls = false;
	Prosody::Options wrongHost;
	wrongHost.certificateHost = "otherhost";
	const std::vector<Case> cases = {{plain, false, "no STARTTLS"}, {wrongHost, false, "wrong host"}, {Prosody::Options(), true, "unknown CA"}};
	// This authority signed nothing the server uses. In the third case the client trusts it alone,
	// so a certificate that is otherwise in order has an unknown issuer.
	QuillonTest::TempDir otherFolder("otherca");
	TestCA otherCA(otherFolder.path());
	for (const Case& c: cases)
	{
		ASSERT_TRUE(startProsody(c.options)) << c.name;
		::setenv("SSL_CERT_FILE", (c.otherCA ? otherCA : *ca).certificate().c_str(), 1);
		// OpenSSL takes its default trusted certificates from SSL_CERT_FILE, so the variable is
		// set before the client exists. It is put back at the end of the round for the tests that
		// follow.
		CountingHandler handler;
		XMPPClient client(handler);
		const XMPPError result = client.signIn("tlsacct@localhost", "secretpw", 5222, xmppRoleServer, true, 15000);
		// Which error a refusal gives is left open; the test fixes just that neither a sign-in nor
		// a registration came of it.
		EXPECT_NE(xmppSignedIn, result) << c.name;
		EXPECT_NE(xmppRegistered, result) << c.name;
		EXPECT_EQ(0, handler.established) << c.name;
		client.signOut();
		const std::string log = prosody->log();
		// The server's log shows what the client sent. Neither credentials nor a registration
		// request may go out before TLS is established and the certificate accepted.
		EXPECT_EQ(std::string::npos, log.find("Authenticated as")) << c.name;
		EXPECT_EQ(std::string::npos, log.find("<auth")) << c.name;
		EXPECT_EQ(std::string::npos, log.find("jabber:iq:register")) << c.name;
		prosody->kill();
		::setenv("SSL_CERT_FILE", ca->certificate().c_str(), 1);
	}
}

TEST_F(XMPPPeer, ReconnectsAfterTheServerRestarts)
{
	ASSERT_TRUE(startProsody());
	CountingHandler handler;
	XMPPClient client(handler);
	client.setTiming(fastReconnect());
	ASSERT_EQ(xmppRegistered, client.signIn("restart@localhost", "secretpw", 5222, xmppRoleServer, true, 15000));
	prosody->kill();
	// The client has to notice the loss first. Otherwise the wait for isConnected() further down
	// could be met by the old connection.
	EXPECT_TRUE(waitUntil([&] { return !client.isConnected(); }, 10000));
	ASSERT_TRUE(prosody->start());
	EXPECT_TRUE(waitUntil([&] { return client.isConnected(); }, 30000)) << "back after the injected delay";
	// A loss that the client repairs by itself is not reported through onConnectionLost(), unlike
	// the sign-out in the first test, which counts one.
	EXPECT_EQ(0, handler.lost);
	EXPECT_EQ(10, client.currentPriority());
	client.signOut();
}

TEST_F(XMPPPeer, AResourceConflictReconnectsAtOnce)
{
	ASSERT_TRUE(startProsody());
	CountingHandler handler;
	XMPPClient client(handler);
	std::atomic<int> conflicts(0);
	client.setTiming(fastReconnect(&conflicts));
	ASSERT_EQ(xmppRegistered, client.signIn("conflict@localhost", "secretpw", 5222, xmppRoleServer, true, 15000));
	const std::string first = client.getBoundJid();

	// A second session on the same full JID takes the resource over.
	Strophe::EventLoop loop;
	loop.start();
	std::unique_ptr<Strophe::Connection> intruder;
	std::atomic<bool> intruderIn(false);
	// The second connection is created and later destroyed through loop.call, and it is destroyed
	// before the loop stops.
	loop.call([&] {
		intruder.reset(new Strophe::Connection(loop, first, "secretpw"));
		intruder->connect("127.0.0.1", 5222, false, [&](Strophe::Connection&, Strophe::Connection::Event event, int, int) {
			if (event == Strophe::Connection::CONNECTED)
				intruderIn = true;
		});
	}, 5000);
	EXPECT_TRUE(waitUntil([&] { return intruderIn.load(); }, 10000));
	EXPECT_TRUE(waitUntil([&] { return conflicts.load() > 0; }, 10000));
	// The client has to come back under a different JID. With the old resource it would push the
	// intruder out in turn, and the two sessions could go on replacing each other.
	EXPECT_TRUE(waitUntil([&] { return client.isConnected() && client.getBoundJid() != first; }, 10000)) << client.getBoundJid();
	loop.call([&] { intruder.reset(); }, 5000);
	loop.stop();
	client.signOut();
}

TEST_F(XMPPPeer, TwoServerResourcesRaiseTheirPrioritiesAndAnswerPings)
{
	ASSERT_TRUE(startProsody());
	CountingHandler firstHandler;
	CountingHandler secondHandler;
	XMPPClient first(firstHandler);
	XMPPClient second(secondHandler);
	ASSERT_EQ(xmppRegistered, first.signIn("prio@localhost", "secretpw", 5222, xmppRoleServer, true, 15000));
	EXPECT_EQ(10, first.currentPriority());
	ASSERT_EQ(xmppSignedIn, second.signIn("prio@localhost", "secretpw", 5222, xmppRoleServer, false, 15000));
	// Each resource starts at 10 and has to see the other to raise its priority. 127 is the
	// highest priority XMPP allows, so the raising ends there.
	EXPECT_TRUE(waitUntil([&] { return first.currentPriority() == 127 && second.currentPriority() == 127; }, 20000))
		<< first.currentPriority() << " " << second.currentPriority();
	// The first pause lets presences still under way arrive; the count must then stay the same for
	// 1500 ms. Two resources that kept outbidding each other would show up as a growing sum.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const int settled = firstHandler.presenceCount + secondHandler.presenceCount;
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	EXPECT_EQ(settled, firstHandler.presenceCount + secondHandler.presenceCount) << "quiet at 127";

	// A ping from another account's session is answered.
	ASSERT_TRUE(prosody->registerUser("pinger", "pingerpw"));
	Strophe::EventLoop loop;
	loop.start();
	std::unique_ptr<Strophe::Connection> pinger;
	std::atomic<bool> ready(false);
	std::atomic<bool> answered(false);
	loop.call([&] {
		pinger.reset(new Strophe::Connection(loop, "pinger@localhost/test", "pingerpw"));
		pinger->connect("127.0.0.1", 5222, false, [&](Strophe::Connection&, Strophe::Connection::Event event, int, int) {
			if (event == Strophe::Connection::CONNECTED)
				ready = true;
		});
	}, 5000);
	ASSERT_TRUE(waitUntil([&] { return ready.load(); }, 10000));
	const std::string target = first.getBoundJid();
	loop.call([&] {
		xmpp_ctx_t* ctx = loop.context();
		// The handler is added before the request is sent, so the answer cannot arrive unobserved.
		// A C callback cannot capture, so the flag travels as user data. An error reply leaves it
		// false, since the type must be "result".
		xmpp_id_handler_add(pinger->raw(), [](xmpp_conn_t*, xmpp_stanza_t* stanza, void* flag) {
			const char* type = xmpp_stanza_get_type(stanza);
			if (type && std::string(type) == "result")
				*static_cast<std::atomic<bool>*>(flag) = true;
			// Returning 0 removes the handler, as one answer is expected.
			return 0;
		}, "ping1", &answered);
		xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", "ping1");
		xmpp_stanza_set_to(iq, target.c_str());
		xmpp_stanza_t* ping = xmpp_stanza_new(ctx);
		xmpp_stanza_set_name(ping, "ping");
		xmpp_stanza_set_ns(ping, "urn:xmpp:ping");
		xmpp_stanza_add_child(iq, ping);
		// Adding the child took a reference of its own, so the one from xmpp_stanza_new is given
		// up here; without this the stanza would leak.
		xmpp_stanza_release(ping);
		pinger->send(iq);
		xmpp_stanza_release(iq);
	}, 5000);
	EXPECT_TRUE(waitUntil([&] { return answered.load(); }, 10000));
	// The connection goes before the loop that serves it, and before the flag on this stack that
	// its handler points to.
	loop.call([&] { pinger.reset(); }, 5000);
	loop.stop();
	first.signOut();
	second.signOut();
}

TEST_F(XMPPPeer, RendezvousRequestsBetweenResourcesOfOneAccount)
{
	ASSERT_TRUE(startProsody());
	CountingHandler serverHandler;
	// Makes the server side decline the address request below, so that the client's
	// xmppGeneralError comes from an answer and not from a timeout.
	serverHandler.answerAddresses = false;
	XMPPClient server(serverHandler);
	ASSERT_EQ(xmppRegistered, server.signIn("123456789@localhost", "secretpw", 5222, xmppRoleServer, true, 15000));

	CountingHandler clientHandler;
	XMPPClient client(clientHandler);
	// Same account, other role: the two resources share one bare JID, and the requests below go
	// from the client resource to the server one.
	ASSERT_EQ(xmppSignedIn, client.signIn("123456789@localhost", "secretpw", 5222, xmppRoleClient, false, 15000));

	String publicId, remoteId, hash;
	EXPECT_EQ(xmppOk, client.requestServerId(publicId, remoteId, hash, 10000));
	EXPECT_EQ("pub", publicId);
	EXPECT_EQ("rem", remoteId);
	EXPECT_EQ("hash", hash);

	Vornex::Foundation::List<Poco::Net::SocketAddress> addresses;
	EXPECT_EQ(xmppGeneralError, client.requestDirectConnectionData(addresses, 5000)) << "this account declines";

	String remote;
	EXPECT_EQ(xmppOk, client.createTunnel("candidates text", remote, 10000));
	// The candidates come back unchanged, which shows that the text survives both directions.
	EXPECT_EQ("candidates text", remote);

	String a, b, c;
	// The role is what is refused here: the same call with the client role succeeded above, while
	// both resources were online.
	EXPECT_EQ(xmppGeneralError, server.requestServerId(a, b, c, 1000)) << "the server role does not ask";
	client.signOut();
	server.signOut();
}

} // namespace
