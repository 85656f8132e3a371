/*
 * Runs actions at their deadlines on one background thread, which arm() starts on demand and which
 * ends when nothing is armed. _byTime orders the ids by time and _actions holds the time and
 * action of each id; both change together under the mutex. Actions run one after another with the
 * mutex released, so a slow one delays those behind it.
 */
#include "Vornex/Tindral/Network/DeadlineTimer.h"

namespace Vornex {
namespace Tindral {
namespace Network {

DeadlineTimer& DeadlineTimer::instance()
{
	static DeadlineTimer timer;
	return timer;
}

DeadlineTimer::DeadlineTimer(): _nextId(1), _running(0), _threadRunning(false)
{
}

DeadlineTimer::~DeadlineTimer()
{
	{
		std::lock_guard<std::mutex> lock(_mutex);
		// With no entries left run() returns, so pending actions are dropped without being run;
		// the join below waits for one in progress.
		_byTime.clear();
		_actions.clear();
		_changed.notify_all();
	}
	if (_thread.joinable())
		_thread.join();
}

DeadlineTimer::Id DeadlineTimer::arm(const Poco::Timespan& timeout, std::function<void()> action)
{
	const Clock::time_point when = Clock::now() + std::chrono::microseconds(timeout.totalMicroseconds());
	std::lock_guard<std::mutex> lock(_mutex);
	if (!_threadRunning)
	{
		// The last thread has left run() for good; it takes the lock no more.
		if (_thread.joinable())
			_thread.join();
		_thread = std::thread(&DeadlineTimer::run, this);
		_threadRunning = true;
	}
	const Id id = _nextId++;
	_actions.emplace(id, std::make_pair(when, std::move(action)));
	const auto position = _byTime.emplace(when, id);
	// Only a new first entry shortens the thread's current wait.
	if (position == _byTime.begin())
		_changed.notify_one();
	return id;
}

bool DeadlineTimer::disarm(Id id)
{
	// Ids start at 1. 0 in _running means that no action runs, so waiting for 0 to finish would
	// block while the timer is idle.
	if (id == 0)
		return false;
	std::unique_lock<std::mutex> lock(_mutex);
	auto it = _actions.find(id);
	if (it != _actions.end())
	{
		// Several ids may share one time, so the id picks the entry.
		auto range = _byTime.equal_range(it->second.first);
		for (auto entry = range.first; entry != range.second; ++entry)
		{
			if (entry->second == id)
			{
				_byTime.erase(entry);
				break;
			}
		}
		_actions.erase(it);
		return true;
	}
	// The action has begun, is done or was never armed. Waiting out a running one lets the caller
	// release what the action uses once this returns.
	_actionDone.wait(lock, [&] { return _running != id; });
	return false;
}

void DeadlineTimer::run()
{
	std::unique_lock<std::mutex> lock(_mutex);
	for (;;)
	{
		if (_byTime.empty())
		{
			// Cleared under the mutex, so a later arm() knows that it must start a new thread.
			_threadRunning = false;
			return;
		}
		const auto first = _byTime.begin();
		// A copy: the entry may go while the lock is released.
		const Clock::time_point when = first->first;
		if (Clock::now() < when)
		{
			// The loop looks again after each wake-up, because the first entry may have been
			// disarmed or overtaken by an earlier one.
			_changed.wait_until(lock, when);
			continue;
		}
		const Id id = first->second;
		_byTime.erase(first);
		auto it = _actions.find(id);
		std::function<void()> action = std::move(it->second.second);
		_actions.erase(it);
		_running = id;
		lock.unlock();
		try
		{
			action();
		}
		catch (...)
		{
		}
		lock.lock();
		_running = 0;
		_actionDone.notify_all();
	}
}

} } } // namespace Vornex::Tindral::Network
