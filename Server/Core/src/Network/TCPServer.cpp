#include "Vornex/Tindral/Network/TCPServer.h"

#include "Vornex/Tindral/Network/TCPServerDispatcher.h"

#include <Poco/Bugcheck.h>
#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include <exception>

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
	Poco::AutoPtr<Poco::Net::TCPServerParams> params):
	_socket(socket),
	_errorCallback(errorCallback),
	_dispatcher(new TCPServerDispatcher(factory, threadPool, params)),
	_thread(threadName(_socket)),
	_stopped(true)
{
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

void TCPServer::run()
{
	const Poco::Timespan timeout(POLL_INTERVAL_MS * 1000);
	while (!_stopped)
	{
		bool readable = false;
		try
		{
			readable = _socket.poll(timeout, Poco::Net::Socket::SELECT_READ);
		}
		catch (const Poco::Exception& e)
		{
			VXF_LOG_ERROR("Exception caught in TCPServer while polling the socket: %s", e.displayText().c_str());
			break;
		}
		catch (const std::exception& e)
		{
			VXF_LOG_ERROR("std::exception caught in TCPServer while polling the socket: %s", e.what());
			break;
		}
		catch (...)
		{
			VXF_LOG_ERROR("unknown exception caught in TCPServer while polling the socket!");
			break;
		}
		if (!readable)
			continue;
		try
		{
			Poco::Net::StreamSocket connection = _socket.acceptConnection();
			connection.setNoDelay(true);
			_dispatcher->enqueue(connection);
		}
		catch (const Poco::Exception& e)
		{
			VXF_LOG_ERROR("Exception caught in TCPServer: %s", e.displayText().c_str());
			break;
		}
		catch (const std::exception& e)
		{
			VXF_LOG_ERROR("std::exception caught in TCPServer: %s", e.what());
			break;
		}
		catch (...)
		{
			VXF_LOG_ERROR("unknown exception caught in TCPServer");
			break;
		}
	}
	if (!_stopped && _errorCallback)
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
