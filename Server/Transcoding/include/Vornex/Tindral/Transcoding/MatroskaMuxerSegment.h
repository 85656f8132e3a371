#ifndef Vornex_Tindral_Transcoding_MatroskaMuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_MatroskaMuxerSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/LiveMuxerSegment.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class MatroskaMuxerSegment: public LiveMuxerSegment
	/// Continuous live Matroska: a streamable "matroskamux" into an appsink
	/// whose buffers go to the delegate as they come.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.matroskamuxer")

public:
	MatroskaMuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<LiveTopology::LiveMuxer> muxer,
		Vornex::Foundation::WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime);

	GstPad* requestMuxerSinkPad(GstCaps* caps) override;
		/// A video, audio or subtitle pad by the caps' name; null (logged)
		/// for anything else.

	Logging::Tag vxf_getLoggingTag() const { return BasePipelineSegment::vxf_getLoggingTag(); }

	GstElement* muxerElement;

protected:
	~MatroskaMuxerSegment() override;

	void logStatistics(const Vornex::Foundation::String& line) override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_MatroskaMuxerSegment_INCLUDED
