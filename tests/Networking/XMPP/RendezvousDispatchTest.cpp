// The stanza side of an account's client: requests and their replies,
// error replies, replies to our own requests, presence and pings, fed
// straight into the dispatcher.

#include "DispatchTestSupport.h"

#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"

#include <gtest/gtest.h>

namespace {

using namespace XMPPTest;

// The same account as the own address feed() uses by default, but another resource, so requests
// from it are accepted.
const std::string FROM = "acct@localhost/client-7";

// The extra text replaces the version attribute: passing "" drops the version. It is inserted
// straight after an attribute and so needs its own leading space.
std::string request(const std::string& type, const std::string& extra = " version='1.0'", const std::string& body = "<body/>")
{
	return "<message type='" + type + "' from='" + FROM + "' to='acct@localhost'" + extra + ">" + body + "</message>";
}

bool contains(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}

TEST(RendezvousDispatch, GetServerIdIsAnsweredWithTheThreeIdentifiersInTheBody)
{
	RecordingHandler handler;
	DispatchClient client(handler);
	client.feed(request("getServerId"));
	// ASSERT and not EXPECT, because the next line would read past the end of an empty vector.
	ASSERT_EQ(1u, client.sent.size());
	const std::string& reply = client.sent[0];
	EXPECT_TRUE(contains(reply, "type=\"getServerIdResponse\"")) << reply;
	// The reply goes to the full address with its resource, not to the bare account the request
	// was addressed to.
	EXPECT_TRUE(contains(reply, "to=\"" + FROM + "\"")) << reply;
	EXPECT_TRUE(contains(reply, "version=\"1.0\"")) << reply;
	EXPECT_TRUE(contains(reply, "publicId=\"pub\"")) << reply;
	EXPECT_TRUE(contains(reply, "remoteId=\"rem\"")) << reply;
	EXPECT_TRUE(contains(reply, "certificateHash=\"hash\"")) << reply;
	EXPECT_FALSE(contains(reply, "errorCode")) << reply;
}

TEST(RendezvousDispatch, AddressesAreJoinedAsIpPortWithSemicolons)
{
	RecordingHandler handler;
	handler.addresses = {Poco::Net::SocketAddress("192.0.2.10", 45633), Poco::Net::SocketAddress("198.51.100.7", 45633)};
	DispatchClient client(handler);
	client.feed(request("getDirectConnectionData"));
	ASSERT_EQ(1u, client.sent.size());
	EXPECT_TRUE(contains(client.sent[0], "<body>192.0.2.10:45633;198.51.100.7:45633</body>")) << client.sent[0];

	// No addresses is still a success: the reply has an empty body element and no error. The first
	// reply stays in sent, so this one is at index 1.
	handler.addresses.clear();
	client.feed(request("getDirectConnectionData"));
	ASSERT_EQ(2u, client.sent.size());
	EXPECT_TRUE(contains(client.sent[1], "<body/>")) << client.sent[1];
}

TEST(RendezvousDispatch, ErrorRepliesCarryCodeAndText)
{
	struct Case
	{
		std::string stanza;
		XMPPRole role;
		std::string code;
		// Searched for anywhere in the reply, so part of the message is enough.
		std::string text;
	};
	// The version must be exactly "1.0": "1.0.0" and " 1.0" with a leading blank are both refused.
	// Method names are case-sensitive, a client role refuses even a well-formed request, and
	// candidates with an empty body fail without a text.
	const std::vector<Case> cases = {
		{request("getServerId", ""), xmppRoleServer, "wrongVersion", "Version string missing!"},
		{request("getServerId", " version='1.0.0'"), xmppRoleServer, "wrongVersion", "Wrong protocol version. Received 1.0.0 instead of 1.0"},
		{request("getServerId", " version=' 1.0'"), xmppRoleServer, "wrongVersion", "Received  1.0 instead"},
		{request("getserverid"), xmppRoleServer, "unsupported", "Unsupported method"},
		{request("getServerId"), xmppRoleClient, "unsupported", "Requests are supported only on server!"},
		{request("getServerCandidates"), xmppRoleServer, "failed", "errorText=\"\""},
	};
	for (const Case& c: cases)
	{
		RecordingHandler handler;
		DispatchClient client(handler, c.role);
		client.feed(c.stanza);
		ASSERT_EQ(1u, client.sent.size()) << c.stanza;
		EXPECT_TRUE(contains(client.sent[0], "errorCode=\"" + c.code + "\"")) << client.sent[0];
		EXPECT_TRUE(contains(client.sent[0], c.text)) << client.sent[0];
		// The type keeps its "Response" ending even for a method the server does not know.
		EXPECT_TRUE(contains(client.sent[0], "Response\"")) << client.sent[0];
		EXPECT_FALSE(contains(client.sent[0], "<body")) << client.sent[0];
	}
}

TEST(RendezvousDispatch, TheOtherAccountsOperationIsUnsupported)
{
	RecordingHandler handler;
	// The base class callback now decides. Its refusal has the same code as an unknown method, but
	// an empty text instead of "Unsupported method".
	handler.answerAddresses = false;
	DispatchClient client(handler);
	client.feed(request("getDirectConnectionData"));
	ASSERT_EQ(1u, client.sent.size());
	EXPECT_TRUE(contains(client.sent[0], "errorCode=\"unsupported\"")) << client.sent[0];
	EXPECT_TRUE(contains(client.sent[0], "errorText=\"\"")) << client.sent[0];
}

// RecordingHandler does not override the candidates callback, so the echo comes from the base
// class.
TEST(RendezvousDispatch, CandidatesAreEchoedByTheDefaultCallback)
{
	RecordingHandler handler;
	DispatchClient client(handler);
	client.feed(request("getServerCandidates", " version='1.0'", "<body>cand a b</body>"));
	ASSERT_EQ(1u, client.sent.size());
	EXPECT_TRUE(contains(client.sent[0], "<body>cand a b</body>")) << client.sent[0];
}

TEST(RendezvousDispatch, NothingIsSentForStanzasThatMustNotBeAnswered)
{
	// The second string names the case in a failure message. The own resource case works because
	// server-1 is the default own address of feed(), and the malformed one reaches the dispatcher
	// as a null stanza.
	const std::vector<std::pair<std::string, std::string>> cases = {
		{"<message type='getServerId' version='1.0'><body/></message>", "no from"},
		{"<message from='" + FROM + "' version='1.0'><body/></message>", "no type"},
		{"<message type='error' from='" + FROM + "' version='1.0'/>", "a bounce"},
		{"<message type='getServerId' from='other@localhost/client-1' version='1.0'><body/></message>", "another account"},
		{"<message type='getServerId' from='acct@localhost/server-1' version='1.0'><body/></message>", "our own resource"},
		{"<iq type='get' from='localhost' id='x'/>", "an iq get without ping"},
		{"<message type='getServerIdResponse' from='" + FROM + "'><body publicId='a' remoteId='b' certificateHash='c'/></message>", "a reply nobody waits for"},
		{"<garbage", "malformed"},
	};
	for (const auto& c: cases)
	{
		RecordingHandler handler;
		DispatchClient client(handler);
		client.feed(c.first);
		EXPECT_TRUE(client.sent.empty()) << c.second << ": " << (client.sent.empty() ? "" : client.sent[0]);
	}
}

TEST(RendezvousDispatch, PingsAreAnsweredWithTheirId)
{
	RecordingHandler handler;
	DispatchClient client(handler);
	client.feed("<iq type='get' from='localhost' id='c2s1'><ping xmlns='urn:xmpp:ping'/></iq>");
	ASSERT_EQ(1u, client.sent.size());
	EXPECT_TRUE(contains(client.sent[0], "type=\"result\"")) << client.sent[0];
	// The id must come back unchanged, since the asker matches the result to its ping by it.
	EXPECT_TRUE(contains(client.sent[0], "id=\"c2s1\"")) << client.sent[0];
	EXPECT_TRUE(contains(client.sent[0], "to=\"localhost\"")) << client.sent[0];
}

TEST(RendezvousDispatch, ServerPresencesKeepTheOnlineListAndRaiseThePriority)
{
	RecordingHandler handler;
	DispatchClient client(handler);
	const std::string other = "acct@localhost/server-2";
	// The other server's 10 equals this client's own 10, so it moves to 11. The following 9 is
	// already below that and changes nothing, which leaves one stanza sent for two received.
	client.feed("<presence from='" + other + "'><priority>10</priority></presence>");
	client.feed("<presence from='" + other + "'><priority>9</priority></presence>");
	EXPECT_EQ(1u, client.onlineCount());
	EXPECT_EQ(11, client.priorityNow());
	ASSERT_EQ(1u, client.sent.size()) << "presence sent only for the raise";

	// 127 is the highest priority XMPP allows, so the client stops there instead of going to 128.
	client.feed("<presence from='" + other + "'><priority>127</priority></presence>");
	EXPECT_EQ(127, client.priorityNow());
	// Taken after the raise, so the comparison covers the repeated presence alone.
	const size_t announced = client.sent.size();
	client.feed("<presence from='" + other + "'><priority>127</priority></presence>");
	EXPECT_EQ(announced, client.sent.size()) << "an unchanged priority is not announced again";

	client.feed("<presence type='probe' from='" + other + "'/>");
	EXPECT_EQ(1u, client.onlineCount()) << "any type but unavailable counts as available";
	client.feed("<presence type='unavailable' from='" + other + "'/>");
	EXPECT_EQ(0u, client.onlineCount());
	client.feed("<presence from='acct@localhost/client-3'/>");
	EXPECT_EQ(0u, client.onlineCount()) << "client resources are not servers";
	// Each of the seven presences fed above reaches the handler, including the probe and the one
	// from a client resource that the online list ignores.
	EXPECT_EQ(7, handler.presences);
}

TEST(RendezvousDispatch, RepliesCompleteTheWaitingRequestOnce)
{
	typedef std::map<Vornex::Foundation::String, Vornex::Foundation::String> Ids;
	RecordingHandler handler;
	DispatchClient client(handler, xmppRoleClient);
	// Has to come before the reply, because a reply without a waiting request is dropped.
	auto holder = client.install<Ids>("getServerId");
	// The own address is given here because with the default, server-1, the reply would seem to
	// come from this client itself.
	client.feed("<message type='getServerIdResponse' from='acct@localhost/server-1' version='1.0'>"
		"<body publicId='a' remoteId='b' certificateHash='c'/></message>", "acct@localhost/client-1");
	// A wait of zero is enough, as feed() handles the reply before it returns.
	ASSERT_TRUE(holder->tryWait(0));
	ASSERT_TRUE(holder->data());
	EXPECT_EQ(noError, holder->data()->error);
	// The attribute is called certificateHash on the wire, while the result map uses the key
	// "certHash".
	EXPECT_EQ("c", (*holder->data()->data)["certHash"]);

	client.feed("<message type='getServerIdResponse' from='acct@localhost/server-1' errorCode='failed'/>", "acct@localhost/client-1");
	EXPECT_EQ(noError, holder->data()->error) << "a late reply is dropped";
}

TEST(RendezvousDispatch, ReplyParsingFailures)
{
	typedef Vornex::Foundation::List<Poco::Net::SocketAddress> Addresses;
	typedef std::map<Vornex::Foundation::String, Vornex::Foundation::String> Ids;
	const std::string server = "acct@localhost/server-1";
	const std::string own = "acct@localhost/client-1";
	struct Case
	{
		std::string stanza;
		XMPPOperationError expected;
		// Compared just for the cases that expect noError.
		size_t count;
	};
	const std::vector<Case> addressCases = {
		{"<body>127.0.0.1:1;127.0.0.2:2</body>", noError, 2},
		{"<body/>", noError, 0},
		{"<body>127.0.0.1:1;</body>", failed, 0},
		{"<body>127.0.0.1</body>", failed, 0},
		{"<body>127.0.0.1:70000</body>", failed, 0},
	};
	for (const Case& c: addressCases)
	{
		RecordingHandler handler;
		DispatchClient client(handler, xmppRoleClient);
		auto holder = client.install<Addresses>("getDirectConnectionData");
		client.feed("<message type='getDirectConnectionDataResponse' from='" + server + "'>" + c.stanza + "</message>", own);
		ASSERT_TRUE(holder->data()) << c.stanza;
		EXPECT_EQ(c.expected, holder->data()->error) << c.stanza;
		// The data pointer is followed on success alone; a failed result need not have any.
		if (c.expected == noError)
		{
			EXPECT_EQ(c.count, holder->data()->data->size()) << c.stanza;
		}
	}
	// Identifiers are all or nothing: a missing certificateHash fails like a missing body.
	const std::vector<std::pair<std::string, XMPPOperationError>> idCases = {
		{"<body publicId='a' remoteId='b'/>", failed},
		{"", failed},
	};
	for (const auto& c: idCases)
	{
		RecordingHandler handler;
		DispatchClient client(handler, xmppRoleClient);
		auto holder = client.install<Ids>("getServerId");
		client.feed("<message type='getServerIdResponse' from='" + server + "'>" + c.first + "</message>", own);
		ASSERT_TRUE(holder->data());
		EXPECT_EQ(c.second, holder->data()->error);
	}
	// Codes the client does not know become failed. An errorCode of "noError" gives noError but no
	// data, so the error value alone does not tell a caller that data is there.
	const std::vector<std::pair<std::string, XMPPOperationError>> codes = {
		{"wrongVersion", wrongVersion}, {"unsupported", unsupported}, {"noError", noError}, {"whatever", failed}};
	for (const auto& c: codes)
	{
		RecordingHandler handler;
		DispatchClient client(handler, xmppRoleClient);
		auto holder = client.install<Ids>("getServerId");
		client.feed("<message type='getServerIdResponse' from='" + server + "' errorCode='" + c.first + "'/>", own);
		ASSERT_TRUE(holder->data());
		EXPECT_EQ(c.second, holder->data()->error) << c.first;
		EXPECT_FALSE(holder->data()->data);
	}
}

TEST(RendezvousDispatch, RequestsOfAClientThatIsNotSignedInFailAtOnce)
{
	RecordingHandler handler;
	// A plain XMPPClient, since no stanza is fed: each call has to fail from the client's own
	// state.
	XMPPClient client(handler);
	Vornex::Foundation::String a("unchanged");
	Vornex::Foundation::String b;
	Vornex::Foundation::String c;
	EXPECT_EQ(xmppGeneralError, client.requestServerId(a, b, c, 100));
	// The outputs are left alone on failure, which the preset text makes visible.
	EXPECT_EQ("unchanged", a);
	EXPECT_EQ(failed, client.askForServerId());
	EXPECT_FALSE(client.signOut());
}

TEST(XMPPLogger, CredentialsAreMasked)
{
	// Covers the three elements that carry credentials. The passwordless element begins with the
	// same letters as password and must survive, so matching has to go by the whole element name.
	const std::string masked = XMPPLogger::maskCredentials(
		"SENT: <iq><query><username>7</username><password>secret</password></query></iq>"
		"<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>AGFsaWNlAHNlY3JldA==</auth>"
		"<response xmlns='x'>cmVzcA==</response><passwordless/>");
	EXPECT_EQ(std::string::npos, masked.find("secret"));
	EXPECT_EQ(std::string::npos, masked.find("AGFsaWNlAHNlY3JldA=="));
	EXPECT_EQ(std::string::npos, masked.find("cmVzcA=="));
	EXPECT_NE(std::string::npos, masked.find("<username>7</username>"));
	EXPECT_NE(std::string::npos, masked.find("<passwordless/>"));
}

TEST(XMPPLogger, IdentifiersAreCutToTheirFirstTwoCharacters)
{
	// Two characters and a fixed three stars, so the length does not show. In an address just the
	// part before the @ is cut; one character is kept as it is with the stars added, and an empty
	// part stays empty.
	EXPECT_EQ("12***", XMPPLogger::maskIdentifier("123456789"));
	EXPECT_EQ("ab***@xmpp.example/server-7", XMPPLogger::maskIdentifier("abcdef0123@xmpp.example/server-7"));
	EXPECT_EQ("a***", XMPPLogger::maskIdentifier("a"));
	EXPECT_EQ("", XMPPLogger::maskIdentifier(""));
	EXPECT_EQ("@host", XMPPLogger::maskIdentifier("@host"));
}

TEST(XMPPLogger, SecretsAreCutWhereverTheyStand)
{
	XMPPLogger& logger = XMPPLogger::instance();
	// The logger is one instance for the process, so secrets added here remain known to tests that
	// run later in it.
	logger.addSecret("987654321");
	logger.addSecret("abcdef0123abcdef0123");
	logger.addSecret("abcdef0123"); // inside the longer one
	logger.addSecret("42"); // too short to hide
	// The longer secret has to be replaced first: if the shorter one went first, publicId would
	// read "ab***ab***" instead of "ab***". The text 42 stays although it was added.
	EXPECT_EQ("<message to='98***@host/r' from='98***@host'><body publicId='ab***' remoteId='ab***'>42</body></message>",
		logger.maskSecrets("<message to='987654321@host/r' from='987654321@host'>"
			"<body publicId='abcdef0123abcdef0123' remoteId='abcdef0123'>42</body></message>"));
	EXPECT_EQ("no secret here", logger.maskSecrets("no secret here"));
}

} // namespace
