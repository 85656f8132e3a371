/*
 * Runs a program with pipes on its standard input and output and collects its exit code. launch()
 * closes the child's pipe ends in this process, as a write end left open here would keep
 * outputFd() from ever reaching end of file. _pid holds the state: 0 for no child, positive until
 * wait() has reaped it, negative after. A child that reads to the end of its input needs
 * closeInput() before wait().
 */
#include "Vornex/Platform/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Vornex {
namespace Platform {

namespace {

void closeFd(int& fd)
{
	// The -1 makes a second call do nothing, so closeInput() and the destructor can both run.
	if (fd >= 0)
		::close(fd);
	fd = -1;
}

} // namespace

ChildProcess::ChildProcess(): _pid(0), _input(-1), _output(-1)
{
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept:
	_pid(other._pid.exchange(0)),
	_input(std::exchange(other._input, -1)),
	_output(std::exchange(other._output, -1))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
	if (this != &other)
	{
		closeFd(_input);
		closeFd(_output);
		// The old child is neither ended nor waited for; call wait() before assigning if its exit
		// code matters.
		_pid = other._pid.exchange(0);
		_input = std::exchange(other._input, -1);
		_output = std::exchange(other._output, -1);
	}
	return *this;
}

ChildProcess::~ChildProcess()
{
	closeFd(_input);
	closeFd(_output);
}

ChildProcess ChildProcess::launch(const std::string& path, const std::vector<std::string>& arguments)
{
	int toChild[2];
	int fromChild[2];
	if (::pipe2(toChild, O_CLOEXEC) != 0)
		throw std::system_error(errno, std::generic_category(), "cannot create pipe");
	if (::pipe2(fromChild, O_CLOEXEC) != 0)
	{
		// The close calls below may change errno.
		const int error = errno;
		::close(toChild[0]);
		::close(toChild[1]);
		throw std::system_error(error, std::generic_category(), "cannot create pipe");
	}

	std::vector<char*> argv;
	// The vector borrows the strings' memory, which outlives the spawn. Arguments {"a", "b"} give
	// path, "a", "b" and the closing null.
	argv.push_back(const_cast<char*>(path.c_str()));
	for (const std::string& argument : arguments)
		argv.push_back(const_cast<char*>(argument.c_str()));
	argv.push_back(nullptr);

	// dup2 clears close-on-exec on the child's standard streams; every other
	// descriptor of this process stays behind.
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
	posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
	// The actions run in the order added: closing from 3 up before the dup2 calls would take the
	// pipe ends away.
	posix_spawn_file_actions_addclosefrom_np(&actions, 3);
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t defaults;
	sigemptyset(&defaults);
	// An ignored SIGPIPE and blocked signals would otherwise carry over into the new program.
	sigaddset(&defaults, SIGPIPE);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	sigset_t none;
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

	pid_t pid = 0;
	const int result = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	::close(toChild[0]);
	::close(fromChild[1]);
	if (result != 0)
	{
		::close(toChild[1]);
		::close(fromChild[0]);
		// posix_spawn returns its error number and does not report it through errno.
		throw std::system_error(result, std::generic_category(), "cannot run " + path);
	}
	ChildProcess child;
	child._pid = pid;
	child._input = toChild[1];
	child._output = fromChild[0];
	return child;
}

int ChildProcess::wait()
{
	const pid_t pid = _pid.load();
	if (pid <= 0)
		throw std::system_error(ECHILD, std::generic_category(), "no child process");
	int status = 0;
	pid_t result;
	do
		result = ::waitpid(pid, &status, 0);
	while (result < 0 && errno == EINTR);
	if (result < 0)
		throw std::system_error(errno, std::generic_category(), "cannot wait for child process");
	_pid = -pid; // reaped: never signalled again
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	// A child ended by SIGKILL (9) gives 137.
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return -1;
}

bool ChildProcess::kill()
{
	const pid_t pid = _pid.load();
	// For kill(2) zero or a negative number means a process group, so only a positive id may get
	// there.
	return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

void ChildProcess::closeInput()
{
	closeFd(_input);
}

void ChildProcess::closeOutput()
{
	closeFd(_output);
}

} } // namespace Vornex::Platform
