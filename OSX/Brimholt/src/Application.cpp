#include "Application.h"

#include "QuillonVersion.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Platform/SystemLog.h"
#include "Vornex/Tindral/MediaManager.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/Exception.h>
#include <Poco/Net/SSLManager.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Quillon {

using Vornex::Foundation::AsyncExecutor;
using Vornex::Foundation::Callback;
using Vornex::Foundation::Future;
using Vornex::Foundation::NullType;
using Vornex::Foundation::RunLoop;
using Vornex::Tindral::MediaManager;
using Vornex::Tindral::PathManager;

namespace {

// How long the end of the process waits for the background jobs that the
// core's stop has ended or cancelled.
const long EXECUTOR_STOP_MS = 1000;

int savedStreams[3] = {-1, -1, -1};
pid_t launcher = -1;
MediaManager* manager = nullptr;
Future<int>* startJob = nullptr;
std::atomic<bool> startFailed(false);
std::atomic<bool> initRunning(false);

struct InitScope
{
	InitScope() { initRunning = true; }
	~InitScope() { initRunning = false; }
};

bool valueAfter(const char* argument, const char* prefix, const char*& value)
{
	const std::size_t length = std::strlen(prefix);
	if (std::strncmp(argument, prefix, length) != 0 || !std::isdigit(static_cast<unsigned char>(argument[length])))
		return false;
	value = argument + length;
	return true;
}

} // namespace

RestartArguments parseRestartArguments(int argc, const char* const* argv)
{
	RestartArguments result;
	bool hasRetry = false;
	for (int i = 0; i < argc; ++i)
	{
		const char* value = nullptr;
		if (!hasRetry && valueAfter(argv[i], "-retry=", value))
		{
			result.retry = static_cast<int>(std::strtol(value, nullptr, 10));
			hasRetry = true;
		}
		else if (!result.hasLastTime && valueAfter(argv[i], "-lastTime=", value))
		{
			result.lastTime = std::strtod(value, nullptr);
			result.hasLastTime = true;
		}
	}
	return result;
}

int restartCount(const RestartArguments& arguments, double now)
{
	const double lastTime = arguments.hasLastTime ? arguments.lastTime : now - 30.0;
	return now - lastTime < 30.0 ? arguments.retry + 1 : 0;
}

double currentTime()
{
	timeval now;
	::gettimeofday(&now, nullptr);
	return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

std::string tooManyRestartsMessage()
{
	return std::string("Too many restarts of ") + QUILLON_NAME + "\ndetected.";
}

std::string tooManyRestartsInformation()
{
	return std::string("Server will NOT start again automatically.\nPlease check the newest version at\n")
		+ QUILLON_NEWEST_VERSION_URL;
}

void saveStandardStreams()
{
	for (int fd = 0; fd < 3; ++fd)
	{
		if (savedStreams[fd] < 0)
			savedStreams[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
	}
}

bool startLauncher(int count, double now)
{
	const std::string program = PathManager::instance()->getPath(PathManager::PATH_RESOURCES, "bin/QuillonLauncher");
	const std::string executable = PathManager::instance()->getPath(PathManager::PATH_EXECUTABLE);
	char pid[32];
	char countText[32];
	char time[64];
	std::snprintf(pid, sizeof(pid), "%d", static_cast<int>(::getpid()));
	std::snprintf(countText, sizeof(countText), "%d", count);
	std::snprintf(time, sizeof(time), "%f", now);
	std::vector<std::string> words = {program, executable, pid, countText, time};
	std::vector<char*> argv;
	for (std::string& word: words)
		argv.push_back(&word[0]);
	argv.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// Quillon's own streams, not the routing pipes, which die with Quillon.
	for (int fd = 0; fd < 3; ++fd)
	{
		if (savedStreams[fd] >= 0)
			posix_spawn_file_actions_adddup2(&actions, savedStreams[fd], fd);
	}
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t none;
	sigemptyset(&none);
	sigset_t all;
	sigfillset(&all);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setsigdefault(&attributes, &all);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
	pid_t child = -1;
	const int rc = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
	posix_spawnattr_destroy(&attributes);
	posix_spawn_file_actions_destroy(&actions);
	if (rc != 0)
	{
		Vornex::Platform::SystemLog::write("Cannot start %s (%s): no automatic restarts", program.c_str(), std::strerror(rc));
		return false;
	}
	launcher = child;
	return true;
}

void stopLauncher()
{
	if (launcher > 0)
	{
		::kill(launcher, SIGTERM);
		while (::waitpid(launcher, nullptr, 0) < 0 && errno == EINTR)
		{
		}
		launcher = -1;
	}
}

pid_t launcherPid()
{
	return launcher;
}

bool applicationInit(int& argc, char**& argv, bool externalMainLoop)
{
	InitScope scope;
	RunLoop::initDefaultRunLoop();
	manager = new MediaManager(argc, argv);
	manager->setExternalMainLoop(externalMainLoop);
	startJob = new Future<int>(AsyncExecutor::defaultExecutor()->run<int>(Callback<int, NullType>(manager, &MediaManager::start)));
	// No time-out: the start scans GStreamer's plug-ins on a first run. A
	// failed start releases the wait and is reported by the job itself.
	for (;;)
	{
		if (manager->waitForStart(3600))
			return true;
		// A failed start releases the wait and then ends its job.
		if (startJob->tryWait(30000))
		{
			startFailed = true;
			return false;
		}
	}
}

bool coreFailed()
{
	return startFailed;
}

void applicationCleanup()
{
	Vornex::Platform::SystemLog::write("Application Cleanup");
	if (manager)
	{
		manager->stop(false);
		if (startJob)
		{
			startJob->wait();
			if (startJob->failed() || startJob->data() != 0)
				startFailed = true;
		}
		// A quit during the start: the start-up thread still looks at the
		// core, which the ending process then leaves as it is.
		if (!initRunning)
		{
			delete manager;
			manager = nullptr;
			delete startJob;
			startJob = nullptr;
			RunLoop::deinitDefaultRunLoop();
			// A job stuck in a library call (a pipeline that never returns
			// from a plug-in) must not hold the end of the process.
			if (!AsyncExecutor::releaseDefaultExecutor(EXECUTOR_STOP_MS))
				Vornex::Platform::SystemLog::write("Background jobs still running at exit are left to the ending process");
		}
	}
	try
	{
		Poco::Net::SSLManager::instance().shutdown();
	}
	catch (Poco::Exception&)
	{
	}
	stopLauncher();
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void setupASL(const char* identity)
{
	Vornex::Platform::SystemLog::routeStandardStreams(identity);
}

void terminate()
{
	std::fputs("Terminating!\n", stderr);
	std::fflush(stderr);
	Vornex::Platform::SystemLog::flush();
	std::abort();
}

} // namespace Quillon
