#ifndef Vornex_Tindral_Network_SecureHTTPRequestHandler_INCLUDED
#define Vornex_Tindral_Network_SecureHTTPRequestHandler_INCLUDED

#include <Poco/Net/HTTPRequestHandler.h>

namespace Poco {
namespace Net {
class HTTPServerRequest;
class HTTPServerResponse;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class SecureHTTPRequestHandler: public Poco::Net::HTTPRequestHandler
	/// Base of every request handler of the servers.
	///
	/// The connection calls the two-argument handleRequest(), which applies
	/// the TLS rule: a handler that requires TLS and is reached over a
	/// plain connection is answered 403 with Content-Length 0 and never
	/// runs. Otherwise the three-argument handleRequest() does the work and
	/// is told whether the connection is a TLS connection.
	///
	/// Subclasses implement the three-argument handleRequest() and
	/// requiresSecureConnection(); they never override the two-argument form.
{
public:
	SecureHTTPRequestHandler();
	~SecureHTTPRequestHandler() override;

	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) final;
		/// The TLS rule, then the handler's own work.

	virtual void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) = 0;
		/// The handler's own work; secure is true on a TLS connection.

	virtual bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const = 0;
		/// True when the request may only be served over TLS. Asked on
		/// every request, also on TLS connections.

	static bool isSecureConnection(const Poco::Net::HTTPServerRequest& request);
		/// True when the request arrived on a TLS connection of the servers.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_SecureHTTPRequestHandler_INCLUDED
