#ifndef Vornex_Tindral_Transcoding_VideoPassthroughLiveSegment_INCLUDED
#define Vornex_Tindral_Transcoding_VideoPassthroughLiveSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoPassthroughLiveSegment: public BranchPipelineSegment
	/// Compressed video passed on to a live muxer: the optional aspect-ratio
	/// override, then "h264postprocessor" (forced for the continuous
	/// single-file stream). Throws Poco::NullPointerException without a
	/// live topology.
{
public:
	VideoPassthroughLiveSegment(GstBin* parent, GstPad* srcPad, Vornex::Foundation::AutoPtr<Topology::Branch> branch, const TranscodingOptions& options);

protected:
	~VideoPassthroughLiveSegment() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoPassthroughLiveSegment_INCLUDED
