#ifndef Vornex_Tindral_Transcoding_AudioPassthroughLiveSegment_INCLUDED
#define Vornex_Tindral_Transcoding_AudioPassthroughLiveSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class AudioPassthroughLiveSegment: public BranchPipelineSegment
	/// Compressed audio passed on to a live muxer: a clipping "bufferskip",
	/// and for AAC "aactransform" (ADTS) and "buffermerge".
{
public:
	AudioPassthroughLiveSegment(GstBin* parent, GstPad* srcPad, GstCaps* caps, Vornex::Foundation::AutoPtr<Topology::Branch> branch);

protected:
	~AudioPassthroughLiveSegment() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_AudioPassthroughLiveSegment_INCLUDED
