#include "Vornex/Tindral/Network/HTTPServerConnection.h"

#include "Vornex/Tindral/Network/ClientErrorLog.h"
#include "Vornex/Tindral/Network/HTTPDate.h"
#include "Vornex/Tindral/Network/ServerRequest.h"
#include "Vornex/Tindral/Network/ServerResponse.h"

#include <Poco/Bugcheck.h>
#include <Poco/Delegate.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <sys/socket.h>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

const unsigned char TLS_HANDSHAKE_RECORD = 0x16;
const int READ_SIZE = 16 * 1024;
const std::size_t MIN_READ_SIZE = 4 * 1024;
const std::size_t BUDGET_STEP = 64 * 1024;

thread_local const HTTPRequestHandlerFactory* servedFactory = nullptr;
thread_local std::vector<std::function<void()>> answeredJobs;

class FactoryMark
	/// Tells currentFactory() which server the calling thread serves.
{
public:
	explicit FactoryMark(const HTTPRequestHandlerFactory* factory)
	{
		servedFactory = factory;
	}

	~FactoryMark()
	{
		servedFactory = nullptr;
		std::vector<std::function<void()>> jobs;
		jobs.swap(answeredJobs);
		for (const std::function<void()>& job : jobs)
		{
			try
			{
				job();
			}
			catch (...)
			{
			}
		}
	}
};

class SessionDetacher
	/// Takes the socket out of a session before it is destroyed: a session
	/// would close it, and the connection goes on.
{
public:
	explicit SessionDetacher(Poco::Net::HTTPServerSession& session): _session(session)
	{
	}

	~SessionDetacher()
	{
		try
		{
			_session.detachSocket();
		}
		catch (...)
		{
		}
	}

private:
	Poco::Net::HTTPServerSession& _session;
};

class WindowCloser
{
public:
	explicit WindowCloser(ReadAheadBuffer& buffer): _buffer(buffer)
	{
	}

	~WindowCloser()
	{
		_buffer.closeWindow();
	}

private:
	ReadAheadBuffer& _buffer;
};

} // namespace

HTTPServerConnection::HTTPServerConnection(int descriptor, const std::string& host, Poco::AutoPtr<ConnectionQuota> quota,
	const Poco::Timestamp& deadline, Poco::Net::HTTPServerParams::Ptr params,
	Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ConnectionLimits& limits):
	PendingConnection(adopt(descriptor), host, quota, deadline),
	_params(params),
	_factory(factory),
	_limits(limits),
	_quota(quota),
	_plain(static_cast<PlainImpl*>(socket().impl())),
	_secure(nullptr),
	_framing(limits.maxHeadSize, limits.maxBodySize),
	_phase(FIRST_BYTE),
	_refusal(Poco::Net::HTTPResponse::HTTP_OK),
	_wantsToWrite(false),
	_requestStarted(false),
	_headRead(false),
	_reserved(0),
	_requests(0),
	_stopped(false)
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
	giveBackRoom();
}

Poco::Net::StreamSocket HTTPServerConnection::adopt(int descriptor)
{
	return Poco::Net::StreamSocket(new PlainImpl(descriptor));
}

const HTTPRequestHandlerFactory* HTTPServerConnection::currentFactory()
{
	return servedFactory;
}

bool HTTPServerConnection::whenAnswered(const std::function<void()>& job)
{
	if (!servedFactory)
		return false;
	answeredJobs.push_back(job);
	return true;
}

bool HTTPServerConnection::wantsToWrite() const
{
	return _wantsToWrite;
}

ReadAheadBuffer& HTTPServerConnection::buffer()
{
	if (_secure)
		return *_secure;
	return *_plain;
}

std::string HTTPServerConnection::peer()
{
	try
	{
		return socket().peerAddress().toString();
	}
	catch (...)
	{
		return host();
	}
}

PendingConnection::Step HTTPServerConnection::advance()
{
	if (_stopped)
		return CLOSE;
	_wantsToWrite = false;
	try
	{
		switch (_phase)
		{
		case FIRST_BYTE:
			return firstByte();
		case HANDSHAKE:
			return handshake();
		case REQUEST:
			return receive();
		case READY:
			return SERVE;
		}
	}
	catch (const Poco::Exception& e)
	{
		// The peer went away or broke TLS: its affair.
		if (_phase == HANDSHAKE)
			ClientErrorLog::report("TLS handshake with " + peer() + " failed: " + e.displayText());
		else
			ClientErrorLog::report("Connection with " + peer() + " ended: " + e.displayText());
	}
	return CLOSE;
}

PendingConnection::Step HTTPServerConnection::firstByte()
{
	unsigned char first = 0;
	const ssize_t peeked = ::recv(descriptor(), &first, 1, MSG_PEEK | MSG_DONTWAIT);
	if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
		return WAIT;
	if (peeked <= 0)
		return CLOSE;
	if (first != TLS_HANDSHAKE_RECORD || _limits.tlsContext.isNull())
	{
		_phase = REQUEST;
		return receive();
	}
	// The handshake runs here too, without waiting: the descriptor is
	// non-blocking from now on, and Poco's TLS layer waits only while a
	// request is served.
	_plain->setBlocking(false);
	_plain->emulateBlocking(false);
	_secure = new SecureImpl(_plain, _limits.tlsContext);
	setSocket(Poco::Net::StreamSocket(_secure));
	_phase = HANDSHAKE;
	_secure->acceptHandshake();
	return handshake();
}

PendingConnection::Step HTTPServerConnection::handshake()
{
	const int result = _secure->completeHandshake();
	if (result == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_READ)
		return WAIT;
	if (result == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_WRITE)
	{
		_wantsToWrite = true;
		return WAIT;
	}
	if (result != 1)
		return CLOSE;
	// The first request's clock starts now.
	_phase = REQUEST;
	_requestStarted = true;
	setDeadlineIn(_limits.headTimeout);
	return receive();
}

PendingConnection::Step HTTPServerConnection::receive()
{
	ReadAheadBuffer& ahead = buffer();
	for (;;)
	{
		if (!makeRoom(READ_SIZE))
			return ready(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
		// What room the buffer has, if not too little: a request that comes
		// in pieces then grows no buffer.
		char* space = ahead.prepare(MIN_READ_SIZE);
		const int length = static_cast<int>(std::min<std::size_t>(ahead.room(), READ_SIZE));
		int received;
		if (_secure)
		{
			received = _secure->receiveAhead(space, length);
			if (received == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_READ)
				return WAIT;
			if (received == Poco::Net::SecureStreamSocket::ERR_SSL_WANT_WRITE)
			{
				_wantsToWrite = true;
				return WAIT;
			}
		}
		else
		{
			const ssize_t got = ::recv(descriptor(), space, static_cast<std::size_t>(length), MSG_DONTWAIT);
			if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
				return WAIT;
			if (got < 0 && errno == EINTR)
				continue;
			received = static_cast<int>(got);
		}
		if (received <= 0)
		{
			if (_requestStarted && ahead.size() > 0)
				ClientErrorLog::report("Connection with " + peer() + " ended within a request");
			return CLOSE;
		}
		ahead.commit(static_cast<std::size_t>(received));
		const Step step = frame();
		if (step != WAIT)
			return step;
	}
}

PendingConnection::Step HTTPServerConnection::frame()
{
	ReadAheadBuffer& ahead = buffer();
	switch (_framing.update(ahead.data(), ahead.size()))
	{
	case RequestFraming::COMPLETE:
		return ready();
	case RequestFraming::REFUSED:
		return ready(_framing.refusal());
	case RequestFraming::INCOMPLETE:
		break;
	}
	if (!_requestStarted && ahead.size() > 0)
	{
		// The whole head, however slowly it trickles in, has one deadline.
		_requestStarted = true;
		setDeadlineIn(_limits.headTimeout);
	}
	if (!_headRead && _framing.headSize() > 0)
	{
		_headRead = true;
		setDeadlineIn(_limits.bodyTimeout);
		// A client that waits for leave to send its body gets it now.
		if (_framing.expectsContinue() && !sendAhead("HTTP/1.1 100 Continue\r\n\r\n"))
			return CLOSE;
	}
	return WAIT;
}

PendingConnection::Step HTTPServerConnection::ready(Poco::Net::HTTPResponse::HTTPStatus refusal)
{
	_phase = READY;
	_refusal = refusal;
	return SERVE;
}

bool HTTPServerConnection::makeRoom(std::size_t bytes)
{
	const std::size_t needed = buffer().size() + bytes;
	const std::size_t allowed = _limits.bufferedBytesFree + _reserved;
	if (needed <= allowed)
		return true;
	const std::size_t more = (needed - allowed + BUDGET_STEP - 1) / BUDGET_STEP * BUDGET_STEP;
	if (!_quota || !_quota->reserveBytes(host(), more))
	{
		ClientErrorLog::report("No room for the request body of " + peer());
		return false;
	}
	_reserved += more;
	return true;
}

void HTTPServerConnection::giveBackRoom()
{
	if (_reserved > 0 && _quota)
		_quota->releaseBytes(host(), _reserved);
	_reserved = 0;
}

bool HTTPServerConnection::sendAhead(const std::string& text)
{
	if (_secure)
		return _secure->sendBytes(text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
	return ::send(descriptor(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

PendingConnection::Step HTTPServerConnection::serve()
{
	if (_phase != READY || _stopped)
		return CLOSE;
	FactoryMark mark(_factory.get());
	setBlocking(true);
	if (_refusal != Poco::Net::HTTPResponse::HTTP_OK)
	{
		// Nothing read is kept after a refusal: its room is given back
		// before the client hears of it and sends the address's next request.
		buffer().consume(buffer().size());
		buffer().release();
		giveBackRoom();
		refuseRequest();
		return CLOSE;
	}
	if (!serveRequest() || _stopped)
		return CLOSE;
	nextRequest();
	// The next request may have come with this one; otherwise the poller
	// sees at once what the socket has.
	if (buffer().size() > 0)
	{
		const Step step = frame();
		if (step != WAIT)
			return step;
	}
	if (_secure && _secure->available() > 0)
		return advance();
	return WAIT;
}

bool HTTPServerConnection::serveRequest()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_stopped)
		return false;
	ReadAheadBuffer& ahead = buffer();
	ahead.consume(_framing.start());
	ahead.openWindow(_framing.size() - _framing.start());
	WindowCloser closer(ahead);
	Poco::Net::HTTPServerSession session(socket(), _params);
	SessionDetacher detacher(session);
	++_requests;
	const int maxRequests = _params->getMaxKeepAliveRequests();
	// After a body left unread the connection cannot go on.
	const bool mayKeepAlive = _params->getKeepAlive() && _framing.bodyRead() && (maxRequests <= 0 || _requests < maxRequests);
	bool keepAlive = false;
	try
	{
		ServerResponse response(session);
		std::unique_ptr<Poco::Net::HTTPServerRequest> request;
		// A plain head is taken from the bytes read; Poco's reader reads
		// the others (and refuses what it cannot read).
		std::unique_ptr<ServerRequest> plain(new ServerRequest(response, session, _params));
		const std::size_t headSize = _framing.headSize() - _framing.start();
		if (ServerRequest::parseHead(ahead.data(), std::min(headSize, ahead.windowLeft()), *plain))
		{
			ahead.consume(headSize);
			// A body of a Content-Length, read whole, fills the rest.
			if (_framing.bodyRead() && !plain->getChunkedTransferEncoding() && _framing.contentLength() >= 0 &&
				static_cast<std::size_t>(_framing.contentLength()) == ahead.windowLeft())
				plain->setBufferedBody(ahead.data(), ahead.windowLeft());
			request = std::move(plain);
		}
		else
		{
			plain.reset();
			try
			{
				request.reset(new Poco::Net::HTTPServerRequestImpl(response, session, _params));
			}
			catch (const Poco::DataException&)
			{
				// A Content-Length that is no number.
				throw Poco::Net::MessageException("Invalid Content-Length");
			}
		}
		response.setHeadRequest(request->getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD);
		response.set("Date", HTTPDate::now());
		// The framing took HTTP/1.x only; a later 1.x is answered as 1.1,
		// whose rules (keep-alive by default) it follows.
		if (request->getVersion() != Poco::Net::HTTPMessage::HTTP_1_0)
			request->setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
		response.setVersion(request->getVersion());
		response.setKeepAlive(mayKeepAlive && request->getKeepAlive());
		const std::string& server = _params->getSoftwareVersion();
		if (!server.empty())
			response.set("Server", server);
		try
		{
			std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(_factory->createRequestHandler(*request));
			if (handler)
			{
				// An interim 100 (Continue), when the client waited for it,
				// went while the body was read.
				handler->handleRequest(*request, response);
				keepAlive = mayKeepAlive && response.getKeepAlive();
			}
			else
			{
				sendErrorResponse(session, Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED);
			}
		}
		catch (Poco::Exception&)
		{
			if (!response.sent() && !_stopped)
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
	catch (Poco::Net::NoMessageException&)
	{
		return false;
	}
	catch (Poco::Net::MessageException& e)
	{
		ClientErrorLog::report("Bad request from " + peer() + ": " + e.displayText());
		try
		{
			sendErrorResponse(session, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
		}
		catch (const Poco::Exception&)
		{
		}
		return false;
	}
	catch (Poco::IOException& e)
	{
		// The peer went away or broke TLS: its affair.
		if (!_stopped)
			ClientErrorLog::report("Connection with " + peer() + " ended: " + e.displayText());
		return false;
	}
	catch (Poco::TimeoutException&)
	{
		ClientErrorLog::report("Connection with " + peer() + " timed out");
		return false;
	}
	return keepAlive;
}

void HTTPServerConnection::refuseRequest()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_stopped)
		return;
	// A body without room was reported when it was refused.
	if (_refusal != Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE)
		ClientErrorLog::report("Bad request from " + peer() + ": " + Poco::Net::HTTPResponse::getReasonForStatus(_refusal));
	Poco::Net::HTTPServerSession session(socket(), _params);
	SessionDetacher detacher(session);
	try
	{
		sendErrorResponse(session, _refusal);
	}
	catch (const Poco::Exception&)
	{
	}
}

void HTTPServerConnection::nextRequest()
{
	_framing.reset();
	_phase = REQUEST;
	_requestStarted = false;
	_headRead = false;
	buffer().release();
	if (buffer().size() <= _limits.bufferedBytesFree)
		giveBackRoom();
	setBlocking(false);
	setDeadlineIn(_params->getKeepAliveTimeout());
}

void HTTPServerConnection::expire()
{
	if (_phase == HANDSHAKE)
		ClientErrorLog::report("TLS handshake with " + peer() + " not complete in time");
	else if (_requestStarted)
		ClientErrorLog::report("Request from " + peer() + " not complete in time");
}

void HTTPServerConnection::setBlocking(bool blocking)
{
	// Only TLS reads and writes through the descriptor's mode; plain
	// reads ahead say MSG_DONTWAIT themselves, and the descriptor stays
	// blocking for the handlers.
	if (_secure)
		_plain->emulateBlocking(blocking);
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
	// A plain shutdown of the descriptor wakes the thread in a blocked
	// receive or send, TLS or not, without touching the TLS state that
	// this thread does not own. The descriptor lives as long as this
	// connection, which unsubscribes before it goes.
	::shutdown(descriptor(), SHUT_RDWR);
}

} } } // namespace Vornex::Tindral::Network
