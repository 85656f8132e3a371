// Up to five calls at once, as the menu-bar application's queue makes them,
// share only the default configuration.

#include "JsonTestServer.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Networking/ServerConnectionConfiguration.h"
#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

#include <Poco/Net/HTTPSessionInstantiator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Vornex::Tindral::Networking::ServerConnectionConfiguration;
using Vornex::Tindral::Networking::ServerProcedureCall;

// Five threads make four calls each, so 5 * 4 = 20 replies must be counted and 20 requests
// received.
TEST(ProcedureCallConcurrency, FiveCallersAtOnceEachGetTheirReply)
{
	// Registers plain HTTP with Poco's session factory. Together with the switch on the next line
	// it keeps this test off TLS.
	Poco::Net::HTTPSessionInstantiator::registerInstantiator();
	Vornex::Tindral::Core::InfoUtil::instance()->setAreSecureConnectionsSupported(false);
	ClientCoreTest::JsonTestServer server;
	if (!server.start())
		GTEST_SKIP() << "port 45601 of " << server.host() << " is taken";
	server.setReply("application/json", "{\"result\": \"eServerRunning\"}");
	// The default connection is set by pointer, so this local object has to outlive every thread
	// that makes calls.
	ServerConnectionConfiguration configuration(server.host(), 0.0, "UI", "", "v");
	ServerProcedureCall::setDefaultConnection(&configuration);

	std::atomic<int> replies{0};
	std::vector<std::thread> callers;
	for (int t = 0; t < 5; ++t)
	{
		callers.emplace_back([&replies]
		{
			// One call object per thread, used for all four of its calls. The threads have no call
			// object in common.
			ServerProcedureCall call;
			for (int i = 0; i < 4; ++i)
			{
				const Json::Value reply = call.callProcedure("GetServerState", Json::Value());
				const Json::Value& constReply = reply;
				if (reply.isObject() && constReply["result"].asString() == "eServerRunning")
					++replies;
			}
		});
	}
	// All callers must be done before the default is cleared below, or a late call would find no
	// connection and its reply would be missing from the count.
	for (std::thread& caller : callers)
		caller.join();
	ServerProcedureCall::setDefaultConnection(nullptr);

	EXPECT_EQ(20, replies.load());
	// Exactly 20 also shows that no call was sent twice.
	EXPECT_EQ(20u, server.received().size());
}
