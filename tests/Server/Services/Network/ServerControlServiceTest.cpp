// The local control methods, called through the handler on the public
// server of this process (plain HTTP on free ports).

#include "../../Core/Network/FakeHTTPExchange.h"
#include "../../Core/Network/ServerTestFixture.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/ServerControlService.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/Server.h"

#include <Poco/Net/HTTPServerRequest.h>

#include <gtest/gtest.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::ServerControlService;
using namespace Vornex::Tindral::Network;

namespace {

// Checks the control methods in two ways: as registered with a handler factory, and by calling a
// handler directly, without sending an HTTP request. call() makes a new handler each time, so what
// one method sets and another reads has to live in the shared InfoUtil, ManagerState and Server
// instances. SetUp() therefore resets the port settings on InfoUtil before each control test.
const char* const METHODS[] = {"StartServer", "StopServer", "RestartServer", "GetServerState", "GetCustomInitialPort",
	"SetCustomInitialPort", "GetUseCustomInitialPort", "SetUseCustomInitialPort", "StartPortMapping",
	"StopPortMapping", "StartExternalAccess", "StopExternalAccess", "InvalidatePasswords", "HasPluginVLC",
	"ReloadSharingConfiguration", "ClearMissingCodecReport"};

TEST(ServerControlService, RegistersOneLoopbackOnlyHandlerUnderSixteenNames)
{
	JsonRequestHandlerFactory factory;
	ServerControlService::JsonHandler::registerHandlers(factory);
	AutoPtr<JsonHandler> first = factory.getHandler("StartServer");
	ASSERT_TRUE(first);
	for (const char* method : METHODS)
	{
		SCOPED_TRACE(method);
		AutoPtr<JsonHandler> handler = factory.getHandler(method);
		// Compares pointers: all the names must lead to the same handler object, not just to
		// handlers of the same type.
		EXPECT_EQ(first.get(), handler.get());
	}
	EXPECT_FALSE(first->needsAuthentication());
	EXPECT_TRUE(first->localhostOnly());
	// Names are matched with their case, so a small first letter finds nothing.
	EXPECT_FALSE(factory.getHandler("startServer"));
}

class ControlMethods: public ::testing::Test
{
protected:
	ControlMethods():
		request("/json-1.0"),
		requestContext(request, "test", 0.0, false, "", "", "")
	{
	}

	const JsonHandler::RequestContext& context() const
	{
		return requestContext;
	}

	// Must stay declared before requestContext, which is constructed from it.
	QuillonTest::FakeRequest request;
	JsonHandler::RequestContext requestContext;

	void SetUp() override
	{
		NetworkTest::ensureDefaultRunLoop();
		InfoUtil* info = InfoUtil::instance();
		info->setAreSecureConnectionsSupported(false);
		info->setUseCustomInitialPort(true);
		// A free port is looked up for each test, and with the custom port switched on it becomes
		// the initial port the server starts from.
		info->setCustomInitialPort(NetworkTest::findFreePorts(1));
	}

	// Expects an empty error from every call, so it suits only methods that should succeed or are
	// ignored. Params default to null for the methods that take none.
	Json::Value call(const String& method, const Json::Value& params = Json::Value())
	{
		ServerControlService::JsonHandler handler;
		String error;
		Json::Value result = handler.handleMethod(method, params, error, context());
		EXPECT_EQ("", std::string(error));
		return result;
	}
};

TEST_F(ControlMethods, StartStopAndTheInitialPortDriveThePublicServer)
{
	Server& server = Server::instance();
	const int first = InfoUtil::instance()->getInitialPort();
	EXPECT_TRUE(call("StartServer").isNull());
	// StartServer returns before the server need be running, so the port is read only after this
	// wait.
	ASSERT_TRUE(NetworkTest::waitForState(server, eServerRunning));
	EXPECT_EQ("eServerRunning", call("GetServerState").asString());
	const int firstBound = server.getPort();
	EXPECT_GE(firstBound, first);  // a port taken meanwhile moves it on
	EXPECT_LT(firstBound, first + 20);

	// The effective first port is unchanged: no restart.
	EXPECT_TRUE(call("SetUseCustomInitialPort", true).isNull());
	EXPECT_TRUE(call("SetCustomInitialPort", first).isNull());
	EXPECT_EQ(first, call("GetCustomInitialPort").asInt());
	EXPECT_TRUE(call("GetUseCustomInitialPort").asBool());

	// A new custom port in use restarts the server there.
	const int second = NetworkTest::findFreePorts(1);
	EXPECT_TRUE(call("SetCustomInitialPort", second).isNull());
	ASSERT_TRUE(NetworkTest::waitFor([&]
	{
		// The state alone could be true at once, while the server still runs on its old port. The
		// last condition is needed because the ranges can overlap: with an old port of 41005 and
		// second at 41000, the old port would pass as one of 41000 to 41019.
		const int port = server.getPort();
		return server.state() == eServerRunning && port >= second && port < second + 20 && port != firstBound;
	}));

	// Switching the custom port off while it equals the default changes nothing.
	EXPECT_TRUE(call("StopServer").isNull());
	// Checked without a wait: unlike a start, a stop is complete when the call returns.
	EXPECT_EQ(eServerStopped, server.state());
	EXPECT_EQ("eServerStopped", call("GetServerState").asString());
	// Set on InfoUtil directly, so that no control method reacts to it. With the custom port equal
	// to the default, switching it off leaves the effective port as it was, and the stopped server
	// must not be started.
	InfoUtil::instance()->setCustomInitialPort(InfoUtil::DEFAULT_INITIAL_PORT);
	EXPECT_TRUE(call("SetUseCustomInitialPort", false).isNull());
	EXPECT_FALSE(call("GetUseCustomInitialPort").asBool());
	EXPECT_EQ(eServerStopped, server.state());

	Server::releaseInstance();
}

TEST_F(ControlMethods, SettingsMethods)
{
	const String salt = InfoUtil::instance()->serverPasswordSalt();
	EXPECT_TRUE(call("InvalidatePasswords").isNull());
	EXPECT_NE(salt, InfoUtil::instance()->serverPasswordSalt());

	// VLC hidden (an empty folder list): the answer of a machine without it.
	::setenv("QUILLON_VLC_LIBRARY_PATH", "", 1);
	EXPECT_EQ(0, call("HasPluginVLC").asInt());
	::unsetenv("QUILLON_VLC_LIBRARY_PATH");

	// Set to true first, so that the false found in the update below can only come from
	// ClearMissingCodecReport.
	ManagerState::instance().setValue("codecMissing", Json::Value(true), true);
	EXPECT_TRUE(call("ClearMissingCodecReport", true).isNull());
	EXPECT_TRUE(InfoUtil::instance()->disableMissingCodecReport());
	// New counters stand for a client that has been sent nothing yet, so the update carries the
	// value.
	ManagerState::SentCounters sent;
	Json::Value update = ManagerState::instance().collectUpdate(sent, true, 0.0, 0);
	EXPECT_EQ(Json::Value(false), update["codecMissing"]);

	EXPECT_TRUE(call("ReloadSharingConfiguration").isNull());
	// An unknown name is no failure here: the result is null and the error stays empty.
	EXPECT_TRUE(call("NoSuchMethod").isNull());

	// A value the JSON library cannot convert fails the call; nothing is stored.
	const int port = InfoUtil::instance()->getCustomInitialPort();
	ServerControlService::JsonHandler handler;
	String error;
	EXPECT_ANY_THROW(handler.handleMethod("SetCustomInitialPort", Json::Value("high"), error, context()));
	// The port was read before the failing call, so this shows that the conversion fails before
	// anything is stored.
	EXPECT_EQ(port, InfoUtil::instance()->getCustomInitialPort());
}

} // namespace
