#ifndef Vornex_Tindral_Transcoding_VideoIFrameSegment_INCLUDED
#define Vornex_Tindral_Transcoding_VideoIFrameSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoIFrameSegment: public BranchPipelineSegment
	/// The pictures of the I-frame playlist: one per segment duration,
	/// dropped before they are converted, scaled to about 360000 pixels and
	/// encoded by "grallis" as key frames. Throws
	/// Poco::NullPointerException without a live topology.
{
public:
	VideoIFrameSegment(GstBin* parent, GstPad* srcPad, Vornex::Foundation::AutoPtr<Topology::Branch> branch, const TranscodingOptions& options);

protected:
	~VideoIFrameSegment() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoIFrameSegment_INCLUDED
