#include "Vornex/Tindral/Network/TCPServerDispatcher.h"

#include <Poco/Bugcheck.h>
#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/ThreadPool.h>

#include <chrono>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Network {

TCPServerDispatcher::TCPServerDispatcher(Poco::Net::TCPServerConnectionFactory::Ptr factory, Poco::ThreadPool& threadPool,
	Poco::AutoPtr<Poco::Net::TCPServerParams> params):
	_factory(factory),
	_threadPool(threadPool),
	_params(params ? params : Poco::AutoPtr<Poco::Net::TCPServerParams>(new Poco::Net::TCPServerParams)),
	_stopped(false),
	_currentThreads(0),
	_idleThreads(0),
	_totalConnections(0),
	_currentConnections(0),
	_maxConcurrentConnections(0),
	_refusedConnections(0),
	_maxPerHost(0)
{
	poco_check_ptr(_factory.get());
	if (_params->getMaxThreads() == 0)
		_params->setMaxThreads(threadPool.capacity());
}

TCPServerDispatcher::~TCPServerDispatcher()
{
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
	std::lock_guard<std::mutex> lock(_mutex);
	// The caller's handle goes under the lock, so that whatever a worker
	// does with the connection comes after it.
	Poco::Net::StreamSocket connection = socket;
	socket = Poco::Net::StreamSocket();
	if (_stopped || static_cast<int>(_queue.size()) >= _params->getMaxQueued()
		|| (_maxPerHost > 0 && !host.empty() && _perHost[host] >= _maxPerHost))
	{
		if (!host.empty() && _perHost[host] == 0)
			_perHost.erase(host);
		++_refusedConnections;
		return;
	}
	// Idle workers each take one queued connection; start another when
	// the waiting ones are all spoken for.
	if (static_cast<int>(_queue.size()) >= _idleThreads && _currentThreads < _params->getMaxThreads())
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
			++_refusedConnections;
			return;
		}
	}
	if (!host.empty())
		++_perHost[host];
	_queue.emplace_back(connection, host);
	connection = Poco::Net::StreamSocket();
	_workAvailable.notify_one();
}

void TCPServerDispatcher::stop()
{
	std::deque<std::pair<Poco::Net::StreamSocket, std::string>> dropped;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_stopped = true;
		dropped.swap(_queue);
		for (const auto& entry : dropped)
			releaseHost(entry.second);
		_workAvailable.notify_all();
	}
	// The dropped sockets close here, outside the lock.
}

void TCPServerDispatcher::run()
{
	Poco::AutoPtr<TCPServerDispatcher> guard(this); // adopts the reference taken in enqueue()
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
		if (!_stopped && !_queue.empty())
		{
			Poco::Net::StreamSocket socket = _queue.front().first;
			const std::string host = _queue.front().second;
			_queue.pop_front();
			++_currentConnections;
			++_totalConnections;
			if (_currentConnections > _maxConcurrentConnections)
				_maxConcurrentConnections = _currentConnections;
			lock.unlock();
			try
			{
				std::unique_ptr<Poco::Net::TCPServerConnection> connection(_factory->createConnection(socket));
				poco_check_ptr(connection.get());
				// What escapes a connection goes to the error handler, as
				// TCPServerConnection::start() does it.
				try
				{
					connection->run();
				}
				catch (Poco::Exception& exc)
				{
					Poco::ErrorHandler::handle(exc);
				}
				catch (std::exception& exc)
				{
					Poco::ErrorHandler::handle(exc);
				}
				catch (...)
				{
					Poco::ErrorHandler::handle();
				}
			}
			catch (...)
			{
				lock.lock();
				releaseHost(host);
				--_currentConnections;
				--_currentThreads;
				throw;
			}
			lock.lock();
			releaseHost(host);
			--_currentConnections;
		}
		if (_stopped || (_currentThreads > 1 && _queue.empty()))
		{
			--_currentThreads;
			return;
		}
	}
}

void TCPServerDispatcher::releaseHost(const std::string& host)
{
	if (host.empty())
		return;
	auto it = _perHost.find(host);
	if (it != _perHost.end() && --it->second <= 0)
		_perHost.erase(it);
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
	return static_cast<int>(_queue.size());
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
