#include "Vornex/Tindral/Network/ConnectionPoller.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Vornex {
namespace Tindral {
namespace Network {

ConnectionPoller::ConnectionPoller(): _epoll(-1), _jobs(-1), _wake(-1), _wakeAt(0), _stopped(false)
{
	_epoll = ::epoll_create1(EPOLL_CLOEXEC);
	_jobs = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE);
	_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	epoll_event event = {};
	event.events = EPOLLIN;
	event.data.u64 = JOBS;
	if (_epoll < 0 || _jobs < 0 || _wake < 0 || ::epoll_ctl(_epoll, EPOLL_CTL_ADD, _jobs, &event) < 0)
	{
		const std::string reason = std::strerror(errno);
		for (int fd : {_epoll, _jobs, _wake})
		{
			if (fd >= 0)
				::close(fd);
		}
		throw Poco::SystemException("cannot set up epoll", reason);
	}
}

ConnectionPoller::~ConnectionPoller()
{
	::close(_epoll);
	::close(_jobs);
	::close(_wake);
}

ConnectionPoller::Shard& ConnectionPoller::shardOf(std::uint64_t key)
{
	return _shards[key % SHARDS];
}

void ConnectionPoller::add(std::unique_ptr<PendingConnection> connection)
{
	PendingConnection* added = connection.get();
	Shard& shard = _shards[static_cast<std::uint64_t>(added->descriptor()) % SHARDS];
	std::unique_lock<std::mutex> lock(shard.mutex);
	if (_stopped)
	{
		lock.unlock();
		connection.reset(); // closes it outside the lock
		return;
	}
	// Keys are never 0 (JOBS) and tell their shard.
	const std::uint64_t key = (++shard.nextKey) * SHARDS + static_cast<std::uint64_t>(added->descriptor()) % SHARDS;
	auto deadline = shard.deadlines.emplace(added->deadline(), key);
	shard.waiting.emplace(key, Entry{std::move(connection), deadline});

	// Watched only once it is in the table, where its event finds it.
	epoll_event event = {};
	event.events = (added->wantsToWrite() ? EPOLLOUT : EPOLLIN) | EPOLLRDHUP | EPOLLONESHOT;
	event.data.u64 = key;
	const int operation = added->watched() ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
	if (::epoll_ctl(_epoll, operation, added->descriptor(), &event) < 0)
	{
		// A socket epoll refuses cannot wait: it is dropped.
		List dropped;
		forget(shard, shard.waiting.find(key), false, dropped);
		lock.unlock();
		return;
	}
	added->markWatched();
	// After the entry went in: a loop that looked at this shard before read
	// _wakeAt's new value first (untilNextDeadline()).
	if (added->deadline().raw() < _wakeAt.load())
	{
		// The accept loop waits past this deadline.
		const std::uint64_t one = 1;
		ssize_t written = ::write(_wake, &one, sizeof(one));
		(void) written; // a full counter wakes it all the same
	}
}

ConnectionPoller::Event ConnectionPoller::next(const Poco::Timespan& timeout, std::unique_ptr<PendingConnection>& connection)
{
	// One event at a time: the others stay for the other workers.
	epoll_event event;
	const int count = ::epoll_wait(_epoll, &event, 1, static_cast<int>((timeout.totalMicroseconds() + 999) / 1000));
	if (count < 0 && errno != EINTR)
		throw Poco::SystemException("epoll_wait failed", std::strerror(errno));
	if (count <= 0)
		return NOTHING;
	if (event.data.u64 == JOBS)
	{
		std::uint64_t value;
		return ::read(_jobs, &value, sizeof(value)) > 0 ? JOB : NOTHING;
	}
	Shard& shard = shardOf(event.data.u64);
	std::lock_guard<std::mutex> lock(shard.mutex);
	// Gone already (expired, removed) when not found.
	auto it = shard.waiting.find(event.data.u64);
	if (it == shard.waiting.end())
		return NOTHING;
	List ready;
	forget(shard, it, false, ready);
	connection = std::move(ready.front());
	return CONNECTION;
}

bool ConnectionPoller::hasWork() const
{
	// An epoll set reads as readable while it holds events.
	pollfd entry = {_epoll, POLLIN, 0};
	return ::poll(&entry, 1, 0) > 0;
}

void ConnectionPoller::signalJobs(unsigned count)
{
	const std::uint64_t value = count;
	ssize_t written = ::write(_jobs, &value, sizeof(value));
	(void) written; // a full counter has waiters to wake already
}

void ConnectionPoller::expire(List& expired)
{
	const Poco::Timestamp now;
	for (Shard& shard : _shards)
	{
		std::lock_guard<std::mutex> lock(shard.mutex);
		while (!shard.deadlines.empty() && shard.deadlines.begin()->first <= now)
		{
			auto it = shard.waiting.find(shard.deadlines.begin()->second);
			if (it == shard.waiting.end())
				shard.deadlines.erase(shard.deadlines.begin());
			else
				forget(shard, it, true, expired);
		}
	}
}

Poco::Timespan ConnectionPoller::untilNextDeadline(const Poco::Timespan& longest)
{
	Poco::Timespan wait = longest;
	const Poco::Timestamp now;
	// Set before the shards are looked at: a deadline added behind the look
	// compares with this or the value below, and wakes the loop when earlier.
	_wakeAt.store(now.raw() + longest.totalMicroseconds());
	for (const Shard& shard : _shards)
	{
		std::lock_guard<std::mutex> lock(shard.mutex);
		if (!shard.deadlines.empty())
			wait = std::min(wait, Poco::Timespan(std::max<Poco::Timestamp::TimeDiff>(0, shard.deadlines.begin()->first - now)));
	}
	_wakeAt.store(now.raw() + wait.totalMicroseconds());
	return wait;
}

int ConnectionPoller::wakeDescriptor() const
{
	return _wake;
}

void ConnectionPoller::clearWake()
{
	std::uint64_t value;
	ssize_t got = ::read(_wake, &value, sizeof(value));
	(void) got; // nothing to clear is fine
}

std::unique_ptr<PendingConnection> ConnectionPoller::removeOldest(const std::string& host)
{
	// Rare (a full server): every shard is looked at, one at a time.
	Shard* oldestShard = nullptr;
	std::uint64_t oldestKey = 0;
	Poco::Timestamp oldestOpened;
	for (Shard& shard : _shards)
	{
		std::lock_guard<std::mutex> lock(shard.mutex);
		for (const auto& entry : shard.waiting)
		{
			if (entry.second.connection->host() == host && (!oldestShard || entry.second.connection->opened() < oldestOpened))
			{
				oldestShard = &shard;
				oldestKey = entry.first;
				oldestOpened = entry.second.connection->opened();
			}
		}
	}
	if (!oldestShard)
		return nullptr;
	List removed;
	std::lock_guard<std::mutex> lock(oldestShard->mutex);
	forget(*oldestShard, oldestShard->waiting.find(oldestKey), true, removed);
	if (removed.empty())
		return nullptr; // a worker took it meanwhile
	return std::move(removed.front());
}

void ConnectionPoller::stop(List& dropped)
{
	_stopped = true;
	for (Shard& shard : _shards)
	{
		std::lock_guard<std::mutex> lock(shard.mutex);
		while (!shard.waiting.empty())
			forget(shard, shard.waiting.begin(), true, dropped);
	}
}

std::size_t ConnectionPoller::size() const
{
	std::size_t count = 0;
	for (const Shard& shard : _shards)
	{
		std::lock_guard<std::mutex> lock(shard.mutex);
		count += shard.waiting.size();
	}
	return count;
}

void ConnectionPoller::forget(Shard& shard, std::unordered_map<std::uint64_t, Entry>::iterator it, bool unwatch, List& into)
{
	if (it == shard.waiting.end())
		return;
	if (unwatch)
		::epoll_ctl(_epoll, EPOLL_CTL_DEL, it->second.connection->descriptor(), nullptr);
	shard.deadlines.erase(it->second.deadline);
	into.push_back(std::move(it->second.connection));
	shard.waiting.erase(it);
}

} } } // namespace Vornex::Tindral::Network
