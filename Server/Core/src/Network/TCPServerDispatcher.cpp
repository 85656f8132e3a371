#include "Vornex/Tindral/Network/TCPServerDispatcher.h"

#include <Poco/Bugcheck.h>
#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/ThreadPool.h>

#include <chrono>
#include <exception>

namespace Vornex {
namespace Tindral {
namespace Network {

TCPServerDispatcher::TCPServerDispatcher(Poco::Net::TCPServerConnectionFactory::Ptr factory, Poco::ThreadPool& threadPool,
	Poco::AutoPtr<Poco::Net::TCPServerParams> params):
	_factory(factory),
	_threadPool(threadPool),
	_params(params ? params : Poco::AutoPtr<Poco::Net::TCPServerParams>(new Poco::Net::TCPServerParams)),
	_heldCount(0),
	_maxPerHost(0),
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
}

TCPServerDispatcher::~TCPServerDispatcher()
{
}

void TCPServerDispatcher::setPoller(Poco::AutoPtr<ConnectionPoller> poller)
{
	std::lock_guard<std::mutex> lock(_mutex);
	_poller = poller;
}

void TCPServerDispatcher::setMaxConnectionsPerAddress(int count)
{
	std::lock_guard<std::mutex> lock(_mutex);
	_maxPerHost = count;
}

void TCPServerDispatcher::refuse()
{
	std::lock_guard<std::mutex> lock(_mutex);
	++_refusedConnections;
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
	queue(std::move(connection), false, lock);
}

void TCPServerDispatcher::queue(std::unique_ptr<PendingConnection> connection, bool first, std::unique_lock<std::mutex>& lock)
{
	if (first)
		_queue.push_front(std::move(connection));
	else
		_queue.push_back(std::move(connection));
	// Idle workers each take one; start another when they are all spoken for.
	if (static_cast<int>(_queue.size()) > _idleThreads && _currentThreads < _params->getMaxThreads())
	{
		duplicate(); // the worker's reference, given back when it ends
		try
		{
			_threadPool.startWithPriority(_params->getThreadPriority(), *this, "TCPServerConnection");
			++_currentThreads;
		}
		catch (Poco::Exception&)
		{
			release();
			if (_currentThreads == 0)
			{
				// Nobody would ever take it.
				std::unique_ptr<PendingConnection> dropped = std::move(first ? _queue.front() : _queue.back());
				first ? _queue.pop_front() : _queue.pop_back();
				++_refusedConnections;
				lock.unlock();
				dropped.reset();
				lock.lock();
				return;
			}
		}
	}
	_workAvailable.notify_one();
}

void TCPServerDispatcher::stop()
{
	Queue dropped;
	std::map<std::string, Queue> held;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_stopped = true;
		dropped.swap(_queue);
		held.swap(_held);
		_heldCount = 0;
		_workAvailable.notify_all();
	}
	// They close here, outside the lock.
}

void TCPServerDispatcher::run()
{
	Poco::AutoPtr<TCPServerDispatcher> guard(this); // adopts the reference taken in queue()
	const auto idleTime = std::chrono::microseconds(_params->getThreadIdleTime().totalMicroseconds());
	std::unique_lock<std::mutex> lock(_mutex);
	for (;;)
	{
		bool timedOut = false;
		while (!_stopped && _queue.empty() && !timedOut)
		{
			++_idleThreads;
			timedOut = _workAvailable.wait_for(lock, idleTime) == std::cv_status::timeout;
			--_idleThreads;
		}
		if (_stopped || _queue.empty())
		{
			--_currentThreads;
			return;
		}
		std::unique_ptr<PendingConnection> connection = std::move(_queue.front());
		_queue.pop_front();
		lock.unlock();
		work(std::move(connection));
		lock.lock();
	}
}

void TCPServerDispatcher::work(std::unique_ptr<PendingConnection> connection)
{
	PendingConnection::Step step = guarded(*connection, false);
	while (step == PendingConnection::SERVE)
	{
		const std::string host = connection->host();
		{
			std::lock_guard<std::mutex> lock(_mutex);
			if (_stopped)
				break;
			if (_maxPerHost > 0 && !host.empty() && _serving[host] >= _maxPerHost)
			{
				// It waits for one of its address's places.
				_held[host].push_back(std::move(connection));
				++_heldCount;
				return;
			}
			if (!host.empty())
				++_serving[host];
			if (!connection->served())
			{
				connection->markServed();
				++_totalConnections;
			}
			if (++_currentConnections > _maxConcurrentConnections)
				_maxConcurrentConnections = _currentConnections;
		}
		step = guarded(*connection, true);
		std::unique_ptr<PendingConnection> next;
		{
			std::unique_lock<std::mutex> lock(_mutex);
			--_currentConnections;
			auto serving = _serving.find(host);
			if (serving != _serving.end() && --serving->second <= 0)
				_serving.erase(serving);
			// The address's next ready connection takes the place.
			auto held = _held.find(host);
			if (held != _held.end())
			{
				next = std::move(held->second.front());
				held->second.pop_front();
				--_heldCount;
				if (held->second.empty())
					_held.erase(held);
				if (!_stopped)
					queue(std::move(next), true, lock);
			}
		}
	}
	if (step == PendingConnection::WAIT)
	{
		Poco::AutoPtr<ConnectionPoller> poller;
		{
			std::lock_guard<std::mutex> lock(_mutex);
			if (!_stopped)
				poller = _poller;
		}
		if (poller)
			poller->add(std::move(connection));
	}
	// Otherwise it closes here.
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
	std::lock_guard<std::mutex> lock(_mutex);
	return _totalConnections;
}

int TCPServerDispatcher::currentConnections() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _currentConnections;
}

int TCPServerDispatcher::maxConcurrentConnections() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _maxConcurrentConnections;
}

int TCPServerDispatcher::queuedConnections() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return static_cast<int>(_queue.size()) + _heldCount;
}

int TCPServerDispatcher::refusedConnections() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _refusedConnections;
}

const Poco::Net::TCPServerParams& TCPServerDispatcher::params() const
{
	return *_params;
}

} } } // namespace Vornex::Tindral::Network
