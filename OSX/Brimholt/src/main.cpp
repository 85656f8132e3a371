// The program Quillon. Until the menu-bar application takes over the
// process start-up, it runs the server core in the foreground: start, wait
// for SIGINT or SIGTERM, stop in order.

#include "QuillonVersion.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/MediaManager.h"
#include "Vornex/Tindral/Network/LocalServer.h"
#include "Vornex/Tindral/Network/Server.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include <Poco/Exception.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <pthread.h>

namespace {

using Vornex::Foundation::AsyncExecutor;
using Vornex::Foundation::Callback;
using Vornex::Foundation::Future;
using Vornex::Foundation::NullType;
using Vornex::Foundation::RunLoop;
using Vornex::Tindral::MediaManager;

enum
{
	START_TIMEOUT_S = 30,
	LISTEN_TIMEOUT_MS = 10000
};

int waitForPort(Vornex::Tindral::Network::BaseServer& server)
	/// The listening port once the server binds, or -1 after the time-out.
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LISTEN_TIMEOUT_MS);
	for (;;)
	{
		const int port = server.getPort();
		if (port > 0 || std::chrono::steady_clock::now() >= end)
			return port;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
}

void printAddresses()
{
	const char* scheme = Vornex::Tindral::Core::InfoUtil::instance()->areSecureConnectionsSupported() ? "https" : "http";
	const int localPort = waitForPort(Vornex::Tindral::Network::LocalServer::instance());
	const int publicPort = waitForPort(Vornex::Tindral::Network::Server::instance());
	if (localPort > 0)
		std::printf("Local server: %s://127.0.0.1:%d/\n", scheme, localPort);
	else
		std::printf("Local server: not listening\n");
	if (publicPort > 0)
		std::printf("Public server: %s://127.0.0.1:%d/\n", scheme, publicPort);
	else
		std::printf("Public server: not listening\n");
	if (localPort > 0)
		std::printf("JSON RPC (POST): %s://127.0.0.1:%d/json-1.0\n", scheme, localPort);
	std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
	// SIGINT and SIGTERM are taken by this thread alone (sigwait); every
	// thread started from here on inherits the blocked mask.
	sigset_t stopSignals;
	sigemptyset(&stopSignals);
	sigaddset(&stopSignals, SIGINT);
	sigaddset(&stopSignals, SIGTERM);
	pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
	std::signal(SIGPIPE, SIG_IGN);

	std::printf("%s %s\n", QUILLON_NAME, QUILLON_VERSION);
	std::fflush(stdout);

	// setenv is unsafe once other threads run: environment first.
	Vornex::Tindral::Transcoding::Bootstrap::prepareEnvironment();

	int exitCode = 0;
	try
	{
		// The logging sink's repeat flush runs on the default run loop, so the
		// loop comes first.
		RunLoop::initDefaultRunLoop();

		MediaManager manager(argc, argv);
		Future<int> result = AsyncExecutor::defaultExecutor()->run<int>(
			Callback<int, NullType>(&manager, &MediaManager::start));

		if (manager.waitForStart(START_TIMEOUT_S))
		{
			printAddresses();
			int received = 0;
			sigwait(&stopSignals, &received);
			std::printf("Stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
			std::fflush(stdout);
		}
		else
		{
			std::fprintf(stderr, "%s: the server core did not start\n", QUILLON_NAME);
			exitCode = 1;
		}

		manager.stop(false);
		result.wait();
		if (result.failed() || result.data() != 0)
			exitCode = 1;

		RunLoop::deinitDefaultRunLoop();
		AsyncExecutor::releaseDefaultExecutor();
	}
	catch (Poco::Exception& e)
	{
		std::fprintf(stderr, "%s: %s\n", QUILLON_NAME, e.displayText().c_str());
		exitCode = 1;
	}
	catch (std::exception& e)
	{
		std::fprintf(stderr, "%s: %s\n", QUILLON_NAME, e.what());
		exitCode = 1;
	}
	std::printf("Stopped\n");
	std::fflush(stdout);
	return exitCode;
}
