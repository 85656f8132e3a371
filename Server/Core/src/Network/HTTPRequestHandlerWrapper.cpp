/*
 * Passes requests on to an inner handler and clears Poco's thread-local storage around each one.
 * Server threads go on to other requests, which must not find values left by an earlier one.
 */
#include "Vornex/Tindral/Network/HTTPRequestHandlerWrapper.h"

#include <Poco/Bugcheck.h>
#include <Poco/ThreadLocal.h>

namespace Vornex {
namespace Tindral {
namespace Network {

HTTPRequestHandlerWrapper::HTTPRequestHandlerWrapper(SecureHTTPRequestHandler* handler):
	_handler(handler)
{
	// A null handler is refused here, at construction, and not at the first request.
	poco_check_ptr(handler);
}

HTTPRequestHandlerWrapper::~HTTPRequestHandlerWrapper()
{
}

void HTTPRequestHandlerWrapper::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure)
{
	Poco::ThreadLocalStorage::clear();
	try
	{
		_handler->handleRequest(request, response, secure);
	}
	catch (...)
	{
		// The storage is cleared on failure too, and the exception goes on to the caller.
		Poco::ThreadLocalStorage::clear();
		throw;
	}
	Poco::ThreadLocalStorage::clear();
}

bool HTTPRequestHandlerWrapper::requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const
{
	return _handler->requiresSecureConnection(request);
}

SecureHTTPRequestHandler* HTTPRequestHandlerWrapper::inner() const
{
	return _handler.get();
}

} } } // namespace Vornex::Tindral::Network
