#ifndef Vornex_Tindral_Model_PlaybackService_INCLUDED
#define Vornex_Tindral_Model_PlaybackService_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Network/JsonHandler.h"
#include "Vornex/Tindral/Transcoding/TranscodingService.h"

namespace Vornex {
namespace Tindral {
namespace Network {
class JsonRequestHandlerFactory;
} // namespace Network

namespace Model {

extern const char* const INIT_PLAYBACK;
	/// "initPlayback"
extern const char* const CLOSE_PLAYBACK;
	/// "closePlayback"
extern const char* const PREPARE_SEGMENT;
	/// "prepareSegment"

class PlaybackService
	/// Owner of the JSON methods that start, steer and end live playbacks.
{
public:
	class JsonHandler: public Network::JsonHandler
		/// "initPlayback", "closePlayback" and "prepareSegment", handed to
		/// the live-transcoding service. Stateless; needs credentials.
		///
		/// A "params" that is not an object, and a list parameter that is
		/// neither an array nor absent, fail the call (-4) before anything
		/// is started. A subtitle file outside the caller's shares is
		/// dropped: the playback starts without subtitles.
	{
	public:
		explicit JsonHandler(Transcoding::TranscodingService& service);

		static void registerHandlers(Network::JsonRequestHandlerFactory& factory, Transcoding::TranscodingService& service);
			/// One handler under the three method names.

		Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
			Vornex::Foundation::String& error, const RequestContext& context) override;
		bool needsAuthentication() override;
		bool localhostOnly() override;

		static Transcoding::TranscodingService::InitRequest initRequestFromParams(const Json::Value& params,
			const RequestContext& context);
			/// The request without its path: every parameter and the caller's
			/// identity. Throws Poco::InvalidArgumentException for a "params"
			/// or list of the wrong kind, Json::LogicError for other members
			/// of the wrong kind.

	private:
		Json::Value initPlayback(const Json::Value& params, Vornex::Foundation::String& error, const RequestContext& context);

		Transcoding::TranscodingService& _service;
	};
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_PlaybackService_INCLUDED
