#include "Vornex/Tindral/Network/HTTPServerConnection.h"

#include <Poco/Bugcheck.h>
#include <Poco/Delegate.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timestamp.h>

#include <memory>

#include <sys/socket.h>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

class SessionReleaser
	/// Destroys the session, which closes the socket, only after the
	/// connection has marked the socket as released, so that a concurrent
	/// stop never shuts down a descriptor that has been closed and reused.
{
public:
	SessionReleaser(std::unique_ptr<Poco::Net::HTTPServerSession>& session, Poco::FastMutex& mutex, bool& released):
		_session(session), _mutex(mutex), _released(released)
	{
	}

	~SessionReleaser()
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		_released = true;
		try
		{
			_session.reset();
		}
		catch (...)
		{
		}
	}

private:
	std::unique_ptr<Poco::Net::HTTPServerSession>& _session;
	Poco::FastMutex& _mutex;
	bool& _released;
};

} // namespace

HTTPServerConnection::HTTPServerConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
	Poco::SharedPtr<HTTPRequestHandlerFactory> factory):
	Poco::Net::TCPServerConnection(socket),
	_params(params),
	_factory(factory),
	_stopped(false),
	_socketReleased(false)
{
	poco_check_ptr(_factory.get());
	_factory->serverStopped += Poco::delegate(this, &HTTPServerConnection::onServerStopped);
}

HTTPServerConnection::~HTTPServerConnection()
{
	try
	{
		// Waits for a notification in progress on this connection.
		_factory->serverStopped -= Poco::delegate(this, &HTTPServerConnection::onServerStopped);
	}
	catch (...)
	{
		poco_unexpected();
	}
}

void HTTPServerConnection::run()
{
	const std::string server = _params->getSoftwareVersion();
	std::unique_ptr<Poco::Net::HTTPServerSession> sessionHolder(new Poco::Net::HTTPServerSession(socket(), _params));
	SessionReleaser releaser(sessionHolder, _socketMutex, _socketReleased);
	Poco::Net::HTTPServerSession& session = *sessionHolder;

	while (!_stopped && session.hasMoreRequests())
	{
		try
		{
			Poco::FastMutex::ScopedLock lock(_mutex);
			if (!_stopped)
			{
				Poco::Net::HTTPServerResponseImpl response(session);
				Poco::Net::HTTPServerRequestImpl request(response, session, _params);

				response.setDate(Poco::Timestamp());
				response.setVersion(request.getVersion());
				response.setKeepAlive(_params->getKeepAlive() && request.getKeepAlive() && session.canKeepAlive());
				if (!server.empty())
					response.set("Server", server);
				try
				{
					std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(_factory->createRequestHandler(request));
					if (handler)
					{
						if (request.getExpectContinue() && response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK)
							response.sendContinue();
						handler->handleRequest(request, response);
						session.setKeepAlive(_params->getKeepAlive() && response.getKeepAlive() && session.canKeepAlive());
					}
					else
					{
						sendErrorResponse(session, Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED);
					}
				}
				catch (Poco::Exception&)
				{
					if (!response.sent())
					{
						try
						{
							sendErrorResponse(session, Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
						}
						catch (...)
						{
						}
					}
					throw;
				}
			}
		}
		catch (Poco::Net::NoMessageException&)
		{
			break;
		}
		catch (Poco::Net::MessageException&)
		{
			sendErrorResponse(session, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
		}
	}
}

void HTTPServerConnection::sendErrorResponse(Poco::Net::HTTPServerSession& session, Poco::Net::HTTPResponse::HTTPStatus status)
{
	Poco::Net::HTTPServerResponseImpl response(session);
	response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
	response.setStatusAndReason(status);
	response.setKeepAlive(false);
	response.send();
	session.setKeepAlive(false);
}

void HTTPServerConnection::onServerStopped(const void*, const bool& abort)
{
	_stopped = true;
	if (abort)
	{
		shutdownSocket();
	}
	else
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		shutdownSocket();
	}
}

void HTTPServerConnection::shutdownSocket()
{
	// A plain shutdown of the descriptor wakes the connection's thread in a
	// blocked receive or send, TLS or not, without touching the TLS state
	// that this thread does not own.
	Poco::FastMutex::ScopedLock lock(_socketMutex);
	if (_socketReleased)
		return;
	try
	{
		Poco::Net::SocketImpl* impl = socket().impl();
		if (impl && impl->initialized())
			::shutdown(impl->sockfd(), SHUT_RDWR);
	}
	catch (...)
	{
	}
}

} } } // namespace Vornex::Tindral::Network
