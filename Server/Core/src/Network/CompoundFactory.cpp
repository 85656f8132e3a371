/*
 * Asks the factories in list order for a request handler and turns to the default factory only if
 * none of them returns one. The handler found passes through wrap(), so callers get an
 * HTTPRequestHandlerWrapper, or null if there is no handler.
 */
#include "Vornex/Tindral/Network/CompoundFactory.h"

#include "Vornex/Tindral/Network/HTTPRequestHandlerWrapper.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequestHandler.h>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

Poco::Net::HTTPRequestHandler* wrap(Poco::Net::HTTPRequestHandler* handler)
{
	if (!handler)
		return nullptr;
	SecureHTTPRequestHandler* secureHandler = dynamic_cast<SecureHTTPRequestHandler*>(handler);
	if (!secureHandler)
	{
		// The handler has no other owner here, so it is freed before the throw.
		delete handler;
		throw Poco::BadCastException("request handler is not a SecureHTTPRequestHandler");
	}
	return new HTTPRequestHandlerWrapper(secureHandler);
}

} // namespace

CompoundFactory::CompoundFactory(const FactoryList& factories, const FactoryPtr& defaultFactory):
	_factories(factories),
	_defaultFactory(defaultFactory)
{
}

CompoundFactory::~CompoundFactory()
{
}

Poco::Net::HTTPRequestHandler* CompoundFactory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	for (FactoryPtr& factory : *_factories)
	{
		if (!factory)
			continue;
		if (Poco::Net::HTTPRequestHandler* handler = factory->createRequestHandler(request))
			return wrap(handler);
	}
	if (_defaultFactory)
		return wrap(_defaultFactory->createRequestHandler(request));
	return nullptr;
}

} } } // namespace Vornex::Tindral::Network
