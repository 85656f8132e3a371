#ifndef Vornex_Tindral_Transcoding_SubtitlePassthroughSegment_INCLUDED
#define Vornex_Tindral_Transcoding_SubtitlePassthroughSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class SubtitlePassthroughSegment: public BranchPipelineSegment
	/// Subtitles passed on as text: a delaying "bufferskip" when there is
	/// a subtitle offset, then "subtitletransformer" (whose output format
	/// follows what the muxer accepts).
{
public:
	SubtitlePassthroughSegment(GstBin* parent, GstPad* srcPad, Vornex::Foundation::AutoPtr<Topology::Branch> branch, const TranscodingOptions& options);

protected:
	~SubtitlePassthroughSegment() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_SubtitlePassthroughSegment_INCLUDED
