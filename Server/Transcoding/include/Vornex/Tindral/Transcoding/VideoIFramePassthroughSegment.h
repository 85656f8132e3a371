#ifndef Vornex_Tindral_Transcoding_VideoIFramePassthroughSegment_INCLUDED
#define Vornex_Tindral_Transcoding_VideoIFramePassthroughSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoIFramePassthroughSegment: public BranchPipelineSegment
	/// The I-frame playlist's chain for passed-through H.264: the optional
	/// aspect-ratio override, then "h264postprocessor" without queueing.
{
public:
	VideoIFramePassthroughSegment(GstBin* parent, GstPad* srcPad, Vornex::Foundation::AutoPtr<Topology::Branch> branch, const TranscodingOptions& options);

protected:
	~VideoIFramePassthroughSegment() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoIFramePassthroughSegment_INCLUDED
