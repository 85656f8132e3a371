#include "../../Logging/Logging/LoggingTestSupport.h"
#include "ProbeHandlers.h"
#include "ServerTestFixture.h"

#include <Poco/Event.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace NetworkTest;
using LoggingTest::CaptureSink;
using Vornex::Tindral::Network::ServerState;
using Vornex::Tindral::Network::eServerRunning;
using Vornex::Tindral::Network::eServerStarting;
using Vornex::Tindral::Network::eServerStopped;
using Vornex::Tindral::Network::eServerStopping;
using Vornex::Tindral::Network::eServerUndefined;

namespace {

std::vector<std::string> texts(const std::vector<LoggingTest::Record>& records)
{
	std::vector<std::string> result;
	for (const auto& record : records)
		if (record.category == "core.server")
			result.push_back(record.message.text());
	return result;
}

int countText(const std::vector<std::string>& lines, const std::string& text)
{
	return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

bool shutdownListeningSocket(int port)
	/// Makes the accept loop of the server on port fail, the way a broken
	/// listening socket would, without closing anybody's descriptor.
{
	for (int fd = 3; fd < 4096; ++fd)
	{
		int listening = 0;
		socklen_t length = sizeof(listening);
		if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
			continue;
		sockaddr_storage address;
		socklen_t addressLength = sizeof(address);
		if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 || address.ss_family != AF_INET)
			continue;
		if (ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) == port)
			return ::shutdown(fd, SHUT_RDWR) == 0;
	}
	return false;
}

struct BaseServerTest: public ::testing::Test
{
	ProbeCounters counters;
	CaptureSink& sink = CaptureSink::instance();

	BaseServerTest()
	{
		ensureDefaultRunLoop();
		sink.clear();
	}

	std::unique_ptr<TestServer> makeServer(int port)
	{
		std::unique_ptr<TestServer> server(new TestServer(port, false));
		server->registerFactory(new ProbeFactory(counters));
		return server;
	}

	int answer(const TestServer& server)
	{
		return HttpClient(PLAIN, static_cast<Poco::UInt16>(server.getPort()), 5).request("GET", "/plain").status;
	}
};

} // namespace

TEST_F(BaseServerTest, StartsOnTheInitialPortWhenItIsFree)
{
	const int port = findFreePorts(1);
	auto server = makeServer(port);
	EXPECT_EQ(eServerUndefined, server->state());
	EXPECT_EQ(-1, server->getPort());
	EXPECT_EQ(Poco::Net::SocketAddress().toString(), server->boundAddress().toString());

	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerRunning));
	EXPECT_EQ(port, server->getPort());
	EXPECT_EQ(port, server->boundAddress().port());
	EXPECT_FALSE(server->boundAddress().host().isLoopback());
	EXPECT_TRUE(server->isRunning());
	EXPECT_EQ(200, answer(*server));

	auto lines = texts(sink.take());
	EXPECT_EQ(1, countText(lines, "Starting HTTP Server with initialPort: " + std::to_string(port) + ", tryPorts: 20"));
	EXPECT_EQ(1, countText(lines, "Started HTTP Server on port " + std::to_string(port) + "."));
	EXPECT_EQ(1, countText(lines, "Setting server state from eServerUndefined to eServerStarting"));
	EXPECT_EQ(1, countText(lines, "Setting server state from eServerStarting to eServerRunning"));
	EXPECT_EQ(1, server->count("onServerStarted"));
}

TEST_F(BaseServerTest, ATakenPortMovesTheServerToTheNextOne)
{
	// Held as Poco 1.11's ServerSocket(port) holds a port: with SO_REUSEPORT.
	// A server that also asked for SO_REUSEPORT would share it and stay.
	const int port = findFreePorts(3);
	PortBlocker blocker;
	blocker.block(port, true);
	auto server = makeServer(port);
	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerRunning));
	EXPECT_EQ(port + 1, server->getPort());
	EXPECT_EQ(200, answer(*server));
	auto lines = texts(sink.take());
	EXPECT_EQ(1, countText(lines, "Port " + std::to_string(port) + " is already in use. Will try next"));

	// Once the port is free again, a restart goes back to it.
	blocker.releaseAll();
	server->restartServer();
	ASSERT_TRUE(waitFor([&]() { return server->state() == eServerRunning && server->getPort() == port; }));
	EXPECT_EQ(200, answer(*server));
	EXPECT_TRUE(portIsFree(port + 1)) << "the socket on the other port was closed";
}

TEST_F(BaseServerTest, WhenAllTwentyPortsAreTakenTheStartFails)
{
	// Another test's outgoing connection may take a port of the range between
	// finding and blocking it: then try another range.
	int port = -1;
	PortBlocker blocker;
	for (int attempt = 0; attempt < 20 && port < 0; ++attempt)
	{
		port = findFreePorts(20);
		try
		{
			for (int i = 0; i < 20; ++i)
				blocker.block(port + i, i % 2 == 0);
		}
		catch (const Poco::Exception&)
		{
			blocker.releaseAll();
			port = -1;
		}
	}
	ASSERT_GT(port, 0);
	auto server = makeServer(port);
	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerStopped));
	EXPECT_EQ(-1, server->getPort());
	auto lines = texts(sink.take());
	int warnings = 0;
	for (int i = 0; i < 20; ++i)
		warnings += countText(lines, "Port " + std::to_string(port + i) + " is already in use. Will try next");
	EXPECT_EQ(20, warnings);
	EXPECT_EQ(1, countText(lines, "All requested ports were already in use. Server start failed."));

	server->stopServer(); // returns at once, nothing called
	EXPECT_EQ(0, server->count("prepareForStop"));
}

TEST_F(BaseServerTest, StopClosesTheSocketAndAStartRebindsThePort)
{
	const int port = findFreePorts(1);
	auto server = makeServer(port);
	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerRunning));

	server->stopServer();
	EXPECT_EQ(eServerStopped, server->state());
	EXPECT_EQ(1, server->count("prepareForStop"));
	EXPECT_EQ(1, server->count("onServerStopped"));
	// Connects to a stopped server are refused, not left in a backlog.
	EXPECT_TRUE(portIsFree(port));
	auto lines = texts(sink.take());
	EXPECT_EQ(1, countText(lines, "Stopping HTTP Server on port " + std::to_string(port)));

	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerRunning));
	EXPECT_EQ(port, server->getPort());
	EXPECT_EQ(200, answer(*server));
	EXPECT_EQ(0, countText(texts(sink.take()), "Port " + std::to_string(port) + " is already in use. Will try next"));

	// Starting a running server changes nothing.
	server->startServer();
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_EQ(2, server->count("prepareForStart"));
	EXPECT_EQ(eServerRunning, server->state());
}

TEST_F(BaseServerTest, AStopOrRestartAskedOnItsOwnConnectionComesAfterTheAnswer)
{
	// The call that asks is answered whole (its handler still takes 300 ms
	// after asking); then the server stops, or stops and starts again.
	for (const bool restart : {false, true})
	{
		SCOPED_TRACE(restart ? "restart" : "stop");
		const int port = findFreePorts(1);
		auto server = makeServer(port);
		server->startServer();
		ASSERT_TRUE(waitForState(*server, eServerRunning));
		counters.beforeSlowAnswer = [&server, restart]()
		{
			if (restart)
				server->restartServer();
			else
				server->stopServer();
		};
		const HttpResponse response = HttpClient(PLAIN, static_cast<Poco::UInt16>(port), 5).request("GET", "/slow");
		EXPECT_EQ(200, response.status);
		EXPECT_EQ("done", response.body);
		counters.beforeSlowAnswer = nullptr;
		EXPECT_TRUE(waitFor([&] { return server->count("onServerStopped") == 1; }, 5000));
		if (restart)
		{
			ASSERT_TRUE(waitForState(*server, eServerRunning));
			EXPECT_EQ(200, answer(*server));
		}
		else
		{
			EXPECT_TRUE(waitForState(*server, eServerStopped));
		}
	}
}

TEST_F(BaseServerTest, StopOfANeverStartedOrStoppedServer)
{
	auto server = makeServer(findFreePorts(1));
	server->stopServer();
	EXPECT_EQ((std::vector<ServerState>{eServerStopping, eServerStopped}), server->states());
	EXPECT_EQ(1, server->count("prepareForStop"));
	EXPECT_EQ(0, server->count("onServerStopped"));

	server->stopServer();
	EXPECT_EQ(2u, server->states().size());
	EXPECT_EQ(1, server->count("prepareForStop"));
}

TEST_F(BaseServerTest, ARefusedStartEndsStopped)
{
	auto server = makeServer(findFreePorts(1));
	server->onPrepareForStart = []() { return false; };
	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerStopped));
	EXPECT_EQ((std::vector<ServerState>{eServerStarting, eServerStopped}), server->states());
	EXPECT_EQ(-1, server->getPort());
}

TEST_F(BaseServerTest, AStopWaitsForTheStartInProgressAndWins)
{
	const int port = findFreePorts(1);
	auto server = makeServer(port);
	Poco::Event inStart(Poco::Event::EVENT_MANUALRESET);
	Poco::Event release(Poco::Event::EVENT_MANUALRESET);
	server->onPrepareForStart = [&]() {
		inStart.set();
		release.tryWait(10000);
		return true;
	};
	server->startServer();
	ASSERT_TRUE(inStart.tryWait(5000));

	std::atomic<bool> stopped{false};
	std::thread stopper([&]() {
		server->stopServer();
		stopped = true;
	});
	ASSERT_TRUE(waitFor([&]() { return server->state() == eServerStopping; }));
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_FALSE(stopped) << "the stop waits for the start attempt";
	release.set();
	stopper.join();

	EXPECT_EQ(eServerStopped, server->state());
	for (ServerState state : server->states())
		EXPECT_NE(eServerRunning, state);
	EXPECT_EQ(-1, server->getPort());
}

TEST_F(BaseServerTest, AStartDuringAStopFollowsTheStop)
{
	auto server = makeServer(findFreePorts(1));
	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerRunning));

	Poco::Event inStop(Poco::Event::EVENT_MANUALRESET);
	Poco::Event release(Poco::Event::EVENT_MANUALRESET);
	server->onPrepareForStop = [&]() {
		inStop.set();
		release.tryWait(10000);
	};
	std::thread stopper([&]() { server->stopServer(); });
	ASSERT_TRUE(inStop.tryWait(5000));
	server->startServer(); // returns at once
	EXPECT_EQ(eServerStopping, server->state());
	release.set();
	stopper.join();
	server->onPrepareForStop = nullptr;

	ASSERT_TRUE(waitForState(*server, eServerRunning));
	std::vector<ServerState> states = server->states();
	std::vector<ServerState> tail(states.end() - 4, states.end());
	EXPECT_EQ((std::vector<ServerState>{eServerStopping, eServerStopped, eServerStarting, eServerRunning}), tail);
	EXPECT_EQ(200, answer(*server));
}

TEST_F(BaseServerTest, ABurstOfErrorReportsLeadsToOneRestart)
{
	auto server = makeServer(findFreePorts(1));
	server->setErrorRestartDelay(300);
	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerRunning));
	for (int i = 0; i < 3; ++i)
		server->restartServerOnError();
	EXPECT_EQ(1, server->count("onServerStarted")) << "nothing before the delay";
	ASSERT_TRUE(waitFor([&]() { return server->count("onServerStarted") == 2; }));
	std::this_thread::sleep_for(std::chrono::milliseconds(400));
	EXPECT_EQ(2, server->count("onServerStarted"));
	EXPECT_EQ(eServerRunning, server->state());
	auto lines = texts(sink.take());
	EXPECT_EQ(3, countText(lines, "Restarting server on error, timeout = 300 ms"));
}

TEST_F(BaseServerTest, AFailingAcceptLoopRestartsTheServerOnANewSocket)
{
	const int port = findFreePorts(1);
	auto server = makeServer(port);
	server->setErrorRestartDelay(100);
	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerRunning));

	ASSERT_TRUE(shutdownListeningSocket(port));
	ASSERT_TRUE(waitFor([&]() { return server->count("onServerStarted") == 2 && server->state() == eServerRunning; }));
	EXPECT_EQ(port, server->getPort());
	EXPECT_EQ(200, answer(*server));
	auto lines = texts(sink.take());
	EXPECT_EQ(1, countText(lines, "Reporting server error"));
	EXPECT_EQ(1, countText(lines, "Restarting server on error, timeout = 100 ms"));
}

TEST_F(BaseServerTest, APendingErrorRestartDoesNotOutliveTheServer)
{
	auto server = makeServer(findFreePorts(1));
	server->setErrorRestartDelay(100);
	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerRunning));
	server->restartServerOnError();
	server.reset();
	std::this_thread::sleep_for(std::chrono::milliseconds(250)); // the restart would have run by now
	SUCCEED();
}

TEST_F(BaseServerTest, DestroyingWithAStartQueuedStopsCleanly)
{
	auto server = makeServer(findFreePorts(1));
	Poco::Event release(Poco::Event::EVENT_MANUALRESET);
	server->onPrepareForStart = [&]() {
		release.tryWait(200);
		return true;
	};
	server->startServer();
	server->restartServer();
	server.reset(); // waits for the running attempt; the queued restart does nothing
	SUCCEED();
}
