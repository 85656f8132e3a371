#include "Vornex/Tindral/Network/ServerPresenceRequestHandlerFactory.h"

#include "Vornex/Tindral/Network/ServerPresenceRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>

namespace Vornex {
namespace Tindral {
namespace Network {

ServerPresenceRequestHandlerFactory::ServerPresenceRequestHandlerFactory():
	_intervalMicroseconds(ServerPresenceRequestHandler::DEFAULT_INTERVAL_US)
{
}

ServerPresenceRequestHandlerFactory::ServerPresenceRequestHandlerFactory(Poco::Int64 intervalMicroseconds):
	_intervalMicroseconds(intervalMicroseconds)
{
}

ServerPresenceRequestHandlerFactory::~ServerPresenceRequestHandlerFactory()
{
}

Poco::Net::HTTPRequestHandler* ServerPresenceRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	if (request.getURI().compare(0, 9, "/presence") == 0)
		return new ServerPresenceRequestHandler(_intervalMicroseconds);
	return nullptr;
}

} } } // namespace Vornex::Tindral::Network
