#include "Vornex/Tindral/Transcoding/VideoPassthroughLiveSegment.h"

using Vornex::Foundation::AutoPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

VideoPassthroughLiveSegment::VideoPassthroughLiveSegment(GstBin* parent, GstPad* srcPad,
	AutoPtr<Topology::Branch> branch, const TranscodingOptions& options):
	BranchPipelineSegment(parent, srcPad, branch)
{
	// Decided before anything is added: a missing topology throws.
	double segmentDuration = -1;
	if (!liveTopology(&segmentDuration))
		throw Poco::NullPointerException("Live video pass-through needs a live topology");
	setAspectRatioOverride(*this, options.pixelAspectRatioOverrideNumerator, options.pixelAspectRatioOverrideDenominator);
	GstElement* post = createRequiredElement("h264postprocessor");
	// The continuous single-file stream needs the processing even for AVC.
	if (post && segmentDuration == 0.0)
		g_object_set(post, "force", TRUE, nullptr);
	addAndLinkElement(post);
}

VideoPassthroughLiveSegment::~VideoPassthroughLiveSegment()
{
}

} } } // namespace Vornex::Tindral::Transcoding
