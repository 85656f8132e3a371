#ifndef Vornex_Tindral_Network_ServerVerificationRequestHandler_INCLUDED
#define Vornex_Tindral_Network_ServerVerificationRequestHandler_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

namespace Vornex {
namespace Tindral {
namespace Network {

class ServerVerificationRequestHandler: public SecureHTTPRequestHandler
	/// A plain-text proof of the server's identity:
	///
	///     GET /        ->  "Quillon 2.1.0\nServerId=<sha1 of the public id>"
	///     GET /verify  ->  "ServerId=<sha1 of the public id>"
	///
	/// Served over plain and TLS connections alike.
{
	VXF_LOGGING_CATEGORY("serverVerification")

public:
	ServerVerificationRequestHandler();
	~ServerVerificationRequestHandler() override;

	using SecureHTTPRequestHandler::handleRequest;
	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;
	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// False.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServerVerificationRequestHandler_INCLUDED
