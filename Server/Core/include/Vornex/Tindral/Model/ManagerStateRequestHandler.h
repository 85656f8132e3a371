#ifndef Vornex_Tindral_Model_ManagerStateRequestHandler_INCLUDED
#define Vornex_Tindral_Model_ManagerStateRequestHandler_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"
#include "Vornex/Tindral/Network/StreamLimiter.h"

#include <memory>

#include <ostream>

namespace Vornex {
namespace Tindral {
namespace Model {

class ManagerStateRequestHandler: public Vornex::Tindral::Network::SecureHTTPRequestHandler
	/// The "/managerState" stream: one long response that first carries
	/// every entry of the shared state the client may see, then each
	/// change, as pieces framed like HTTP/1.1 chunks. An update piece holds
	/// the bytes of one zlib stream (level 9) up to a sync flush, one JSON
	/// object per update; a keep-alive piece is a single space. Remote
	/// clients are listed in the store's sessions and keep the machine
	/// awake while their stream is open.
	///
	/// Query parameters: "userName", "deviceName", "version" (the client's
	/// version; below 199.9904 remote clients also get "ConversionState").
{
	VXF_LOGGING_CATEGORY("managerState")

public:
	explicit ManagerStateRequestHandler(long keepAliveMilliseconds,
		std::shared_ptr<Vornex::Tindral::Network::StreamLimiter> limiter = nullptr);
		/// A stream that finds no place in limiter is answered 503.
		/// The keep-alive interval is the longest the stream stays silent.

	~ManagerStateRequestHandler() override;

	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;
		/// Runs the stream; returns when the client goes away or writing fails.

	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// True.

	static void sendChunk(std::ostream& stream, const std::string& payload);
		/// Writes one framed piece (length in upper-case hexadecimal, CR LF,
		/// payload, CR LF) and flushes.

private:
	long _keepAliveMilliseconds;
	std::shared_ptr<Vornex::Tindral::Network::StreamLimiter> _limiter;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ManagerStateRequestHandler_INCLUDED
