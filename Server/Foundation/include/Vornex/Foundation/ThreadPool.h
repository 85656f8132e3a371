#ifndef Vornex_Foundation_ThreadPool_INCLUDED
#define Vornex_Foundation_ThreadPool_INCLUDED

#include <Poco/ThreadPool.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace Vornex {
namespace Foundation {

class ThreadPool: public Poco::ThreadPool
	/// A Poco::ThreadPool whose idle threads end once they have been idle
	/// for its idle time, down to its minimum capacity. Poco's own pool
	/// looks at them only now and then as it starts jobs, so after a busy
	/// hour its threads would stay, each with its stack and its blocks in
	/// the heap. One watch thread, shared by these pools and running while
	/// one exists, looks at them every quarter of the shortest idle time
	/// (every second at most) and gives the heap's free memory back when
	/// threads have ended or fewer are busy than at its last look. Never
	/// delete one through a Poco::ThreadPool pointer: that destructor is
	/// not virtual.
	///
	///     ThreadPool pool("workers", 2, 16, 60);
	///     pool.start(runnable);
{
public:
	ThreadPool(const std::string& name, int minCapacity, int maxCapacity, int idleTime, int stackSize = 0);
		/// idleTime in seconds, as Poco's.

	~ThreadPool();
		/// Leaves the watch, then stops the threads as Poco's pool does.

	int idleTime() const;

	bool waitForThreadsAtMost(int threads, long milliseconds);
		/// Waits until the pool holds at most that many threads (running or
		/// idle); false when the time ran out first.

	bool waitForNextLook(long milliseconds);
		/// Waits until the watch has looked at the pools again (and given
		/// memory back if it was to); false when the time ran out first. The
		/// look may have begun before the call: wait twice to see one that
		/// began after it.

private:
	class Watch;

	ThreadPool(const ThreadPool&) = delete;
	ThreadPool& operator=(const ThreadPool&) = delete;

	bool endIdleThreads();
		/// Ends the threads idle for the idle time; whether any ended.

	void looked();
		/// After each look of the watch: wakes the waiters.

	const int _idleTime;
	std::mutex _mutex;
	std::condition_variable _watched;
	unsigned long _looks;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_ThreadPool_INCLUDED
