/*
 * Two streaming threads meet here at a queue with room for one buffer: the subtitle chain fills it
 * and blocks while it is full, and the video chain empties it while it decides what a frame has to
 * wait for. Both sleep on one condition under the object lock, so a change to a flag, the coverage
 * or the queue that could end a wait is followed by a broadcast. Subtitle events move the coverage
 * or lift the wait. Video events update the timing state before they travel on, and state changes
 * stop and reopen both chains through the flushing flags.
 */
#include "Subtitles/basesubrenderer.h"
#include "Common/padpair.h"

GST_DEBUG_CATEGORY_STATIC(base_sub_renderer_debug);
#define GST_CAT_DEFAULT base_sub_renderer_debug

enum
{
	PROP_0,
	PROP_ENABLED
};

#define DEFAULT_ENABLED TRUE

static GstElementClass* parent_class = nullptr;

static void base_sub_renderer_class_init(BaseSubRendererClass* klass);
static void base_sub_renderer_init(GTypeInstance* instance, gpointer g_class);

// Registered by hand: the pads come from the subclass's templates, which
// only the instance-init's class argument (the final class) knows.
GType base_sub_renderer_get_type(void)
{
	static gsize type = 0;
	if (g_once_init_enter(&type))
	{
		const GType registered = g_type_register_static_simple(GST_TYPE_ELEMENT, g_intern_static_string("BaseSubRenderer"),
			sizeof(BaseSubRendererClass), reinterpret_cast<GClassInitFunc>(reinterpret_cast<void (*)()>(base_sub_renderer_class_init)),
			sizeof(BaseSubRenderer), base_sub_renderer_init, G_TYPE_FLAG_ABSTRACT);
		g_once_init_leave(&type, registered);
	}
	return type;
}

static void base_sub_renderer_finalize(GObject* object);
static void base_sub_renderer_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec);
static void base_sub_renderer_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec);
static GstStateChangeReturn base_sub_renderer_change_state(GstElement* element, GstStateChange transition);
static GstFlowReturn base_sub_renderer_video_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer);
static gboolean base_sub_renderer_video_sink_event(GstPad* pad, GstObject* parent, GstEvent* event);
static GstFlowReturn base_sub_renderer_subtitle_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer);
static gboolean base_sub_renderer_subtitle_sink_event(GstPad* pad, GstObject* parent, GstEvent* event);
static GstIterator* base_sub_renderer_iterate_internal_links(GstPad* pad, GstObject* parent);

static void base_sub_renderer_class_init(BaseSubRendererClass* klass)
{
	GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
	GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
	parent_class = static_cast<GstElementClass*>(g_type_class_peek_parent(klass));

	if (!base_sub_renderer_debug)
		GST_DEBUG_CATEGORY_INIT(base_sub_renderer_debug, "basesubrenderer", 0, "Base Subtitle Renderer");

	gobject_class->finalize = base_sub_renderer_finalize;
	gobject_class->set_property = base_sub_renderer_set_property;
	gobject_class->get_property = base_sub_renderer_get_property;

	// A construct property is set while the object is being built, after the instance init has
	// run. The setter therefore finds the condition it broadcasts on ready for use.
	g_object_class_install_property(gobject_class, PROP_ENABLED,
		g_param_spec_boolean("enabled", "Enabled", "Whether subtitle rendering is enabled", DEFAULT_ENABLED,
			static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS)));

	element_class->change_state = GST_DEBUG_FUNCPTR(base_sub_renderer_change_state);
}

static void base_sub_renderer_init(GTypeInstance* instance, gpointer g_class)
{
	BaseSubRenderer* self = BASE_SUB_RENDERER(instance);
	GstElementClass* klass = GST_ELEMENT_CLASS(g_class);

	self->video_sinkpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "video_sink"),
		"video_sink");
	gst_pad_set_chain_function(self->video_sinkpad, GST_DEBUG_FUNCPTR(base_sub_renderer_video_chain));
	gst_pad_set_event_function(self->video_sinkpad, GST_DEBUG_FUNCPTR(base_sub_renderer_video_sink_event));
	gst_pad_set_iterate_internal_links_function(self->video_sinkpad,
		GST_DEBUG_FUNCPTR(base_sub_renderer_iterate_internal_links));
	GST_PAD_SET_PROXY_CAPS(self->video_sinkpad);
	GST_PAD_SET_PROXY_ALLOCATION(self->video_sinkpad);
	gst_element_add_pad(GST_ELEMENT(self), self->video_sinkpad);

	self->subtitle_sinkpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "subtitle_sink"),
		"subtitle_sink");
	gst_pad_set_chain_function(self->subtitle_sinkpad, GST_DEBUG_FUNCPTR(base_sub_renderer_subtitle_chain));
	gst_pad_set_event_function(self->subtitle_sinkpad, GST_DEBUG_FUNCPTR(base_sub_renderer_subtitle_sink_event));
	gst_element_add_pad(GST_ELEMENT(self), self->subtitle_sinkpad);

	self->srcpad = gst_pad_new_from_template(gst_element_class_get_pad_template(klass, "src"), "src");
	gst_pad_set_iterate_internal_links_function(self->srcpad,
		GST_DEBUG_FUNCPTR(base_sub_renderer_iterate_internal_links));
	GST_PAD_SET_PROXY_CAPS(self->srcpad);
	gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

	gst_segment_init(&self->video_segment, GST_FORMAT_TIME);
	gst_segment_init(&self->subtitle_segment, GST_FORMAT_TIME);
	// No coverage is known yet, so a frame that finds a linked subtitle pad and an empty queue
	// waits until a buffer, a gap or the end of the stream arrives.
	self->subtitle_position = GST_CLOCK_TIME_NONE;
	self->subtitle_buffer = nullptr;
	gst_video_info_init(&self->video_info);
	self->enabled = DEFAULT_ENABLED;
	g_cond_init(&self->subtitle_cond);
}

static void base_sub_renderer_finalize(GObject* object)
{
	BaseSubRenderer* self = BASE_SUB_RENDERER(object);
	gst_buffer_replace(&self->subtitle_buffer, nullptr);
	g_cond_clear(&self->subtitle_cond);
	G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void base_sub_renderer_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec)
{
	BaseSubRenderer* self = BASE_SUB_RENDERER(object);
	switch (prop_id)
	{
	case PROP_ENABLED:
		GST_OBJECT_LOCK(self);
		self->enabled = g_value_get_boolean(value);
		// A video thread that waits re-reads the flag.
		g_cond_broadcast(&self->subtitle_cond);
		GST_OBJECT_UNLOCK(self);
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
		break;
	}
}

static void base_sub_renderer_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec)
{
	BaseSubRenderer* self = BASE_SUB_RENDERER(object);
	switch (prop_id)
	{
	case PROP_ENABLED:
		GST_OBJECT_LOCK(self);
		g_value_set_boolean(value, self->enabled);
		GST_OBJECT_UNLOCK(self);
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
		break;
	}
}

void base_sub_renderer_pop_subtitle(BaseSubRenderer* self)
{
	if (self->subtitle_buffer)
	{
		GST_DEBUG_OBJECT(self, "releasing subtitle buffer %p", static_cast<void*>(self->subtitle_buffer));
		gst_buffer_unref(self->subtitle_buffer);
		self->subtitle_buffer = nullptr;
	}
	// Sent even when nothing was queued, because a flush relies on it to wake a waiting video
	// thread. Both threads share the condition, so a single signal might reach the wrong one.
	g_cond_broadcast(&self->subtitle_cond);
}

static GstBuffer* process_video_buffer(BaseSubRenderer* self, GstBuffer* buffer, GstClockTime start,
	GstClockTime end)
{
	// The operation receives the caller's reference and its result takes the buffer's place, so a
	// subclass may return a different buffer. With no operation the frame passes unchanged.
	BaseSubRendererClass* klass = BASE_SUB_RENDERER_GET_CLASS(self);
	if (klass->process_video_buffer)
		return klass->process_video_buffer(self, buffer, start, end);
	return buffer;
}

// Work on the way down happens before the parent's change and work on the way up after it. Going
// down from PAUSED, the parent deactivates the pads and needs their stream locks, which a thread
// asleep on the condition would keep for ever if the flushing flags were not set first.
static GstStateChangeReturn base_sub_renderer_change_state(GstElement* element, GstStateChange transition)
{
	BaseSubRenderer* self = BASE_SUB_RENDERER(element);
	BaseSubRendererClass* klass = BASE_SUB_RENDERER_GET_CLASS(self);

	switch (transition)
	{
	case GST_STATE_CHANGE_READY_TO_NULL:
		if (klass->close_sub_renderer)
			klass->close_sub_renderer(self);
		break;
	case GST_STATE_CHANGE_PAUSED_TO_READY:
		// Wakes both streaming threads; they return FLUSHING.
		GST_OBJECT_LOCK(self);
		self->subtitle_flushing = TRUE;
		self->video_flushing = TRUE;
		base_sub_renderer_pop_subtitle(self);
		GST_OBJECT_UNLOCK(self);
		break;
	default:
		break;
	}

	GstStateChangeReturn result = parent_class->change_state(element, transition);
	if (result == GST_STATE_CHANGE_FAILURE)
		return result;

	switch (transition)
	{
	case GST_STATE_CHANGE_READY_TO_PAUSED:
		GST_OBJECT_LOCK(self);
		self->subtitle_flushing = FALSE;
		self->subtitle_eos = FALSE;
		self->video_flushing = FALSE;
		self->video_eos = FALSE;
		gst_segment_init(&self->video_segment, GST_FORMAT_TIME);
		gst_segment_init(&self->subtitle_segment, GST_FORMAT_TIME);
		GST_OBJECT_UNLOCK(self);
		break;
	case GST_STATE_CHANGE_NULL_TO_READY:
		if (klass->init_sub_renderer && !klass->init_sub_renderer(self))
			return GST_STATE_CHANGE_FAILURE;
		break;
	default:
		break;
	}
	return result;
}

static GstIterator* base_sub_renderer_iterate_internal_links(GstPad* pad, GstObject* parent)
{
	// The video input and the output form the pair. The subtitle pad stays out of it, so that what
	// travels along the video path does not spread to the subtitle stream.
	BaseSubRenderer* self = BASE_SUB_RENDERER(parent);
	return vx_pad_pair_iterate_other(pad, self->srcpad, self->video_sinkpad);
}

// Takes ownership of the frame and ends in a push, a drop or a flow error. The object lock is held
// up to the push except while waiting, so the segment, the queue and the flags cannot change
// between a test and its use.
static GstFlowReturn base_sub_renderer_video_chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
	BaseSubRenderer* self = BASE_SUB_RENDERER(parent);
	BaseSubRendererClass* klass = BASE_SUB_RENDERER_GET_CLASS(self);

	GST_OBJECT_LOCK(self);
	if (!GST_BUFFER_PTS_IS_VALID(buffer))
	{
		GST_OBJECT_UNLOCK(self);
		GST_WARNING_OBJECT(self, "Received video buffer without PTS. Discarding.");
		gst_buffer_unref(buffer);
		return GST_FLOW_OK;
	}
	if (self->video_eos)
	{
		GST_OBJECT_UNLOCK(self);
		GST_WARNING_OBJECT(self, "Received video buffer after EOS");
		gst_buffer_unref(buffer);
		return GST_FLOW_EOS;
	}

	GstClockTime duration = GST_BUFFER_DURATION(buffer);
	if (!GST_CLOCK_TIME_IS_VALID(duration))
	{
		const gint fps_n = GST_VIDEO_INFO_FPS_N(&self->video_info);
		const gint fps_d = GST_VIDEO_INFO_FPS_D(&self->video_info);
		// A rate of 0/1 stands for a variable or unknown rate in video caps and would divide by
		// zero below.
		if (fps_n == 0 || fps_d == 0)
		{
			GST_OBJECT_UNLOCK(self);
			GST_WARNING_OBJECT(self, "Received video buffer without duration and don't know the framerate. Discarding");
			gst_buffer_unref(buffer);
			return GST_FLOW_OK;
		}
		// One frame's length from the rate: 25/1 gives 40 ms, and 30000/1001 gives 33366666 ns,
		// rounded down.
		duration = gst_util_uint64_scale_int(GST_SECOND, fps_d, fps_n);
	}

	const GstClockTime pts = GST_BUFFER_PTS(buffer);
	GST_LOG_OBJECT(self, "Received video buffer with PTS %" GST_TIME_FORMAT ", duration %" GST_TIME_FORMAT,
		GST_TIME_ARGS(pts), GST_TIME_ARGS(duration));

	guint64 clip_start = 0;
	guint64 clip_stop = 0;
	if (!gst_segment_clip(&self->video_segment, GST_FORMAT_TIME, pts, pts + duration, &clip_start, &clip_stop))
	{
		GST_OBJECT_UNLOCK(self);
		gst_buffer_unref(buffer);
		return GST_FLOW_OK;
	}
	// The comparison uses the buffer's own duration, not the local one, so a duration derived from
	// the rate is written as well. With a segment that starts at 10 s, a frame from 9.98 s to
	// 10.02 s becomes one at 10 s lasting 20 ms.
	if (clip_start != pts || clip_stop - clip_start != GST_BUFFER_DURATION(buffer))
	{
		buffer = gst_buffer_make_writable(buffer);
		GST_BUFFER_PTS(buffer) = clip_start;
		GST_BUFFER_DURATION(buffer) = clip_stop - clip_start;
	}
	// Video and subtitles may have different segments, so their timestamps are not directly
	// comparable. Running time is the scale common to both.
	const GstClockTime video_start = gst_segment_to_running_time(&self->video_segment, GST_FORMAT_TIME, clip_start);
	const GstClockTime video_end = gst_segment_to_running_time(&self->video_segment, GST_FORMAT_TIME, clip_stop);

	if (self->video_flushing)
	{
		GST_OBJECT_UNLOCK(self);
		GST_DEBUG_OBJECT(self, "Video stream flushing, discarding buffer");
		gst_buffer_unref(buffer);
		return GST_FLOW_FLUSHING;
	}

	// Each pass looks at the queue afresh, since a wait lets go of the lock and the other thread
	// may have changed the state meanwhile. The times of a cue are converted again too, as its
	// segment may have been replaced.
	for (;;)
	{
		if (!self->enabled)
		{
			GST_OBJECT_UNLOCK(self);
			return gst_pad_push(self->srcpad, buffer);
		}

		if (self->subtitle_buffer)
		{
			GstBuffer* subtitle = self->subtitle_buffer;
			const GstClockTime sub_pts = GST_BUFFER_PTS(subtitle);
			const GstClockTime sub_end_pos = sub_pts + GST_BUFFER_DURATION(subtitle);
			const GstClockTime sub_start =
				gst_segment_to_running_time(&self->subtitle_segment, GST_FORMAT_TIME, sub_pts);
			const GstClockTime sub_end =
				gst_segment_to_running_time(&self->subtitle_segment, GST_FORMAT_TIME, sub_end_pos);
			GST_LOG_OBJECT(self, "Subtitle: %" GST_TIME_FORMAT " - %" GST_TIME_FORMAT, GST_TIME_ARGS(sub_start),
				GST_TIME_ARGS(sub_end));
			GST_LOG_OBJECT(self, "Video: %" GST_TIME_FORMAT " - %" GST_TIME_FORMAT, GST_TIME_ARGS(video_start),
				GST_TIME_ARGS(video_end));

			// Touching borders do not overlap: a cue that ends at 2.00 s is too old for a frame
			// that starts at 2.00 s, and one that starts at 2.04 s is still to come for a frame
			// that ends at 2.04 s. After the pop the loop looks for the next cue.
			if (sub_end <= video_start)
			{
				GST_LOG_OBJECT(self, "Queued subtitle buffer too old, discarding.");
				base_sub_renderer_pop_subtitle(self);
			}
			else if (sub_start >= video_end)
			{
				GST_LOG_OBJECT(self, "Queued subtitle buffer is in future, pushing video buffer");
				// The cue stays queued for a later frame. Its presence also shows that the
				// subtitle input has got past this one.
				break;
			}
			else
			{
				// The buffer is released right after its first overlapping frame, so the subclass
				// has to keep what it needs for the frames that follow.
				if (klass->process_subtitle_buffer)
					klass->process_subtitle_buffer(self, subtitle, sub_start, sub_end);
				GST_LOG_OBJECT(self, "Processed subtitle buffer, now will pop it");
				// Coverage moves only forward here: after a cue that ends at 12 s, one that ends
				// at 11 s leaves it at 12 s. It is kept in the subtitle segment's own time, not in
				// running time.
				if (!GST_CLOCK_TIME_IS_VALID(self->subtitle_position) || self->subtitle_position < sub_end_pos)
					self->subtitle_position = sub_end_pos;
				base_sub_renderer_pop_subtitle(self);
				// A blocked subtitle thread has another cue at hand. The next pass finds the queue
				// empty and, if the coverage ends before the frame does, waits for that cue so
				// that it can be matched against the same frame.
				if (!self->subtitle_waiting)
				{
					GST_LOG_OBJECT(self, "Subtitle buffer is valid, processing video buffer");
					break;
				}
			}
		}
		else
		{
			gboolean linked = gst_pad_is_linked(self->subtitle_sinkpad);
			if (!linked)
				GST_DEBUG_OBJECT(self, "Subtitle pad is not linked, not waiting for subtitle buffer");
			const GstClockTime position = GST_CLOCK_TIME_IS_VALID(self->subtitle_position)
				? gst_segment_to_running_time(&self->subtitle_segment, GST_FORMAT_TIME, self->subtitle_position)
				: GST_CLOCK_TIME_NONE;
			// Waiting makes sense only for an input that can still deliver. A frame from 1.00 s to
			// 1.04 s waits with coverage at 1.02 s and goes on once a gap moves it to 1.50 s; with
			// no known coverage it waits too.
			if (!linked || self->subtitle_eos || self->subtitle_flushing
				|| (GST_CLOCK_TIME_IS_VALID(position) && position >= video_end))
			{
				GST_LOG_OBJECT(self, "Not waiting for subtitle buffer, pushing out video.");
				break;
			}
			GST_DEBUG_OBJECT(self, "Waiting for subtitle buffer");
			g_cond_wait(&self->subtitle_cond, GST_OBJECT_GET_LOCK(self));
			GST_DEBUG_OBJECT(self, "Resuming");
		}

		if (self->video_flushing)
		{
			GST_OBJECT_UNLOCK(self);
			GST_DEBUG_OBJECT(self, "Video stream flushing, discarding buffer");
			gst_buffer_unref(buffer);
			return GST_FLOW_FLUSHING;
		}
	}

	buffer = process_video_buffer(self, buffer, video_start, video_end);
	GST_OBJECT_UNLOCK(self);
	return gst_pad_push(self->srcpad, buffer);
}

// Hands one buffer to the video thread. The call blocks while the previous one is still queued,
// which holds the subtitle input to the pace of the video.
static GstFlowReturn base_sub_renderer_subtitle_chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
	BaseSubRenderer* self = BASE_SUB_RENDERER(parent);

	GST_OBJECT_LOCK(self);
	if (!GST_BUFFER_PTS_IS_VALID(buffer) || !GST_BUFFER_DURATION_IS_VALID(buffer))
	{
		GST_OBJECT_UNLOCK(self);
		GST_WARNING_OBJECT(self, "Received subtitle buffer without PTS or duration. Discarding.");
		gst_buffer_unref(buffer);
		return GST_FLOW_OK;
	}
	if (self->subtitle_eos)
	{
		GST_OBJECT_UNLOCK(self);
		GST_WARNING_OBJECT(self, "Received subtitle buffer after EOS");
		gst_buffer_unref(buffer);
		return GST_FLOW_EOS;
	}

	const GstClockTime pts = GST_BUFFER_PTS(buffer);
	const GstClockTime duration = GST_BUFFER_DURATION(buffer);
	GST_LOG_OBJECT(self, "Received subtitle buffer with PTS %" GST_TIME_FORMAT ", duration %" GST_TIME_FORMAT,
		GST_TIME_ARGS(pts), GST_TIME_ARGS(duration));
	guint64 clip_start = 0;
	guint64 clip_stop = 0;
	if (!gst_segment_clip(&self->subtitle_segment, GST_FORMAT_TIME, pts, pts + duration, &clip_start, &clip_stop))
	{
		GST_OBJECT_UNLOCK(self);
		gst_buffer_unref(buffer);
		return GST_FLOW_OK;
	}
	if (clip_start != pts || clip_stop - clip_start != duration)
	{
		buffer = gst_buffer_make_writable(buffer);
		GST_BUFFER_PTS(buffer) = clip_start;
		GST_BUFFER_DURATION(buffer) = clip_stop - clip_start;
	}

	// The condition also wakes for changes that do not concern this thread, so the queue is tested
	// again. The flag set inside tells the video thread to look for one more cue after it pops the
	// current one.
	while (self->subtitle_buffer)
	{
		self->subtitle_waiting = TRUE;
		GST_DEBUG_OBJECT(self, "Subtitle pad has a buffer queued, waiting...");
		g_cond_wait(&self->subtitle_cond, GST_OBJECT_GET_LOCK(self));
		GST_DEBUG_OBJECT(self, "Subtitle pad resuming");
		if (self->subtitle_flushing)
		{
			self->subtitle_waiting = FALSE;
			GST_OBJECT_UNLOCK(self);
			gst_buffer_unref(buffer);
			return GST_FLOW_FLUSHING;
		}
	}

	self->subtitle_buffer = buffer;
	self->subtitle_waiting = FALSE;
	g_cond_broadcast(&self->subtitle_cond);
	GST_OBJECT_UNLOCK(self);
	return GST_FLOW_OK;
}

// Offers a video event to the subclass, then passes it on to "src".
static gboolean forward_video_event(BaseSubRenderer* self, GstPad* pad, GstEvent* event)
{
	BaseSubRendererClass* klass = BASE_SUB_RENDERER_GET_CLASS(self);
	// Runs without the object lock, unlike the process operations, so a subclass that touches
	// guarded fields here has to take the lock itself.
	if (klass->video_event && klass->video_event(self, event))
		return FALSE;
	return gst_pad_event_default(pad, GST_OBJECT(self), event);
}

// The timing state is updated before an event travels on, so it is in place when downstream
// reacts. Caps are the exception: the event is consumed, and accepted caps are set on "src" anew.
static gboolean base_sub_renderer_video_sink_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
	BaseSubRenderer* self = BASE_SUB_RENDERER(parent);
	BaseSubRendererClass* klass = BASE_SUB_RENDERER_GET_CLASS(self);

	switch (GST_EVENT_TYPE(event))
	{
	case GST_EVENT_CAPS:
	{
		GST_INFO_OBJECT(self, "Video CAPS");
		GstCaps* caps = nullptr;
		gst_event_parse_caps(event, &caps);
		GstVideoInfo info;
		gboolean result = FALSE;
		if (!gst_video_info_from_caps(&info, caps))
			GST_WARNING_OBJECT(self, "Couldn't get video info from caps.");
		else if (!klass->set_video_caps || klass->set_video_caps(self, caps, &info))
		{
			GST_OBJECT_LOCK(self);
			self->video_info = info;
			GST_OBJECT_UNLOCK(self);
			gst_pad_set_caps(self->srcpad, caps);
			result = TRUE;
		}
		gst_event_unref(event);
		return result;
	}
	case GST_EVENT_FLUSH_START:
		GST_OBJECT_LOCK(self);
		GST_INFO_OBJECT(self, "Video FLUSH START");
		// A flush start is not serialized with buffers, so it can arrive while the chain waits.
		// The flag and the broadcast make that wait end with FLUSHING.
		self->video_flushing = TRUE;
		self->video_eos = FALSE;
		g_cond_broadcast(&self->subtitle_cond);
		GST_OBJECT_UNLOCK(self);
		break;
	case GST_EVENT_FLUSH_STOP:
		GST_OBJECT_LOCK(self);
		GST_INFO_OBJECT(self, "Video FLUSH STOP");
		if (klass->flush)
			klass->flush(self);
		self->video_flushing = FALSE;
		gst_segment_init(&self->video_segment, GST_FORMAT_TIME);
		GST_OBJECT_UNLOCK(self);
		break;
	case GST_EVENT_SEGMENT:
	{
		const GstSegment* segment = nullptr;
		gst_event_parse_segment(event, &segment);
		GST_INFO_OBJECT(self, "Video SEGMENT, start: %" GST_TIME_FORMAT ", running time: %" GST_TIME_FORMAT,
			GST_TIME_ARGS(segment->start),
			GST_TIME_ARGS(gst_segment_to_running_time(segment, segment->format, segment->start)));
		if (segment->format == GST_FORMAT_TIME)
		{
			GST_OBJECT_LOCK(self);
			gst_segment_copy_into(segment, &self->video_segment);
			GST_OBJECT_UNLOCK(self);
		}
		else
			GST_WARNING_OBJECT(self, "Received segment in non-time format!");
		break;
	}
	case GST_EVENT_EOS:
		GST_OBJECT_LOCK(self);
		GST_INFO_OBJECT(self, "Video EOS");
		self->video_eos = TRUE;
		GST_OBJECT_UNLOCK(self);
		break;
	default:
		break;
	}
	return forward_video_event(self, pad, event);
}

// The events named in the switch are used up here, so the subtitle stream's caps, segments,
// flushes and end do not reach "src". Other types are offered to the subclass and then go to the
// default handler.
static gboolean base_sub_renderer_subtitle_sink_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
	BaseSubRenderer* self = BASE_SUB_RENDERER(parent);
	BaseSubRendererClass* klass = BASE_SUB_RENDERER_GET_CLASS(self);
	gboolean result = TRUE;

	switch (GST_EVENT_TYPE(event))
	{
	case GST_EVENT_CAPS:
	{
		GST_INFO_OBJECT(self, "Subtitle CAPS");
		GstCaps* caps = nullptr;
		gst_event_parse_caps(event, &caps);
		if (klass->set_subtitle_caps)
			result = klass->set_subtitle_caps(self, caps);
		break;
	}
	case GST_EVENT_FLUSH_START:
		GST_OBJECT_LOCK(self);
		GST_INFO_OBJECT(self, "Subtitle FLUSH START");
		// Releases both sides: a blocked subtitle thread returns FLUSHING, and a frame stops
		// waiting for a stream that is about to be replaced.
		self->subtitle_flushing = TRUE;
		g_cond_broadcast(&self->subtitle_cond);
		GST_OBJECT_UNLOCK(self);
		break;
	case GST_EVENT_FLUSH_STOP:
		GST_OBJECT_LOCK(self);
		GST_INFO_OBJECT(self, "Subtitle FLUSH STOP");
		self->subtitle_flushing = FALSE;
		self->subtitle_eos = FALSE;
		// A cue queued before the flush belongs to the old position and must not be matched
		// against the new segment.
		base_sub_renderer_pop_subtitle(self);
		gst_segment_init(&self->subtitle_segment, GST_FORMAT_TIME);
		GST_OBJECT_UNLOCK(self);
		break;
	case GST_EVENT_SEGMENT:
	{
		const GstSegment* segment = nullptr;
		gst_event_parse_segment(event, &segment);
		GST_OBJECT_LOCK(self);
		self->subtitle_eos = FALSE;
		GST_OBJECT_UNLOCK(self);
		if (segment->format == GST_FORMAT_TIME)
		{
			GST_INFO_OBJECT(self, "Subtitle SEGMENT, start: %" GST_TIME_FORMAT ", running time: %" GST_TIME_FORMAT,
				GST_TIME_ARGS(segment->start),
				GST_TIME_ARGS(gst_segment_to_running_time(segment, GST_FORMAT_TIME, segment->start)));
			GST_OBJECT_LOCK(self);
			gst_segment_copy_into(segment, &self->subtitle_segment);
			// The old coverage was counted in the old segment's time. Unless it is forgotten, a
			// frame could pass before the new stream's cues arrive.
			self->subtitle_position = GST_CLOCK_TIME_NONE;
			g_cond_broadcast(&self->subtitle_cond);
			GST_OBJECT_UNLOCK(self);
		}
		else
		{
			GST_WARNING_OBJECT(self, "Received non-time segment event on subtitle input");
			result = FALSE;
		}
		break;
	}
	case GST_EVENT_EOS:
		GST_OBJECT_LOCK(self);
		GST_INFO_OBJECT(self, "Subtitle EOS");
		self->subtitle_eos = TRUE;
		g_cond_broadcast(&self->subtitle_cond);
		GST_OBJECT_UNLOCK(self);
		break;
	case GST_EVENT_GAP:
	{
		GstClockTime timestamp = GST_CLOCK_TIME_NONE;
		GstClockTime duration = GST_CLOCK_TIME_NONE;
		gst_event_parse_gap(event, &timestamp, &duration);
		GST_OBJECT_LOCK(self);
		GST_TRACE_OBJECT(self, "GAP Event - start: %" GST_TIME_FORMAT ", duration: %" GST_TIME_FORMAT,
			GST_TIME_ARGS(timestamp), GST_TIME_ARGS(duration));
		// A gap says that nothing starts in its span: one at 2 s lasting 500 ms moves the coverage
		// to 2.5 s. Without a duration it covers up to its own start.
		if (GST_CLOCK_TIME_IS_VALID(timestamp))
			self->subtitle_position = timestamp + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0);
		g_cond_broadcast(&self->subtitle_cond);
		GST_OBJECT_UNLOCK(self);
		break;
	}
	default:
		if (klass->subtitle_event && klass->subtitle_event(self, event))
			return FALSE;
		return gst_pad_event_default(pad, parent, event);
	}
	gst_event_unref(event);
	return result;
}
