/*
 * Passes already coded video through for offline use, with one postprocessor chosen by the caps.
 */
#include "Vornex/Tindral/Transcoding/VideoPassthroughOfflineSegment.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

using Vornex::Foundation::AutoPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

VideoPassthroughOfflineSegment::VideoPassthroughOfflineSegment(GstBin* parent, GstPad* srcPad, GstCaps* caps,
	AutoPtr<Topology::Branch> branch, const TranscodingOptions& options):
	BranchPipelineSegment(parent, srcPad, branch)
{
	setAspectRatioOverride(*this, options.pixelAspectRatioOverrideNumerator, options.pixelAspectRatioOverrideDenominator);
	// Caps other than H.264 all take the MPEG-4 branch, so a further codec needs a case of its own
	// here.
	addAndLinkElement(createRequiredElement(
		GstUtils::getCapsName(caps) == "video/x-h264" ? "h264postprocessor" : "mpeg4postprocessor"));
}

VideoPassthroughOfflineSegment::~VideoPassthroughOfflineSegment()
{
}

} } } // namespace Vornex::Tindral::Transcoding
