// The control calls of the menu-bar application: what each sends and how
// it reads the reply, against a canned JSON server.

#include "DefaultConnectionTest.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/ServerControlCall.h"
#include "Vornex/Tindral/Networking/ServerConnectionConfiguration.h"


#include <json/reader.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Vornex::Tindral::Model;
using Vornex::Tindral::Networking::ServerConnectionConfiguration;
using Vornex::Tindral::Networking::ServerProcedureCall;
namespace Network = Vornex::Tindral::Network;

namespace {

using ClientCoreTest::parse;

// Adds two shorthands to the base fixture's canned server. A reply stays in force until the next
// one is set, so one reply() can serve several calls in a row.
class ControlCalls: public ClientCoreTest::DefaultConnectionTest
{
protected:
	// Uses the content type that the calls accept. Tests that want a refused reply go to
	// server.setReply() with another type.
	void reply(const std::string& body)
	{
		server.setReply("application/json", body);
	}

	// Gives null when nothing has arrived, because back() on an empty vector is undefined. The
	// method comparison in the test then fails in the ordinary way.
	Json::Value lastRequest()
	{
		std::vector<ClientCoreTest::Received> all = server.received();
		if (all.empty())
			return Json::Value();
		return parse(all.back().body);
	}
};

// The bool these calls return says only that a usable JSON reply came back. A caller cannot learn
// from it whether the server carried out the request, as the reply with errorCode -3 shows.
TEST_F(ControlCalls, CallsWithoutArgumentsSendNullParamsAndReportWhetherAReplyArrived)
{
	struct Case
	{
		const char* method;
		// Each entry makes its own ServerControlCall, so no call can lean on state left behind by
		// the one before it.
		std::function<bool()> call;
	};
	const std::vector<Case> cases = {
		{"StartServer", [] { return ServerControlCall().startServer(); }},
		{"StopServer", [] { return ServerControlCall().stopServer(); }},
		{"RestartServer", [] { return ServerControlCall().restartServer(); }},
		{"StartPortMapping", [] { return ServerControlCall().startPortMapping(); }},
		{"StopPortMapping", [] { return ServerControlCall().stopPortMapping(); }},
		{"StartExternalAccess", [] { return ServerControlCall().startExternalAccess(); }},
		{"StopExternalAccess", [] { return ServerControlCall().stopExternalAccess(); }},
		{"InvalidatePasswords", [] { return ServerControlCall().invalidatePasswords(); }},
		{"ReloadSharingConfiguration", [] { return ServerControlCall().reloadSharingConfiguration(); }},
	};
	for (const Case& c : cases)
	{
		// Names the method in a failure message, since all entries of the table run through the
		// same checks.
		SCOPED_TRACE(c.method);
		reply("{\"result\":null,\"errorCode\":0}");
		EXPECT_TRUE(c.call());
		Json::Value request = lastRequest();
		EXPECT_EQ(c.method, request["method"].asString());
		// Must come before the next line: operator[] on a non-const Json::Value adds a missing
		// member as null, so params would then seem to have been sent.
		EXPECT_TRUE(request.isMember("params"));
		EXPECT_TRUE(request["params"].isNull());

		// An error reply is still a reply.
		reply("{\"result\":null,\"errorCode\":-3,\"errorMessage\":\"Localhost only.\"}");
		EXPECT_TRUE(c.call());

		// Not JSON: no reply.
		server.setReply("text/html", "<html></html>");
		EXPECT_FALSE(c.call());
	}
}

// Each value call has one fallback for a missing result, a result of the wrong type and an
// unusable reply: eServerUndefined, 0 or false.
TEST_F(ControlCalls, ValueCallsReadTheResultAndFallBackForMissingOrOddReplies)
{
	reply("{\"result\":\"eServerRunning\"}");
	EXPECT_EQ(Network::eServerRunning, ServerControlCall().serverState());
	// Pins the number behind the enumerator as well as its name, so reordering the enumeration
	// fails here.
	EXPECT_EQ(2, static_cast<int>(ServerControlCall().serverState()));
	EXPECT_EQ("GetServerState", lastRequest()["method"].asString());
	reply("{\"result\":\"eServerStopped\"}");
	EXPECT_EQ(Network::eServerStopped, ServerControlCall().serverState());
	// State names must match in full. "running" is a proper string but not one of the names, so it
	// counts as undefined.
	reply("{\"result\":\"running\"}");
	EXPECT_EQ(Network::eServerUndefined, ServerControlCall().serverState());
	reply("{\"result\":null}");
	EXPECT_EQ(Network::eServerUndefined, ServerControlCall().serverState());

	reply("{\"result\":45700}");
	EXPECT_EQ(45700, ServerControlCall().customInitialPort());
	EXPECT_EQ("GetCustomInitialPort", lastRequest()["method"].asString());
	reply("{\"result\":null}");
	EXPECT_EQ(0, ServerControlCall().customInitialPort());
	// JsonCpp raises when a word such as "high" is read as an integer. The expected 0 shows that
	// the call does not let that reach its caller.
	reply("{\"result\":\"high\"}");
	EXPECT_EQ(0, ServerControlCall().customInitialPort());

	reply("{\"result\":true}");
	EXPECT_TRUE(ServerControlCall().useCustomInitialPort());
	EXPECT_EQ("GetUseCustomInitialPort", lastRequest()["method"].asString());
	reply("{\"result\":null}");
	EXPECT_FALSE(ServerControlCall().useCustomInitialPort());

	// The result is an int and not a bool: -1 has to come through unchanged, while 0 is what a
	// null result gives.
	reply("{\"result\":-1}");
	EXPECT_EQ(-1, ServerControlCall().hasPluginVLC());
	EXPECT_EQ("HasPluginVLC", lastRequest()["method"].asString());
	reply("{\"result\":null,\"errorCode\":-3}");
	EXPECT_EQ(0, ServerControlCall().hasPluginVLC());

	// The body would parse as the number 45700, but the reply is neither of the accepted type nor
	// an object, so all three calls fall back.
	server.setReply("text/plain", "45700");
	EXPECT_EQ(0, ServerControlCall().customInitialPort());
	EXPECT_EQ(Network::eServerUndefined, ServerControlCall().serverState());
	EXPECT_FALSE(ServerControlCall().useCustomInitialPort());
}

// The params member is the bare value, not an object or a list around it.
TEST_F(ControlCalls, SettersSendTheValueItselfAsParams)
{
	reply("{\"result\":null}");
	ServerControlCall().setCustomInitialPort(50000);
	Json::Value request = lastRequest();
	EXPECT_EQ("SetCustomInitialPort", request["method"].asString());
	// The type is asserted first because asInt() also converts other types: a params of true would
	// read as 1.
	ASSERT_TRUE(request["params"].isInt());
	EXPECT_EQ(50000, request["params"].asInt());

	ServerControlCall().setUseCustomInitialPort(true);
	request = lastRequest();
	EXPECT_EQ("SetUseCustomInitialPort", request["method"].asString());
	ASSERT_TRUE(request["params"].isBool());
	EXPECT_TRUE(request["params"].asBool());

	// False is the telling value here. A null params would also give false from asBool(), so only
	// the isBool() check below shows that the argument was really sent.
	ServerControlCall().clearMissingCodecReport(false);
	request = lastRequest();
	EXPECT_EQ("ClearMissingCodecReport", request["method"].asString());
	ASSERT_TRUE(request["params"].isBool());
	EXPECT_FALSE(request["params"].asBool());
}

TEST(ControlCallsWithoutServer, ReportFailureWithoutRaising)
{
	// A plain TEST without the fixture, so no server or configuration is set up. The default
	// connection is static and is cleared here in case an earlier test left one.
	ServerProcedureCall::setDefaultConnection(nullptr);
	EXPECT_FALSE(ServerControlCall().startServer());
	EXPECT_EQ(Network::eServerUndefined, ServerControlCall().serverState());
	EXPECT_EQ(0, ServerControlCall().customInitialPort());
	EXPECT_FALSE(ServerControlCall().useCustomInitialPort());
	EXPECT_EQ(0, ServerControlCall().hasPluginVLC());
	// The setter returns nothing to check, so the only thing to hold it to is that it does not
	// throw.
	EXPECT_NO_THROW(ServerControlCall().setCustomInitialPort(1));
}

} // namespace
