#include "Vornex/Foundation/ThreadPool.h"

#include "Vornex/Platform/Memory.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>

namespace Vornex {
namespace Foundation {

class ThreadPool::Watch
	/// The thread that ends the pools' idle threads.
{
public:
	static void add(ThreadPool* pool);
	static void remove(ThreadPool* pool);

private:
	struct Run
	{
		std::thread thread;
		std::condition_variable wake;
		bool stop = false;
		bool added = false;
	};

	struct State
	{
		std::mutex mutex;
		std::vector<ThreadPool*> pools;
		std::shared_ptr<Run> run;
	};

	static State& state()
	{
		// Never destroyed: pools may end during static destruction.
		static State* value = new State;
		return *value;
	}

	static void loop(std::shared_ptr<Run> run);
};

void ThreadPool::Watch::add(ThreadPool* pool)
{
	State& s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.pools.push_back(pool);
	if (!s.run)
	{
		s.run = std::make_shared<Run>();
		s.run->thread = std::thread(&Watch::loop, s.run);
		return;
	}
	// Its idle time may be shorter than the period the watch waits.
	s.run->added = true;
	s.run->wake.notify_all();
}

void ThreadPool::Watch::remove(ThreadPool* pool)
{
	State& s = state();
	std::thread ended;
	{
		// Waits for a look at the pool that is under way.
		std::lock_guard<std::mutex> lock(s.mutex);
		s.pools.erase(std::remove(s.pools.begin(), s.pools.end(), pool), s.pools.end());
		if (!s.pools.empty() || !s.run)
			return;
		s.run->stop = true;
		s.run->wake.notify_all();
		ended = std::move(s.run->thread);
		s.run.reset();
	}
	if (ended.joinable())
		ended.join();
}

void ThreadPool::Watch::loop(std::shared_ptr<Run> run)
{
	::pthread_setname_np(::pthread_self(), "pool watch");
	State& s = state();
	std::unique_lock<std::mutex> lock(s.mutex);
	int busyBefore = 0;
	auto lastLook = std::chrono::steady_clock::now();
	while (!run->stop)
	{
		int shortest = 0;
		for (const ThreadPool* pool : s.pools)
			shortest = shortest == 0 ? pool->idleTime() : std::min(shortest, pool->idleTime());
		const auto period = std::chrono::seconds(std::max(1, shortest / 4));
		if (run->wake.wait_until(lock, lastLook + period, [&run] { return run->stop || run->added; }))
		{
			if (run->stop)
				break;
			// A pool came: the period is counted again from the last look.
			run->added = false;
			continue;
		}
		lastLook = std::chrono::steady_clock::now();
		bool ended = false;
		int busy = 0;
		for (ThreadPool* pool : s.pools)
		{
			ended = pool->endIdleThreads() || ended;
			busy += pool->used();
		}
		// Ended threads took their stacks along; what they and finished
		// work freed in the heap goes back too (work that ended frees more
		// after the last of its own pieces has given its memory back).
		const bool quieter = busy < busyBefore;
		busyBefore = busy;
		if (ended || quieter)
		{
			lock.unlock();
			Vornex::Platform::Memory::releaseFreeMemory();
			lock.lock();
		}
		for (ThreadPool* pool : s.pools)
			pool->looked();
	}
}

ThreadPool::ThreadPool(const std::string& name, int minCapacity, int maxCapacity, int idleTime, int stackSize):
	Poco::ThreadPool(name, minCapacity, maxCapacity, idleTime, stackSize),
	_idleTime(std::max(idleTime, 1)),
	_looks(0)
{
	Watch::add(this);
}

ThreadPool::~ThreadPool()
{
	Watch::remove(this);
}

int ThreadPool::idleTime() const
{
	return _idleTime;
}

bool ThreadPool::waitForThreadsAtMost(int threads, long milliseconds)
{
	std::unique_lock<std::mutex> lock(_mutex);
	return _watched.wait_for(lock, std::chrono::milliseconds(milliseconds), [this, threads]
	{
		return allocated() <= threads;
	});
}

bool ThreadPool::waitForNextLook(long milliseconds)
{
	std::unique_lock<std::mutex> lock(_mutex);
	const unsigned long looks = _looks;
	return _watched.wait_for(lock, std::chrono::milliseconds(milliseconds), [this, looks]
	{
		return _looks != looks;
	});
}

bool ThreadPool::endIdleThreads()
{
	const int before = allocated();
	collect();
	return allocated() < before;
}

void ThreadPool::looked()
{
	std::lock_guard<std::mutex> lock(_mutex);
	++_looks;
	_watched.notify_all();
}

} } // namespace Vornex::Foundation
