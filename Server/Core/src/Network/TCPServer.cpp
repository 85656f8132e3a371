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

#include <fcntl.h>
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

TCPServer::TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
	Poco::ThreadPool& threadPool, const Poco::Net::ServerSocket& socket,
	Poco::AutoPtr<Poco::Net::TCPServerParams> params, const ConnectionLimits& limits):
	_socket(socket),
	_errorCallback(errorCallback),
	_factory(factory),
	_pendingFactory(dynamic_cast<PendingConnection::Factory*>(factory.get())),
	_dispatcher(new TCPServerDispatcher(factory, threadPool, params)),
	_poller(new ConnectionPoller),
	_quota(new ConnectionQuota(limits)),
	_thread(threadName(_socket)),
	_stopped(true),
	_limits(limits)
{
	_dispatcher->setMaxConnectionsPerAddress(limits.maxConnectionsPerAddress);
	_dispatcher->setPoller(_poller);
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
	_stopped = false;
	_thread.start(*this);
}

void TCPServer::stop()
{
	if (_stopped)
		return;
	_stopped = true;
	_poller->wake();
	_thread.join();
	_dispatcher->stop();
	ConnectionPoller::List dropped;
	_poller->stop(dropped);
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
		if (busiest != host)
		{
			std::unique_ptr<PendingConnection> oldest = _poller->removeOldest(busiest);
			if (oldest)
			{
				oldest.reset();
				admission = _quota->open(host);
			}
		}
	}
	if (admission != ConnectionQuota::ADMITTED)
		_dispatcher->refuse();
	return admission == ConnectionQuota::ADMITTED;
}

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
	_poller->add(std::move(pending));
	return ACCEPT_DONE;
}

bool TCPServer::listeningSocketClosed() const
{
	const int fd = _socket.impl()->sockfd();
	return fd < 0 || (::fcntl(fd, F_GETFD) < 0 && errno == EBADF);
}

void TCPServer::run()
{
	bool failed = false;
	try
	{
		_socket.setBlocking(false);
		_poller->listen(_socket.impl()->sockfd());
	}
	catch (const Poco::Exception& e)
	{
		VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: %s", e.displayText().c_str());
		failed = true;
	}
	ConnectionPoller::List ready;
	ConnectionPoller::List expired;
	Poco::Timestamp checked;
	while (!_stopped && !failed)
	{
		bool connects = false;
		try
		{
			connects = _poller->wait(Poco::Timespan(POLL_INTERVAL_MS * 1000), ready, expired);
		}
		catch (const Poco::Exception& e)
		{
			VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: %s", e.displayText().c_str());
			failed = true;
			break;
		}
		for (std::unique_ptr<PendingConnection>& connection : ready)
			_dispatcher->enqueue(std::move(connection));
		ready.clear();
		for (std::unique_ptr<PendingConnection>& connection : expired)
			connection->expire();
		expired.clear(); // closed unanswered
		if (_stopped)
			break;
		// A listening socket closed under the loop leaves the epoll set
		// without a word: it is looked at now and then.
		if (checked.isElapsed(POLL_INTERVAL_MS * 1000))
		{
			checked.update();
			if (listeningSocketClosed())
			{
				VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: listening socket closed");
				failed = true;
				break;
			}
		}
		if (connects)
		{
			// A few at a time, so that a flood of connects cannot starve the
			// waiting ones.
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

Poco::UInt16 TCPServer::port() const
{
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
