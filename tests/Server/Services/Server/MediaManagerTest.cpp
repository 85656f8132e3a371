// MediaManager's life: one per process, start reported once, stop that
// never blocks, failures that release the waiting thread. Each case runs
// in a child process of its own, since a process makes one MediaManager.

#include "../../Core/Network/ServerTestFixture.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/MediaManager.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Network/LocalServer.h"
#include "Vornex/Tindral/Network/Server.h"
#include "Vornex/Tindral/Network/X509CertificateGenerator.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

using Vornex::Tindral::MediaManager;
using Vornex::Tindral::Core::InfoUtil;
namespace Network = Vornex::Tindral::Network;

namespace {

#define CHECK(condition) \
	do \
	{ \
		if (!(condition)) \
		{ \
			std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
			return __LINE__; \
		} \
	} while (false)

int argc = 1;
char programName[] = "MediaManagerTest";
char* arguments[] = {programName, nullptr};
char** argv = arguments;

void prepare()
{
	NetworkTest::ensureDefaultRunLoop();
	Network::X509CertificateGenerator::setKeyBits(2048);
	InfoUtil::instance()->setUseCustomInitialPort(true);
	InfoUtil::instance()->setCustomInitialPort(NetworkTest::findFreePorts(1));
	// No NAT-PMP or SSDP to the host's gateway.
	InfoUtil::instance()->enablePortMapping(false);
}

int lifecycle()
{
	prepare();
	MediaManager manager(argc, argv);
	CHECK(MediaManager::instance() == &manager);
	try
	{
		MediaManager second(argc, argv);
		CHECK(false);
	}
	catch (Poco::IllegalStateException& e)
	{
		CHECK(e.message() == "Media Manager instance already exists!");
	}
	CHECK(MediaManager::instance() == &manager);
	CHECK(!manager.waitForStart(0));

	int result = 1;
	std::thread runner([&] { result = manager.start(); });
	// A start not reported in time may still be running its loop: it is
	// stopped before the join, or the join would wait for good.
	const bool started = manager.waitForStart(120);
	if (!started)
	{
		manager.stop(false);
		runner.join();
	}
	CHECK(started);
	CHECK(!manager.waitForStart(0));  // the report was consumed
	struct sigaction pipeAction;
	sigaction(SIGPIPE, nullptr, &pipeAction);
	CHECK(pipeAction.sa_handler == SIG_IGN);
	CHECK(NetworkTest::waitForState(Network::LocalServer::instance(), Network::eServerRunning));
	CHECK(NetworkTest::waitForState(Network::Server::instance(), Network::eServerRunning));

	// Quitting right after the start ends the server; stop(false) returns
	// after the whole tear-down.
	manager.stop(false);
	bool released = false;
	try
	{
		Network::Server::instance();
	}
	catch (Poco::NotFoundException&)
	{
		released = true;
	}
	CHECK(released);
	released = false;
	try
	{
		Vornex::Tindral::Model::ManagerState::instance();
	}
	catch (Poco::NotFoundException&)
	{
		released = true;
	}
	CHECK(released);
	runner.join();
	CHECK(result == 0);

	const auto before = std::chrono::steady_clock::now();
	manager.stop(false);
	manager.stop(true);
	CHECK(std::chrono::steady_clock::now() - before < std::chrono::seconds(1));
	return 0;
}

int failedStart()
{
	// Settings under a file cannot be read: the start throws.
	const std::string file = std::string(std::getenv("HOME")) + "/a-file";
	std::ofstream(file) << "x";
	setenv("XDG_DATA_HOME", (file + "/data").c_str(), 1);
	NetworkTest::ensureDefaultRunLoop();

	MediaManager manager(argc, argv);
	int result = 0;
	std::thread runner([&] { result = manager.start(); });
	const auto before = std::chrono::steady_clock::now();
	const bool started = manager.waitForStart(30);
	const auto waited = std::chrono::steady_clock::now() - before;
	manager.stop(false);
	runner.join();
	CHECK(!started);
	CHECK(waited < std::chrono::seconds(10));
	CHECK(result == -1);
	return 0;
}

int stopBeforeTheLoopRuns()
{
	prepare();
	MediaManager manager(argc, argv);
	manager.stop(true);  // before start(): the start ends without running the loop
	std::atomic<int> result(1);
	std::thread runner([&] { result = manager.start(); });
	const bool joined = NetworkTest::waitFor([&] { return result != 1; }, 120000);
	runner.join();
	CHECK(joined);
	CHECK(result == 0);
	return 0;
}

TEST(MediaManagerDeathTest, StartIsReportedOnceAndStopReturnsAfterTheTearDown)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(std::exit(lifecycle()), ::testing::ExitedWithCode(0), "");
}

TEST(MediaManagerDeathTest, AFailedStartReleasesTheWaiterAndStop)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(std::exit(failedStart()), ::testing::ExitedWithCode(0), "");
}

TEST(MediaManagerDeathTest, AStopBeforeTheMainLoopRunsIsNotLost)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(std::exit(stopBeforeTheLoopRuns()), ::testing::ExitedWithCode(0), "");
}

} // namespace
