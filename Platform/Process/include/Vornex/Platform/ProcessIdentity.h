#ifndef Vornex_Platform_ProcessIdentity_INCLUDED
#define Vornex_Platform_ProcessIdentity_INCLUDED

#include <cstdint>
#include <sys/types.h>

namespace Vornex {
namespace Platform {

class ProcessIdentity
	/// A process told apart from a later one that got the same id: its id
	/// and its start time in clock ticks after boot (/proc/<pid>/stat).
	///
	///     ProcessIdentity me = ProcessIdentity::self();
	///     if (ProcessIdentity(pid, start).state() == ProcessIdentity::ENDED) ...
{
public:
	enum State
	{
		RUNNING, /// a process with this id and start time runs
		ENDED,   /// none does: gone, a zombie, or the id was given again
		UNKNOWN  /// the system does not tell
	};

	ProcessIdentity(pid_t pid, std::uint64_t startTime);

	static ProcessIdentity self();
	static ProcessIdentity of(pid_t pid);
		/// A start time of 0 when the system does not tell.

	pid_t pid() const { return _pid; }
	std::uint64_t startTime() const { return _startTime; }

	State state() const;

	static std::uint64_t ticksSinceBoot();
		/// Now, in the unit of start times; 0 when the system does not tell.

private:
	pid_t _pid;
	std::uint64_t _startTime;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_ProcessIdentity_INCLUDED
