#include "Vornex/Tindral/Network/HTTPServerConnection.h"

#include <Poco/Bugcheck.h>
#include <Poco/Delegate.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Timestamp.h>

#include "Vornex/Tindral/Network/ClientErrorLog.h"
#include "Vornex/Tindral/Network/DeadlineTimer.h"

#include <memory>
#include <string>

#include <Poco/String.h>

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
	Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ConnectionLimits& limits):
	Poco::Net::TCPServerConnection(socket),
	_params(params),
	_factory(factory),
	_limits(limits),
	_stopped(false),
	_expired(false),
	_deadline(0),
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

namespace {

const unsigned char TLS_HANDSHAKE_RECORD = 0x16;

std::string peerText(const Poco::Net::StreamSocket& socket)
{
	try
	{
		return socket.peerAddress().toString();
	}
	catch (...)
	{
		return "unknown peer";
	}
}

bool parseContentLength(const std::string& text, Poco::Int64& value)
{
	if (text.empty() || text.size() > 18)
		return false;
	value = 0;
	for (char c : text)
	{
		if (c < '0' || c > '9')
			return false;
		value = value * 10 + (c - '0');
	}
	return true;
}

} // namespace

static thread_local const HTTPRequestHandlerFactory* servedFactory = nullptr;

const HTTPRequestHandlerFactory* HTTPServerConnection::currentFactory()
{
	return servedFactory;
}

bool HTTPServerConnection::validContentLength(const Poco::Net::HTTPRequest& request)
{
	bool seen = false;
	Poco::Int64 first = 0;
	for (auto it = request.find(Poco::Net::HTTPMessage::CONTENT_LENGTH); it != request.end()
		&& Poco::icompare(it->first, Poco::Net::HTTPMessage::CONTENT_LENGTH) == 0; ++it)
	{
		Poco::Int64 value;
		if (!parseContentLength(Poco::trim(it->second), value))
			return false;
		if (seen && value != first)
			return false;
		seen = true;
		first = value;
	}
	return true;
}

bool HTTPServerConnection::hasBody(const Poco::Net::HTTPRequest& request)
{
	if (request.getChunkedTransferEncoding())
		return true;
	return request.hasContentLength() && request.getContentLength64() > 0;
}

bool HTTPServerConnection::openSession(Poco::Net::StreamSocket& socket)
{
	// The accept loop hands over connections that have sent something;
	// a connection made otherwise gets the same deadline here.
	if (!socket.poll(_limits.firstByteTimeout, Poco::Net::Socket::SELECT_READ))
		return false;
	unsigned char first = 0;
	const int peeked = static_cast<int>(::recv(socket.impl()->sockfd(), &first, 1, MSG_PEEK));
	if (peeked <= 0)
		return false;
	if (first != TLS_HANDSHAKE_RECORD || _limits.tlsContext.isNull())
		return true;

	armDeadline(_limits.firstByteTimeout);
	try
	{
		Poco::Net::SecureStreamSocket secure = Poco::Net::SecureStreamSocket::attach(socket, _limits.tlsContext);
		secure.completeHandshake();
		disarmDeadline();
		socket = secure;
		return true;
	}
	catch (const Poco::Exception& e)
	{
		disarmDeadline();
		ClientErrorLog::report("TLS handshake with " + peerText(socket) + " failed: " + e.displayText());
	}
	return false;
}

void HTTPServerConnection::armDeadline(const Poco::Timespan& timeout)
{
	disarmDeadline();
	_deadline = DeadlineTimer::instance().arm(timeout, [this]()
	{
		_expired = true;
		shutdownSocket();
	});
}

void HTTPServerConnection::disarmDeadline()
{
	DeadlineTimer::instance().disarm(_deadline);
	_deadline = 0;
}

void HTTPServerConnection::run()
{
	const std::string server = _params->getSoftwareVersion();
	Poco::Net::StreamSocket connectionSocket = socket();
	std::unique_ptr<Poco::Net::HTTPServerSession> sessionHolder;
	struct DeadlineGuard
	{
		HTTPServerConnection* connection;
		~DeadlineGuard() { connection->disarmDeadline(); }
	} deadlineGuard{this};
	struct FactoryMark
	{
		explicit FactoryMark(const HTTPRequestHandlerFactory* factory) { servedFactory = factory; }
		~FactoryMark() { servedFactory = nullptr; }
	} factoryMark(_factory.get());
	if (!openSession(connectionSocket))
		return;
	sessionHolder.reset(new Poco::Net::HTTPServerSession(connectionSocket, _params));
	SessionReleaser releaser(sessionHolder, _socketMutex, _socketReleased);
	Poco::Net::HTTPServerSession& session = *sessionHolder;
	const std::string peer = peerText(connectionSocket);

	while (!_stopped && !_expired && session.hasMoreRequests())
	{
		try
		{
			Poco::FastMutex::ScopedLock lock(_mutex);
			if (!_stopped)
			{
				// The whole head, however slowly it trickles in, has one deadline.
				armDeadline(_limits.headTimeout);
				Poco::Net::HTTPServerResponseImpl response(session);
				std::unique_ptr<Poco::Net::HTTPServerRequestImpl> requestHolder;
				try
				{
					requestHolder.reset(new Poco::Net::HTTPServerRequestImpl(response, session, _params));
				}
				catch (const Poco::DataException&)
				{
					// A Content-Length that is no number.
					throw Poco::Net::MessageException("Invalid Content-Length");
				}
				Poco::Net::HTTPServerRequestImpl& request = *requestHolder;
				if (!validContentLength(request))
					throw Poco::Net::MessageException("Invalid Content-Length");
				// Poco reads a body without length or chunks until the peer
				// closes: such a read gets the body's deadline too.
				if (hasBody(request) || (!request.hasContentLength() && !request.getChunkedTransferEncoding()
					&& request.getMethod() != Poco::Net::HTTPRequest::HTTP_GET
					&& request.getMethod() != Poco::Net::HTTPRequest::HTTP_HEAD
					&& request.getMethod() != Poco::Net::HTTPRequest::HTTP_DELETE))
					armDeadline(_limits.bodyTimeout);
				else
					disarmDeadline();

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
					if (!response.sent() && !_expired)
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
				disarmDeadline();
			}
		}
		catch (Poco::Net::NoMessageException&)
		{
			break;
		}
		catch (Poco::Net::MessageException& e)
		{
			if (_expired)
			{
				ClientErrorLog::report("Request from " + peer + " not complete in time");
				break;
			}
			ClientErrorLog::report("Bad request from " + peer + ": " + e.displayText());
			try
			{
				sendErrorResponse(session, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
			}
			catch (const Poco::Exception&)
			{
				break;
			}
		}
		catch (Poco::IOException& e)
		{
			// The peer went away, broke TLS, or ran out of time: its affair.
			if (_expired)
				ClientErrorLog::report("Request from " + peer + " not complete in time");
			else if (!_stopped)
				ClientErrorLog::report("Connection with " + peer + " ended: " + e.displayText());
			break;
		}
		catch (Poco::TimeoutException&)
		{
			ClientErrorLog::report("Connection with " + peer + " timed out");
			break;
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
