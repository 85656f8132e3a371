/*
 * Creates a verification handler, which the caller then owns, for the URIs it recognises and
 * returns null for others.
 */
#include "Vornex/Tindral/Network/ServerVerificationRequestHandlerFactory.h"

#include "Vornex/Tindral/Network/ServerVerificationRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>

namespace Vornex {
namespace Tindral {
namespace Network {

ServerVerificationRequestHandlerFactory::ServerVerificationRequestHandlerFactory()
{
}

ServerVerificationRequestHandlerFactory::~ServerVerificationRequestHandlerFactory()
{
}

Poco::Net::HTTPRequestHandler* ServerVerificationRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	const std::string& uri = request.getURI();
	// The second test is for a prefix: "/verify?x=1" matches, "/verif" is too short to.
	if (uri == "/" || uri.compare(0, 7, "/verify") == 0)
		return new ServerVerificationRequestHandler;
	return nullptr;
}

} } } // namespace Vornex::Tindral::Network
