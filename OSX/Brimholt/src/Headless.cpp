#include "Headless.h"

#include "Application.h"
#include "QuillonVersion.h"

#include "Vornex/Platform/SingleInstance.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/LocalServer.h"
#include "Vornex/Tindral/Network/Server.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/Exception.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <pthread.h>

namespace Quillon {

namespace {

enum
{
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

void reportHeadless(const char* message, const char* information)
{
	std::fprintf(stderr, "%s\n%s\n", message, information);
	std::fflush(stderr);
}

int runHeadless(int& argc, char**& argv)
{
	if (!Vornex::Platform::SingleInstance::acquire(
		Vornex::Tindral::PathManager::instance()->getPath(Vornex::Tindral::PathManager::PATH_APPLICATION_SUPPORT)))
	{
		reportHeadless("Another copy of " QUILLON_NAME " is already running.", "This copy will now quit.");
		stopLauncher();
		return 1;
	}

	std::printf("%s %s\n", QUILLON_NAME, QUILLON_VERSION);
	std::fflush(stdout);

	sigset_t stopSignals;
	sigemptyset(&stopSignals);
	sigaddset(&stopSignals, SIGINT);
	sigaddset(&stopSignals, SIGTERM);

	int exitCode = 0;
	try
	{
		if (applicationInit(argc, argv, false))
		{
			printAddresses();
			int received = 0;
			sigwait(&stopSignals, &received);
			std::printf("Stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
			std::fflush(stdout);
		}
		else
		{
			// No restart after a start that cannot succeed.
			stopLauncher();
			std::fprintf(stderr, "%s: the server core did not start\n", QUILLON_NAME);
			exitCode = 1;
		}
		applicationCleanup();
		if (coreFailed())
			exitCode = 1;
	}
	catch (Poco::Exception& e)
	{
		stopLauncher();
		std::fprintf(stderr, "%s: %s\n", QUILLON_NAME, e.displayText().c_str());
		exitCode = 1;
	}
	catch (std::exception& e)
	{
		stopLauncher();
		std::fprintf(stderr, "%s: %s\n", QUILLON_NAME, e.what());
		exitCode = 1;
	}
	std::printf("Stopped\n");
	std::fflush(stdout);
	return exitCode;
}

} // namespace Quillon
