/*
 * Sets up the base of the JSON handlers and the context that goes with a call: the request, what
 * the client says of itself, and the outcome of its authentication.
 */
#include "Vornex/Tindral/Network/JsonHandler.h"

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;

JsonHandler::RequestContext::RequestContext(Poco::Net::HTTPServerRequest& request, const String& clientId,
	double clientVersion, bool authenticated, const String& userId, const String& userName, const String& deviceName):
	request(request),
	clientId(clientId),
	clientVersion(clientVersion),
	authenticated(authenticated),
	userId(userId),
	userName(userName),
	deviceName(deviceName)
{
}

JsonHandler::JsonHandler()
{
}

JsonHandler::~JsonHandler()
{
}

} } } // namespace Vornex::Tindral::Network
