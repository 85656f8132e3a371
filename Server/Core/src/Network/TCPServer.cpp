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
#include <sys/socket.h>

namespace Vornex {
namespace Tindral {
namespace Network {

TCPServer::TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
	Poco::UInt16 port, Poco::AutoPtr<Poco::Net::TCPServerParams> params):
	_socket(openSocket(port)),
	_errorCallback(errorCallback),
	_dispatcher(new TCPServerDispatcher(factory, Poco::ThreadPool::defaultPool(), params)),
	_thread(threadName(_socket)),
	_stopped(true)
{
}

TCPServer::TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
	const Poco::Net::ServerSocket& socket, Poco::AutoPtr<Poco::Net::TCPServerParams> params):
	_socket(socket),
	_errorCallback(errorCallback),
	_dispatcher(new TCPServerDispatcher(factory, Poco::ThreadPool::defaultPool(), params)),
	_thread(threadName(_socket)),
	_stopped(true)
{
}

TCPServer::TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
	Poco::ThreadPool& threadPool, const Poco::Net::ServerSocket& socket,
	Poco::AutoPtr<Poco::Net::TCPServerParams> params, const ConnectionLimits& limits):
	_socket(socket),
	_errorCallback(errorCallback),
	_dispatcher(new TCPServerDispatcher(factory, threadPool, params)),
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
	_stopped = false;
	_thread.start(*this);
}

void TCPServer::stop()
{
	if (_stopped)
		return;
	_stopped = true;
	_thread.join();
	_dispatcher->stop();
}

TCPServer::AcceptResult TCPServer::acceptWaiting(std::vector<Waiting>& waiting, std::map<std::string, int>& waitingPerHost)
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
			// Out of descriptors: the oldest waiting connection makes room.
			VXF_LOG_WARN("Cannot accept a connection: %s", std::strerror(errno));
			if (!waiting.empty())
			{
				--waitingPerHost[waiting.front().host];
				waiting.erase(waiting.begin());
			}
			else
			{
				Poco::Thread::sleep(10);
			}
			return ACCEPT_DONE;
		default:
			VXF_LOG_ERROR("Exception caught in TCPServer: accept failed: %s", std::strerror(errno));
			return ACCEPT_FAILED;
		}
	}
	Poco::Net::StreamSocket connection(new Poco::Net::StreamSocketImpl(fd));
	std::string host;
	try
	{
		connection.setBlocking(true);
		connection.setNoDelay(true);
		host = connection.peerAddress().host().toString();
	}
	catch (const Poco::Exception&)
	{
		return ACCEPT_DONE; // already gone
	}
	int& fromHost = waitingPerHost[host];
	if (static_cast<int>(waiting.size()) >= _limits.maxWaitingConnections
		|| (_limits.maxWaitingPerAddress > 0 && fromHost >= _limits.maxWaitingPerAddress))
	{
		_dispatcher->refuse();
		return ACCEPT_DONE; // closed here
	}
	++fromHost;
	Poco::Timestamp deadline;
	deadline += _limits.firstByteTimeout.totalMicroseconds();
	waiting.push_back(Waiting{connection, host, deadline});
	return ACCEPT_DONE;
}

void TCPServer::run()
{
	// Connections wait here, not on a worker, until they send something.
	std::vector<Waiting> waiting;
	std::map<std::string, int> waitingPerHost;
	std::vector<pollfd> fds;
	bool failed = false;
	try
	{
		_socket.setBlocking(false);
	}
	catch (const Poco::Exception& e)
	{
		VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: %s", e.displayText().c_str());
		failed = true;
	}
	while (!_stopped && !failed)
	{
		Poco::Timestamp now;
		Poco::Timestamp::TimeDiff wait = POLL_INTERVAL_MS * 1000;
		fds.clear();
		fds.push_back(pollfd{_socket.impl()->sockfd(), POLLIN, 0});
		for (const Waiting& entry : waiting)
		{
			fds.push_back(pollfd{entry.socket.impl()->sockfd(), POLLIN, 0});
			wait = std::min(wait, std::max<Poco::Timestamp::TimeDiff>(0, entry.deadline - now));
		}
		const int ready = ::poll(fds.data(), fds.size(), static_cast<int>((wait + 999) / 1000));
		if (ready < 0)
		{
			if (errno == EINTR)
				continue;
			VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: %s", std::strerror(errno));
			failed = true;
			break;
		}
		if (_stopped)
			break;

		// Those that have sent something (or hung up) go to the workers;
		// those past their deadline are closed unanswered.
		now.update();
		std::vector<Waiting> still;
		still.reserve(waiting.size());
		for (std::size_t i = 0; i < waiting.size(); ++i)
		{
			Waiting& entry = waiting[i];
			if (fds[i + 1].revents != 0)
			{
				--waitingPerHost[entry.host];
				_dispatcher->enqueue(entry.socket, entry.host);
			}
			else if (entry.deadline <= now)
			{
				--waitingPerHost[entry.host];
			}
			else
			{
				still.push_back(entry);
			}
		}
		waiting.swap(still);
		for (auto it = waitingPerHost.begin(); it != waitingPerHost.end();)
			it = it->second <= 0 ? waitingPerHost.erase(it) : std::next(it);

		const short listening = fds[0].revents;
		if (listening & (POLLERR | POLLNVAL))
		{
			VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: listening socket failed");
			failed = true;
			break;
		}
		if (listening & (POLLIN | POLLHUP))
		{
			// A few at a time, so that a flood of connects cannot starve the
			// waiting ones.
			for (int i = 0; i < ACCEPTS_PER_ROUND; ++i)
			{
				const AcceptResult result = acceptWaiting(waiting, waitingPerHost);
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
