/*
 * Asks an external service over HTTP for the address under which this server is seen.
 * resolveExternalAddress() sends a GET for /resolve, reads a plain text body and leaves its
 * interpretation to parseAddress(). Each failure ends in false, with the caller's address
 * unchanged.
 */
#include "Vornex/Tindral/Network/ExternalAddressResolver.h"

#include "Vornex/Tindral/Network/ServiceCall.h"
#include "Vornex/Tindral/Network/ServiceSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;

bool ExternalAddressResolver::parseAddress(const std::string& body, Poco::Net::SocketAddress& address)
{
	// SocketAddress accepts what the service sends; it needs a colon and
	// refuses trailing text after the port.
	if (body.empty() || body.find(':') == std::string::npos || body.find_first_of("\r\n\t ") != std::string::npos)
		return false;
	try
	{
		// The temporary is built first, so a text that Poco refuses throws before the caller's
		// address is assigned.
		address = Poco::Net::SocketAddress(body);
		return true;
	}
	catch (Poco::Exception&)
	{
		return false;
	}
}

bool ExternalAddressResolver::resolveExternalAddress(Poco::Net::SocketAddress& address)
{
	const String host = ServiceSession::serviceHost();
	// Without a service host the look-up is off, and says so once at start.
	if (ServiceSession::isPlaceholderHost(host))
		return false;
	VXF_LOG_DEBUG_STATIC("======================================");
	VXF_LOG_DEBUG_STATIC("Attempting connection to:\n%s:%d", host.c_str(), static_cast<int>(SERVICE_PORT));
	VXF_LOG_DEBUG_STATIC("======================================");
	std::string body;
	try
	{
		Poco::URI uri;
		uri.setScheme("http");
		uri.setHost(host);
		uri.setPort(SERVICE_PORT);
		ServiceCall call(uri);
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/resolve", Poco::Net::HTTPMessage::HTTP_1_1);
		call.sendRequest(request);
		Poco::Net::HTTPResponse response;
		std::istream& in = call.receiveResponse(response);
		std::string error;
		// The body is read inside the try block, so a connection that fails halfway is handled
		// like one that never opened.
		if (!ServiceSession::readTypedBody(response, in, "text/plain", body, error))
		{
			VXF_LOG_ERROR_STATIC("%s", error.c_str());
			return false;
		}
	}
	catch (ServiceCallAbortedException& e)
	{
		// Caught ahead of the general handler, so that an aborted call is logged as information
		// and not as an error.
		VXF_LOG_INFO_STATIC("External address look-up ended: %s", e.displayText().c_str());
		return false;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR_STATIC("Error while connection to the server: %s", e.displayText().c_str());
		return false;
	}
	// Parsed only after the exchange has succeeded; address is written here and nowhere earlier.
	if (!parseAddress(body, address))
	{
		VXF_LOG_ERROR_STATIC("Error while parsing response from the server (%s)", body.c_str());
		return false;
	}
	return true;
}

} } } // namespace Vornex::Tindral::Network
