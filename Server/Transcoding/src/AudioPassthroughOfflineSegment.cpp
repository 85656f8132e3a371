/*
 * Passes compressed audio on for offline output, putting "aactransform" in its way only when the
 * caps name an MPEG version other than 1.
 */
#include "Vornex/Tindral/Transcoding/AudioPassthroughOfflineSegment.h"

using Vornex::Foundation::AutoPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

AudioPassthroughOfflineSegment::AudioPassthroughOfflineSegment(GstBin* parent, GstPad* srcPad, GstCaps* caps,
	AutoPtr<Topology::Branch> branch):
	BranchPipelineSegment(parent, srcPad, branch)
{
	const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
	int version = 0;
	// Caps that are missing, empty or without the field add no element here.
	if (s && gst_structure_get_int(s, "mpegversion", &version) && version != 1)
		addAndLinkElement(createRequiredElement("aactransform"));
}

AudioPassthroughOfflineSegment::~AudioPassthroughOfflineSegment()
{
}

} } } // namespace Vornex::Tindral::Transcoding
