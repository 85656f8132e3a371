// The control calls of the menu-bar application: what each sends and how
// it reads the reply, against a canned JSON server.

#include "DefaultConnectionTest.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/ClearMissingCodecReportCall.h"
#include "Vornex/Tindral/Model/GetCustomInitialPortCall.h"
#include "Vornex/Tindral/Model/GetServerStateCall.h"
#include "Vornex/Tindral/Model/GetUseCustomInitialPortCall.h"
#include "Vornex/Tindral/Model/HasPluginVLCCall.h"
#include "Vornex/Tindral/Model/InvalidatePasswordsCall.h"
#include "Vornex/Tindral/Model/ReloadSharingConfigurationCall.h"
#include "Vornex/Tindral/Model/RestartServerCall.h"
#include "Vornex/Tindral/Model/SetCustomInitialPortCall.h"
#include "Vornex/Tindral/Model/SetUseCustomInitialPortCall.h"
#include "Vornex/Tindral/Model/StartExternalAccessCall.h"
#include "Vornex/Tindral/Model/StartPortMappingCall.h"
#include "Vornex/Tindral/Model/StartServerCall.h"
#include "Vornex/Tindral/Model/StopExternalAccessCall.h"
#include "Vornex/Tindral/Model/StopPortMappingCall.h"
#include "Vornex/Tindral/Model/StopServerCall.h"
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

class ControlCalls: public ClientCoreTest::DefaultConnectionTest
{
protected:
	void reply(const std::string& body)
	{
		server.setReply("application/json", body);
	}

	Json::Value lastRequest()
	{
		std::vector<ClientCoreTest::Received> all = server.received();
		if (all.empty())
			return Json::Value();
		return parse(all.back().body);
	}
};

TEST_F(ControlCalls, CallsWithoutArgumentsSendNullParamsAndReportWhetherAReplyArrived)
{
	struct Case
	{
		const char* method;
		std::function<bool()> call;
	};
	const std::vector<Case> cases = {
		{"StartServer", [] { return StartServerCall()(); }},
		{"StopServer", [] { return StopServerCall()(); }},
		{"RestartServer", [] { return RestartServerCall()(); }},
		{"StartPortMapping", [] { return StartPortMappingCall()(); }},
		{"StopPortMapping", [] { return StopPortMappingCall()(); }},
		{"StartExternalAccess", [] { return StartExternalAccessCall()(); }},
		{"StopExternalAccess", [] { return StopExternalAccessCall()(); }},
		{"InvalidatePasswords", [] { return InvalidatePasswordsCall()(); }},
		{"ReloadSharingConfiguration", [] { return ReloadSharingConfigurationCall()(); }},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.method);
		reply("{\"result\":null,\"errorCode\":0}");
		EXPECT_TRUE(c.call());
		Json::Value request = lastRequest();
		EXPECT_EQ(c.method, request["method"].asString());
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

TEST_F(ControlCalls, ValueCallsReadTheResultAndFallBackForMissingOrOddReplies)
{
	reply("{\"result\":\"eServerRunning\"}");
	EXPECT_EQ(Network::eServerRunning, GetServerStateCall()());
	EXPECT_EQ(2, static_cast<int>(GetServerStateCall()()));
	EXPECT_EQ("GetServerState", lastRequest()["method"].asString());
	reply("{\"result\":\"eServerStopped\"}");
	EXPECT_EQ(Network::eServerStopped, GetServerStateCall()());
	reply("{\"result\":\"running\"}");
	EXPECT_EQ(Network::eServerUndefined, GetServerStateCall()());
	reply("{\"result\":null}");
	EXPECT_EQ(Network::eServerUndefined, GetServerStateCall()());

	reply("{\"result\":45700}");
	EXPECT_EQ(45700, GetCustomInitialPortCall()());
	EXPECT_EQ("GetCustomInitialPort", lastRequest()["method"].asString());
	reply("{\"result\":null}");
	EXPECT_EQ(0, GetCustomInitialPortCall()());
	reply("{\"result\":\"high\"}");
	EXPECT_EQ(0, GetCustomInitialPortCall()());

	reply("{\"result\":true}");
	EXPECT_TRUE(GetUseCustomInitialPortCall()());
	EXPECT_EQ("GetUseCustomInitialPort", lastRequest()["method"].asString());
	reply("{\"result\":null}");
	EXPECT_FALSE(GetUseCustomInitialPortCall()());

	reply("{\"result\":-1}");
	EXPECT_EQ(-1, HasPluginVLCCall()());
	EXPECT_EQ("HasPluginVLC", lastRequest()["method"].asString());
	reply("{\"result\":null,\"errorCode\":-3}");
	EXPECT_EQ(0, HasPluginVLCCall()());

	server.setReply("text/plain", "45700");
	EXPECT_EQ(0, GetCustomInitialPortCall()());
	EXPECT_EQ(Network::eServerUndefined, GetServerStateCall()());
	EXPECT_FALSE(GetUseCustomInitialPortCall()());
}

TEST_F(ControlCalls, SettersSendTheValueItselfAsParams)
{
	reply("{\"result\":null}");
	SetCustomInitialPortCall()(50000);
	Json::Value request = lastRequest();
	EXPECT_EQ("SetCustomInitialPort", request["method"].asString());
	ASSERT_TRUE(request["params"].isInt());
	EXPECT_EQ(50000, request["params"].asInt());

	SetUseCustomInitialPortCall()(true);
	request = lastRequest();
	EXPECT_EQ("SetUseCustomInitialPort", request["method"].asString());
	ASSERT_TRUE(request["params"].isBool());
	EXPECT_TRUE(request["params"].asBool());

	ClearMissingCodecReportCall()(false);
	request = lastRequest();
	EXPECT_EQ("ClearMissingCodecReport", request["method"].asString());
	ASSERT_TRUE(request["params"].isBool());
	EXPECT_FALSE(request["params"].asBool());
}

TEST(ControlCallsWithoutServer, ReportFailureWithoutRaising)
{
	ServerProcedureCall::setDefaultConnection(nullptr);
	EXPECT_FALSE(StartServerCall()());
	EXPECT_EQ(Network::eServerUndefined, GetServerStateCall()());
	EXPECT_EQ(0, GetCustomInitialPortCall()());
	EXPECT_FALSE(GetUseCustomInitialPortCall()());
	EXPECT_EQ(0, HasPluginVLCCall()());
	EXPECT_NO_THROW(SetCustomInitialPortCall()(1));
}

} // namespace
