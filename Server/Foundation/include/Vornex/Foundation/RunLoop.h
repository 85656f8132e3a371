#ifndef Vornex_Foundation_RunLoop_INCLUDED
#define Vornex_Foundation_RunLoop_INCLUDED

#include "Vornex/Foundation/AbstractFuture.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/Future.h"
#include "Vornex/Foundation/FutureCallbackPair.h"
#include "Vornex/Foundation/FutureHolder.h"
#include "Vornex/Foundation/List.h"

#include <Poco/Condition.h>
#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/SharedPtr.h>
#include <Poco/Timestamp.h>

#include <thread>

namespace Vornex {
namespace Foundation {

class RunLoop
	/// A serial, timed job queue: one thread runs the queued callbacks one at
	/// a time, among the due ones in queue order. Each job gets a Future;
	/// waiting on it from a job of the same loop runs the awaited job at once
	/// instead of blocking the loop.
	///
	///     unsigned long id;
	///     Future<void> f = RunLoop::defaultRunLoop()->performAfterDelay<void>(
	///         Callback<void, NullType>(this, &Store::close), 300000, &id);
	///     RunLoop::defaultRunLoop()->cancelPerform(id);
{
public:
	template <class T>
	class EventLoopFutureHolder: public FutureHolder<T>
		/// The holder of a loop job's future; waiting on it from the loop's
		/// own thread runs the job inline first.
	{
	public:
		explicit EventLoopFutureHolder(RunLoop* loop): _loop(loop)
		{
		}

		void wait() override
		{
			aboutToWait();
			FutureHolder<T>::wait();
		}

		bool tryWait(long milliseconds) override
		{
			aboutToWait();
			return FutureHolder<T>::tryWait(milliseconds);
		}

		void wait(long milliseconds) override
		{
			aboutToWait();
			FutureHolder<T>::wait(milliseconds);
		}

	private:
		void aboutToWait()
		{
			// A complete future has left the loop for good (so the loop may
			// already be gone): nothing to run inline.
			if (this->isComplete())
				return;
			Future<T> future(this, true);
			_loop->futureAboutToWait(future);
		}

		RunLoop* _loop;
	};

	RunLoop();

	~RunLoop();
		/// Completes the futures of entries still queued as cancelled. The
		/// loop must not be running.

	static void initDefaultRunLoop();
		/// Creates the default run loop and starts it as a job of the default
		/// executor. Throws Poco::IllegalStateException when it exists. A
		/// loop still running when the process exits is stopped then.

	static RunLoop* defaultRunLoop();
		/// Throws Poco::IllegalStateException before initDefaultRunLoop().

	static void deinitDefaultRunLoop();
		/// Stops the default run loop, waits for it to end and destroys it.

	void start();
		/// Runs the loop on the calling thread until a stop is requested.

	template <class T>
	Future<T> perform(const Callback<T, NullType>& callback, bool first = false, unsigned long* id = nullptr)
		/// Queues callback as due now, at the front when first is set. The
		/// entry's id goes to *id when id is given.
	{
		return enqueue(callback, Poco::Timestamp(0), first, id);
	}

	template <class T>
	Future<T> performAfterDelay(const Callback<T, NullType>& callback, unsigned int delay, unsigned long* id = nullptr)
		/// Queues callback at the back, due delay milliseconds from now.
	{
		Poco::Timestamp due;
		due += static_cast<Poco::Timestamp::TimeDiff>(delay) * 1000;
		return enqueue(callback, due, false, id);
	}

	bool cancelPerform(unsigned long id);
		/// Removes a queued entry and completes its future as cancelled;
		/// false when no queued entry has the id.

	void requestStop(bool wait);
		/// Cancels every queued entry and asks the loop to end; with wait set,
		/// returns after it has ended. A stop asked for before the loop has
		/// started makes the next start() end at once.

	void futureAboutToWait(const AbstractFuture& future);
		/// On the loop's thread, runs the entry of future inline.

	void fireCallbackWithFuture(const AbstractFuture& future);
		/// Removes the entry of future, if still queued, and runs it now.

	template <class T>
	Private::FutureCallbackPairImpl<T>* newFutureCallbackPair(const Callback<T, NullType>& callback,
		const Poco::Timestamp& dueTime)
		/// A new entry with a loop future and the next id; call with the
		/// loop's mutex held.
	{
		Future<T> future(new EventLoopFutureHolder<T>(this));
		return new Private::FutureCallbackPairImpl<T>(dueTime, _nextId++, future, callback);
	}

protected:
	typedef Poco::SharedPtr<Private::FutureCallbackPair> Entry;
	typedef List<Entry> Entries;

	void processInternal();

	Entry getNextToExecute();
		/// The first entry in queue order that is due, removed; or null.

	long getMinimalWaitTime() const;
		/// Milliseconds until the earliest due time, at most 10000;
		/// negative when overdue.

	static void cancelAll(Entries& entries);

	mutable Poco::FastMutex _mutex;

private:
	RunLoop(const RunLoop&) = delete;
	RunLoop& operator=(const RunLoop&) = delete;

	template <class T>
	Future<T> enqueue(const Callback<T, NullType>& callback, const Poco::Timestamp& dueTime, bool first,
		unsigned long* id)
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		Private::FutureCallbackPairImpl<T>* pair = newFutureCallbackPair<T>(callback, dueTime);
		Entry entry(pair);
		if (first)
			_entries->push_front(entry);
		else
			_entries->push_back(entry);
		if (id)
			*id = pair->id();
		_condition.signal();
		return pair->future();
	}

	bool _stopRequested;
	Entries _entries;
	Poco::Event _stopped;
	std::thread::id _loopThread;
		/// The thread running the loop; empty while it is not running.
	unsigned long _nextId;
	Poco::Condition _condition;
	bool _running;
	bool _startScheduled;
	bool _pendingStop;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_RunLoop_INCLUDED
