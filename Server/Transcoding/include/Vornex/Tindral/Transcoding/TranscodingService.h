#ifndef Vornex_Tindral_Transcoding_TranscodingService_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingService_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/BasicStringList.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Subtitles/SubtitleReference.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingService
	/// How the playback methods start, end and prepare live playbacks.
	/// The one implementation is the session registry (TranscodingManagerImpl).
{
public:
	class InitRequest
		/// One live-playback request, as "initPlayback" fills it.
	{
	public:
		typedef Vornex::Foundation::BasicStringList<Vornex::Foundation::String> StringList;

		InitRequest();

		Vornex::Foundation::String path;
			/// The media file.
		Vornex::Foundation::String clientId;
			/// A client's new playback closes its others.
		Vornex::Foundation::String videoStreamName;
		Vornex::Foundation::String audioStreamName;
		Subtitles::SubtitleReference subtitleReference;
		Vornex::Foundation::String externalSubtitlesEncoding;
			/// Character set of a subtitle file; empty lets the loader detect it.
		int deinterlacing;
			/// 0 to 3: 2 when deinterlacing is forced, else 1.
		StringList videoProfiles;
			/// "passthrough", a variable-quality name or kbit/s; one variant each.
		StringList alternativeAudioProfiles;
			/// Offered as alternative audio renditions.
		StringList mainAudioProfiles;
			/// Offered as audio-only variants.
		StringList keepPlaybackIds;
			/// This client's playbacks that survive the new one.
		bool allowSoftSubtitles;
			/// Text subtitles may go out as WebVTT instead of being burnt in.
		double audioGain;
		double audioOffset;
			/// Seconds; non-zero forbids the AC-3 pass-through rendition.
		double subtitleOffset;
			/// Seconds.
		float subtitleScaleAdjustment;
		Vornex::Foundation::String subtitleColor;
		int pixelAspectRatioOverrideNumerator;
		int pixelAspectRatioOverrideDenominator;
		int surroundAudioMode;
			/// AC-3 rendition for more than two channels: 0 never, 1 by
			/// passing an AC-3 source through, 2 also by encoding.
		bool encrypted;
		Vornex::Foundation::String userName;
		Vornex::Foundation::String deviceName;
		Vornex::Foundation::String clientAddress;
		double clientVersion;
		Vornex::Foundation::String userId;
			/// The caller's account (the request context's user id, empty
			/// without accounts). Only this account's sessions are closed
			/// for this client or kept by keepPlaybackIds.

		static const Vornex::Foundation::String PROFILE_PASSTHROUGH;
			/// "passthrough": copy the stream.
		static const Vornex::Foundation::String PROFILE_CELLULAR;
			/// "32": marks the cellular variant; 32 kbit/s as a profile.
	};

	class Response
		/// The answer to initLiveTranscoding; an empty error marks success.
	{
	public:
		Response();

		Vornex::Foundation::String playbackId;
		Vornex::Foundation::String error;
		Vornex::Foundation::String playbackURL;
		Vornex::Foundation::String encryptionKeyPath;
		Vornex::Foundation::String encryptionKey;
			/// Base64 of the 16-byte key.
		double segmentLength;
			/// Seconds; 0 on failure.
		Vornex::Foundation::String simpleMediaURLPattern;
			/// With "${TIME}" where the start time goes.
		Vornex::Foundation::String simpleSubtitleURLPattern;
		Vornex::Foundation::String simpleAc3MediaURLPattern;
		Vornex::Foundation::String simpleAc3SubtitleURLPattern;
	};

	virtual Response initLiveTranscoding(const InitRequest& request, const Model::MediaInfo::Ptr& mediaInfo) = 0;
		/// Starts a session; an empty media record is loaded from the store.
	virtual Vornex::Foundation::String closeLiveTranscoding(const Vornex::Foundation::String& playbackId,
		const Vornex::Foundation::String& userId) = 0;
		/// The session's error text. A session of another account (userId
		/// as in InitRequest) reads as unknown: nothing happens, "".
	virtual void prepareSegment(const Vornex::Foundation::String& playbackId, double time,
		const Vornex::Foundation::String& userId) = 0;
		/// Returns once the segments around time are complete; nothing for
		/// an unknown id or a session of another account.
	virtual ~TranscodingService();

	static TranscodingService* instance();
		/// The session registry.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingService_INCLUDED
