#ifndef Vornex_Tindral_Transcoding_TranscodingManagerImpl_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingManagerImpl_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/TranscodingManager.h"

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingManagerImpl: public TranscodingManager
	/// The registry of live sessions, the one TranscodingManager.
{
public:
	class InitLiveTranscoding
		/// Turns one live-playback request into a session: made per call,
		/// discarded afterwards. Builds the session's topologies.
	{
		VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.manager")

	public:
		explicit InitLiveTranscoding(const Logging::Tag& tag);
			/// The tag's text with the next number of a process-wide counter.

		Vornex::Foundation::AutoPtr<LiveTopology> createRegularTopology(const InitRequest& request,
			const Model::MediaInfo::Ptr& mediaInfo);
			/// The HLS presentation: video variants, audio renditions, an
			/// optional WebVTT rendition and cellular variant. Never empty.
		Vornex::Foundation::AutoPtr<LiveTopology> createIFrameTopology(const InitRequest& request,
			const Model::MediaInfo::Ptr& mediaInfo);
			/// One key-frame playlist of 3 s slots; without a video stream a
			/// topology without streams.
		Vornex::Foundation::AutoPtr<LiveTopology> createSimpleTopology(const InitRequest& request,
			const Model::MediaInfo::Ptr& mediaInfo, bool ac3);
			/// One Matroska stream plus an optional WebVTT stream, named
			/// "simple" or "simple-ac3"; empty when the request or the
			/// source does not allow it.
		bool isPictureSubtitle(const Vornex::Foundation::AutoPtr<Topology::Stream>& stream,
			const Model::MediaInfo::Ptr& mediaInfo) const;
			/// DVD or PGS pictures in the file's stream of that name.

		Logging::Tag vxf_getLoggingTag() const { return _tag; }

	private:
		Vornex::Foundation::AutoPtr<Topology::SubtitleStream> createSubtitleStream(const InitRequest& request,
			bool log);

		Logging::Tag _tag;

		static std::atomic<unsigned> _counter;
	};
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingManagerImpl_INCLUDED
