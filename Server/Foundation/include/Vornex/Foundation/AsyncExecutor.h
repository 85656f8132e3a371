#ifndef Vornex_Foundation_AsyncExecutor_INCLUDED
#define Vornex_Foundation_AsyncExecutor_INCLUDED

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/CallbackRunnable.h"
#include "Vornex/Foundation/Future.h"
#include "Vornex/Foundation/FutureHolder.h"
#include "Vornex/Foundation/List.h"

#include <Poco/Clock.h>
#include <Poco/Condition.h>
#include <Poco/Mutex.h>
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

namespace Vornex {
namespace Foundation {

class AsyncExecutor
	/// Runs jobs on a Poco::ThreadPool and hands back a Future for each.
	/// A job that finds no free thread waits in the executor's own queue and
	/// starts, in submission order, when a running job of this executor
	/// returns (on that job's thread), so submitting never fails. Just after
	/// the last running job of this executor has returned, its thread is not
	/// free for a moment: a submission then waits for it (at most
	/// LEAVING_MICROSECONDS) rather than queue with no job to take it.
	///
	///     Future<int> f = AsyncExecutor::defaultExecutor()->run<int>(
	///         Callback<int, NullType>(this, &Indexer::scan));
{
public:
	class RunnableWrapper: public Poco::Runnable
		/// Runs one job on a pool thread, then the queued ones; deletes itself.
	{
	public:
		RunnableWrapper(Poco::Runnable* job, AsyncExecutor& executor);

		void run() override;

	private:
		static void runJob(Poco::Runnable* job);

		Poco::Runnable* _job;
		AsyncExecutor& _executor;
	};

	explicit AsyncExecutor(Poco::ThreadPool& pool);
		/// The pool stays owned by the caller and must outlive the executor.

	~AsyncExecutor();
		/// Cancels and drops the queued jobs; running jobs are not touched.

	template <class T>
	Future<T> run(const Callback<T, NullType>& callback)
		/// Starts the callback on a free pool thread, or queues it.
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		Future<T> future(new FutureHolder<T>);
		CallbackRunnable<T>* runnable = new CallbackRunnable<T>(future, callback, true);
		submit(runnable);
		return future;
	}

	Poco::Runnable* nextQueued();
		/// Removes and returns the oldest queued job, or null.

	void clearQueue();
		/// Empties the queue, completing the futures of the removed jobs as
		/// cancelled.

	bool waitUntilIdle(long milliseconds);
		/// Waits until no job of this executor runs; false when the time ran
		/// out first.

	static AsyncExecutor* defaultExecutor();
		/// The process-wide executor on the pool "async executor" (2 to 16
		/// threads, 60 s idle), created on first use. Its jobs are waited for
		/// (at most EXIT_WAIT_MILLISECONDS) when the process exits, before
		/// the statics they may use are destroyed.

	static void releaseDefaultExecutor();
		/// Stops the default pool and destroys the default executor.

	static bool releaseDefaultExecutor(long milliseconds);
		/// The same once its jobs have ended, waiting at most that long. A job
		/// that still runs then (one stuck in a library call) keeps pool and
		/// executor: they are left to the ending process, which no longer
		/// waits for them at exit, and false comes back.

	static const long EXIT_WAIT_MILLISECONDS = 10000;

private:
	AsyncExecutor(const AsyncExecutor&) = delete;
	AsyncExecutor& operator=(const AsyncExecutor&) = delete;

	void submit(CancellableRunnable* runnable);
		/// With the mutex held (let go of while it waits for a thread):
		/// starts or queues a job whose first reference the job gives back
		/// after running.

	static void disposeOf(Poco::Runnable* job);
	Poco::Runnable* takeNextOrFinish();
		/// The next queued job for a running wrapper; null once it is to end.

	Poco::ThreadPool& _pool;
	Poco::Mutex _mutex;
	List<Poco::Runnable*> _queue;
	int _running; /// wrappers started on the pool and not yet finished
	Poco::Clock _lastLeft; /// when a wrapper last finished (its thread goes back just after)
	Poco::Condition _idle;

	static const Poco::Clock::ClockDiff LEAVING_MICROSECONDS = 1000000;
		/// How long after a wrapper finished a submission that finds no free
		/// thread waits for one rather than queue.
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_AsyncExecutor_INCLUDED
