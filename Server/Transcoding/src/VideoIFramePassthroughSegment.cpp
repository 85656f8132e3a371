/*
 * Adds a single h264postprocessor to a branch, with no-queue set, and applies the pixel aspect
 * ratio override from the options.
 */
#include "Vornex/Tindral/Transcoding/VideoIFramePassthroughSegment.h"

using Vornex::Foundation::AutoPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

VideoIFramePassthroughSegment::VideoIFramePassthroughSegment(GstBin* parent, GstPad* srcPad,
	AutoPtr<Topology::Branch> branch, const TranscodingOptions& options):
	BranchPipelineSegment(parent, srcPad, branch)
{
	setAspectRatioOverride(*this, options.pixelAspectRatioOverrideNumerator, options.pixelAspectRatioOverrideDenominator);
	GstElement* post = createRequiredElement("h264postprocessor");
	// Skipped when the element could not be created, as g_object_set needs a real object.
	if (post)
		g_object_set(post, "no-queue", TRUE, nullptr);
	addAndLinkElement(post);
}

VideoIFramePassthroughSegment::~VideoIFramePassthroughSegment()
{
}

} } } // namespace Vornex::Tindral::Transcoding
