#include "ProbeHandlers.h"
#include "ServerTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace NetworkTest;
using Vornex::Tindral::Network::eServerRunning;
using Vornex::Tindral::Network::eServerStopped;

TEST(BaseServerConcurrencyTest, StartsStopsRestartsAndRequestsFromManyThreads)
{
	ensureDefaultRunLoop();
	ProbeCounters counters;
	std::unique_ptr<TestServer> server(new TestServer(findFreePorts(1), false));
	server->registerFactory(new ProbeFactory(counters));
	server->setErrorRestartDelay(5);
	server->startServer();
	ASSERT_TRUE(waitForState(*server, eServerRunning));
	const Poco::UInt16 port = static_cast<Poco::UInt16>(server->getPort());

	std::atomic<bool> done{false};
	std::vector<std::thread> threads;
	threads.emplace_back([&]() {
		for (int i = 0; i < 15; ++i)
		{
			server->stopServer();
			server->startServer();
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
	});
	threads.emplace_back([&]() {
		for (int i = 0; i < 15; ++i)
		{
			server->restartServer();
			server->restartServerOnError();
			std::this_thread::sleep_for(std::chrono::milliseconds(7));
		}
	});
	threads.emplace_back([&]() {
		while (!done)
		{
			server->state();
			server->getPort();
			server->boundAddress();
		}
	});
	for (int c = 0; c < 2; ++c)
		threads.emplace_back([&]() {
			while (!done)
			{
				try
				{
					HttpClient client(PLAIN, port, 2);
					client.request("GET", "/plain");
				}
				catch (Poco::Exception&)
				{
					// refused or cut off by a stop: both are expected here
				}
			}
		});

	threads[0].join();
	threads[1].join();
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	done = true;
	for (std::size_t i = 2; i < threads.size(); ++i)
		threads[i].join();

	// Restarts queued by the second thread may still stop and start the
	// server after this start: it must come back and serve in the end.
	server->startServer();
	int status = 0;
	EXPECT_TRUE(waitFor([&]() {
		if (server->state() != eServerRunning)
			return false;
		try
		{
			status = HttpClient(PLAIN, static_cast<Poco::UInt16>(server->getPort()), 5).request("GET", "/plain").status;
		}
		catch (Poco::Exception&)
		{
			status = 0;
		}
		return status == 200;
	})) << status;
	// A queued restart may still be stopping the server, in which case this
	// stop leaves the work to it, or start it again after: stop until stopped.
	EXPECT_TRUE(waitFor([&]() {
		server->stopServer();
		return server->state() == eServerStopped;
	})) << server->state();
	server.reset();
}
