/*
 * Leads a subtitle stream through a subtitletransformer without rendering it, with a bufferskip in
 * front when an offset is set.
 */
#include "Vornex/Tindral/Transcoding/SubtitlePassthroughSegment.h"

using Vornex::Foundation::AutoPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

SubtitlePassthroughSegment::SubtitlePassthroughSegment(GstBin* parent, GstPad* srcPad,
	AutoPtr<Topology::Branch> branch, const TranscodingOptions& options):
	BranchPipelineSegment(parent, srcPad, branch)
{
	// An offset of zero needs no delay, so the element is left out. Call order decides the chain,
	// since elements are linked to the current tail.
	if (options.subtitleOffset != 0)
	{
		GstElement* skip = createRequiredElement("bufferskip");
		if (skip)
			g_object_set(skip, "delay", static_cast<gint64>(options.subtitleOffset), nullptr);
		addAndLinkElement(skip);
	}
	addAndLinkElement(createRequiredElement("subtitletransformer"));
}

SubtitlePassthroughSegment::~SubtitlePassthroughSegment()
{
}

} } } // namespace Vornex::Tindral::Transcoding
