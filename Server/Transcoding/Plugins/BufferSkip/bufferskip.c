/* bufferskip: one filter for dropping a count or a length of buffers at the
 * start, ending the stream after a count, shifting timestamps, clipping to
 * the segment, aligning the first buffer to the segment start, forcing
 * non-overlapping timestamps, overriding caps fields and keeping the first
 * segment of a stream. The counters are consumed in place. */
#include "bufferskip.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (buffer_skip_debug);
#define GST_CAT_DEFAULT buffer_skip_debug

enum
{
  PROP_0,
  PROP_AMOUNT = 1,
  PROP_PASS = 2,
  PROP_DURATION = 3,
  PROP_DELAY = 4,
  PROP_FORCE_MONOTONE_TIMESTAMPS = 5,
  PROP_RESET_SEGMENT_STOP = 6,
  PROP_ALIGN_FIRST_BUFFER = 8,
  PROP_CLIP = 9,
  PROP_PIXEL_ASPECT_RATIO_OVERRIDE = 10,
  PROP_FRAMERATE_OVERRIDE = 11,
  PROP_KEEP_ORIGINAL_SEGMENT = 12
};

#define PASS_UNLIMITED (-1)
#define PASS_REACHED (-2)

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS_ANY);

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS_ANY);

#define gst_buffer_skip_parent_class parent_class
G_DEFINE_TYPE (GstBufferSkip, gst_buffer_skip, GST_TYPE_ELEMENT);

static void gst_buffer_skip_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void gst_buffer_skip_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static gboolean gst_buffer_skip_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstFlowReturn gst_buffer_skip_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);

#define PROP_FLAGS (G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS)

static void
gst_buffer_skip_class_init (GstBufferSkipClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->set_property = gst_buffer_skip_set_property;
  gobject_class->get_property = gst_buffer_skip_get_property;

  g_object_class_install_property (gobject_class, PROP_AMOUNT,
      g_param_spec_int ("amount", "Amount", "Number of buffers to skip", 0, G_MAXINT, 0, PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_PASS,
      g_param_spec_int ("pass", "Buffers to pass", "Number of buffers that will be allowed to pass before sending EOS",
          -1, G_MAXINT, -1, PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_DURATION,
      g_param_spec_uint64 ("duration", "Duration to skip", "Duration (GST_CLOCK_TIME) that will be skipped", 0,
          G_MAXUINT64, G_MAXUINT64, PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_DELAY,
      g_param_spec_int64 ("delay", "Buffer delay", "Increase PTS and DTS on buffers by delay (gint64)", G_MININT64,
          G_MAXINT64, 0, PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_FORCE_MONOTONE_TIMESTAMPS,
      g_param_spec_boolean ("force-monotone-timestamps", "Force Monotone Timestamps", NULL, FALSE, PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_RESET_SEGMENT_STOP,
      g_param_spec_boolean ("reset-segment-stop", "Reset Segment Stop Time", NULL, FALSE, PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_ALIGN_FIRST_BUFFER,
      g_param_spec_boolean ("align-first-buffer", "Align first buffer to segment boundary", NULL, FALSE,
          PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_CLIP,
      g_param_spec_boolean ("clip", "Clip buffers to segment boundary", NULL, FALSE, PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_PIXEL_ASPECT_RATIO_OVERRIDE,
      gst_param_spec_fraction ("pixel-aspect-ratio-override", "Override original pixel aspect ratio", NULL, 0, 1,
          G_MAXINT, 1, 0, 1, PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_FRAMERATE_OVERRIDE,
      gst_param_spec_fraction ("framerate-override", "Override original framerate", NULL, -1, 1, G_MAXINT, 1, -1, 1,
          PROP_FLAGS));
  g_object_class_install_property (gobject_class, PROP_KEEP_ORIGINAL_SEGMENT,
      g_param_spec_boolean ("keep-original-segment",
          "Whether the first segment received should be kept even after subsequent segment events "
          "(buffer timestamps will be adjusted)", NULL, FALSE, PROP_FLAGS));

  gst_element_class_set_static_metadata (element_class, "BufferSkip", "Generic",
      "Drops, limits and retimes the buffers at the start of a stream", "Quillon developers");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
}

static void
gst_buffer_skip_init (GstBufferSkip * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  GST_PAD_SET_PROXY_CAPS (self->sinkpad);
  GST_PAD_SET_PROXY_ALLOCATION (self->sinkpad);
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (gst_buffer_skip_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (gst_buffer_skip_sink_event));
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  GST_PAD_SET_PROXY_CAPS (self->srcpad);
  GST_PAD_SET_PROXY_ALLOCATION (self->srcpad);
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);

  self->last_end = 0;
  gst_segment_init (&self->segment, GST_FORMAT_UNDEFINED);
  gst_segment_init (&self->original_segment, GST_FORMAT_UNDEFINED);
}

static void
gst_buffer_skip_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  GstBufferSkip *self = GST_BUFFER_SKIP (object);

  switch (prop_id) {
    case PROP_AMOUNT:
      self->amount = g_value_get_int (value);
      break;
    case PROP_PASS:
      self->pass = g_value_get_int (value);
      break;
    case PROP_DURATION:
      self->duration = g_value_get_uint64 (value);
      break;
    case PROP_DELAY:
      self->delay = g_value_get_int64 (value);
      break;
    case PROP_FORCE_MONOTONE_TIMESTAMPS:
      self->force_monotone = g_value_get_boolean (value);
      break;
    case PROP_RESET_SEGMENT_STOP:
      self->reset_segment_stop = g_value_get_boolean (value);
      break;
    case PROP_ALIGN_FIRST_BUFFER:
      self->align_first_buffer = g_value_get_boolean (value);
      break;
    case PROP_CLIP:
      self->clip = g_value_get_boolean (value);
      break;
    case PROP_PIXEL_ASPECT_RATIO_OVERRIDE:
      self->par_n = gst_value_get_fraction_numerator (value);
      self->par_d = gst_value_get_fraction_denominator (value);
      break;
    case PROP_FRAMERATE_OVERRIDE:
      self->framerate_n = gst_value_get_fraction_numerator (value);
      self->framerate_d = gst_value_get_fraction_denominator (value);
      break;
    case PROP_KEEP_ORIGINAL_SEGMENT:
      self->keep_original_segment = g_value_get_boolean (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_buffer_skip_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  GstBufferSkip *self = GST_BUFFER_SKIP (object);

  switch (prop_id) {
    case PROP_AMOUNT:
      g_value_set_int (value, self->amount);
      break;
    case PROP_PASS:
      g_value_set_int (value, self->pass);
      break;
    case PROP_DURATION:
      g_value_set_uint64 (value, self->duration);
      break;
    case PROP_DELAY:
      g_value_set_int64 (value, self->delay);
      break;
    case PROP_FORCE_MONOTONE_TIMESTAMPS:
      g_value_set_boolean (value, self->force_monotone);
      break;
    case PROP_RESET_SEGMENT_STOP:
      g_value_set_boolean (value, self->reset_segment_stop);
      break;
    case PROP_ALIGN_FIRST_BUFFER:
      g_value_set_boolean (value, self->align_first_buffer);
      break;
    case PROP_CLIP:
      g_value_set_boolean (value, self->clip);
      break;
    case PROP_PIXEL_ASPECT_RATIO_OVERRIDE:
      gst_value_set_fraction (value, self->par_n, self->par_d);
      break;
    case PROP_FRAMERATE_OVERRIDE:
      gst_value_set_fraction (value, self->framerate_n, self->framerate_d);
      break;
    case PROP_KEEP_ORIGINAL_SEGMENT:
      g_value_set_boolean (value, self->keep_original_segment);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* |delay|, also for G_MININT64. */
static guint64
magnitude (gint64 delay)
{
  return delay < 0 ? 0 - (guint64) delay : (guint64) delay;
}

/* Adds the delay to t. An item shifted to before zero starts at zero with
 * what is left of its duration, and is dropped (FALSE) when nothing is. */
static gboolean
shift_time (gint64 delay, GstClockTime * t, GstClockTime * duration)
{
  gint64 end;

  if (!GST_CLOCK_TIME_IS_VALID (*t))
    return TRUE;
  if (delay >= 0) {
    /* Saturate instead of wrapping into "none". */
    *t = *t < GST_CLOCK_TIME_NONE - 1 - (guint64) delay ? *t + (guint64) delay : GST_CLOCK_TIME_NONE - 1;
    return TRUE;
  }
  if (*t >= magnitude (delay)) {
    *t -= magnitude (delay);
    return TRUE;
  }
  end = (gint64) * t + delay + (GST_CLOCK_TIME_IS_VALID (*duration) ? (gint64) * duration : 0);
  if (end <= 0)
    return FALSE;
  *t = 0;
  if (GST_CLOCK_TIME_IS_VALID (*duration))
    *duration = (GstClockTime) end;
  return TRUE;
}

static gboolean
is_compressed_audio (GstBufferSkip * self)
{
  GstCaps *caps = gst_pad_get_current_caps (self->sinkpad);
  gboolean compressed = FALSE;

  if (caps) {
    if (!gst_caps_is_empty (caps) && !gst_caps_is_any (caps)) {
      const gchar *name = gst_structure_get_name (gst_caps_get_structure (caps, 0));
      compressed = g_str_has_prefix (name, "audio/") && strcmp (name, "audio/x-raw") != 0;
    }
    gst_caps_unref (caps);
  }
  return compressed;
}

/* Clips the buffer to the segment; FALSE when it lies outside (or there is
 * no time segment yet) and must be dropped. */
static gboolean
clip_buffer (GstBufferSkip * self, GstBuffer * buffer, gboolean keep_compressed_audio_whole,
    guint64 * clipped_start)
{
  const GstClockTime start = GST_BUFFER_PTS (buffer);
  const GstClockTime stop = GST_BUFFER_DURATION_IS_VALID (buffer) ? start + GST_BUFFER_DURATION (buffer)
      : GST_CLOCK_TIME_NONE;
  guint64 cstart = 0, cstop = 0;

  if (self->segment.format != GST_FORMAT_TIME)
    return FALSE;
  if (!gst_segment_clip (&self->segment, GST_FORMAT_TIME, start, stop, &cstart, &cstop))
    return FALSE;
  /* Compressed audio cannot be cut: a frame that begins early goes. */
  if (keep_compressed_audio_whole && start < self->segment.start && is_compressed_audio (self))
    return FALSE;
  GST_BUFFER_PTS (buffer) = cstart;
  GST_BUFFER_DURATION (buffer) = GST_CLOCK_TIME_IS_VALID (cstop) ? cstop - cstart : GST_CLOCK_TIME_NONE;
  *clipped_start = cstart;
  return TRUE;
}

static GstClockTime
move_onto_original (GstClockTime value, gint64 shift)
{
  gint64 moved;

  if (!GST_CLOCK_TIME_IS_VALID (value))
    return value;
  moved = (gint64) value + shift;
  return moved > 0 ? (GstClockTime) moved : 0;
}

static GstFlowReturn
drop (GstBuffer * buffer)
{
  gst_buffer_unref (buffer);
  return GST_FLOW_OK;
}

static GstFlowReturn
gst_buffer_skip_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  GstBufferSkip *self = GST_BUFFER_SKIP (parent);
  guint64 clipped_start = 0;

  buffer = gst_buffer_make_writable (buffer);

  if (self->keep_original_segment && self->segment.format != GST_FORMAT_UNDEFINED
      && self->original_segment.format != GST_FORMAT_UNDEFINED) {
    /* Map the buffer onto the first segment with its stream time kept. */
    const gint64 shift = ((gint64) self->segment.time - (gint64) self->segment.start)
        - ((gint64) self->original_segment.time - (gint64) self->original_segment.start);
    GST_BUFFER_PTS (buffer) = move_onto_original (GST_BUFFER_PTS (buffer), shift);
    GST_BUFFER_DTS (buffer) = move_onto_original (GST_BUFFER_DTS (buffer), shift);
  }

  if (self->clip && GST_BUFFER_PTS_IS_VALID (buffer) && !clip_buffer (self, buffer, TRUE, &clipped_start))
    return drop (buffer);

  if (self->align_first_buffer && self->buffer_count == 0 && GST_BUFFER_PTS_IS_VALID (buffer)) {
    if (!clip_buffer (self, buffer, FALSE, &clipped_start))
      return drop (buffer);
    if (clipped_start > self->segment.start) {
      GST_BUFFER_PTS (buffer) = self->segment.start;
      if (GST_BUFFER_DURATION_IS_VALID (buffer))
        GST_BUFFER_DURATION (buffer) += clipped_start - self->segment.start;
    }
  }

  self->buffer_count++;

  if (self->pass > 0) {
    if (--self->pass == 0) {
      gst_pad_push (self->srcpad, buffer);
      self->pass = PASS_REACHED;
      return GST_FLOW_EOS;
    }
  } else if (self->pass == PASS_REACHED) {
    gst_buffer_unref (buffer);
    return GST_FLOW_EOS;
  }

  if (self->amount > 0) {
    self->amount--;
    return drop (buffer);
  }

  if (self->duration != GST_CLOCK_TIME_NONE) {
    /* A buffer without duration counts as long enough. */
    if (self->duration > GST_BUFFER_DURATION (buffer))
      self->duration -= GST_BUFFER_DURATION (buffer);
    else
      self->duration = GST_CLOCK_TIME_NONE;
    return drop (buffer);
  }

  if (self->delay != 0) {
    GstClockTime pts = GST_BUFFER_PTS (buffer), duration = GST_BUFFER_DURATION (buffer);
    const GstClockTime dts = GST_BUFFER_DTS (buffer);

    if (!shift_time (self->delay, &pts, &duration))
      return drop (buffer);
    GST_BUFFER_PTS (buffer) = pts;
    GST_BUFFER_DURATION (buffer) = duration;
    if (GST_CLOCK_TIME_IS_VALID (dts)) {
      GstClockTime shifted = dts, none = GST_CLOCK_TIME_NONE;
      const gboolean negative = self->delay < 0 && dts < magnitude (self->delay);
      shift_time (self->delay, &shifted, &none);
      GST_BUFFER_DTS (buffer) = negative ? GST_CLOCK_TIME_NONE : shifted;
    }
  }

  if (self->force_monotone && GST_BUFFER_PTS_IS_VALID (buffer) && GST_BUFFER_DURATION_IS_VALID (buffer)) {
    const GstClockTime pts = GST_BUFFER_PTS (buffer);
    const GstClockTime end = pts + GST_BUFFER_DURATION (buffer);

    if (pts >= self->last_end) {
      self->last_end = end;
    } else if (end <= self->last_end) {
      GST_WARNING_OBJECT (self, "Buffer completely overlapped by previous buffer. Discarding");
      return drop (buffer);
    } else {
      GST_BUFFER_DURATION (buffer) = end - self->last_end;
      GST_BUFFER_PTS (buffer) = self->last_end;
      self->last_end = end;
    }
  }

  return gst_pad_push (self->srcpad, buffer);
}

static gboolean
push_replacement (GstBufferSkip * self, GstEvent * replaced, GstEvent * event)
{
  gst_event_set_seqnum (event, gst_event_get_seqnum (replaced));
  gst_event_unref (replaced);
  return gst_pad_push_event (self->srcpad, event);
}

static gboolean
handle_caps (GstBufferSkip * self, GstEvent * event)
{
  GstCaps *caps;
  GstStructure *s;
  gboolean result;

  gst_event_parse_caps (event, &caps);
  caps = gst_caps_copy (caps);
  if (!gst_caps_is_empty (caps) && !gst_caps_is_any (caps)) {
    s = gst_caps_get_structure (caps, 0);
    if (self->par_n > 0 && self->par_d > 0)
      gst_structure_set (s, "pixel-aspect-ratio", GST_TYPE_FRACTION, self->par_n, self->par_d, NULL);
    if (self->framerate_n >= 0)
      gst_structure_set (s, "framerate", GST_TYPE_FRACTION, self->framerate_n, self->framerate_d, NULL);
  }
  result = push_replacement (self, event, gst_event_new_caps (caps));
  gst_caps_unref (caps);
  return result;
}

static gboolean
handle_segment (GstBufferSkip * self, GstEvent * event)
{
  GstSegment segment;
  gboolean first = FALSE;

  gst_event_copy_segment (event, &segment);
  if (self->original_segment.format == GST_FORMAT_UNDEFINED) {
    self->original_segment = segment;
    self->original_segment.stop = GST_CLOCK_TIME_NONE;
    first = TRUE;
  }
  self->buffer_count = 0;
  self->segment = segment;
  if (self->reset_segment_stop)
    self->segment.stop = GST_CLOCK_TIME_NONE;

  if (self->keep_original_segment) {
    if (!first) {
      gst_event_unref (event);
      return TRUE;
    }
    return push_replacement (self, event, gst_event_new_segment (&self->original_segment));
  }
  return push_replacement (self, event, gst_event_new_segment (&self->segment));
}

static gboolean
handle_gap (GstBufferSkip * self, GstPad * pad, GstObject * parent, GstEvent * event)
{
  GstClockTime timestamp, duration;

  if (self->delay == 0)
    return gst_pad_event_default (pad, parent, event);
  gst_event_parse_gap (event, &timestamp, &duration);
  if (!shift_time (self->delay, &timestamp, &duration)) {
    gst_event_unref (event);
    return TRUE;
  }
  return push_replacement (self, event, gst_event_new_gap (timestamp, duration));
}

static gboolean
gst_buffer_skip_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  GstBufferSkip *self = GST_BUFFER_SKIP (parent);

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_FLUSH_STOP:
      gst_segment_init (&self->segment, GST_FORMAT_UNDEFINED);
      gst_segment_init (&self->original_segment, GST_FORMAT_UNDEFINED);
      /* After a flushing seek, backwards too, the timeline starts anew. */
      self->last_end = 0;
      return gst_pad_event_default (pad, parent, event);
    case GST_EVENT_CAPS:
      return handle_caps (self, event);
    case GST_EVENT_SEGMENT:
      return handle_segment (self, event);
    case GST_EVENT_GAP:
      return handle_gap (self, pad, parent, event);
    default:
      return gst_pad_event_default (pad, parent, event);
  }
}

gboolean
gst_buffer_skip_plugin_init (GstPlugin * plugin)
{
  GST_DEBUG_CATEGORY_INIT (buffer_skip_debug, "bufferskip", 0, "Drops, limits and retimes buffers");
  return gst_element_register (plugin, "bufferskip", GST_RANK_NONE, GST_TYPE_BUFFER_SKIP);
}
