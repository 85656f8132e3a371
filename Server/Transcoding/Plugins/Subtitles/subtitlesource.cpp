/*
 * Feeds the cues of one subtitle track into the pipeline in step with a video stream whose buffers
 * pass through unchanged. The video chain and the sink events record the video's running time,
 * segment and end under the object lock and wake a task on "subtitle_src". That task sends the
 * cues, fills the time between them with gaps so that a renderer need not wait, and paces itself
 * by the video's running time. A new video segment sets a restart flag, which sends the task back
 * to the first cue. The track must be set before the element leaves READY.
 */
#include "Subtitles/subtitlesource.h"
#include "Common/padpair.h"

#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include <algorithm>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(subtitle_source_debug);
#define GST_CAT_DEFAULT subtitle_source_debug

using Vornex::Tindral::Subtitles::SubtitleData;

enum
{
	PROP_0,
	PROP_SUBTITLE,
	PROP_DELAY
};

// Gap step and how far the subtitles may run ahead of the video.
static const GstClockTime GAP_STEP = 500 * GST_MSECOND;
static const GstClockTime LEAD = 5 * GST_SECOND;

#define VIDEO_CAPS "video/x-raw;video/x-h264;video/mpeg"

static GstStaticPadTemplate video_src_factory = GST_STATIC_PAD_TEMPLATE("video_src", GST_PAD_SRC, GST_PAD_ALWAYS,
	GST_STATIC_CAPS(VIDEO_CAPS));
static GstStaticPadTemplate video_sink_factory = GST_STATIC_PAD_TEMPLATE("video_sink", GST_PAD_SINK,
	GST_PAD_ALWAYS, GST_STATIC_CAPS(VIDEO_CAPS));

#define parent_class subtitle_source_parent_class
G_DEFINE_TYPE(SubtitleSource, subtitle_source, GST_TYPE_ELEMENT);

static void subtitle_source_finalize(GObject* object);
static void subtitle_source_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec);
static void subtitle_source_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec);
static GstStateChangeReturn subtitle_source_change_state(GstElement* element, GstStateChange transition);
static GstFlowReturn subtitle_source_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer);
static gboolean subtitle_source_sink_event(GstPad* pad, GstObject* parent, GstEvent* event);
static GstIterator* subtitle_source_iterate_internal_links(GstPad* pad, GstObject* parent);
static void subtitle_task_loop(gpointer user_data);

static void subtitle_source_class_init(SubtitleSourceClass* klass)
{
	GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
	GstElementClass* element_class = GST_ELEMENT_CLASS(klass);

	gobject_class->finalize = subtitle_source_finalize;
	gobject_class->set_property = subtitle_source_set_property;
	gobject_class->get_property = subtitle_source_get_property;

	g_object_class_install_property(gobject_class, PROP_SUBTITLE,
		g_param_spec_pointer("subtitle", "Subtitle Data", "Pointer to SubtitleData instance (transfer none)",
			static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
	g_object_class_install_property(gobject_class, PROP_DELAY,
		g_param_spec_int64("delay", "Delay", "Shift applied to the subtitle stream downstream (ns)", G_MININT64,
			G_MAXINT64, 0, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

	GstCaps* subtitle_caps =
		gst_caps_from_string(Vornex::Tindral::Subtitles::supportedSubtitleTypesConcatenated().c_str());
	gst_element_class_add_pad_template(element_class,
		gst_pad_template_new("subtitle_src", GST_PAD_SRC, GST_PAD_ALWAYS, subtitle_caps));
	gst_caps_unref(subtitle_caps);
	gst_element_class_add_static_pad_template(element_class, &video_src_factory);
	gst_element_class_add_static_pad_template(element_class, &video_sink_factory);
	gst_element_class_set_static_metadata(element_class, "SubtitleSource", "source", "Subtitle Stream Source",
		"Quillon");

	element_class->change_state = GST_DEBUG_FUNCPTR(subtitle_source_change_state);
}

static void subtitle_source_init(SubtitleSource* self)
{
	GstElementClass* klass = GST_ELEMENT_GET_CLASS(self);

	self->video_sinkpad = gst_pad_new_from_static_template(&video_sink_factory, "video_sink");
	gst_pad_set_chain_function(self->video_sinkpad, GST_DEBUG_FUNCPTR(subtitle_source_chain));
	gst_pad_set_event_function(self->video_sinkpad, GST_DEBUG_FUNCPTR(subtitle_source_sink_event));
	gst_pad_set_iterate_internal_links_function(self->video_sinkpad,
		GST_DEBUG_FUNCPTR(subtitle_source_iterate_internal_links));
	GST_PAD_SET_PROXY_ALLOCATION(self->video_sinkpad);
	gst_element_add_pad(GST_ELEMENT(self), self->video_sinkpad);

	self->video_srcpad = gst_pad_new_from_static_template(&video_src_factory, "video_src");
	gst_pad_set_iterate_internal_links_function(self->video_srcpad,
		GST_DEBUG_FUNCPTR(subtitle_source_iterate_internal_links));
	GST_PAD_SET_PROXY_CAPS(self->video_srcpad);
	GST_PAD_SET_PROXY_ALLOCATION(self->video_srcpad);
	gst_element_add_pad(GST_ELEMENT(self), self->video_srcpad);

	self->subtitle_srcpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "subtitle_src"),
		"subtitle_src");
	gst_element_add_pad(GST_ELEMENT(self), self->subtitle_srcpad);

	gst_segment_init(&self->video_segment, GST_FORMAT_TIME);
	gst_segment_init(&self->subtitle_segment, GST_FORMAT_TIME);
	self->video_running_time = GST_CLOCK_TIME_NONE;
	self->video_end_running_time = GST_CLOCK_TIME_NONE;
	g_cond_init(&self->cond);
}

static void subtitle_source_finalize(GObject* object)
{
	SubtitleSource* self = SUBTITLE_SOURCE(object);
	if (self->subtitle)
		self->subtitle->release();
	self->subtitle = nullptr;
	g_cond_clear(&self->cond);
	G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void subtitle_source_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec)
{
	SubtitleSource* self = SUBTITLE_SOURCE(object);
	switch (prop_id)
	{
	case PROP_SUBTITLE:
	{
		SubtitleData* track = static_cast<SubtitleData*>(g_value_get_pointer(value));
		// Retained before the old track is released, so that setting the same track again cannot
		// destroy it in between.
		if (track)
			track->retain();
		if (self->subtitle)
			self->subtitle->release();
		self->subtitle = track;
		break;
	}
	case PROP_DELAY:
		GST_OBJECT_LOCK(self);
		// The delay enters only the task's comparisons with the video; the timestamps it sends are
		// not shifted.
		self->delay = g_value_get_int64(value);
		GST_OBJECT_UNLOCK(self);
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
		break;
	}
}

static void subtitle_source_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec)
{
	SubtitleSource* self = SUBTITLE_SOURCE(object);
	switch (prop_id)
	{
	case PROP_SUBTITLE:
		g_value_set_pointer(value, self->subtitle);
		break;
	case PROP_DELAY:
		GST_OBJECT_LOCK(self);
		g_value_set_int64(value, self->delay);
		GST_OBJECT_UNLOCK(self);
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
		break;
	}
}

static GstIterator* subtitle_source_iterate_internal_links(GstPad* pad, GstObject* parent)
{
	SubtitleSource* self = SUBTITLE_SOURCE(parent);
	return vx_pad_pair_iterate_other(pad, self->video_sinkpad, self->video_srcpad);
}

static void start_task(SubtitleSource* self)
{
	gst_pad_start_task(self->subtitle_srcpad, subtitle_task_loop, self, nullptr);
}

static GstStateChangeReturn subtitle_source_change_state(GstElement* element, GstStateChange transition)
{
	SubtitleSource* self = SUBTITLE_SOURCE(element);

	if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && !self->subtitle)
	{
		GST_ELEMENT_ERROR(self, CORE, STATE_CHANGE, ("No subtitle track was given to the subtitle source"),
			("the \"subtitle\" property must be set before the element leaves READY"));
		return GST_STATE_CHANGE_FAILURE;
	}

	// The parent goes first: it sets the pads flushing, so that a task woken below fails at its
	// next push and ends its run.
	GstStateChangeReturn result = GST_ELEMENT_CLASS(parent_class)->change_state(element, transition);

	switch (transition)
	{
	case GST_STATE_CHANGE_PAUSED_TO_READY:
		// A task that waits for the video wakes and finds its pad flushing.
		GST_OBJECT_LOCK(self);
		self->video_running_time = GST_CLOCK_TIME_NONE;
		g_cond_broadcast(&self->cond);
		GST_OBJECT_UNLOCK(self);
		break;
	case GST_STATE_CHANGE_READY_TO_NULL:
		GST_OBJECT_LOCK(self);
		self->video_running_time = GST_CLOCK_TIME_NONE;
		g_cond_broadcast(&self->cond);
		GST_OBJECT_UNLOCK(self);
		// Stopping joins the task's thread. The task must have been woken before, and the object
		// lock released, or the join might never return.
		gst_pad_stop_task(self->subtitle_srcpad);
		break;
	default:
		break;
	}
	return result;
}

static GstFlowReturn subtitle_source_chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
	SubtitleSource* self = SUBTITLE_SOURCE(parent);
	GST_OBJECT_LOCK(self);
	const GstClockTime pts = GST_BUFFER_PTS(buffer);
	self->video_running_time = gst_segment_to_running_time(&self->video_segment, GST_FORMAT_TIME, pts);
	const GstClockTime end = GST_CLOCK_TIME_IS_VALID(pts) && GST_BUFFER_DURATION_IS_VALID(buffer)
		? gst_segment_to_running_time(&self->video_segment, GST_FORMAT_TIME, pts + GST_BUFFER_DURATION(buffer))
		: self->video_running_time;
	// The last known end is kept when a frame has none, because the task needs it after the end of
	// the stream to tell which cues still fall within the video.
	if (GST_CLOCK_TIME_IS_VALID(end))
		self->video_end_running_time = end;
	g_cond_broadcast(&self->cond);
	GST_OBJECT_UNLOCK(self);
	start_task(self);
	return gst_pad_push(self->video_srcpad, buffer);
}

// Frame-counted tracks get their times from the video's frame rate, read
// from any video caps (raw or coded).
static void convert_track_times(SubtitleSource* self, GstCaps* caps)
{
	SubtitleData* track = self->subtitle;
	// Tracks already in time units need no rate. Caps precede the segment that starts the task, so
	// the conversion is done before the task first reads a timestamp.
	if (!track || track->timestampUnit != SubtitleData::FRAMES)
		return;
	gint fps_n = 0;
	gint fps_d = 0;
	const GstStructure* structure = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
	if (structure && gst_structure_get_fraction(structure, "framerate", &fps_n, &fps_d) && fps_n > 0 && fps_d > 0)
	{
		GST_INFO_OBJECT(self, "Subtitle frames converted to times at %d/%d frames per second", fps_n, fps_d);
		track->convertToTime(fps_n, fps_d);
	}
	else
		GST_WARNING_OBJECT(self, "Unknown video framerate, subtitles will not be displayed.");
}

static gboolean subtitle_source_sink_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
	SubtitleSource* self = SUBTITLE_SOURCE(parent);
	switch (GST_EVENT_TYPE(event))
	{
	case GST_EVENT_FLUSH_START:
		// Pushed at once from the video side: the task may be blocked in a push downstream, and
		// the flush makes that push return. The broadcast then frees a task that waits for the
		// video.
		gst_pad_push_event(self->subtitle_srcpad, gst_event_new_flush_start());
		GST_OBJECT_LOCK(self);
		self->video_running_time = GST_CLOCK_TIME_NONE;
		g_cond_broadcast(&self->cond);
		GST_OBJECT_UNLOCK(self);
		break;
	case GST_EVENT_FLUSH_STOP:
	{
		gboolean reset_time = FALSE;
		gst_event_parse_flush_stop(event, &reset_time);
		GST_OBJECT_LOCK(self);
		// The flush stop is only noted here. The task sends it itself, so that it goes out ahead
		// of the new segment in the order of the task's own events.
		self->flush_stop_reset_time = reset_time;
		self->flush_stop_pending = TRUE;
		GST_OBJECT_UNLOCK(self);
		break;
	}
	case GST_EVENT_STREAM_START:
	{
		GstEvent* start = gst_event_new_stream_start("subtitlestream");
		guint group_id = 0;
		if (gst_event_parse_group_id(event, &group_id))
			gst_event_set_group_id(start, group_id);
		gst_pad_push_event(self->subtitle_srcpad, start);
		break;
	}
	case GST_EVENT_CAPS:
	{
		GstCaps* caps = nullptr;
		gst_event_parse_caps(event, &caps);
		convert_track_times(self, caps);
		return gst_pad_push_event(self->video_srcpad, event);
	}
	case GST_EVENT_SEGMENT:
	{
		const GstSegment* segment = nullptr;
		gst_event_parse_segment(event, &segment);
		GST_OBJECT_LOCK(self);
		self->eos = FALSE;
		gst_segment_copy_into(segment, &self->video_segment);
		// Cue timestamps count in stream time, so the subtitle segment begins at the video
		// segment's time instead of its start. With a video segment of start 3600 s and time 60 s,
		// a cue at 61 s gets running time 1 s.
		gst_segment_init(&self->subtitle_segment, GST_FORMAT_TIME);
		self->subtitle_segment.start = segment->time;
		self->subtitle_segment.time = segment->time;
		// A running task sees the flag and starts over; a paused one is started below and clears
		// it. Zero as the running time paces the task even before the first frame arrives.
		self->restart = TRUE;
		self->video_running_time = 0;
		self->video_end_running_time = GST_CLOCK_TIME_NONE;
		g_cond_broadcast(&self->cond);
		GST_OBJECT_UNLOCK(self);
		start_task(self);
		break;
	}
	case GST_EVENT_EOS:
		GST_OBJECT_LOCK(self);
		self->eos = TRUE;
		// Clearing the running time lifts the pacing, so the remaining cues go out without waiting
		// for frames that will not come. The video's end time is kept to bound them.
		self->video_running_time = GST_CLOCK_TIME_NONE;
		g_cond_broadcast(&self->cond);
		GST_OBJECT_UNLOCK(self);
		break;
	default:
		break;
	}
	return gst_pad_event_default(pad, parent, event);
}

static void subtitle_source_send_caps(SubtitleSource* self, SubtitleData* track)
{
	GstCaps* caps = gst_caps_new_empty_simple(track->mimeType.c_str());
	if (track->codecData)
		gst_caps_set_simple(caps, "codec_data", GST_TYPE_BUFFER, track->codecData, nullptr);
	if (!gst_pad_push_event(self->subtitle_srcpad, gst_event_new_caps(caps)))
		GST_WARNING_OBJECT(self, "Sending caps event failed!");
	gst_caps_unref(caps);
}

// The running time of position once the downstream delay is applied; a
// time moved before zero is zero. Called with the object lock held.
static GstClockTime delayed_running_time(SubtitleSource* self, GstClockTime position)
{
	const GstClockTime running = gst_segment_to_running_time(&self->subtitle_segment, GST_FORMAT_TIME, position);
	if (!GST_CLOCK_TIME_IS_VALID(running) || self->delay == 0)
		return running;
	if (self->delay > 0)
	{
		const guint64 delay = static_cast<guint64>(self->delay);
		// Saturates just below the value that means "no time", so a large delay still gives a
		// valid result. With a delay of 2 s, 10 s becomes 12 s.
		return running < GST_CLOCK_TIME_NONE - 1 - delay ? running + delay : GST_CLOCK_TIME_NONE - 1;
	}
	// Negated as unsigned, which is defined for the smallest int64 too. With a delay of -3 s, 10 s
	// becomes 7 s and 2 s becomes 0.
	const guint64 magnitude = 0 - static_cast<guint64>(self->delay);
	return running > magnitude ? running - magnitude : 0;
}

// Whether the subtitle stream at position lies more than the lead ahead of
// the video, as the renderer will see it. A stream moved earlier must run
// that much further ahead here, or the renderer waits for subtitles that
// this task holds back until the video moves. Called with the object lock
// held.
static gboolean too_far_ahead(SubtitleSource* self, GstClockTime position)
{
	if (!GST_CLOCK_TIME_IS_VALID(self->video_running_time))
		return FALSE;
	const GstClockTime running = delayed_running_time(self, position);
	// With the video at 10 s and no delay, subtitles up to 15 s pass; with a delay of -3 s, those
	// up to 18 s do.
	return GST_CLOCK_TIME_IS_VALID(running) && running > self->video_running_time + LEAD;
}

// Waits for the video with the object lock held, without the stream lock
// of "subtitle_src", so that flushing and deactivation can proceed.
static void wait_for_video(SubtitleSource* self)
{
	// The caller must be the task, which holds the stream lock. After the wait the object lock is
	// dropped so that the stream lock is taken first: asking for it with the object lock held
	// could deadlock with a thread that has the stream lock and wants the other. What the caller
	// read before the wait may be out of date.
	GST_PAD_STREAM_UNLOCK(self->subtitle_srcpad);
	g_cond_wait(&self->cond, GST_OBJECT_GET_LOCK(self));
	GST_OBJECT_UNLOCK(self);
	GST_PAD_STREAM_LOCK(self->subtitle_srcpad);
	GST_OBJECT_LOCK(self);
}

// GstTask calls this function repeatedly until the task is paused. One call covers a whole run
// over the track, restarts included, so the progress lives in local variables and the exit decides
// between pausing and another call.
static void subtitle_task_loop(gpointer user_data)
{
	SubtitleSource* self = SUBTITLE_SOURCE(user_data);
	GstPad* pad = self->subtitle_srcpad;
	SubtitleData* track = self->subtitle;
	if (!track)
	{
		gst_pad_pause_task(pad);
		return;
	}
	// The buffers stay the track's; the track does not change while streaming.
	const std::vector<GstBuffer*> snapshot(track->buffers.begin(), track->buffers.end());

start_over:
	{
		// Taken with the segment they go with: a segment or flush stop that
		// comes later marks them again, for this run to find, and a run that
		// fails finds no restart of its own.
		GST_OBJECT_LOCK(self);
		const gboolean flush_stop = self->flush_stop_pending;
		const gboolean reset_time = self->flush_stop_reset_time;
		const GstSegment segment = self->subtitle_segment;
		self->restart = FALSE;
		self->flush_stop_pending = FALSE;
		GST_OBJECT_UNLOCK(self);
		// Sent before the caps and the segment, since a flushing pad refuses both.
		if (flush_stop)
			gst_pad_push_event(pad, gst_event_new_flush_stop(reset_time));
		if (!gst_pad_has_current_caps(pad))
			subtitle_source_send_caps(self, track);
		if (!gst_pad_push_event(pad, gst_event_new_segment(&segment)))
			goto end;
	}

	{
		// The point up to which cues and gaps have covered the subtitle stream. Zero stands for
		// "not placed yet" until a cue inside the segment moves it to the segment's start.
		GstClockTime pos = 0;
		// The index moves on only when a cue was sent or skipped. After a gap or a wait the same
		// cue is examined again.
		for (std::size_t i = 0; i < snapshot.size();)
		{
			GstBuffer* buffer = snapshot[i];
			GST_OBJECT_LOCK(self);
			if (self->restart)
			{
				GST_OBJECT_UNLOCK(self);
				goto start_over;
			}
			const gboolean ended = self->eos;
			const GstClockTime video_end = self->video_end_running_time;
			GST_OBJECT_UNLOCK(self);

			const GstClockTime pts = GST_BUFFER_PTS(buffer);
			const GstClockTime duration = GST_BUFFER_DURATION(buffer);
			if (!GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(duration))
			{
				GST_WARNING_OBJECT(self, "Subtitle buffer has invalid PTS or duration, skipping.");
				++i;
				continue;
			}
			guint64 clip_start = 0;
			guint64 clip_stop = 0;
			GST_OBJECT_LOCK(self);
			const gboolean inside =
				gst_segment_clip(&self->subtitle_segment, GST_FORMAT_TIME, pts, pts + duration, &clip_start, &clip_stop);
			if (inside && pos == 0)
				pos = self->subtitle_segment.start;
			GST_OBJECT_UNLOCK(self);
			if (!inside)
			{
				++i;
				continue;
			}
			// After the video's end of stream the subtitles that start within
			// the video still go out (a fast video source may end before this
			// task has sent them); the run ends at the first one after it.
			if (ended)
			{
				GST_OBJECT_LOCK(self);
				// With the video ending at 60 s and no delay, a cue at 59.5 s is still sent and
				// one at 60 s ends the run.
				const GstClockTime start_running = delayed_running_time(self, clip_start);
				GST_OBJECT_UNLOCK(self);
				if (!GST_CLOCK_TIME_IS_VALID(video_end) || !GST_CLOCK_TIME_IS_VALID(start_running)
					|| start_running >= video_end)
					goto end;
			}

			const GstClockTime before_gap = pos;
			gboolean gap_pushed = FALSE;
			if (clip_start > pos)
			{
				// Short steps let the loop notice a restart or the end between them. From 10 s to
				// a cue at 11.2 s the gaps are 500, 500 and 200 ms long.
				const GstClockTime length = std::min<GstClockTime>(clip_start - pos, GAP_STEP);
				if (!gst_pad_push_event(pad, gst_event_new_gap(pos, length)))
					goto end;
				pos += length;
				gap_pushed = TRUE;
			}

			GST_OBJECT_LOCK(self);
			// Judged by where the gap began, or by the cue if that starts earlier, because a cue
			// may overlap the one before it. A gap sent in this pass has already moved the
			// position, so the pass after a wait does not repeat it.
			if (too_far_ahead(self, std::min<GstClockTime>(clip_start, before_gap)))
			{
				wait_for_video(self);
				GST_OBJECT_UNLOCK(self);
				continue;
			}
			GST_OBJECT_UNLOCK(self);
			if (gap_pushed)
				continue;

			// A cue clipped to the segment keeps its own times in the offsets,
			// so that a document still shows it as it was.
			GstBuffer* copy = gst_buffer_copy(buffer);
			// The copy is changed and not the track's buffer, so a later run finds the original
			// times. In a segment from 60 s, a cue from 58 s to 63 s gets PTS 60 s and a duration
			// of 3 s, with 58 s and 63 s in the offsets.
			GST_BUFFER_PTS(copy) = clip_start;
			GST_BUFFER_DURATION(copy) = clip_stop - clip_start;
			GST_BUFFER_OFFSET(copy) = pts;
			GST_BUFFER_OFFSET_END(copy) = pts + duration;
			const GstFlowReturn flow = gst_pad_push(pad, copy);
			if (flow != GST_FLOW_OK)
			{
				if (flow != GST_FLOW_FLUSHING)
					GST_WARNING_OBJECT(self, "Pushing subtitle buffer returned error %i", static_cast<int>(flow));
				break;
			}
			pos = clip_stop;
			++i;
		}

		GST_OBJECT_LOCK(self);
		// Without a cue inside the segment the position is still zero, and the gaps have to begin
		// at the segment's start.
		pos = std::max<GstClockTime>(pos, self->subtitle_segment.start);
		GST_OBJECT_UNLOCK(self);
		// After the last cue the gaps go on until the video ends. A renderer would otherwise hold
		// frames back for a cue that never comes.
		for (;;)
		{
			GST_OBJECT_LOCK(self);
			const gboolean ended = self->eos;
			GST_OBJECT_UNLOCK(self);
			if (ended)
				break;
			if (!gst_pad_push_event(pad, gst_event_new_gap(pos, GAP_STEP)))
				break;
			pos += GAP_STEP;
			GST_OBJECT_LOCK(self);
			// Restart is tested again after every wait. The end of the video clears the running
			// time, which ends the waiting and lets the outer loop see the flag.
			for (;;)
			{
				if (self->restart)
				{
					GST_OBJECT_UNLOCK(self);
					goto start_over;
				}
				if (!too_far_ahead(self, pos))
					break;
				wait_for_video(self);
			}
			GST_OBJECT_UNLOCK(self);
		}
	}

end:
	// Paused under the lock, and not when a new segment came meanwhile: its
	// start of the task may have found the task still running.
	GST_OBJECT_LOCK(self);
	// When a restart is pending the task is left running, and GstTask calls the function again for
	// the new segment.
	const gboolean again = self->restart;
	const gboolean eos = self->eos;
	if (!again)
		gst_pad_pause_task(pad);
	GST_OBJECT_UNLOCK(self);
	// Sent after the lock is released, since the push may block downstream. A run that stopped on
	// a failed push before the video ended just pauses.
	if (!again && eos)
		gst_pad_push_event(pad, gst_event_new_eos());
}

static gboolean subtitle_source_plugin_init(GstPlugin* plugin)
{
	if (!subtitle_source_debug)
		GST_DEBUG_CATEGORY_INIT(subtitle_source_debug, "subtitlesource", 0, "Subtitle Stream Source");
	return gst_element_register(plugin, "subtitlesource", GST_RANK_NONE, TYPE_SUBTITLE_SOURCE);
}

void subtitle_source_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("subtitlesource", "Subtitle Stream Source",
		subtitle_source_plugin_init);
}
