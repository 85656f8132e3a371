#include "Vornex/Tindral/Network/LocalServer.h"

#include <gtest/gtest.h>

using Vornex::Tindral::Network::LocalServer;

namespace {

class InspectableLocalServer: public LocalServer
{
public:
	using LocalServer::initialPort;
	using LocalServer::threadPool;
};

} // namespace

TEST(LocalServerTest, ListensFrom45601OnItsOwnPool)
{
	InspectableLocalServer server;
	EXPECT_EQ(45601, server.initialPort());
	EXPECT_EQ("LocalServer", server.threadPool().name());
	EXPECT_EQ(16, server.threadPool().capacity());
	EXPECT_EQ(Vornex::Tindral::Network::eServerUndefined, server.state());
	EXPECT_EQ(-1, server.getPort());
}

TEST(LocalServerTest, IsOnePerProcessUntilReleased)
{
	LocalServer& first = LocalServer::instance();
	EXPECT_EQ(&first, &LocalServer::instance());

	// Someone who still holds a reference keeps the server alive.
	first.retain();
	LocalServer::releaseInstance();
	EXPECT_EQ(1, first.referenceCount());
	first.release();

	try
	{
		LocalServer::instance();
		FAIL() << "expected an exception";
	}
	catch (Poco::NotFoundException& e)
	{
		EXPECT_EQ("Singleton has already been released!", e.message());
	}
}
