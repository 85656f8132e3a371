#include "Vornex/Tindral/Network/HTTPServerConnectionFactory.h"

#include "Vornex/Tindral/Network/HTTPServerConnection.h"

#include <Poco/Bugcheck.h>

namespace Vornex {
namespace Tindral {
namespace Network {

HTTPServerConnectionFactory::HTTPServerConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
	Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ConnectionLimits& limits):
	_params(params),
	_factory(factory),
	_limits(limits)
{
	poco_check_ptr(_factory.get());
}

HTTPServerConnectionFactory::~HTTPServerConnectionFactory()
{
}

Poco::Net::TCPServerConnection* HTTPServerConnectionFactory::createConnection(const Poco::Net::StreamSocket& socket)
{
	return new HTTPServerConnection(socket, _params, _factory, _limits);
}

} } } // namespace Vornex::Tindral::Network
