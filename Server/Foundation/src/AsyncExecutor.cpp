#include "Vornex/Foundation/AsyncExecutor.h"

#include "Vornex/Foundation/AsyncExecutorSingletonHolder.h"
#include "Vornex/Foundation/CancellableRunnable.h"
#include "Vornex/Foundation/RefCountedObject.h"

#include <Poco/Bugcheck.h>
#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>

#include <chrono>
#include <exception>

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
	runJob(_job);
	_job = nullptr;
	while (Poco::Runnable* next = _executor.nextQueued())
		runJob(next);
	AsyncExecutor& executor = _executor;
	delete this;
	executor.wrapperEnded();
}

AsyncExecutor::AsyncExecutor(Poco::ThreadPool& pool): _pool(pool), _running(0)
{
}

AsyncExecutor::~AsyncExecutor()
{
	clearQueue();
}

void AsyncExecutor::submit(CancellableRunnable* runnable)
{
	if (_pool.available() <= 0)
	{
		_queue.push_back(runnable);
		return;
	}
	RunnableWrapper* wrapper = new RunnableWrapper(runnable, *this);
	{
		std::lock_guard<std::mutex> lock(_runningMutex);
		++_running;
	}
	try
	{
		_pool.start(*wrapper);
	}
	catch (...)
	{
		delete wrapper;
		wrapperEnded();
		runnable->cancel();
		disposeOf(runnable);
		throw;
	}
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

void AsyncExecutor::wrapperEnded()
{
	std::lock_guard<std::mutex> lock(_runningMutex);
	--_running;
	_runningChanged.notify_all();
}

bool AsyncExecutor::waitUntilIdle(long milliseconds)
{
	std::unique_lock<std::mutex> lock(_runningMutex);
	// A wrapper drains the queue before it ends: no wrapper, no queue.
	return _runningChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return _running == 0; });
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
	AsyncExecutor* executor = holder.existing();
	if (executor && !executor->waitUntilIdle(milliseconds))
	{
		executor->clearQueue();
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
	if (!_pool)
		_pool = new Poco::ThreadPool("async executor", 2, 16, 60, 0);
	if (!_executor)
		_executor = new AsyncExecutor(*_pool);
	return _executor;
}

AsyncExecutor* AsyncExecutorSingletonHolder::existing()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	return _executor;
}

void AsyncExecutorSingletonHolder::release()
{
	delete _pool;
	_pool = nullptr;
	delete _executor;
	_executor = nullptr;
}

} } // namespace Vornex::Foundation
