#ifndef Vornex_Tindral_Network_ServerPresenceRequestHandler_INCLUDED
#define Vornex_Tindral_Network_ServerPresenceRequestHandler_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

#include <Poco/Event.h>
#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class ServerPresenceRequestHandler: public SecureHTTPRequestHandler
	/// A long-lived chunked "text/plain" stream over TLS: one space at once,
	/// then one space per interval (60 s), until the connection breaks. A
	/// plain connection gets 403. The stream holds its worker for its whole
	/// life; it ends on a failed write, on a connection that is no longer
	/// writable (also when the server's stop shuts the connection down) and
	/// when the handler's own event is signalled (nothing signals it now).
{
	VXF_LOGGING_CATEGORY("serverPresence")

public:
	enum
	{
		DEFAULT_INTERVAL_US = 60000000,
		PASS_MS = 1000
	};

	explicit ServerPresenceRequestHandler(Poco::Int64 intervalMicroseconds = DEFAULT_INTERVAL_US);
	~ServerPresenceRequestHandler() override;

	using SecureHTTPRequestHandler::handleRequest;
	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;
	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// True.

private:
	void stream(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

	Poco::Event _event;
	Poco::Int64 _intervalMicroseconds;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServerPresenceRequestHandler_INCLUDED
