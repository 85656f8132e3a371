/*
 * Serves the style sheet file from the application support directory at the exact URI
 * "/styleSheet", without asking for a secure connection, and answers 404 if the file is missing.
 */
#include "Vornex/Tindral/StyleSheetRequestHandler.h"

#include "Vornex/Tindral/PathManager.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

namespace Vornex {
namespace Tindral {

void StyleSheetRequestHandler::handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response, bool)
{
	try
	{
		const std::string path = PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, "stylesheet.cas", false);
		response.sendFile(path, "text/plain");
	}
	catch (Poco::FileNotFoundException&)
	{
		// ServerResponse::sendFile() queries the file before it sends anything, so a response of
		// that class is still unsent here and can become a 404 with an empty body.
		response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
		response.setContentLength(0);
		response.send();
	}
}

bool StyleSheetRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return false;
}

Poco::Net::HTTPRequestHandler* StyleSheetRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	if (request.getURI() == "/styleSheet")
		return new StyleSheetRequestHandler;
	return nullptr;
}

} } // namespace Vornex::Tindral
