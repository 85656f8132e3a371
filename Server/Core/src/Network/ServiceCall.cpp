#include "Vornex/Tindral/Network/ServiceCall.h"

#include "Vornex/Tindral/Network/ServiceSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <set>

#include <sys/socket.h>

namespace Vornex {
namespace Tindral {
namespace Network {

POCO_IMPLEMENT_EXCEPTION(ServiceCallAbortedException, Poco::Net::NetException, "Service call aborted")

namespace {

std::mutex defaultMutex;
Poco::Timespan defaultValue(60, 0);

// The calls in flight, for abortAll(); a call is listed from its
// construction to its destruction.
std::mutex callsMutex;
std::set<ServiceCall*> calls;

} // namespace

ServiceCall::ServiceCall(const Poco::URI& uri): ServiceCall(uri, defaultDeadline())
{
}

ServiceCall::ServiceCall(const Poco::URI& uri, const Poco::Timespan& deadline):
	_uri(uri),
	_deadline(deadline),
	_aborted(false),
	_expired(false),
	_descriptor(-1),
	_timer(0)
{
	// The per-read time-outs below bound each wait; this bounds the sum.
	_timer = DeadlineTimer::instance().arm(deadline, [this] { interrupt(true); });
	std::lock_guard<std::mutex> lock(callsMutex);
	calls.insert(this);
}

ServiceCall::~ServiceCall()
{
	{
		std::lock_guard<std::mutex> lock(callsMutex);
		calls.erase(this);
	}
	DeadlineTimer::instance().disarm(_timer);
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_descriptor = -1;
	}
	_session.reset();
}

Poco::Timespan ServiceCall::defaultDeadline()
{
	std::lock_guard<std::mutex> lock(defaultMutex);
	return defaultValue;
}

void ServiceCall::setDefaultDeadline(const Poco::Timespan& deadline)
{
	std::lock_guard<std::mutex> lock(defaultMutex);
	defaultValue = deadline;
}

void ServiceCall::abort()
{
	interrupt(false);
}

void ServiceCall::abortAll()
{
	std::lock_guard<std::mutex> lock(callsMutex);
	for (ServiceCall* call: calls)
		call->abort();
}

bool ServiceCall::aborted() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _aborted;
}

void ServiceCall::interrupt(bool expired)
{
	std::lock_guard<std::mutex> lock(_mutex);
	if (expired)
		_expired = true;
	else
		_aborted = true;
	// Another thread owns the socket: shut it down, never close it. A
	// connect in progress fails, a blocked read returns.
	if (_descriptor >= 0)
		::shutdown(_descriptor, SHUT_RDWR);
}

Poco::Timespan ServiceCall::remaining() const
{
	const Poco::Timespan left = _deadline - Poco::Timespan(_start.elapsed());
	if (left <= Poco::Timespan(0))
		throw Poco::TimeoutException("no answer from " + _uri.getHost() + " within the call's deadline");
	return left;
}

void ServiceCall::fail(const Poco::Exception& cause)
{
	bool aborted = false;
	bool expired = false;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		aborted = _aborted;
		expired = _expired;
	}
	if (aborted)
		throw ServiceCallAbortedException("the call to " + _uri.getHost() + " was aborted");
	if (expired)
		throw Poco::TimeoutException("no answer from " + _uri.getHost() + " within the call's deadline");
	cause.rethrow();
	throw Poco::Exception(cause); // not reached
}

void ServiceCall::connect()
{
	const std::string host = _uri.getHost();
	// Placeholder hosts must never reach a DNS server.
	if (ServiceSession::isPlaceholderHost(host))
		throw Poco::Net::HostNotFoundException(host);
	const std::string scheme = _uri.getScheme();
	const bool secure = scheme == "https";
	if (!secure && scheme != "http")
		throw Poco::UnknownURISchemeException(scheme);
	// The name look-up cannot be interrupted, but counts against the deadline.
	const Poco::Net::SocketAddress address(host, _uri.getPort());
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (_aborted || _expired)
			throw Poco::Net::NetException("not connected"); // made into the abort or the time-out by fail()
		// The descriptor exists before the connect starts, so that an abort
		// from now on reaches it.
		_socket = Poco::Net::StreamSocket(address.family());
		_descriptor = _socket.impl()->sockfd();
	}
	_socket.connect(address, remaining());
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (_aborted || _expired)
			throw Poco::Net::NetException("not connected");
	}
	_socket.setReceiveTimeout(remaining());
	_socket.setSendTimeout(remaining());
	if (secure)
	{
		// The handshake reads under the time-outs just set, and the
		// server's certificate is checked for the host name. The session
		// over the connected TLS socket is a plain one: it only reads and
		// writes through it.
		Poco::Net::SecureStreamSocket secureSocket = Poco::Net::SecureStreamSocket::attach(_socket, host,
			Poco::Net::SSLManager::instance().defaultClientContext());
		_session.reset(new Poco::Net::HTTPClientSession(secureSocket));
	}
	else
	{
		_session.reset(new Poco::Net::HTTPClientSession(_socket));
	}
	_session->setKeepAlive(false);
	_session->setTimeout(remaining());
}

std::ostream& ServiceCall::sendRequest(Poco::Net::HTTPRequest& request)
{
	try
	{
		if (!_session)
			connect();
		if (!request.has(Poco::Net::HTTPRequest::HOST))
			request.setHost(_uri.getHost(), _uri.getPort());
		_session->setTimeout(remaining());
		return _session->sendRequest(request);
	}
	catch (Poco::Exception& e)
	{
		fail(e);
	}
}

std::istream& ServiceCall::receiveResponse(Poco::Net::HTTPResponse& response)
{
	try
	{
		if (!_session)
			throw Poco::IllegalStateException("no request was sent");
		_session->setTimeout(remaining());
		return _session->receiveResponse(response);
	}
	catch (Poco::Exception& e)
	{
		fail(e);
	}
}

} } } // namespace Vornex::Tindral::Network
