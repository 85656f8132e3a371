#include "Vornex/Tindral/Network/TCPServerDispatcher.h"

#include "Vornex/Platform/Memory.h"
#include "Vornex/Platform/Processors.h"

#include <Poco/Bugcheck.h>
#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/ThreadPool.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

std::int64_t nanoseconds(const timespec& time)
{
	return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::int64_t monotonicNanoseconds()
{
	// The coarse clock needs no system call; its few milliseconds of grain
	// are well below HELD_MS and STARVED_MS.
	timespec now;
	::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
	return nanoseconds(now);
}

std::int64_t monotonicMilliseconds()
{
	return monotonicNanoseconds() / 1000000;
}

} // namespace

TCPServerDispatcher::TCPServerDispatcher(Poco::Net::TCPServerConnectionFactory::Ptr factory, Poco::ThreadPool& threadPool,
	Poco::AutoPtr<Poco::Net::TCPServerParams> params):
	_factory(factory),
	_threadPool(threadPool),
	_params(params ? params : Poco::AutoPtr<Poco::Net::TCPServerParams>(new Poco::Net::TCPServerParams)),
	_poller(new ConnectionPoller),
	_heldCount(0),
	_maxPerHost(0),
	_processors(std::max(2, Vornex::Platform::Processors::usable())),
	_slots(0),
	_starvedSince(0),
	_lastCheck(0),
	_stopped(false),
	_currentThreads(0),
	_idleThreads(0),
	_totalConnections(0),
	_currentConnections(0),
	_maxConcurrentConnections(0),
	_refusedConnections(0)
{
	poco_check_ptr(_factory.get());
	if (_params->getMaxThreads() == 0)
		_params->setMaxThreads(threadPool.capacity());
	_slots = std::max(0, _params->getMaxThreads());
	_workers.reset(new Worker[static_cast<std::size_t>(_slots)]);
}

TCPServerDispatcher::~TCPServerDispatcher()
{
}

ConnectionPoller& TCPServerDispatcher::poller()
{
	return *_poller;
}

void TCPServerDispatcher::setMaxConnectionsPerAddress(int count)
{
	_maxPerHost = count;
}

void TCPServerDispatcher::refuse()
{
	++_refusedConnections;
}

bool TCPServerDispatcher::checkWorkers()
{
	if (_stopped || _idleThreads > 0)
	{
		_starvedSince = 0;
		return false;
	}
	// Work waits (the epoll set has something) and nobody has taken it
	// since the last check: the busy workers are behind.
	if (!_poller->hasWork())
	{
		_starvedSince = 0;
		return true;
	}
	const std::int64_t now = monotonicNanoseconds();
	std::lock_guard<std::mutex> lock(_mutex);
	if (_starvedSince == 0)
	{
		// What the workers do from now on tells whether they are held up.
		_starvedSince = now;
		heldUp(now);
		return true;
	}
	if (now - _starvedSince < static_cast<std::int64_t>(STARVED_MS) * 1000000)
		return true;
	if (_idleThreads == 0 && heldUp(now))
		startWorker();
	_starvedSince = 0;
	return true;
}

bool TCPServerDispatcher::heldUp(std::int64_t now)
{
	const std::int64_t interval = now - _lastCheck;
	_lastCheck = now;
	const std::int64_t nowMs = now / 1000000;
	int held = 0;
	std::int64_t used = 0;
	bool unknown = false;
	for (int i = 0; i < _slots; ++i)
	{
		Worker& worker = _workers[i];
		if (!worker.running)
			continue;
		const std::int64_t since = worker.servingSince.load(std::memory_order_relaxed);
		if (since != 0 && nowMs - since >= HELD_MS)
			++held;
		timespec cpu;
		if (::clock_gettime(worker.clock, &cpu) != 0)
		{
			unknown = true;
			continue;
		}
		if (worker.sampled)
			used += nanoseconds(cpu) - worker.cpu;
		else
			unknown = true; // new since the last look: taken as busy
		worker.cpu = nanoseconds(cpu);
		worker.sampled = true;
	}
	// Fewer than a worker per processor turn requests over; or together
	// they left at least a processor's worth of time unused: they wait.
	if (_currentThreads - held < _processors)
		return true;
	return !unknown && interval > 0 && used < static_cast<std::int64_t>(_processors - 1) * interval;
}

int TCPServerDispatcher::takeSlot()
{
	for (int i = 0; i < _slots; ++i)
	{
		Worker& worker = _workers[i];
		if (worker.running)
			continue;
		if (::pthread_getcpuclockid(::pthread_self(), &worker.clock) != 0)
			return -1;
		worker.running = true;
		worker.sampled = false;
		worker.servingSince.store(0, std::memory_order_relaxed);
		return i;
	}
	return -1;
}

void TCPServerDispatcher::releaseSlot(int slot)
{
	if (slot >= 0)
		_workers[slot].running = false;
}

void TCPServerDispatcher::start()
{
	std::lock_guard<std::mutex> lock(_mutex);
	if (_currentThreads == 0 && !_stopped)
		startWorker();
}

void TCPServerDispatcher::enqueue(Poco::Net::StreamSocket& socket, const std::string& host)
{
	std::unique_ptr<PendingConnection> connection(
		new PendingConnection(socket, host, nullptr, Poco::Timestamp(), _factory));
	socket = Poco::Net::StreamSocket();
	enqueue(std::move(connection));
}

void TCPServerDispatcher::enqueue(std::unique_ptr<PendingConnection> connection)
{
	std::unique_lock<std::mutex> lock(_mutex);
	if (_stopped)
	{
		++_refusedConnections;
		lock.unlock();
		return; // closed here, outside the lock
	}
	queue(std::move(connection), false);
}

TCPServerDispatcher::Places& TCPServerDispatcher::placesOf(const std::string& host)
{
	return _places[std::hash<std::string>()(host) % SHARDS];
}

void TCPServerDispatcher::queue(std::unique_ptr<PendingConnection> connection, bool first)
{
	if (first)
		_queue.push_front(std::move(connection));
	else
		_queue.push_back(std::move(connection));
	// Beyond a worker per processor, checkWorkers() decides.
	if (_idleThreads == 0 && _currentThreads < _processors)
		startWorker();
	_poller->signalJobs(1);
}

void TCPServerDispatcher::startWorker()
{
	// Once stopped, none: whoever stopped the dispatcher may be joining the
	// pool, holding the pool's lock that a start would wait for.
	if (_stopped || _currentThreads >= _params->getMaxThreads())
		return;
	duplicate(); // the worker's reference, given back when it ends
	// Counted idle until it takes work, so that no second one starts for the same work.
	++_idleThreads;
	try
	{
		_threadPool.startWithPriority(_params->getThreadPriority(), *this, "TCPServerConnection");
		++_currentThreads;
	}
	catch (Poco::Exception&)
	{
		// The pool is full: the workers that run take the work in turn.
		--_idleThreads;
		release();
	}
}

void TCPServerDispatcher::stop()
{
	Queue dropped;
	std::vector<std::map<std::string, Queue>> held(SHARDS);
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_stopped = true;
		dropped.swap(_queue);
		// Every waiting worker wakes and ends.
		_poller->signalJobs(1u << 30);
	}
	for (int i = 0; i < SHARDS; ++i)
	{
		std::lock_guard<std::mutex> lock(_places[i].mutex);
		held[i].swap(_places[i].held);
	}
	_heldCount = 0;
	ConnectionPoller::List waiting;
	_poller->stop(waiting);
	// They close here, outside the locks.
}

void TCPServerDispatcher::run()
{
	Poco::AutoPtr<TCPServerDispatcher> guard(this); // adopts the reference taken in startWorker()
	int slot = -1;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		slot = takeSlot();
	}
	for (;;)
	{
		bool timedOut = false;
		std::unique_ptr<PendingConnection> connection = nextWork(timedOut);
		if (connection)
		{
			work(std::move(connection), slot);
			continue;
		}
		std::lock_guard<std::mutex> lock(_mutex);
		// The first worker stays while the server runs: new connections
		// find it waiting.
		if (_stopped || (timedOut && _currentThreads > 1 && _idleThreads > 1))
		{
			releaseSlot(slot);
			--_idleThreads;
			--_currentThreads;
			return;
		}
	}
}

std::unique_ptr<PendingConnection> TCPServerDispatcher::nextWork(bool& timedOut)
{
	std::unique_ptr<PendingConnection> connection;
	if (_stopped)
		return nullptr;
	ConnectionPoller::Event event = ConnectionPoller::NOTHING;
	try
	{
		event = _poller->next(_params->getThreadIdleTime(), connection);
	}
	catch (Poco::Exception& e)
	{
		Poco::ErrorHandler::handle(e);
	}
	timedOut = event == ConnectionPoller::NOTHING;
	if (event == ConnectionPoller::JOB)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (!_queue.empty() && !_stopped)
		{
			connection = std::move(_queue.front());
			_queue.pop_front();
		}
	}
	// Someone should be left waiting for what comes next. Up to a worker
	// per processor one starts at once; beyond, workers that sleep only
	// make others wait for a processor, and checkWorkers() adds one when
	// work waits while all are busy.
	if (connection && --_idleThreads == 0 && !_stopped)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (_idleThreads == 0 && _currentThreads < _processors)
			startWorker();
	}
	return connection;
}

void TCPServerDispatcher::work(std::unique_ptr<PendingConnection> connection, int slot)
{
	std::atomic<std::int64_t>* servingSince = slot >= 0 ? &_workers[slot].servingSince : nullptr;
	PendingConnection::Step step = guarded(*connection, false);
	while (step == PendingConnection::SERVE && !_stopped)
	{
		const std::string host = connection->host();
		if (!takePlace(connection))
			break; // it waits for one of its address's places
		if (!connection->served())
		{
			connection->markServed();
			++_totalConnections;
		}
		const int current = ++_currentConnections;
		int highest = _maxConcurrentConnections;
		while (current > highest && !_maxConcurrentConnections.compare_exchange_weak(highest, current))
		{
		}
		if (servingSince)
			servingSince->store(monotonicMilliseconds(), std::memory_order_relaxed);
		step = guarded(*connection, true);
		if (servingSince)
			servingSince->store(0, std::memory_order_relaxed);
		--_currentConnections;
		givePlace(host);
		// What the request used (a listing's tree and text, say) goes back
		// once requests have paused: no pool thread ends to tell of it.
		Vornex::Platform::Memory::releaseFreeMemoryLater();
	}
	if (connection && step == PendingConnection::WAIT)
		_poller->add(std::move(connection));
	// Otherwise it closes here.
	++_idleThreads;
}

bool TCPServerDispatcher::takePlace(std::unique_ptr<PendingConnection>& connection)
{
	const int most = _maxPerHost;
	const std::string& host = connection->host();
	if (most <= 0 || host.empty())
		return true;
	Places& places = placesOf(host);
	std::lock_guard<std::mutex> lock(places.mutex);
	int& serving = places.serving[host];
	if (serving >= most)
	{
		places.held[host].push_back(std::move(connection));
		++_heldCount;
		return false;
	}
	++serving;
	return true;
}

void TCPServerDispatcher::givePlace(const std::string& host)
{
	if (_maxPerHost <= 0 || host.empty())
		return;
	std::unique_ptr<PendingConnection> next;
	{
		Places& places = placesOf(host);
		std::lock_guard<std::mutex> lock(places.mutex);
		auto serving = places.serving.find(host);
		if (serving != places.serving.end() && --serving->second <= 0)
			places.serving.erase(serving);
		auto held = places.held.find(host);
		if (held != places.held.end())
		{
			next = std::move(held->second.front());
			held->second.pop_front();
			--_heldCount;
			if (held->second.empty())
				places.held.erase(held);
		}
	}
	// The address's next ready connection takes the place, before others.
	if (next)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (!_stopped)
			queue(std::move(next), true);
	}
}

PendingConnection::Step TCPServerDispatcher::guarded(PendingConnection& connection, bool serve)
{
	try
	{
		return serve ? connection.serve() : connection.advance();
	}
	catch (Poco::Exception& e)
	{
		Poco::ErrorHandler::handle(e);
	}
	catch (std::exception& e)
	{
		Poco::ErrorHandler::handle(e);
	}
	catch (...)
	{
		Poco::ErrorHandler::handle();
	}
	return PendingConnection::CLOSE;
}

int TCPServerDispatcher::currentThreads() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _currentThreads;
}

int TCPServerDispatcher::maxThreads() const
{
	return _params->getMaxThreads();
}

int TCPServerDispatcher::totalConnections() const
{
	return _totalConnections;
}

int TCPServerDispatcher::currentConnections() const
{
	return _currentConnections;
}

int TCPServerDispatcher::maxConcurrentConnections() const
{
	return _maxConcurrentConnections;
}

int TCPServerDispatcher::queuedConnections() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return static_cast<int>(_queue.size()) + _heldCount;
}

int TCPServerDispatcher::refusedConnections() const
{
	return _refusedConnections;
}

const Poco::Net::TCPServerParams& TCPServerDispatcher::params() const
{
	return *_params;
}

} } } // namespace Vornex::Tindral::Network
