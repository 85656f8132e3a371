#include "Vornex/Foundation/RunLoop.h"

#include "Vornex/Foundation/AsyncExecutor.h"

#include <Poco/Exception.h>
#include <Poco/ScopedUnlock.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace Vornex {
namespace Foundation {

namespace {

std::atomic<RunLoop*> defaultLoop(nullptr);

const long MAXIMAL_WAIT_TIME = 10000;

std::once_flag exitHook;

// The process that made the loop's thread: a forked child has no such
// thread, so its exit must not wait for it.
pid_t loopProcess = 0;

void stopDefaultRunLoopAtExit()
{
	if (getpid() == loopProcess)
		RunLoop::deinitDefaultRunLoop();
}

}

RunLoop::RunLoop():
	_stopRequested(false),
	_stopped(Poco::Event::EVENT_AUTORESET),
	_nextId(0),
	_running(false),
	_startScheduled(false),
	_pendingStop(false)
{
}

RunLoop::~RunLoop()
{
	Entries remaining;
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		remaining->swap(*_entries);
	}
	cancelAll(remaining);
}

void RunLoop::initDefaultRunLoop()
{
	// The executor first: its exit hook, registered earlier, runs after this
	// one, so it waits for whatever the stopping loop hands it.
	AsyncExecutor* executor = AsyncExecutor::defaultExecutor();
	// A loop left running at exit would run its timers among the statics
	// being destroyed.
	std::call_once(exitHook, [] { loopProcess = getpid(); std::atexit(stopDefaultRunLoopAtExit); });
	RunLoop* loop = new RunLoop;
	RunLoop* expected = nullptr;
	if (!defaultLoop.compare_exchange_strong(expected, loop))
	{
		delete loop;
		throw Poco::IllegalStateException("Runloop already initialized");
	}
	{
		Poco::FastMutex::ScopedLock lock(loop->_mutex);
		loop->_startScheduled = true;
	}
	executor->run<void>(Callback<void, NullType>(loop, &RunLoop::start));
}

RunLoop* RunLoop::defaultRunLoop()
{
	RunLoop* loop = defaultLoop.load();
	if (!loop)
		throw Poco::IllegalStateException("Runloop not initialized");
	return loop;
}

void RunLoop::deinitDefaultRunLoop()
{
	// Taken away first: what the stopping loop sets free (jobs cancelled,
	// their objects released) finds no loop rather than one being deleted.
	RunLoop* loop = defaultLoop.exchange(nullptr);
	if (!loop)
		return;
	loop->requestStop(true);
	delete loop;
}

void RunLoop::start()
{
	processInternal();
}

void RunLoop::processInternal()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	_startScheduled = false;
	if (_pendingStop)
	{
		// Stopped before it started: end at once, releasing the waiter.
		_pendingStop = false;
		_stopped.set();
		return;
	}
	_loopThread = std::this_thread::get_id();
	_running = true;
	_stopRequested = false;
	_stopped.reset();
	while (!_stopRequested)
	{
		Entry entry = getNextToExecute();
		if (entry)
		{
			entry->execute(_mutex);
			// Dropped unlocked: the entry may hold the last reference of an
			// object whose destructor uses the loop.
			Poco::ScopedUnlock<Poco::FastMutex> unlock(_mutex);
			entry = nullptr;
		}
		else if (_entries->empty())
		{
			_condition.wait(_mutex);
		}
		else
		{
			long wait = getMinimalWaitTime();
			if (wait > 0)
				_condition.tryWait(_mutex, wait);
		}
	}
	_running = false;
	_loopThread = std::thread::id();
	_stopped.set();
}

RunLoop::Entry RunLoop::getNextToExecute()
{
	const Poco::Timestamp now;
	for (auto it = _entries->begin(); it != _entries->end(); ++it)
	{
		if ((*it)->dueTime() <= now)
		{
			Entry entry = *it;
			_entries->erase(it);
			return entry;
		}
	}
	return Entry();
}

long RunLoop::getMinimalWaitTime() const
{
	const Poco::Timestamp now;
	long minimal = MAXIMAL_WAIT_TIME;
	for (const Entry& entry: *_entries)
	{
		Poco::Timestamp::TimeDiff wait = (entry->dueTime() - now) / 1000;
		if (wait < minimal)
			minimal = static_cast<long>(wait);
	}
	return minimal;
}

bool RunLoop::cancelPerform(unsigned long id)
{
	Entry entry;
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		for (auto it = _entries->begin(); it != _entries->end(); ++it)
		{
			if ((*it)->id() == id)
			{
				entry = *it;
				_entries->erase(it);
				break;
			}
		}
	}
	if (!entry)
		return false;
	entry->cancel();
	return true;
}

void RunLoop::requestStop(bool wait)
{
	bool mustWait = false;
	Entries removed;
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		removed->swap(*_entries);
		_stopRequested = true;
		mustWait = _running || _startScheduled;
		if (!_running)
			_pendingStop = true;
		_condition.signal();
	}
	cancelAll(removed);
	if (!wait)
		return;
	if (mustWait)
		_stopped.wait();
	Entries late;
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		late->swap(*_entries);
	}
	cancelAll(late);
}

void RunLoop::cancelAll(Entries& entries)
{
	for (Entry& entry: *entries)
		entry->cancel();
	entries.clear();
}

void RunLoop::futureAboutToWait(const AbstractFuture& future)
{
	bool onLoopThread;
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		onLoopThread = _running && _loopThread == std::this_thread::get_id();
	}
	if (onLoopThread)
		fireCallbackWithFuture(future);
}

void RunLoop::fireCallbackWithFuture(const AbstractFuture& future)
{
	Entry entry;
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		for (auto it = _entries->begin(); it != _entries->end(); ++it)
		{
			if ((*it)->hasFuture(future))
			{
				entry = *it;
				_entries->erase(it);
				break;
			}
		}
		if (entry)
			entry->execute(_mutex);
	}
}

} } // namespace Vornex::Foundation
