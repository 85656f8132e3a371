/*
 * Creates the connection object for an accepted HTTP client, handing each one the same server
 * parameters, handler factory and connection limits. The work runs through
 * createPendingConnection, while Poco's own createConnection entry point refuses with an
 * exception.
 */
#include "Vornex/Tindral/Network/HTTPServerConnectionFactory.h"

#include "Vornex/Tindral/Network/HTTPServerConnection.h"

#include <Poco/Bugcheck.h>
#include <Poco/Exception.h>

namespace Vornex {
namespace Tindral {
namespace Network {

HTTPServerConnectionFactory::HTTPServerConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
	Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ConnectionLimits& limits):
	_params(params),
	_factory(factory),
	_limits(limits)
{
	// A null handler factory fails here, at construction, instead of later when a connection needs
	// a handler.
	poco_check_ptr(_factory.get());
}

HTTPServerConnectionFactory::~HTTPServerConnectionFactory()
{
}

Poco::Net::TCPServerConnection* HTTPServerConnectionFactory::createConnection(const Poco::Net::StreamSocket&)
{
	throw Poco::NotImplementedException("HTTP connections are served through the accept loop");
}

PendingConnection* HTTPServerConnectionFactory::createPendingConnection(int descriptor, const std::string& host,
	Poco::AutoPtr<ConnectionQuota> quota, const Poco::Timestamp& deadline)
{
	return new HTTPServerConnection(descriptor, host, quota, deadline, _params, _factory, _limits);
}

} } } // namespace Vornex::Tindral::Network
