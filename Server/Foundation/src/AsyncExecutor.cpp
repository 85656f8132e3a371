#include "Vornex/Foundation/AsyncExecutor.h"

#include "Vornex/Foundation/AsyncExecutorSingletonHolder.h"
#include "Vornex/Foundation/CancellableRunnable.h"
#include "Vornex/Foundation/RefCountedObject.h"

#include <Poco/Bugcheck.h>
#include <Poco/Clock.h>
#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/Thread.h>
#include <Poco/Timestamp.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include <pthread.h>

namespace Vornex {
namespace Foundation {

namespace {

AsyncExecutorSingletonHolder& defaultHolder()
{
	// Never destroyed: the default pool and executor outlive static
	// destruction unless released explicitly.
	static AsyncExecutorSingletonHolder* holder = new AsyncExecutorSingletonHolder;
	return *holder;
}

std::once_flag exitHook;

void waitForJobsAtExit()
{
	// Jobs still running would meet the statics being destroyed (loggers'
	// and error handler's mutexes): the process ends once they are done.
	if (AsyncExecutor* executor = defaultHolder().peek())
		executor->waitUntilIdle(AsyncExecutor::EXIT_WAIT_MILLISECONDS);
}

}

AsyncExecutor::RunnableWrapper::RunnableWrapper(Poco::Runnable* job, AsyncExecutor& executor):
	_job(job),
	_executor(executor)
{
	poco_check_ptr(job);
}

void AsyncExecutor::RunnableWrapper::runJob(Poco::Runnable* job)
{
	try
	{
		job->run();
	}
	catch (const Poco::Exception& exception)
	{
		Poco::ErrorHandler::handle(exception);
	}
	catch (const std::exception& exception)
	{
		Poco::ErrorHandler::handle(exception);
	}
	catch (...)
	{
		Poco::ErrorHandler::handle();
	}
}

void AsyncExecutor::RunnableWrapper::run()
{
	// A pool thread is made by whichever thread submits when none is free,
	// often a GStreamer streaming thread, whose name it would carry on.
	::pthread_setname_np(::pthread_self(), "async executor");
	runJob(_job);
	_job = nullptr;
	while (Poco::Runnable* next = _executor.takeNextOrFinish())
		runJob(next);
	delete this;
}

AsyncExecutor::AsyncExecutor(Poco::ThreadPool& pool):
	_pool(pool),
	_running(0),
	_lastLeft(Poco::Clock() - 2 * LEAVING_MICROSECONDS)
{
}

AsyncExecutor::~AsyncExecutor()
{
	clearQueue();
}

void AsyncExecutor::submit(CancellableRunnable* runnable)
{
	// A job of ours that has just returned still holds its thread for a
	// moment. With no job of ours running, a job queued then would wait for
	// good (no job would come back to take it), so it waits for that thread,
	// letting go of the mutex meanwhile. While jobs of ours run, one of them
	// takes it from the queue.
	const Poco::Clock since;
	while (_pool.available() <= 0 && _running == 0 && _lastLeft.elapsed() < LEAVING_MICROSECONDS
		&& since.elapsed() < LEAVING_MICROSECONDS)
	{
		_mutex.unlock();
		Poco::Thread::sleep(1);
		_mutex.lock();
	}
	if (_pool.available() <= 0)
	{
		_queue.push_back(runnable);
		return;
	}
	// A thread is free: jobs queued before (when none came back in time)
	// go first, in order; this one queues behind them.
	Poco::Runnable* job = runnable;
	if (!_queue->empty())
	{
		job = _queue->front();
		_queue->pop_front();
	}
	RunnableWrapper* wrapper = new RunnableWrapper(job, *this);
	try
	{
		_pool.start(*wrapper);
		++_running;
	}
	catch (const Poco::NoThreadAvailableException&)
	{
		delete wrapper;
		if (job != runnable)
			_queue->push_front(job);
		_queue.push_back(runnable);
		return;
	}
	catch (...)
	{
		delete wrapper;
		if (job != runnable)
			_queue->push_front(job);
		runnable->cancel();
		disposeOf(runnable);
		throw;
	}
	if (job != runnable)
		_queue.push_back(runnable);
}

Poco::Runnable* AsyncExecutor::takeNextOrFinish()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_queue->empty())
	{
		// Under the same lock as the look at the queue: a job queued after
		// this starts a job of its own.
		if (--_running == 0)
			_idle.broadcast();
		_lastLeft.update();
		return nullptr;
	}
	Poco::Runnable* job = _queue->front();
	_queue->pop_front();
	return job;
}

bool AsyncExecutor::waitUntilIdle(long milliseconds)
{
	const Poco::Timestamp start;
	Poco::Mutex::ScopedLock lock(_mutex);
	while (_running > 0)
	{
		const long left = milliseconds - static_cast<long>(start.elapsed() / 1000);
		if (left <= 0 || !_idle.tryWait(_mutex, left))
			return _running == 0;
	}
	return true;
}

Poco::Runnable* AsyncExecutor::nextQueued()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_queue->empty())
		return nullptr;
	Poco::Runnable* job = _queue->front();
	_queue->pop_front();
	return job;
}

void AsyncExecutor::clearQueue()
{
	List<Poco::Runnable*> removed;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		removed->swap(*_queue);
	}
	for (Poco::Runnable* job: *removed)
	{
		if (CancellableRunnable* cancellable = dynamic_cast<CancellableRunnable*>(job))
			cancellable->cancel();
		disposeOf(job);
	}
}

void AsyncExecutor::disposeOf(Poco::Runnable* job)
{
	if (RefCountedObject* counted = dynamic_cast<RefCountedObject*>(job))
		counted->release();
	else
		delete job;
}

AsyncExecutor* AsyncExecutor::defaultExecutor()
{
	return defaultHolder().get();
}

void AsyncExecutor::releaseDefaultExecutor()
{
	defaultHolder().release();
}

bool AsyncExecutor::releaseDefaultExecutor(long milliseconds)
{
	AsyncExecutorSingletonHolder& holder = defaultHolder();
	AsyncExecutor* executor = holder.peek();
	if (executor && !executor->waitUntilIdle(milliseconds))
	{
		executor->clearQueue();
		holder.abandon();
		return false;
	}
	holder.release();
	return true;
}

AsyncExecutorSingletonHolder::AsyncExecutorSingletonHolder(): _pool(nullptr), _executor(nullptr)
{
}

AsyncExecutor* AsyncExecutorSingletonHolder::get()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	std::call_once(exitHook, [] { std::atexit(waitForJobsAtExit); });
	if (!_pool)
		_pool = new ThreadPool("async executor", 2, 16, 60, 0);
	if (!_executor)
		_executor = new AsyncExecutor(*_pool);
	return _executor;
}

AsyncExecutor* AsyncExecutorSingletonHolder::peek()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	return _executor;
}

void AsyncExecutorSingletonHolder::abandon()
{
	// A stuck job still runs on them: they are kept, not freed, and stay
	// reachable so that leak checkers see them as kept.
	static auto* abandoned = new std::vector<std::pair<ThreadPool*, AsyncExecutor*>>;
	Poco::FastMutex::ScopedLock lock(_mutex);
	abandoned->emplace_back(_pool, _executor);
	_pool = nullptr;
	_executor = nullptr;
}

void AsyncExecutorSingletonHolder::release()
{
	delete _pool;
	_pool = nullptr;
	delete _executor;
	_executor = nullptr;
}

} } // namespace Vornex::Foundation
