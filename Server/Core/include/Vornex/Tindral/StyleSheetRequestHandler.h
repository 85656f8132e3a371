#ifndef Vornex_Tindral_StyleSheetRequestHandler_INCLUDED
#define Vornex_Tindral_StyleSheetRequestHandler_INCLUDED

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

namespace Vornex {
namespace Tindral {

class StyleSheetRequestHandler: public Network::SecureHTTPRequestHandler
	/// "/styleSheet": the file "stylesheet.cas" of the application-support
	/// folder as "text/plain", 404 when it is absent.
{
public:
	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;

	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// False.
};

class StyleSheetRequestHandlerFactory: public Network::HTTPRequestHandlerFactory
	/// Serves the URI "/styleSheet" exactly.
{
public:
	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
};

} } // namespace Vornex::Tindral

#endif // Vornex_Tindral_StyleSheetRequestHandler_INCLUDED
