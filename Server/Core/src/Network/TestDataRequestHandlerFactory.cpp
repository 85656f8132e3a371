/*
 * Creates a new test data handler for each request whose URI begins with the ten characters
 * "/test-data", so "/test-data?x=1" matches too; other URIs get null.
 */
#include "Vornex/Tindral/Network/TestDataRequestHandlerFactory.h"

#include "Vornex/Tindral/Network/TestDataRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>

namespace Vornex {
namespace Tindral {
namespace Network {

TestDataRequestHandlerFactory::TestDataRequestHandlerFactory()
{
}

TestDataRequestHandlerFactory::~TestDataRequestHandlerFactory()
{
}

Poco::Net::HTTPRequestHandler* TestDataRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	if (request.getURI().compare(0, 10, "/test-data") == 0)
		return new TestDataRequestHandler;
	return nullptr;
}

} } } // namespace Vornex::Tindral::Network
