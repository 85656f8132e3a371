#include "Vornex/Tindral/Network/ServerBenchmarkRequestHandlerFactory.h"

#include "Vornex/Tindral/Network/ServerBenchmarkRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>

namespace Vornex {
namespace Tindral {
namespace Network {

ServerBenchmarkRequestHandlerFactory::ServerBenchmarkRequestHandlerFactory()
{
}

ServerBenchmarkRequestHandlerFactory::~ServerBenchmarkRequestHandlerFactory()
{
}

Poco::Net::HTTPRequestHandler* ServerBenchmarkRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	if (request.getURI().compare(0, 10, "/benchmark") == 0)
		return new ServerBenchmarkRequestHandler;
	return nullptr;
}

} } } // namespace Vornex::Tindral::Network
