// The procedure call over TLS, as it runs when the server supports secure
// connections: the client context of the process accepts the server's own
// certificate.

#include "JsonTestServer.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/NetworkSettingsInitializer.h"
#include "QuillonTest/KeyBitsScope.h"
#include "Vornex/Tindral/Networking/ServerConnectionConfiguration.h"
#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

#include <Poco/Net/SSLManager.h>

#include <gtest/gtest.h>

using Vornex::Tindral::Networking::ServerConnectionConfiguration;
using Vornex::Tindral::Networking::ServerProcedureCall;

TEST(ProcedureCallTls, CallsTheServerOverHttpsWhenSecureConnectionsAreSupported)
{
	// Declared before the initialization and held to the end of the test, so that the whole setup
	// runs within its scope.
	const QuillonTest::KeyBitsScope keyBits(2048);
	// Has to come first: the server context taken from SSLManager and the certificate hash used
	// further down are read from the process after this setup.
	ASSERT_TRUE(Vornex::Tindral::Network::NetworkSettingsInitializer::instance()->initialize(true));
	ASSERT_TRUE(Vornex::Tindral::Core::InfoUtil::instance()->areSecureConnectionsSupported());

	ClientCoreTest::JsonTestServer server;
	if (!server.start(45601, Poco::Net::SSLManager::instance().defaultServerContext()))
		GTEST_SKIP() << "port 45601 of " << server.host() << " is taken";
	server.setReply("application/json", "{\"result\": \"eServerRunning\"}");
	// The hash comes from the process's own certificate, and the same process plays both server
	// and client here.
	ServerConnectionConfiguration configuration(server.host(), 0.0, "UI", "",
		Vornex::Tindral::Core::InfoUtil::instance()->getCertificateHash2());
	ServerProcedureCall::setDefaultConnection(&configuration);

	ServerProcedureCall call;
	const Json::Value reply = call.callProcedure("GetServerState", Json::Value());
	// Cleared before the assertions on purpose. A failed ASSERT returns at once and would leave
	// the default pointing to a configuration that no longer exists.
	ServerProcedureCall::setDefaultConnection(nullptr);

	ASSERT_TRUE(reply.isObject());
	const Json::Value& constReply = reply;
	EXPECT_EQ("eServerRunning", constReply["result"].asString());
	ASSERT_EQ(1u, server.received().size());
	EXPECT_EQ("/json-1.0", server.received()[0].uri);
}
