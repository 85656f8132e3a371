/*
 * Waits for a given process to end and then starts a program again, passing on a retry count and a
 * time. run parses the arguments, waits, and only then spawns, so the new instance does not
 * overlap the old one. Failures go to syslog and standard error and give exit status 1.
 */
#include "Launcher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <syslog.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace Quillon {

namespace {

long leadingLong(const char* text)
{
	return std::strtol(text, nullptr, 10);
}

// Without the system call it sets errno as a failing call would, so waitForExit handles both cases
// alike.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
	return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
	errno = ENOSYS;
	return -1;
#endif
}

} // namespace

bool Launcher::parse(int argc, const char* const* argv, Arguments& arguments)
{
	if (argc < 5)
		return false;
	arguments.path = argv[1];
	const long pid = leadingLong(argv[2]);
	// Text that is no number reads as 0, and 0 or less makes waitForExit return at once.
	arguments.pid = pid > 0 ? static_cast<pid_t>(pid) : 0;
	arguments.count = static_cast<int>(leadingLong(argv[3]));
	arguments.lastTime = std::strtod(argv[4], nullptr);
	return true;
}

std::string Launcher::expandHome(const std::string& path)
{
	if (path.empty() || path[0] != '~')
		return path;
	const char* home = std::getenv("HOME");
	return std::string(home ? home : "") + path.substr(1);
}

// A count of 3 and a time of 12.5 give -retry=3 and -lastTime=12.500000. The path comes first
// because it also serves as argv[0].
std::vector<std::string> Launcher::restartArguments(const Arguments& arguments)
{
	char retry[32];
	char lastTime[64];
	std::snprintf(retry, sizeof(retry), "-retry=%d", arguments.count);
	std::snprintf(lastTime, sizeof(lastTime), "-lastTime=%f", arguments.lastTime);
	return {expandHome(arguments.path), retry, lastTime};
}

void Launcher::waitForExit(pid_t pid)
{
	if (pid <= 0)
		return;
	const int fd = openPidfd(pid);
	if (fd >= 0)
	{
		// Readable once the process has ended, whoever reaps it.
		pollfd entry = {fd, POLLIN, 0};
		while (::poll(&entry, 1, -1) < 0 && errno == EINTR)
		{
		}
		::close(fd);
		return;
	}
	// The process had already ended before it could be opened.
	if (errno == ESRCH)
		return;
	// Without pidfds: poll the pid once a second.
	while (::kill(pid, 0) == 0 || errno == EPERM)
		::sleep(1);
}

bool Launcher::restart(const Arguments& arguments)
{
	// argv points into these strings, so words must stay alive and unchanged until the spawn
	// returns.
	std::vector<std::string> words = restartArguments(arguments);
	std::vector<char*> argv;
	for (std::string& word: words)
		argv.push_back(&word[0]);
	argv.push_back(nullptr);

	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	// A session of its own: the restarted Quillon outlives this launcher and
	// a terminal that is closed meanwhile. Default signal handling again.
	sigset_t none;
	// A blocked-signal mask survives exec, so an empty one is set explicitly.
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
	pid_t child = 0;
	// posix_spawn returns its error instead of setting errno. The path is used as it stands,
	// without a PATH search, and the child is not waited for.
	const int rc = ::posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ);
	posix_spawnattr_destroy(&attributes);
	return rc == 0;
}

void Launcher::log(const std::string& line)
{
	::syslog(LOG_ERR, "%s", line.c_str());
	std::fprintf(stderr, "%s\n", line.c_str());
	std::fflush(stderr);
}

int Launcher::run(int argc, const char* const* argv)
{
	::openlog("QuillonLauncher", LOG_PID, LOG_USER);
	Arguments arguments;
	if (!parse(argc, argv, arguments))
	{
		log("Error: invalid number of arguments");
		return 1;
	}
	waitForExit(arguments.pid);
	if (!restart(arguments))
	{
		log("Error: unable to restart " + arguments.path);
		return 1;
	}
	return 0;
}

} // namespace Quillon
