#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

#include "Vornex/Tindral/Network/ServerRequest.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/StreamSocket.h>

namespace Vornex {
namespace Tindral {
namespace Network {

SecureHTTPRequestHandler::SecureHTTPRequestHandler()
{
}

SecureHTTPRequestHandler::~SecureHTTPRequestHandler()
{
}

bool SecureHTTPRequestHandler::isSecureConnection(const Poco::Net::HTTPServerRequest& request)
{
	// Only requests read by our connection loop carry a socket; anything
	// else (a test double, for instance) counts as plain.
	Poco::Net::StreamSocket* socket = ServerRequest::socketOf(const_cast<Poco::Net::HTTPServerRequest&>(request));
	if (!socket)
		return false;
	return dynamic_cast<Poco::Net::SecureStreamSocketImpl*>(socket->impl()) != nullptr;
}

void SecureHTTPRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
	const bool secure = isSecureConnection(request);
	const bool required = requiresSecureConnection(request);
	if (secure || !required)
	{
		handleRequest(request, response, secure);
		return;
	}
	response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
	response.setContentLength(0);
	response.send();
}

} } } // namespace Vornex::Tindral::Network
