#ifndef Vornex_Tindral_Transcoding_TranscodingRequestHandler_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingRequestHandler_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingManager;

class TranscodingRequestHandler: public Network::SecureHTTPRequestHandler
	/// The HTTP Live Streaming side of the live sessions on the public
	/// server: master and media playlists (written anew per request, always
	/// gzip-compressed), segments streamed in chunks while they are being
	/// produced (AES-128 for encrypted sessions), keep-session, and the
	/// server-wide cellular switches (loopback clients only, else 403).
	/// Plain HTTP and TLS alike; keeps no state between requests.
	///
	/// Answers: 404 for an unknown session or an unusable segment path,
	/// 500 for a failed transcoding or any failure before the answer began,
	/// 503 for a segment cancelled before its answer began. A segment that
	/// fails or is cancelled after its answer began has its connection
	/// dropped without the closing chunk, so the client never takes a
	/// shortened segment for a whole one.
{
	VXF_LOGGING_CATEGORY("transcoding.request")

public:
	class Factory: public Network::HTTPRequestHandlerFactory
		/// Claims the live-streaming paths and the two cellular switches,
		/// whatever the HTTP method.
	{
	public:
		explicit Factory(TranscodingManager& manager);

		Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

		static bool claims(const Vornex::Foundation::String& target);
			/// Whether the request target (query included) is one of ours.

	private:
		TranscodingManager& _manager;
	};

	explicit TranscodingRequestHandler(TranscodingManager& manager);
	~TranscodingRequestHandler() override;

	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override;
	bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
		/// False.

	static Vornex::Foundation::String contentTypeFromExtension(const Vornex::Foundation::String& extension);
		/// The media type of a playlist or segment extension, any case.

	static Vornex::Foundation::String idForLog(const Vornex::Foundation::String& playbackId);
		/// The playback id cut short, as the registry logs it: ids are
		/// capabilities and never logged whole.

	static const char* const DISABLE_CELLULAR_STREAM_PATH;
		/// "/disableCellularStream"
	static const char* const ENABLE_CELLULAR_STREAM_PATH;
		/// "/enableCellularStream"

	enum
	{
		ENCRYPTION_BUFFER_SIZE = 8192,
		ZERO_LENGTH_PAUSE = 500, /// ms before an empty segment is answered
		CLIENT_CHECK_WAIT = 1000 /// ms to look for a closed connection after a reader time-out
	};

private:
	void handleRequestInternal(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure);
	void handleCellularSwitch(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool disable);
	void handlePlaylist(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
	void handleSegment(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure);
	void handleKeepSession(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
	void handleTranscodingError(Poco::Net::HTTPServerResponse& response);
	void sendEmpty(Poco::Net::HTTPServerResponse& response, int status);

	static Vornex::Foundation::String userAgent(const Poco::Net::HTTPServerRequest& request);
		/// Empty when the header is missing.
	static bool clientHasLeft(Poco::Net::HTTPServerRequest& request, bool secure);
	static void dropConnection(Poco::Net::HTTPServerRequest& request);
		/// Shuts the connection down, so no closing chunk follows.

	TranscodingManager& _manager;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingRequestHandler_INCLUDED
