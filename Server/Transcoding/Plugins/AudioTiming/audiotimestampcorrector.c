/* audiotimestampcorrector: re-stamps every buffer to start where the
 * previous one ended, so decoder jitter never makes gaps or overlaps; the
 * mean of the last 128 differences between that timeline and the input
 * moves the timeline when it exceeds 20 ms. */
#include "audiotimestampcorrector.h"

GST_DEBUG_CATEGORY_STATIC (audio_timestamp_corrector_debug);
#define GST_CAT_DEFAULT audio_timestamp_corrector_debug

enum
{
  PROP_0,
  PROP_SILENT
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS_ANY);

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS_ANY);

#define audio_timestamp_corrector_parent_class parent_class
G_DEFINE_TYPE (AudioTimestampCorrector, audio_timestamp_corrector, GST_TYPE_ELEMENT);

static void audio_timestamp_corrector_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void audio_timestamp_corrector_get_property (GObject * object, guint prop_id, GValue * value,
    GParamSpec * pspec);
static gboolean audio_timestamp_corrector_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstFlowReturn audio_timestamp_corrector_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);

static void
audio_timestamp_corrector_class_init (AudioTimestampCorrectorClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->set_property = audio_timestamp_corrector_set_property;
  gobject_class->get_property = audio_timestamp_corrector_get_property;

  g_object_class_install_property (gobject_class, PROP_SILENT,
      g_param_spec_boolean ("silent", "Silent", "Whether the element shouldn't log anything", FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class, "AudioTimestampCorrector", "Parser",
      "Corrects jumpy audio timestamps", "Quillon developers");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
}

static void
reset_timeline (AudioTimestampCorrector * self)
{
  self->next_ts = GST_CLOCK_TIME_NONE;
  self->drift_index = 0;
  self->drift_filled = 0;
  self->ts_offset = 0;
}

static void
audio_timestamp_corrector_init (AudioTimestampCorrector * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  GST_PAD_SET_PROXY_CAPS (self->sinkpad);
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (audio_timestamp_corrector_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (audio_timestamp_corrector_sink_event));
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  GST_PAD_SET_PROXY_CAPS (self->srcpad);
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);

  reset_timeline (self);
}

static void
audio_timestamp_corrector_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec)
{
  AudioTimestampCorrector *self = GST_AUDIO_TIMESTAMP_CORRECTOR (object);

  switch (prop_id) {
    case PROP_SILENT:
      self->silent = g_value_get_boolean (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
audio_timestamp_corrector_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  AudioTimestampCorrector *self = GST_AUDIO_TIMESTAMP_CORRECTOR (object);

  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean (value, self->silent);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static GstClockTime
stream_time_of (AudioTimestampCorrector * self, GstClockTime pts)
{
  GstEvent *event = gst_pad_get_sticky_event (self->srcpad, GST_EVENT_SEGMENT, 0);
  GstClockTime result = GST_CLOCK_TIME_NONE;

  if (event) {
    const GstSegment *segment;
    gst_event_parse_segment (event, &segment);
    if (segment->format == GST_FORMAT_TIME)
      result = gst_segment_to_stream_time (segment, GST_FORMAT_TIME, pts);
    gst_event_unref (event);
  }
  return result;
}

/* Moves the timeline by the mean drift once the window is full and the
 * mean is beyond the threshold; the window then starts empty. */
static void
resync_if_drifted (AudioTimestampCorrector * self, GstClockTime pts)
{
  gint64 sum = 0, mean;
  GstClockTime stream_time;
  gint i;

  if (self->drift_filled < AUDIO_TIMESTAMP_CORRECTOR_WINDOW)
    return;
  for (i = 0; i < AUDIO_TIMESTAMP_CORRECTOR_WINDOW; ++i)
    sum += self->drift[i];
  mean = sum / AUDIO_TIMESTAMP_CORRECTOR_WINDOW;
  if (ABS (mean) <= AUDIO_TIMESTAMP_CORRECTOR_RESYNC_THRESHOLD)
    return;

  stream_time = stream_time_of (self, pts);
  GST_WARNING_OBJECT (self, "Resyncing audio timestamps by %fs, stream time: %u:%02u:%02u.%09u",
      (double) -mean / GST_SECOND, GST_TIME_ARGS (stream_time));
  if (mean > 0 && (guint64) mean >= self->next_ts)
    self->next_ts = 0;
  else
    self->next_ts = (GstClockTime) ((gint64) self->next_ts - mean);
  self->drift_filled = 0;
  self->drift_index = 0;
}

static GstFlowReturn
audio_timestamp_corrector_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  AudioTimestampCorrector *self = GST_AUDIO_TIMESTAMP_CORRECTOR (parent);
  const GstClockTime pts = GST_BUFFER_PTS (buffer);
  const GstClockTime duration = GST_BUFFER_DURATION (buffer);

  if (!GST_CLOCK_TIME_IS_VALID (self->next_ts)) {
    /* No expectation yet: the buffer keeps its time and sets one. */
    self->next_ts = GST_CLOCK_TIME_IS_VALID (pts) && GST_CLOCK_TIME_IS_VALID (duration) ? pts + duration
        : GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID (pts))
      self->ts_offset = 0;
    return gst_pad_push (self->srcpad, buffer);
  }

  if (GST_CLOCK_TIME_IS_VALID (pts)) {
    if (self->drift_index == AUDIO_TIMESTAMP_CORRECTOR_WINDOW)
      self->drift_index = 0;
    self->drift[self->drift_index++] = (gint64) (self->next_ts - pts);
    self->drift_filled = MAX (self->drift_filled, self->drift_index);
    resync_if_drifted (self, pts);
  }

  buffer = gst_buffer_make_writable (buffer);
  GST_BUFFER_PTS (buffer) = self->next_ts;
  if (GST_CLOCK_TIME_IS_VALID (pts))
    self->ts_offset = (gint64) (self->next_ts - pts);
  self->next_ts = GST_CLOCK_TIME_IS_VALID (duration) ? self->next_ts + duration : GST_CLOCK_TIME_NONE;
  return gst_pad_push (self->srcpad, buffer);
}

static gboolean
audio_timestamp_corrector_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  AudioTimestampCorrector *self = GST_AUDIO_TIMESTAMP_CORRECTOR (parent);

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_SEGMENT:
      reset_timeline (self);
      break;
    case GST_EVENT_GAP:{
      GstClockTime timestamp, duration;
      GstEvent *moved;

      gst_event_parse_gap (event, &timestamp, &duration);
      /* Gaps follow the output timeline unless that would put them
       * before zero. */
      if (self->ts_offset > 0 || (gint64) timestamp >= -self->ts_offset) {
        moved = gst_event_new_gap ((GstClockTime) ((gint64) timestamp + self->ts_offset), duration);
        gst_event_set_seqnum (moved, gst_event_get_seqnum (event));
        gst_event_unref (event);
        return gst_pad_push_event (self->srcpad, moved);
      }
      break;
    }
    default:
      break;
  }
  return gst_pad_event_default (pad, parent, event);
}

gboolean
audio_timestamp_corrector_plugin_init (GstPlugin * plugin)
{
  GST_DEBUG_CATEGORY_INIT (audio_timestamp_corrector_debug, "audiotimestampcorrector", 0,
      "Corrects jumpy audio timestamps");
  return gst_element_register (plugin, "audiotimestampcorrector", GST_RANK_NONE,
      GST_TYPE_AUDIO_TIMESTAMP_CORRECTOR);
}
