/*
 * Accepts connections on one thread and leaves serving them to a dispatcher and its workers. run()
 * polls the listening socket; acceptOne() takes a connect, admit() claims a place for its address
 * in the quota, and the connection then waits as a PendingConnection in the dispatcher's poller,
 * with a deadline for its first byte. The same loop drops the connections whose deadline has
 * passed. start() and stop() control the loop through _stopped; a failure of the listening socket
 * ends it and goes to the error callback.
 */
#include "Vornex/Tindral/Network/TCPServer.h"

#include "Vornex/Tindral/Network/TCPServerDispatcher.h"

#include <Poco/Bugcheck.h>
#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <Poco/Net/StreamSocketImpl.h>

#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>
#include <sys/socket.h>

namespace Vornex {
namespace Tindral {
namespace Network {

TCPServer::TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
	Poco::UInt16 port, Poco::AutoPtr<Poco::Net::TCPServerParams> params):
	TCPServer(factory, errorCallback, Poco::ThreadPool::defaultPool(), openSocket(port), params)
{
}

TCPServer::TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
	const Poco::Net::ServerSocket& socket, Poco::AutoPtr<Poco::Net::TCPServerParams> params):
	TCPServer(factory, errorCallback, Poco::ThreadPool::defaultPool(), socket, params)
{
}

// _poller is taken from the dispatcher, so the dispatcher has to be built first. _pendingFactory
// is null if the factory is of another kind; acceptOne() then builds the pending connections
// itself.
TCPServer::TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
	Poco::ThreadPool& threadPool, const Poco::Net::ServerSocket& socket,
	Poco::AutoPtr<Poco::Net::TCPServerParams> params, const ConnectionLimits& limits):
	_socket(socket),
	_errorCallback(errorCallback),
	_factory(factory),
	_pendingFactory(dynamic_cast<PendingConnection::Factory*>(factory.get())),
	_dispatcher(new TCPServerDispatcher(factory, threadPool, params)),
	_poller(&_dispatcher->poller()),
	_quota(new ConnectionQuota(limits)),
	_thread(threadName(_socket)),
	_stopped(true),
	_limits(limits)
{
	_dispatcher->setMaxConnectionsPerAddress(limits.maxConnectionsPerAddress);
}

TCPServer::~TCPServer()
{
	try
	{
		stop();
	}
	catch (...)
	{
		poco_unexpected();
	}
	_dispatcher->release();
}

Poco::Net::ServerSocket TCPServer::openSocket(Poco::UInt16 port)
{
	// Bound explicitly so that SO_REUSEPORT stays off: with it, a second
	// server could bind a port that is already taken.
	Poco::Net::ServerSocket socket;
	socket.bind(Poco::Net::SocketAddress(port), true, false);
	socket.listen(BACKLOG);
	return socket;
}

void TCPServer::start()
{
	poco_assert(_stopped);
	// Cleared before the thread starts, or run() could find it set and leave its loop at once.
	_stopped = false;
	_dispatcher->start();
	_thread.start(*this);
}

void TCPServer::stop()
{
	if (_stopped)
		return;
	_stopped = true;
	// The accept thread is joined first, so that it takes no more connections while the dispatcher
	// stops. It sees the flag once its current poll() returns, so the join can last about one poll
	// interval.
	_thread.join();
	_dispatcher->stop();
}

bool TCPServer::admit(const std::string& host)
{
	ConnectionQuota::Admission admission = _quota->open(host);
	if (admission == ConnectionQuota::SERVER_FULL)
	{
		// The address with the most open connections gives up its oldest
		// waiting one, unless that would be the newcomer's own.
		int most = 0;
		const std::string busiest = _quota->busiestHost(most);
		// With the server full, 40 connections open from A and one from B, a newcomer from B costs
		// A its oldest waiting one; a newcomer from A is refused.
		if (busiest != host)
		{
			std::unique_ptr<PendingConnection> oldest = _poller->removeOldest(busiest);
			if (oldest)
			{
				// Destroyed before the second open(), so that its place is free by then.
				oldest.reset();
				admission = _quota->open(host);
			}
		}
	}
	if (admission != ConnectionQuota::ADMITTED)
		_dispatcher->refuse();
	return admission == ConnectionQuota::ADMITTED;
}

// ACCEPT_NONE means that no connect is waiting, ACCEPT_DONE that one was dealt with, taken or not,
// and the round may go on; ACCEPT_FAILED ends the loop in run().
TCPServer::AcceptResult TCPServer::acceptOne()
{
	sockaddr_storage address;
	socklen_t length = sizeof(address);
	const int fd = ::accept4(_socket.impl()->sockfd(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
	if (fd < 0)
	{
		switch (errno)
		{
		case EAGAIN:
			return ACCEPT_NONE;
		case EINTR:
		case ECONNABORTED:
		case EPROTO:
			return ACCEPT_DONE;
		case EMFILE:
		case ENFILE:
		case ENOBUFS:
		case ENOMEM:
		{
			// Out of descriptors: the busiest address's oldest waiting
			// connection makes room.
			VXF_LOG_WARN("Cannot accept a connection: %s", std::strerror(errno));
			int most = 0;
			// With nothing to drop, a short sleep keeps the loop from spinning: the connect still
			// waiting makes poll() return at once.
			if (!_poller->removeOldest(_quota->busiestHost(most)))
				Poco::Thread::sleep(10);
			return ACCEPT_DONE;
		}
		default:
			VXF_LOG_ERROR("Exception caught in TCPServer: accept failed: %s", std::strerror(errno));
			return ACCEPT_FAILED;
		}
	}
	std::string host;
	const int noDelay = 1;
	try
	{
		host = Poco::Net::SocketAddress(reinterpret_cast<const sockaddr*>(&address), length).host().toString();
	}
	catch (const Poco::Exception&)
	{
	}
	// admit() stands last because it claims a place in the quota, which a test failing after it
	// would have to give back. No object owns fd yet, hence the plain close().
	if (host.empty() || ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) < 0 || !admit(host))
	{
		::close(fd); // gone already, or refused
		return ACCEPT_DONE;
	}
	Poco::Timestamp deadline;
	deadline += _limits.firstByteTimeout.totalMicroseconds();
	std::unique_ptr<PendingConnection> pending;
	try
	{
		if (_pendingFactory)
			pending.reset(_pendingFactory->createPendingConnection(fd, host, _quota, deadline));
		else
			pending.reset(new PendingConnection(Poco::Net::StreamSocket(new Poco::Net::StreamSocketImpl(fd)), host, _quota,
				deadline, _factory));
	}
	catch (const std::exception& e)
	{
		// Out of memory: the descriptor and its place go with what failed.
		VXF_LOG_WARN("Cannot take a connection from %s: %s", host.c_str(), e.what());
		return ACCEPT_DONE;
	}
	// From here the poller owns the connection.
	_poller->add(std::move(pending));
	return ACCEPT_DONE;
}

void TCPServer::run()
{
	bool failed = false;
	try
	{
		// Several accepts follow one poll(); on a blocking socket the one after the last waiting
		// connect would hold up the loop.
		_socket.setBlocking(false);
	}
	catch (const Poco::Exception& e)
	{
		VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: %s", e.displayText().c_str());
		failed = true;
	}
	ConnectionPoller::List expired;
	while (!_stopped && !failed)
	{
		// Connects, and the deadlines of the connections that wait; what
		// those send goes to the workers directly.
		pollfd fds[2] = {{_socket.impl()->sockfd(), POLLIN, 0}, {_poller->wakeDescriptor(), POLLIN, 0}};
		const bool busy = _dispatcher->checkWorkers();
		const Poco::Timespan wait = _poller->untilNextDeadline(Poco::Timespan((busy ? BUSY_CHECK_MS : POLL_INTERVAL_MS) * 1000));
		// Rounded up to whole milliseconds: 1500 microseconds wait 2 ms. Rounded down, the loop
		// would wake before the deadline and spin with waits of 0.
		const int ready = ::poll(fds, 2, static_cast<int>((wait.totalMicroseconds() + 999) / 1000));
		if (ready < 0)
		{
			if (errno == EINTR)
				continue;
			VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: %s", std::strerror(errno));
			failed = true;
			break;
		}
		if (fds[1].revents)
			_poller->clearWake();
		_poller->expire(expired);
		for (std::unique_ptr<PendingConnection>& connection : expired)
			connection->expire();
		expired.clear(); // closed unanswered
		if (_stopped)
			break;

		const short listening = fds[0].revents;
		if (listening & (POLLERR | POLLNVAL))
		{
			VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: listening socket failed");
			failed = true;
			break;
		}
		if (listening & (POLLIN | POLLHUP))
		{
			// A few at a time, so that a flood of connects cannot hold up
			// the deadlines.
			for (int i = 0; i < ACCEPTS_PER_ROUND; ++i)
			{
				const AcceptResult result = acceptOne();
				if (result == ACCEPT_FAILED)
					failed = true;
				if (result != ACCEPT_DONE)
					break;
			}
		}
	}
	// An ordinary stop is not reported. The callback runs on the accept thread, so it must not
	// call stop(), which would wait for that very thread.
	if (failed && !_stopped && _errorCallback)
	{
		VXF_LOG_WARN("Reporting server error");
		try
		{
			_errorCallback();
		}
		catch (const Poco::Exception& e)
		{
			VXF_LOG_ERROR("Exception caught in TCPServer: %s", e.displayText().c_str());
		}
		catch (const std::exception& e)
		{
			VXF_LOG_ERROR("std::exception caught in TCPServer: %s", e.what());
		}
		catch (...)
		{
			VXF_LOG_ERROR("unknown exception caught in TCPServer");
		}
	}
}

const Poco::Net::TCPServerParams& TCPServer::params() const
{
	return _dispatcher->params();
}

int TCPServer::currentThreads() const
{
	return _dispatcher->currentThreads();
}

int TCPServer::totalConnections() const
{
	return _dispatcher->totalConnections();
}

int TCPServer::currentConnections() const
{
	return _dispatcher->currentConnections();
}

int TCPServer::maxConcurrentConnections() const
{
	return _dispatcher->maxConcurrentConnections();
}

int TCPServer::queuedConnections() const
{
	return _dispatcher->queuedConnections();
}

int TCPServer::refusedConnections() const
{
	return _dispatcher->refusedConnections();
}

int TCPServer::waitingConnections() const
{
	return static_cast<int>(_poller->size());
}

std::size_t TCPServer::reservedBytes() const
{
	return _quota->reserved();
}

Poco::UInt16 TCPServer::port() const
{
	// Asked of the bound socket, so a server opened on port 0 reports the port the system chose.
	return _socket.address().port();
}

const Poco::Net::ServerSocket& TCPServer::socket() const
{
	return _socket;
}

std::string TCPServer::threadName(const Poco::Net::ServerSocket& socket)
{
	return "TCPServer: " + socket.address().toString();
}

} } } // namespace Vornex::Tindral::Network
