/*
 * Finds out how a video stream is turned and puts an element into the pipeline that makes it
 * upright. The orientation is read from tag events stored on pads, by walking upstream from a
 * given pad until one carries the tag or the demuxer is reached. When a flip element is added, a
 * probe on its output rewrites the tag, so a later walk that starts below it stops there and does
 * not turn the picture twice. The remaining helpers tell callers what a turn does to the sides,
 * the angle and the caps.
 */
#include "Vornex/Tindral/Transcoding/VideoOrientation.h"

#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/StraightPipelineSegment.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

// Pads a walk looks at before it gives up; pipelines are far shorter.
const int MAX_STEPS = 64;

// found is kept apart from method because a tag that says upright also ends the walk. That is what
// _stripTag leaves behind a flip, and the older tag further up must not count again.
struct Search
{
	bool found;
	GstVideoOrientationMethod method;
};

gboolean lookAtStickyEvent(GstPad*, GstEvent** event, gpointer data)
{
	if (GST_EVENT_TYPE(*event) != GST_EVENT_TAG)
		return TRUE;
	GstTagList* tags = nullptr;
	gst_event_parse_tag(*event, &tags);
	gchar* text = nullptr;
	if (tags && gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &text))
	{
		Search* search = static_cast<Search*>(data);
		search->found = true;
		search->method = VideoOrientation::fromTags(tags);
		g_free(text);
	}
	// TRUE goes on to the next sticky event, so if several tag events carry an orientation the
	// last one counts.
	return TRUE;
}

bool lookAt(GstPad* pad, Search& search)
{
	if (pad)
		gst_pad_sticky_events_foreach(pad, lookAtStickyEvent, &search);
	return search.found;
}

// The pad at the far end of a link into pad, through ghost pads; a new
// reference or null.
GstPad* peerOf(GstPad* pad)
{
	GstPad* peer = gst_pad_get_peer(pad);
	while (peer && GST_IS_GHOST_PAD(peer))
	{
		// The target comes with a reference of its own, so the ghost pad can be released first. A
		// ghost pad without a target gives null, which ends the loop.
		GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(peer));
		gst_object_unref(peer);
		peer = target;
	}
	return peer;
}

bool isDemuxerPad(GstPad* pad)
{
	GstElement* parent = gst_pad_get_parent_element(pad);
	const bool demuxer = parent && GstUtils::isDemuxer(parent);
	if (parent)
		gst_object_unref(parent);
	return demuxer;
}

} // namespace

// No tags, or an orientation GStreamer does not recognise, count as upright, so callers have no
// error case to handle.
GstVideoOrientationMethod VideoOrientation::fromTags(const GstTagList* tags)
{
	GstVideoOrientationMethod method = GST_VIDEO_ORIENTATION_IDENTITY;
	if (!tags || !gst_video_orientation_from_tag(const_cast<GstTagList*>(tags), &method))
		return GST_VIDEO_ORIENTATION_IDENTITY;
	return method;
}

// Each step looks at one pad, crosses to the pad getLinkedPad gives, looks there too, and follows
// the link with peerOf. Finding nothing within MAX_STEPS yields identity.
GstVideoOrientationMethod VideoOrientation::above(GstPad* pad)
{
	Search search{false, GST_VIDEO_ORIENTATION_IDENTITY};
	// current owns a reference whenever it is not null. A step either gives it up before moving on
	// or breaks out and leaves it to the release after the loop.
	GstPad* current = GstUtils::getRealPad(pad);
	for (int step = 0; current && step < MAX_STEPS; ++step)
	{
		// The demuxer's pads are where the tag starts.
		if (lookAt(current, search) || isDemuxerPad(current))
			break;
		GstPad* inside = GstUtils::getLinkedPad(current);
		gst_object_unref(current);
		current = nullptr;
		if (!inside)
			break;
		if (!lookAt(inside, search))
			current = peerOf(inside);
		gst_object_unref(inside);
	}
	if (current)
		gst_object_unref(current);
	return search.method;
}

// True for the quarter turns and for the flips about a diagonal; mirroring and the half turn keep
// width and height.
bool VideoOrientation::swapsSides(GstVideoOrientationMethod method)
{
	return method == GST_VIDEO_ORIENTATION_90R || method == GST_VIDEO_ORIENTATION_90L ||
		method == GST_VIDEO_ORIENTATION_UL_LR || method == GST_VIDEO_ORIENTATION_UR_LL;
}

// The rotation part alone; mirroring is not reported. A vertical flip is a half turn plus a
// horizontal mirror, hence 180, while a plain horizontal mirror ends up at 0.
int VideoOrientation::clockwiseDegrees(GstVideoOrientationMethod method)
{
	switch (method)
	{
	case GST_VIDEO_ORIENTATION_90R:
	case GST_VIDEO_ORIENTATION_UR_LL: // "flip-rotate-90"
		return 90;
	case GST_VIDEO_ORIENTATION_180:
	case GST_VIDEO_ORIENTATION_VERT:
		return 180;
	case GST_VIDEO_ORIENTATION_90L:
	case GST_VIDEO_ORIENTATION_UL_LR: // "flip-rotate-270"
		return 270;
	default:
		return 0;
	}
}

// The caller owns the result, a copy even when nothing is swapped; null stays null.
GstCaps* VideoOrientation::turnedCaps(const GstCaps* caps, GstVideoOrientationMethod method)
{
	if (!caps)
		return nullptr;
	GstCaps* result = gst_caps_copy(caps);
	if (!swapsSides(method))
		return result;
	for (guint i = 0; i < gst_caps_get_size(result); ++i)
	{
		GstStructure* structure = gst_caps_get_structure(result, i);
		gint width = 0;
		gint height = 0;
		if (gst_structure_get_int(structure, "width", &width) && gst_structure_get_int(structure, "height", &height))
			gst_structure_set(structure, "width", G_TYPE_INT, height, "height", G_TYPE_INT, width, nullptr);
		gint numerator = 0;
		gint denominator = 0;
		// Pixels turn with the picture: 720x576 at 16/15 becomes 576x720 at 15/16. The numerator
		// must be positive because it becomes the denominator.
		if (gst_structure_get_fraction(structure, "pixel-aspect-ratio", &numerator, &denominator) && numerator > 0)
			gst_structure_set(structure, "pixel-aspect-ratio", GST_TYPE_FRACTION, denominator, numerator, nullptr);
	}
	return result;
}

// Returns the turn that was really added, not the one the tag asked for. If the flip element
// cannot be created the result is identity, so callers do not swap sides for a picture that stays
// as it was.
GstVideoOrientationMethod VideoOrientation::addStage(StraightPipelineSegment& segment, GstPad* srcPad)
{
	const GstVideoOrientationMethod method = above(srcPad);
	if (method == GST_VIDEO_ORIENTATION_IDENTITY)
		return method;
	GstElement* flip = segment.createElement("videoflip");
	if (!flip)
	{
		segment.sendError(g_error_new(GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, "Couldn't create element '%s'.",
			"videoflip"));
		return GST_VIDEO_ORIENTATION_IDENTITY;
	}
	g_object_set(flip, "video-direction", method, nullptr);
	GstPad* src = gst_element_get_static_pad(flip, "src");
	// Installed before the element is linked, so no tag event can get past it unchanged.
	gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, _stripTag, nullptr, nullptr);
	gst_object_unref(src);
	segment.addAndLinkElement(flip);
	return method;
}

GstPadProbeReturn VideoOrientation::_stripTag(GstPad*, GstPadProbeInfo* info, gpointer)
{
	GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
	if (!event || GST_EVENT_TYPE(event) != GST_EVENT_TAG)
		return GST_PAD_PROBE_OK;
	GstTagList* tags = nullptr;
	gst_event_parse_tag(event, &tags);
	if (!tags || fromTags(tags) == GST_VIDEO_ORIENTATION_IDENTITY)
		return GST_PAD_PROBE_OK;
	// Upright from here on, also for anyone who looks again.
	GstTagList* copy = gst_tag_list_copy(tags);
	// The list still belongs to the old event, hence the copy. Replacing touches the orientation
	// alone; the other tags travel on.
	gst_tag_list_add(copy, GST_TAG_MERGE_REPLACE, GST_TAG_IMAGE_ORIENTATION, "rotate-0", nullptr);
	GstEvent* replacement = gst_event_new_tag(copy);
	gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
	gst_event_unref(event);
	// The probe info owns its event, so the old one is released and the new one handed over in its
	// place, with the same sequence number.
	GST_PAD_PROBE_INFO_DATA(info) = replacement;
	return GST_PAD_PROBE_OK;
}

} } } // namespace Vornex::Tindral::Transcoding
