#ifndef Vornex_Tindral_Network_HTTPRequestHandlerWrapper_INCLUDED
#define Vornex_Tindral_Network_HTTPRequestHandlerWrapper_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

#include <memory>

namespace Vornex {
namespace Tindral {
namespace Network {

class HTTPRequestHandlerWrapper: public SecureHTTPRequestHandler
	/// Wraps the handler that a server's factory returned: the TLS rule
	/// follows the inner handler, and the worker's Poco thread-local storage
	/// is cleared before and after the inner handler runs, so nothing one
	/// request leaves there is seen by the next on the same pooled thread.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	explicit HTTPRequestHandlerWrapper(SecureHTTPRequestHandler* handler);
		/// Takes ownership of handler.

	~HTTPRequestHandlerWrapper() override;

	using SecureHTTPRequestHandler::handleRequest;
	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;
	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;

	SecureHTTPRequestHandler* inner() const;

private:
	std::unique_ptr<SecureHTTPRequestHandler> _handler;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_HTTPRequestHandlerWrapper_INCLUDED
