#include "Vornex/Tindral/Network/ConnectionPoller.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

const int MAX_EVENTS = 64;

} // namespace

ConnectionPoller::ConnectionPoller(): _epoll(-1), _wake(-1), _nextKey(WAKE + 1), _stopped(false)
{
	_epoll = ::epoll_create1(EPOLL_CLOEXEC);
	_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	epoll_event event = {};
	event.events = EPOLLIN;
	event.data.u64 = WAKE;
	if (_epoll < 0 || _wake < 0 || ::epoll_ctl(_epoll, EPOLL_CTL_ADD, _wake, &event) < 0)
	{
		const std::string reason = std::strerror(errno);
		if (_epoll >= 0)
			::close(_epoll);
		if (_wake >= 0)
			::close(_wake);
		throw Poco::SystemException("cannot set up epoll", reason);
	}
}

ConnectionPoller::~ConnectionPoller()
{
	::close(_epoll);
	::close(_wake);
}

void ConnectionPoller::listen(int descriptor)
{
	epoll_event event = {};
	event.events = EPOLLIN;
	event.data.u64 = LISTENING;
	if (::epoll_ctl(_epoll, EPOLL_CTL_ADD, descriptor, &event) < 0 && errno != EEXIST)
		throw Poco::SystemException("cannot watch the listening socket", std::strerror(errno));
}

void ConnectionPoller::add(std::unique_ptr<PendingConnection> connection)
{
	std::unique_lock<std::mutex> lock(_mutex);
	if (_stopped)
	{
		lock.unlock();
		connection.reset(); // closes it outside the lock
		return;
	}
	const std::uint64_t key = _nextKey++;
	PendingConnection* added = connection.get();
	const bool first = _deadlines.empty() || added->deadline() < _deadlines.begin()->first;
	auto deadline = _deadlines.emplace(added->deadline(), key);
	_waiting.emplace(key, Entry{std::move(connection), deadline});

	// Watched only once it is in the table: its event finds it there.
	epoll_event event = {};
	event.events = (added->wantsToWrite() ? EPOLLOUT : EPOLLIN) | EPOLLRDHUP | EPOLLONESHOT;
	event.data.u64 = key;
	const int operation = added->watched() ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
	if (::epoll_ctl(_epoll, operation, added->descriptor(), &event) < 0)
	{
		// A socket epoll refuses cannot wait: it is dropped.
		List dropped;
		forget(_waiting.find(key), false, dropped);
		lock.unlock();
		return;
	}
	added->markWatched();
	if (first)
		wake(); // a nearer deadline than the wait in progress knows
}

bool ConnectionPoller::wait(const Poco::Timespan& timeout, List& ready, List& expired)
{
	Poco::Timespan wait = timeout;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (!_deadlines.empty())
			wait = std::min(wait, Poco::Timespan(std::max<Poco::Timestamp::TimeDiff>(0, _deadlines.begin()->first - Poco::Timestamp())));
	}
	epoll_event events[MAX_EVENTS];
	const int count = ::epoll_wait(_epoll, events, MAX_EVENTS, static_cast<int>((wait.totalMicroseconds() + 999) / 1000));
	if (count < 0 && errno != EINTR)
		throw Poco::SystemException("epoll_wait failed", std::strerror(errno));

	bool connects = false;
	std::lock_guard<std::mutex> lock(_mutex);
	for (int i = 0; i < count; ++i)
	{
		const std::uint64_t key = events[i].data.u64;
		if (key == LISTENING)
		{
			connects = true;
		}
		else if (key == WAKE)
		{
			std::uint64_t value;
			while (::read(_wake, &value, sizeof(value)) > 0)
			{
			}
		}
		else
		{
			// Gone already (expired, removed) when not found.
			auto it = _waiting.find(key);
			if (it != _waiting.end())
				forget(it, false, ready);
		}
	}
	const Poco::Timestamp now;
	while (!_deadlines.empty() && _deadlines.begin()->first <= now)
	{
		auto it = _waiting.find(_deadlines.begin()->second);
		if (it == _waiting.end())
			_deadlines.erase(_deadlines.begin());
		else
			forget(it, true, expired);
	}
	return connects;
}

std::unique_ptr<PendingConnection> ConnectionPoller::removeOldest(const std::string& host)
{
	std::lock_guard<std::mutex> lock(_mutex);
	auto oldest = _waiting.end();
	for (auto it = _waiting.begin(); it != _waiting.end(); ++it)
	{
		if (it->second.connection->host() == host
			&& (oldest == _waiting.end() || it->second.connection->opened() < oldest->second.connection->opened()))
			oldest = it;
	}
	if (oldest == _waiting.end())
		return nullptr;
	List removed;
	forget(oldest, true, removed);
	return std::move(removed.front());
}

void ConnectionPoller::wake()
{
	const std::uint64_t one = 1;
	ssize_t written = ::write(_wake, &one, sizeof(one));
	(void) written; // a full counter wakes the wait all the same
}

void ConnectionPoller::stop(List& dropped)
{
	std::lock_guard<std::mutex> lock(_mutex);
	_stopped = true;
	while (!_waiting.empty())
		forget(_waiting.begin(), true, dropped);
}

std::size_t ConnectionPoller::size() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _waiting.size();
}

void ConnectionPoller::forget(std::unordered_map<std::uint64_t, Entry>::iterator it, bool unwatch, List& into)
{
	if (it == _waiting.end())
		return;
	if (unwatch)
		::epoll_ctl(_epoll, EPOLL_CTL_DEL, it->second.connection->descriptor(), nullptr);
	_deadlines.erase(it->second.deadline);
	into.push_back(std::move(it->second.connection));
	_waiting.erase(it);
}

} } } // namespace Vornex::Tindral::Network
