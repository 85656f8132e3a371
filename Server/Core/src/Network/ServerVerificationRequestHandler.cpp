/*
 * Answers a verification request in plain text with the SHA-1 digest of the public server id,
 * preceded at "/" by a line with the application's name and version.
 */
#include "Vornex/Tindral/Network/ServerVerificationRequestHandler.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Core/InfoUtil.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;

ServerVerificationRequestHandler::ServerVerificationRequestHandler()
{
}

ServerVerificationRequestHandler::~ServerVerificationRequestHandler()
{
}

// Holds for any request: none is reported as needing a secure connection.
bool ServerVerificationRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return false;
}

void ServerVerificationRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool)
{
	VXF_LOG_DEBUG("ServerVerificationRequestHandler::handleRequest()");
	try
	{
		Core::InfoUtil* info = Core::InfoUtil::instance();
		const String publicId = info->publicServerId();
		response.setContentType("text/plain");

		std::string body;
		// Compared exactly: "/verify" or "/?x" gets the ServerId line alone.
		if (request.getURI() == "/")
		{
			body += info->applicationName;
			body += ' ';
			body += info->serverVersionPublic();
			body += '\n';
		}
		const Vornex::Foundation::Buffer idBytes(publicId.begin(), publicId.end());
		body += "ServerId=";
		body += idBytes.SHA1();
		response.sendBuffer(body.data(), body.size());
	}
	catch (Poco::Exception& e)
	{
		// Errors end here: they are logged and the caller sees a normal return, even if no answer
		// was sent.
		VXF_LOG_INFO("Received Exception: %s", e.name());
	}
	catch (...)
	{
		VXF_LOG_INFO("Unknown exception occured");
	}
}

} } } // namespace Vornex::Tindral::Network
