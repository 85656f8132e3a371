#ifndef Vornex_Tindral_Network_HTTPRequestHandlerFactory_INCLUDED
#define Vornex_Tindral_Network_HTTPRequestHandlerFactory_INCLUDED

#include <Poco/BasicEvent.h>

namespace Poco {
namespace Net {
class HTTPServerRequest;
class HTTPRequestHandler;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class HTTPRequestHandlerFactory
	/// Base of every request-handler factory of the servers.
	///
	/// A factory serves the requests of its own paths: it returns a new
	/// handler (a SecureHTTPRequestHandler), which the caller owns and
	/// deletes after one request, and null for every other request.
	/// Factories are held through Poco::SharedPtr and may be shared by
	/// several servers.
{
public:
	HTTPRequestHandlerFactory();
	virtual ~HTTPRequestHandlerFactory();

	virtual Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) = 0;
		/// A new handler for the request, or null when this factory does
		/// not serve it.

	Poco::BasicEvent<const bool> serverStopped;
		/// Fired by HTTPServer::stopAll() with its abort flag, before the
		/// accept loop stops; every open connection of the server ends.

private:
	HTTPRequestHandlerFactory(const HTTPRequestHandlerFactory&) = delete;
	HTTPRequestHandlerFactory& operator=(const HTTPRequestHandlerFactory&) = delete;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_HTTPRequestHandlerFactory_INCLUDED
