/*
 * Prepares compressed audio for a live muxer without re-encoding it: a clipping "bufferskip" for
 * any format, then, for AAC only, "aactransform" and "buffermerge".
 */
#include "Vornex/Tindral/Transcoding/AudioPassthroughLiveSegment.h"

using Vornex::Foundation::AutoPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

bool isAac(const GstCaps* caps)
	/// AAC has an MPEG version other than 1 (1 is MPEG audio layers).
{
	// Missing or empty caps, and caps without an "mpegversion" field, count as not AAC. Version 4
	// gives true, version 1 false.
	const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
	int version = 0;
	return s && gst_structure_get_int(s, "mpegversion", &version) && version != 1;
}

} // namespace

AudioPassthroughLiveSegment::AudioPassthroughLiveSegment(GstBin* parent, GstPad* srcPad, GstCaps* caps,
	AutoPtr<Topology::Branch> branch):
	BranchPipelineSegment(parent, srcPad, branch)
{
	GstElement* skip = createRequiredElement("bufferskip");
	if (skip)
		g_object_set(skip, "clip", TRUE, nullptr);
	addAndLinkElement(skip);
	if (isAac(caps))
	{
		// Added behind the skipper, so it works on buffers that are already clipped.
		addAndLinkElement(createRequiredElement("aactransform"));
		GstElement* merge = createRequiredElement("buffermerge");
		if (merge)
			g_object_set(merge, "amount", 1, nullptr);
		addAndLinkElement(merge);
	}
}

AudioPassthroughLiveSegment::~AudioPassthroughLiveSegment()
{
}

} } } // namespace Vornex::Tindral::Transcoding
