#ifndef Vornex_Tindral_Transcoding_VideoPassthroughOfflineSegment_INCLUDED
#define Vornex_Tindral_Transcoding_VideoPassthroughOfflineSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoPassthroughOfflineSegment: public BranchPipelineSegment
	/// Compressed video passed on into a file: the optional aspect-ratio
	/// override, then "h264postprocessor" for H.264 or
	/// "mpeg4postprocessor" for anything else.
{
public:
	VideoPassthroughOfflineSegment(GstBin* parent, GstPad* srcPad, GstCaps* caps, Vornex::Foundation::AutoPtr<Topology::Branch> branch,
		const TranscodingOptions& options);

protected:
	~VideoPassthroughOfflineSegment() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoPassthroughOfflineSegment_INCLUDED
