#ifndef Quillon_Application_INCLUDED
#define Quillon_Application_INCLUDED

// The process spine of Quillon: the restart guard, the relauncher, and the
// start and stop of the server core around the desktop or headless loop.

#include <string>

#include <sys/types.h>

namespace Quillon {

struct RestartArguments
	/// What the relauncher handed over: "-retry=" and "-lastTime=".
{
	int retry = 0;
	bool hasLastTime = false;
	double lastTime = 0.0;
};

RestartArguments parseRestartArguments(int argc, const char* const* argv);
	/// The first "-retry=" and "-lastTime=" whose value starts with a digit.

int restartCount(const RestartArguments& arguments, double now);
	/// retry + 1 when the last start lies less than 30 s before now, else 0
	/// (without "-lastTime=", always 0).

enum
{
	MAX_RESTARTS = 5
};

double currentTime();
	/// Seconds since 1970 with fractions.

std::string tooManyRestartsMessage();
std::string tooManyRestartsInformation();
	/// The texts of the too-many-restarts alert.

void saveStandardStreams();
	/// Keeps duplicates of descriptors 0 to 2 as they are at start, before
	/// any routing: the relauncher (and so a restarted Quillon) gets them.

bool startLauncher(int count, double now);
	/// Starts Resources/bin/QuillonLauncher with this executable, our pid,
	/// count and now. False (logged) when it is missing or cannot start:
	/// Quillon then runs without automatic restarts.

void stopLauncher();
	/// Terminates the relauncher if one runs and forgets it; repeatable.

pid_t launcherPid();

bool applicationInit(int& argc, char**& argv, bool externalMainLoop);
	/// Start-up thread: the default run loop, the server core and its start
	/// job; returns once the core has started (true) or its start failed
	/// (false, already reported on standard error).

void applicationCleanup();
	/// Stops and deletes the core (if any), shuts the TLS manager down and
	/// stops the relauncher.

bool coreFailed();
	/// The core's start job has ended with a failure.

void setupASL(const char* identity);
	/// Routes standard output and error to the system log as well.

void terminate();
	/// The handler for exceptions that nothing catches.

} // namespace Quillon

#endif // Quillon_Application_INCLUDED
