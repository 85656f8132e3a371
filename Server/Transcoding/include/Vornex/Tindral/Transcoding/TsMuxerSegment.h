#ifndef Vornex_Tindral_Transcoding_TsMuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_TsMuxerSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/LiveMuxerSegment.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TsMuxerSegment: public LiveMuxerSegment
	/// Live MPEG transport stream: "mpegtsmux2" into an appsink whose
	/// buffers go to the delegate as they come. Tables once a second for
	/// 5-second segments, before every frame for I-frame playlists (each
	/// buffer then starts with one PAT and one PMT packet).
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.tsmuxer")

public:
	TsMuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<LiveTopology::LiveMuxer> muxer,
		Vornex::Foundation::WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime);

	GstPad* requestMuxerSinkPad(GstCaps* caps) override;

	bool iFrameMuxer() const;
		/// Whether the stage feeds I-frame playlists.

	Logging::Tag vxf_getLoggingTag() const { return BasePipelineSegment::vxf_getLoggingTag(); }

	unsigned long lastDts;
		/// The last time a buffer went out at.
	GstElement* muxerElement;

protected:
	~TsMuxerSegment() override;

	void checkOutputTime(GstClockTime time, bool decodeTime) override;
		/// Warns when decode times run backwards.
	void logStatistics(const Vornex::Foundation::String& line) override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TsMuxerSegment_INCLUDED
