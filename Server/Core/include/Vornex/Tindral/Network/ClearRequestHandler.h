#ifndef Vornex_Tindral_Network_ClearRequestHandler_INCLUDED
#define Vornex_Tindral_Network_ClearRequestHandler_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

namespace Vornex {
namespace Tindral {
namespace Network {

class ClearRequestHandler: public SecureHTTPRequestHandler
	/// Maintenance commands that empty the media-analysis caches, for
	/// loopback clients only (others get 403); any method, plain or TLS:
	///
	///     /clear/mediaInfo       -> "Media Info Cleared"
	///     /clear/mediaBlacklist  -> "Media Blacklist Cleared"
	///     /clear/<anything else> -> "Invalid command"
	///
	/// The URI must match exactly, query included. A store that is not
	/// available answers 503 with an empty body.
{
	VXF_LOGGING_CATEGORY("clear")

public:
	ClearRequestHandler();
	~ClearRequestHandler() override;

	using SecureHTTPRequestHandler::handleRequest;
	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;
	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// False.

	static bool isLoopbackClient(const Poco::Net::HTTPServerRequest& request);
		/// 127.0.0.0/8, ::1 and their IPv4-mapped IPv6 forms.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ClearRequestHandler_INCLUDED
