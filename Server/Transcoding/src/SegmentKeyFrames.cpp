#include "Vornex/Tindral/Transcoding/SegmentKeyFrames.h"

#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"

#include <gst/video/video-event.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

struct SegmentKeyFrames::State
{
	GstElement* encoder; ///< not held: the probe lives on the encoder's own pad
	GstClockTime duration;
	GstSegment segment;
	bool haveSegment;
	bool haveIndex;
	guint64 index;
	guint count;
};

bool SegmentKeyFrames::attach(GstElement* encoder, GstClockTime segmentDuration)
{
	if (!encoder || segmentDuration == 0 || !GST_CLOCK_TIME_IS_VALID(segmentDuration))
		return false;
	GstPad* sink = gst_element_get_static_pad(encoder, "sink");
	GstPad* src = gst_element_get_static_pad(encoder, "src");
	const bool pads = sink && src;
	if (pads)
	{
		State* state = new State{encoder, segmentDuration, GstSegment(), false, false, 0, 0};
		gst_segment_init(&state->segment, GST_FORMAT_UNDEFINED);
		gst_pad_add_probe(sink, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER
			| GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH), probe, state, freeState);
	}
	if (sink)
		gst_object_unref(sink);
	if (src)
		gst_object_unref(src);
	return pads;
}

GstPadProbeReturn SegmentKeyFrames::probe(GstPad*, GstPadProbeInfo* info, gpointer data)
{
	State& state = *static_cast<State*>(data);
	if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH))
	{
		GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
		if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
		{
			const GstSegment* segment = nullptr;
			gst_event_parse_segment(event, &segment);
			gst_segment_copy_into(segment, &state.segment);
			state.haveSegment = state.segment.format == GST_FORMAT_TIME;
			state.haveIndex = false;
		}
		else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
		{
			state.haveSegment = state.haveIndex = false;
		}
		return GST_PAD_PROBE_OK;
	}

	GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
	if (!buffer || !state.haveSegment || !GST_BUFFER_PTS_IS_VALID(buffer))
		return GST_PAD_PROBE_OK;
	const GstClockTime pts = GST_BUFFER_PTS(buffer);
	const GstClockTime streamTime = gst_segment_to_stream_time(&state.segment, GST_FORMAT_TIME, pts);
	const GstClockTime runningTime = gst_segment_to_running_time(&state.segment, GST_FORMAT_TIME, pts);
	if (!GST_CLOCK_TIME_IS_VALID(streamTime) || !GST_CLOCK_TIME_IS_VALID(runningTime))
		return GST_PAD_PROBE_OK;
	// The segment the picture falls in, as the segment state counts.
	const guint64 index = static_cast<guint64>(PlaylistUtil::segmentIndexAt(streamTime, state.duration));
	if (state.haveIndex && index == state.index)
		return GST_PAD_PROBE_OK;
	state.index = index;
	state.haveIndex = true;
	// Also the first picture after a segment event: a stream that goes on
	// without a flush does not start on a key frame by itself. Without
	// "all-headers", as the parser upstream would otherwise send a key-unit
	// event of its own down the stream at the source's next key frame.
	GstPad* src = gst_element_get_static_pad(state.encoder, "src");
	if (src)
	{
		gst_pad_send_event(src, gst_video_event_new_upstream_force_key_unit(runningTime, FALSE, ++state.count));
		gst_object_unref(src);
	}
	return GST_PAD_PROBE_OK;
}

void SegmentKeyFrames::freeState(gpointer state)
{
	delete static_cast<State*>(state);
}

} } } // namespace Vornex::Tindral::Transcoding
