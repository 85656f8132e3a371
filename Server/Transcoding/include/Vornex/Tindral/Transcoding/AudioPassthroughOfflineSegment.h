#ifndef Vornex_Tindral_Transcoding_AudioPassthroughOfflineSegment_INCLUDED
#define Vornex_Tindral_Transcoding_AudioPassthroughOfflineSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class AudioPassthroughOfflineSegment: public BranchPipelineSegment
	/// Compressed audio passed on into a file: "aactransform" for AAC,
	/// else no element at all (the decoder's pad is the tail).
{
public:
	AudioPassthroughOfflineSegment(GstBin* parent, GstPad* srcPad, GstCaps* caps, Vornex::Foundation::AutoPtr<Topology::Branch> branch);

protected:
	~AudioPassthroughOfflineSegment() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_AudioPassthroughOfflineSegment_INCLUDED
