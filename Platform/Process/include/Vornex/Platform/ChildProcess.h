#ifndef Vornex_Platform_ChildProcess_INCLUDED
#define Vornex_Platform_ChildProcess_INCLUDED

#include <atomic>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Vornex {
namespace Platform {

class ChildProcess
	/// A program started with posix_spawn and an argument vector (never a
	/// shell), with a pipe on its standard input and one on its standard
	/// output. It inherits its standard error and no other descriptor.
	///
	///     ChildProcess child = ChildProcess::launch("/path/prog", {"a", "b"});
	///     ::write(child.inputFd(), ...); ::read(child.outputFd(), ...);
	///     int code = child.wait();
{
public:
	static ChildProcess launch(const std::string& path, const std::vector<std::string>& arguments);
		/// Throws std::system_error when the pipes cannot be made or the
		/// program cannot be run (missing, not executable).

	ChildProcess();
	ChildProcess(ChildProcess&& other) noexcept;
	ChildProcess& operator=(ChildProcess&& other) noexcept;
	~ChildProcess();
		/// Closes the pipe ends still open; does not wait for the child.

	pid_t pid() const { return _pid.load(); }
	int inputFd() const { return _input; }
	int outputFd() const { return _output; }

	int wait();
		/// Blocks until the child ends: its exit code, or 128 plus the signal
		/// that ended it. Throws std::system_error when waiting fails.

	bool kill();
		/// SIGKILL; false when there is no child or the signal failed.

	void closeInput();
	void closeOutput();

private:
	std::atomic<pid_t> _pid; /// negative once reaped
	int _input;  /// write end of the child's standard input
	int _output; /// read end of the child's standard output
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_ChildProcess_INCLUDED
