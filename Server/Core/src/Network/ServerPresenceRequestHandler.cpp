#include "Vornex/Tindral/Network/ServerPresenceRequestHandler.h"

#include "Vornex/Tindral/Network/ServerRequest.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <cerrno>

#include <poll.h>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

bool waitWritable(const Poco::Net::StreamSocket& socket, int milliseconds)
	/// True when the connection can take more data within the time. A
	/// connection that was shut down (by the peer's reset or by the server's
	/// stop) reports hang-up or error and is not writable in this sense.
{
	Poco::Net::SocketImpl* impl = socket.impl();
	if (!impl || !impl->initialized())
		return false;
	pollfd entry;
	entry.fd = impl->sockfd();
	entry.events = POLLOUT;
	entry.revents = 0;
	int rc;
	do
	{
		rc = ::poll(&entry, 1, milliseconds);
	}
	while (rc < 0 && errno == EINTR);
	if (rc <= 0)
		return false;
	return (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 && (entry.revents & POLLOUT) != 0;
}

} // namespace

ServerPresenceRequestHandler::ServerPresenceRequestHandler(Poco::Int64 intervalMicroseconds):
	_event(Poco::Event::EVENT_AUTORESET),
	_intervalMicroseconds(intervalMicroseconds)
{
}

ServerPresenceRequestHandler::~ServerPresenceRequestHandler()
{
}

bool ServerPresenceRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return true;
}

void ServerPresenceRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool)
{
	VXF_LOG_DEBUG("ServerPresenceRequestHandler::handleRequest()");
	try
	{
		stream(request, response);
	}
	catch (Poco::Net::SSLException& e)
	{
		VXF_LOG_DEBUG("Received Exception: %s", e.name());
	}
	catch (Poco::Net::NetException& e)
	{
		VXF_LOG_DEBUG("Received Exception: %s", e.name());
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_INFO("Received Exception: %s", e.name());
	}
	catch (...)
	{
		VXF_LOG_INFO("Unknown exception occured");
	}
}

void ServerPresenceRequestHandler::stream(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
	Poco::Net::StreamSocket* connection = ServerRequest::socketOf(request);
	if (!connection)
	{
		VXF_LOG_ERROR("Can't acquire socket impl!");
		response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
		response.setContentLength(0);
		response.send();
		return;
	}
	Poco::Net::StreamSocket& socket = *connection;

	response.setChunkedTransferEncoding(true);
	response.setContentType("text/plain");
	std::ostream& out = response.send();

	// One pass waits on the event, then on the socket; the default interval
	// makes that a pass of about a second.
	const long passMilliseconds = static_cast<long>(std::max<Poco::Int64>(1, std::min<Poco::Int64>(PASS_MS, _intervalMicroseconds / 1000)));
	for (;;)
	{
		out << ' ';
		out.flush();
		if (!out.good())
		{
			VXF_LOG_DEBUG("Client disconnected.");
			return;
		}

		const Poco::Timestamp noted;
		while (noted.elapsed() <= _intervalMicroseconds - 1)
		{
			if (_event.tryWait(passMilliseconds))
			{
				VXF_LOG_DEBUG("keepalive timer interrupted.");
				return;
			}
			if (!waitWritable(socket, PASS_MS))
			{
				VXF_LOG_DEBUG("socket poll() error, remote client has disconnected");
				return;
			}
		}
	}
}

} } } // namespace Vornex::Tindral::Network
