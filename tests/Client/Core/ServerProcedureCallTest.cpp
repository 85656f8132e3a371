// The loopback JSON client: the request envelope, what counts as a reply,
// and the connection configuration.

#include "DefaultConnectionTest.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Networking/ServerConnectionConfiguration.h"
#include "Vornex/Tindral/Networking/ServerProcedureCall.h"


#include <json/reader.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Vornex::Foundation::String;
using Vornex::Tindral::Networking::ServerConnectionConfiguration;
using Vornex::Tindral::Networking::ServerProcedureCall;

namespace {

using ClientCoreTest::parse;

// One call object serves all the calls of a test, so the tests also show that an earlier reply,
// good or bad, does not affect the next call.
class ProcedureCall: public ClientCoreTest::DefaultConnectionTest
{
protected:
	ServerProcedureCall call;
};

} // namespace

TEST_F(ProcedureCall, SendsTheEnvelopeAndReturnsTheWholeReply)
{
	// The caller gets the whole object, with serverInfo next to result, and not just the result.
	server.setReply("application/json", "{\"result\": 7, \"serverInfo\": {\"version\": \"2.1.0\", \"id\": \"abc\"}}");
	const Json::Value reply = call.callProcedure("GetCustomInitialPort", Json::Value());
	ASSERT_TRUE(reply.isObject());
	EXPECT_EQ(7, reply["result"].asInt());
	EXPECT_EQ("abc", reply["serverInfo"]["id"].asString());
	EXPECT_EQ(2u, reply.size()) << "reading the reply must not add members";

	const std::vector<ClientCoreTest::Received> received = server.received();
	// Asserted and not merely expected, because received[0] is indexed from here on.
	ASSERT_EQ(1u, received.size());
	EXPECT_EQ("POST", received[0].method);
	EXPECT_EQ("/json-1.0", received[0].uri);
	// The length is compared as header text and covers the closing newline that is checked below.
	EXPECT_EQ(std::to_string(received[0].body.size()), received[0].contentLength);
	EXPECT_EQ("", received[0].contentType);

	const std::string& body = received[0].body;
	ASSERT_FALSE(body.empty());
	// The newline is the last byte of the body. The next check leaves that byte out and allows no
	// other line break or tab.
	EXPECT_EQ('\n', body.back());
	EXPECT_EQ(std::string::npos, body.substr(0, body.size() - 1).find_first_of("\n\t")) << "compact form";
	const Json::Value envelope = parse(body);
	// The three members are method, params and clientInfo. The count catches an extra member that
	// the checks by name would miss.
	EXPECT_EQ(3u, envelope.size());
	EXPECT_EQ("GetCustomInitialPort", envelope["method"].asString());
	EXPECT_TRUE(envelope.isMember("params"));
	EXPECT_TRUE(envelope["params"].isNull());
	const Json::Value& clientInfo = envelope["clientInfo"];
	// The four are password, clientId, version and verification. An empty password is still sent
	// as a member, not left out.
	EXPECT_EQ(4u, clientInfo.size());
	EXPECT_EQ("", clientInfo["password"].asString());
	EXPECT_EQ("UI", clientInfo["clientId"].asString());
	EXPECT_TRUE(clientInfo["version"].isDouble());
	EXPECT_EQ(0.0, clientInfo["version"].asDouble());
	EXPECT_EQ("verification-value", clientInfo["verification"].asString());
	// Only the raw text tells 0.0 from 0. After parsing, both compare equal to 0.0, so the checks
	// above would pass for an integer too.
	EXPECT_NE(std::string::npos, body.find("\"version\":0.0"));
}

TEST_F(ProcedureCall, ParamsGoAsGivenEvenAsABareValue)
{
	call.callProcedure("SetCustomInitialPort", Json::Value(50000));
	call.callProcedure("SetUseCustomInitialPort", Json::Value(true));
	const std::vector<ClientCoreTest::Received> received = server.received();
	ASSERT_EQ(2u, received.size());
	// Comparing whole Json values checks the type along with the value, so "50000" as a string
	// would fail.
	EXPECT_EQ(Json::Value(50000), parse(received[0].body)["params"]);
	EXPECT_EQ(Json::Value(true), parse(received[1].body)["params"]);
}

TEST_F(ProcedureCall, AnErrorReplyIsStillAReply)
{
	server.setReply("application/json", "{\"errorCode\": -3, \"errorMessage\": \"Localhost only.\", \"result\": null}");
	const Json::Value reply = call.callProcedure("StartServer", Json::Value());
	ASSERT_TRUE(reply.isObject());
	EXPECT_EQ(-3, reply["errorCode"].asInt());
	EXPECT_EQ("Localhost only.", reply["errorMessage"].asString());
}

// A reply counts only if its content type is exactly application/json and its body parses to an
// object. The first case fails on the charset suffix alone, and the last two are valid JSON but
// not objects.
TEST_F(ProcedureCall, UnusableRepliesGiveNull)
{
	struct Case
	{
		const char* contentType;
		const char* body;
	};
	const Case cases[] = {
		{"application/json; charset=utf-8", "{\"result\": 1}"},
		{"text/plain", "{\"result\": 1}"},
		{"application/json", "not json"},
		{"application/json", ""},
		{"application/json", "[1, 2]"},
		{"application/json", "42"},
	};
	for (const Case& c : cases)
	{
		server.setReply(c.contentType, c.body);
		EXPECT_TRUE(call.callProcedure("GetServerState", Json::Value()).isNull()) << c.contentType << " " << c.body;
	}
}

TEST_F(ProcedureCall, WithoutADefaultConnectionNothingIsSent)
{
	ServerProcedureCall::setDefaultConnection(nullptr);
	EXPECT_TRUE(call.callProcedure("StartServer", Json::Value()).isNull());
	// The null result alone could also mean a failed attempt. The empty list shows that the
	// running server was never asked.
	EXPECT_TRUE(server.received().empty());
}

TEST_F(ProcedureCall, OnlyPort45601IsTried)
{
	// A server on the next port is never found, whatever the configuration
	// stepped to: every call works on a fresh copy.
	ClientCoreTest::JsonTestServer other(1);
	if (!other.start(45602))
		GTEST_SKIP() << "port 45602 is taken";
	ServerConnectionConfiguration unreachable(other.host(), 0.0, "UI", "", "");
	// Steps this object from 45601 to 45602, the port where other listens. A call that used the
	// object as it stands would therefore reach other, while a copy starts again at 45601.
	ASSERT_TRUE(unreachable.getNextPort());
	EXPECT_EQ(45602, unreachable.lastPort());
	ServerProcedureCall::setDefaultConnection(&unreachable);
	server.setReply("application/json", "{\"result\": 1}");
	EXPECT_TRUE(call.callProcedure("StartServer", Json::Value()).isNull());
	EXPECT_TRUE(other.received().empty());
	// The default points to a local object, so the fixture's configuration is put back before that
	// object goes away.
	ServerProcedureCall::setDefaultConnection(configuration.get());
}

TEST_F(ProcedureCall, SendRequestReportsTheReplyBody)
{
	server.setReply("application/json", "{\"result\":true}");
	// sendRequest() is used directly on a configuration that was never made the default, and it
	// sends the text as given: the server sees "{}" with no envelope and no added newline.
	ServerConnectionConfiguration direct(server.host(), 1.5, "Other", "pw", "v");
	String reply;
	EXPECT_TRUE(direct.sendRequest("{}", reply));
	EXPECT_EQ("{\"result\":true}", reply);
	ASSERT_EQ(1u, server.received().size());
	EXPECT_EQ("{}", server.received()[0].body);

	server.setReply("text/html", "<html/>");
	// On failure the output string keeps what it held, so a caller must go by the returned bool
	// and not by whether the string is empty.
	String untouched("before");
	EXPECT_FALSE(direct.sendRequest("{}", untouched));
	EXPECT_EQ("before", untouched);
}

TEST(ServerConnectionConfiguration, DefaultsCopiesAndPorts)
{
	ServerConnectionConfiguration defaults;
	EXPECT_EQ("127.0.0.1", defaults.serverHostName());
	EXPECT_EQ(0.0, defaults.clientVersion());
	EXPECT_EQ("UI", defaults.clientId());
	EXPECT_EQ("", defaults.password());
	EXPECT_EQ("", defaults.certificateHash2());
	EXPECT_EQ(45601, defaults.lastPort());

	ServerConnectionConfiguration configured("10.1.2.3", 2.5, "id", "secret", "hash2");
	// Nine steps lead from 45601 to 45610 and all succeed. The tenth returns false but still moves
	// on, so lastPort() is then 45611, a port outside the range of ten.
	for (int port = 45601; port < 45610; ++port)
		EXPECT_TRUE(configured.getNextPort()) << port;
	EXPECT_EQ(45610, configured.lastPort());
	EXPECT_FALSE(configured.getNextPort());
	EXPECT_EQ(45611, configured.lastPort());

	// A copy takes over everything but the stepping: the source stands at 45611, the copy begins
	// at 45601 again.
	ServerConnectionConfiguration copy(configured);
	EXPECT_EQ("10.1.2.3", copy.serverHostName());
	EXPECT_EQ(2.5, copy.clientVersion());
	EXPECT_EQ("id", copy.clientId());
	EXPECT_EQ("secret", copy.password());
	EXPECT_EQ("hash2", copy.certificateHash2());
	EXPECT_EQ(45601, copy.lastPort());

	// Assignment follows the same rule as copying, so the exhausted 45611 is not carried over.
	defaults = configured;
	EXPECT_EQ("hash2", defaults.certificateHash2());
	EXPECT_EQ(45601, defaults.lastPort());

	// The local server's bound port: copies keep it.
	configured.setPort(45607);
	// setPort() differs from getNextPort() in that it also changes where copies start: 45607
	// survives both the copy constructor and the assignment.
	EXPECT_EQ(45607, ServerConnectionConfiguration(configured).lastPort());
	defaults = configured;
	EXPECT_EQ(45607, defaults.lastPort());
}

TEST(ServerProcedureCallServerInfo, FillsOnlyWhatIsPresent)
{
	Json::Value info(Json::objectValue);
	info["version"] = "2.1.0";
	// A number is accepted for the id and turned into text, 12 into "12".
	info["id"] = 12;
	info["name"] = "Quillon";
	// The strings start with marker values, so a field that was not filled can be told from one
	// that was set to an empty text.
	String version("v"), id("i"), name("n"), salt("kept");
	EXPECT_TRUE(ServerProcedureCall::parseServerInfo(info, version, id, name, salt));
	EXPECT_EQ("2.1.0", version);
	EXPECT_EQ("12", id);
	EXPECT_EQ("Quillon", name);
	EXPECT_EQ("kept", salt);

	// A value that is not an object also gives true and leaves the strings alone: version still
	// holds "2.1.0" from the call above. The return value does not say that anything was filled.
	EXPECT_TRUE(ServerProcedureCall::parseServerInfo(Json::Value("not an object"), version, id, name, salt));
	EXPECT_EQ("2.1.0", version);
}
