/* vc1parse2: a GStreamer shell around the VC-1 start-code packetizer.
 * Buffers become data blocks, access units become buffers again. */
#include "vc1parse.h"

#include <string.h>

/* Feeds sink buffers to the packetizer and pushes the frames it returns, with caps built from the
   parsed headers. A CAPS event creates the packetizer, so it has to come before the first buffer.
   CAPS and SEGMENT events are held back, because the source caps are known only when the first
   unit is ready and the segment has to follow them. Input without start codes skips the packetizer
   and goes out unchanged. On end of stream the packetizer is drained before the event moves on. */
GST_DEBUG_CATEGORY_STATIC (vc1parse_debug);
#define GST_CAT_DEFAULT vc1parse_debug

enum {
  PROP_0,
  PROP_SILENT
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS ("video/x-wmv,wmvversion=3,format=WVC1"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-wmv,wmvversion=3,format=WVC1,width=(int)[1,MAX],height=(int)[1,MAX],parsed=true"));

static void vc1_parse_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec);
static void vc1_parse_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static void vc1_parse_finalize (GObject * object);
static GstStateChangeReturn vc1_parse_change_state (GstElement * element, GstStateChange transition);
static gboolean vc1_parse_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstFlowReturn vc1_parse_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);

#define vc1_parse_parent_class parent_class
G_DEFINE_TYPE (VC1Parse, vc1_parse, GST_TYPE_ELEMENT);

static void
vc1_parse_class_init (VC1ParseClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->set_property = vc1_parse_set_property;
  gobject_class->get_property = vc1_parse_get_property;
  gobject_class->finalize = vc1_parse_finalize;

  g_object_class_install_property (gobject_class, PROP_SILENT,
      g_param_spec_boolean ("silent", "Silent", "Whether the element shouldn't log anything", FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "VC1Parse", "Codec/Video/Parser", "Parses VC1 Stream",
      "Quillon developers");

  element_class->change_state = GST_DEBUG_FUNCPTR (vc1_parse_change_state);
}

static void
vc1_parse_init (VC1Parse * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (vc1_parse_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (vc1_parse_sink_event));
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);

  /* Stays NULL until a CAPS event arrives; vc1_parse_chain refuses buffers until then. */
  self->packetizer = NULL;
  self->segment_pending = FALSE;
  self->start_codes_seen = FALSE;
  self->dts_seeded = FALSE;
}

static void
vc1_parse_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  VC1Parse *self = VC1_PARSE (object);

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
vc1_parse_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  VC1Parse *self = VC1_PARSE (object);

  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean (value, self->silent);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
vc1_parse_close_packetizer (VC1Parse * self)
{
  vc1_packetizer_close (self->packetizer);
  /* Clearing the pointer lets the state change, a new CAPS event and finalize all call this in
     turn, as closing NULL does nothing. */
  self->packetizer = NULL;
}

static void
vc1_parse_finalize (GObject * object)
{
  vc1_parse_close_packetizer (VC1_PARSE (object));
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static GstStateChangeReturn
vc1_parse_change_state (GstElement * element, GstStateChange transition)
{
  /* Streaming has already stopped by this transition, since GStreamer deactivates the pads on the
     way from PAUSED to READY. */
  if (transition == GST_STATE_CHANGE_READY_TO_NULL)
    vc1_parse_close_packetizer (VC1_PARSE (element));
  return GST_ELEMENT_CLASS (parent_class)->change_state (element, transition);
}

/* Nanoseconds to packetizer ticks: 0 for none, 1 for zero. */
static int64_t
to_ticks (GstClockTime time)
{
  if (!GST_CLOCK_TIME_IS_VALID (time))
    return VC1_TICK_INVALID;
  /* Dividing would give 0, which means no time, so small values become 1. A time of 40000000 ns
     becomes 40000, and anything below 2000 ns comes back from from_ticks as 0. */
  if (time < 1000)
    return VC1_TICK_ZERO;
  return (int64_t) (time / 1000);
}

static GstClockTime
from_ticks (int64_t ticks)
{
  if (ticks == VC1_TICK_INVALID)
    return GST_CLOCK_TIME_NONE;
  if (ticks == VC1_TICK_ZERO)
    return 0;
  return (GstClockTime) ticks * 1000;
}

static void
vc1_parse_push_pending_segment (VC1Parse * self)
{
  GstEvent *segment;

  if (!self->segment_pending)
    return;
  /* The sink pad keeps the event as sticky, so the latest segment can be fetched here. The
     reference obtained passes on to gst_pad_push_event. */
  segment = gst_pad_get_sticky_event (self->sinkpad, GST_EVENT_SEGMENT, 0);
  if (segment)
    gst_pad_push_event (self->srcpad, segment);
  self->segment_pending = FALSE;
}

static void
vc1_parse_send_caps (VC1Parse * self)
{
  /* Filled by now: the packetizer returns no unit before it has seen a sequence header and an
     entry point. */
  const vc1_es_format_t *fmt = &self->packetizer->fmt_out;
  GstCaps *caps;

  /* Caps go out with the first unit; later units find them on the pad and return here. */
  if (gst_pad_has_current_caps (self->srcpad))
    return;

  caps = gst_caps_new_simple ("video/x-wmv", "wmvversion", G_TYPE_INT, 3, "format", G_TYPE_STRING, "WVC1",
      "parsed", G_TYPE_BOOLEAN, TRUE, NULL);
  if (fmt->i_extra) {
    GstBuffer *codec_data = gst_buffer_new_memdup (fmt->p_extra, fmt->i_extra);
    gst_caps_set_simple (caps, "codec_data", GST_TYPE_BUFFER, codec_data, NULL);
    gst_buffer_unref (codec_data);
  } else {
    GST_WARNING_OBJECT (self, "Packetizer wasn't able to provide codec data");
  }
  /* Caps fractions hold signed ints and need a non-zero denominator, so a rate that is unknown or
     too large is left out. */
  if (fmt->i_frame_rate && fmt->i_frame_rate_base && fmt->i_frame_rate <= G_MAXINT
      && fmt->i_frame_rate_base <= G_MAXINT)
    gst_caps_set_simple (caps, "framerate", GST_TYPE_FRACTION, (gint) fmt->i_frame_rate,
        (gint) fmt->i_frame_rate_base, NULL);
  /* The ratio may arrive unreduced; GStreamer reduces it when the fraction is set, so
     2073600/1555200 becomes 4/3. */
  if (fmt->i_sar_num && fmt->i_sar_den && fmt->i_sar_num <= G_MAXINT && fmt->i_sar_den <= G_MAXINT)
    gst_caps_set_simple (caps, "pixel-aspect-ratio", GST_TYPE_FRACTION, (gint) fmt->i_sar_num,
        (gint) fmt->i_sar_den, NULL);
  if (fmt->i_width && fmt->i_height)
    gst_caps_set_simple (caps, "width", G_TYPE_INT, (gint) fmt->i_width, "height", G_TYPE_INT,
        (gint) fmt->i_height, NULL);
  gst_caps_set_simple (caps, "interlaced", G_TYPE_BOOLEAN, self->packetizer->vc1.interlaced, NULL);

  GST_DEBUG_OBJECT (self, "source caps %" GST_PTR_FORMAT, caps);
  gst_pad_push_event (self->srcpad, gst_event_new_caps (caps));
  gst_caps_unref (caps);
}

/* Pushes one access unit; releases it. */
static GstFlowReturn
vc1_parse_push_unit (VC1Parse * self, block_t * unit)
{
  GstBuffer *out;

  /* Caps have to go out before the segment, and both before the first buffer. */
  vc1_parse_send_caps (self);
  vc1_parse_push_pending_segment (self);

  out = gst_buffer_new_memdup (unit->p_buffer, unit->i_buffer);
  GST_BUFFER_PTS (out) = from_ticks (unit->i_pts);
  GST_BUFFER_DTS (out) = from_ticks (unit->i_dts);
  GST_BUFFER_DURATION (out) = from_ticks (unit->i_length);
  /* The data was copied and the times read above, so the unit can go before the push. */
  vc1_block_chain_release (unit);
  return gst_pad_push (self->srcpad, out);
}

static gboolean
has_start_code (const guint8 * data, gsize size)
{
  gsize i;
  /* Written as i + 3 <= size so that buffers shorter than three bytes do not wrap the unsigned
     bound. A start code has to lie wholly within this one buffer to be found. */
  for (i = 0; i + 3 <= size; i++)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
      return TRUE;
  return FALSE;
}

/* Sends a buffer on whole, for input that is already cut into frames. With no headers parsed, the
   source caps are the sink caps plus parsed=true. Takes the buffer. */
static GstFlowReturn
vc1_parse_pass_through (VC1Parse * self, GstBuffer * buffer)
{
  if (!gst_pad_has_current_caps (self->srcpad)) {
    GstCaps *caps = gst_pad_get_current_caps (self->sinkpad);
    if (caps) {
      GstCaps *parsed = gst_caps_copy (caps);
      gst_caps_set_simple (parsed, "parsed", G_TYPE_BOOLEAN, TRUE, NULL);
      gst_pad_push_event (self->srcpad, gst_event_new_caps (parsed));
      gst_caps_unref (parsed);
      gst_caps_unref (caps);
    }
  }
  vc1_parse_push_pending_segment (self);
  return gst_pad_push (self->srcpad, buffer);
}

static GstFlowReturn
vc1_parse_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  VC1Parse *self = VC1_PARSE (parent);
  GstClockTime dts = GST_BUFFER_DTS (buffer);
  GstFlowReturn ret = GST_FLOW_OK;
  GstMapInfo map;
  block_t *block, *unit;

  (void) pad;

  /* The packetizer returns no frame until it has a decode time, so the first buffer of a segment
     that lacks one borrows it. */
  if (!GST_CLOCK_TIME_IS_VALID (dts) && !self->dts_seeded) {
    GstEvent *event = gst_pad_get_sticky_event (self->sinkpad, GST_EVENT_SEGMENT, 0);
    if (event) {
      const GstSegment *segment;
      GstClockTime pts = GST_BUFFER_PTS (buffer);
      gst_event_parse_segment (event, &segment);
      /* Takes the earlier of segment start and presentation time: a start of 2 s with a time of
         2.08 s gives 2 s. Without a presentation time it is the start. The segment belongs to the
         event, so it is read before the unref. */
      dts = (!GST_CLOCK_TIME_IS_VALID (pts) || segment->start < pts) ? segment->start : pts;
      gst_event_unref (event);
    }
  }
  /* A real decode time counts as well, so later buffers without one are left to the packetizer's
     prediction. */
  if (GST_CLOCK_TIME_IS_VALID (dts))
    self->dts_seeded = TRUE;

  if (!self->packetizer) {
    GST_WARNING_OBJECT (self, "Packetizer not initialized");
    gst_buffer_unref (buffer);
    return GST_FLOW_ERROR;
  }

  if (!gst_buffer_map (buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref (buffer);
    return GST_FLOW_ERROR;
  }

  if (!self->start_codes_seen) {
    if (!has_start_code (map.data, map.size)) {
      gst_buffer_unmap (buffer, &map);
      return vc1_parse_pass_through (self, buffer);
    }
    /* Stays set until the next CAPS event, because later buffers may hold just the middle of a
       frame and still belong in the packetizer. */
    self->start_codes_seen = TRUE;
  }

  block = vc1_block_alloc (map.size);
  if (block) {
    memcpy (block->p_buffer, map.data, map.size);
    block->i_pts = to_ticks (GST_BUFFER_PTS (buffer));
    block->i_dts = to_ticks (dts);
    /* The times are read while the buffer is still held; it is released right after. */
    block->i_length = to_ticks (GST_BUFFER_DURATION (buffer));
  }
  gst_buffer_unmap (buffer, &map);
  gst_buffer_unref (buffer);
  if (!block) {
    GST_ELEMENT_ERROR (self, RESOURCE, FAILED, (NULL), ("out of memory"));
    return GST_FLOW_ERROR;
  }

  /* The first call takes the block and clears the pointer, so the following calls pass NULL and
     fetch further units from the same data. A buffer that completes no unit leaves ret at
     GST_FLOW_OK. */
  while ((unit = vc1_packetizer_packetize (self->packetizer, &block)) != NULL)
    ret = vc1_parse_push_unit (self, unit);
  return ret;
}

static void
vc1_parse_drain (VC1Parse * self)
{
  block_t *unit;

  if (!self->packetizer)
    return;
  /* The first rounds return units still in the byte stream, the last one the frame being
     assembled. */
  while ((unit = vc1_packetizer_drain (self->packetizer)) != NULL)
    vc1_parse_push_unit (self, unit);
}

static gboolean
vc1_parse_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  VC1Parse *self = VC1_PARSE (parent);

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_CAPS:
      /* New caps start a fresh packetizer, which waits for a sequence header again, and the
         start-code check is repeated. The event is not forwarded, since vc1_parse_send_caps makes
         its own. */
      vc1_parse_close_packetizer (self);
      self->packetizer = vc1_packetizer_new ();
      self->start_codes_seen = FALSE;
      gst_event_unref (event);
      return TRUE;
    case GST_EVENT_SEGMENT:
      self->segment_pending = TRUE;
      /* Lets the first buffer of the new segment supply a starting decode time again. */
      self->dts_seeded = FALSE;
      gst_event_unref (event);
      return TRUE;
    case GST_EVENT_FLUSH_STOP:
      if (self->packetizer) {
        /* An empty block carries the signal to forget the times from before the flush. The result
           can be ignored, as a flagged block returns no unit. */
        block_t *discontinuity = vc1_block_alloc (0);
        if (discontinuity) {
          discontinuity->i_flags = VC1_BLOCK_FLAG_DISCONTINUITY;
          vc1_packetizer_packetize (self->packetizer, &discontinuity);
        }
      }
      break;
    case GST_EVENT_EOS:
      /* The last frame has no start code behind it. */
      vc1_parse_drain (self);
      /* The event is forwarded below, after the drained frames, because buffers are refused
         downstream after EOS. */
      break;
    default:
      break;
  }
  return gst_pad_event_default (pad, parent, event);
}

gboolean
vc1_parse_plugin_init (GstPlugin * plugin)
{
  static gsize category_done = 0;
  /* The category is set up once even if this runs again or in several threads, and before the
     element can log. */
  if (g_once_init_enter (&category_done)) {
    GST_DEBUG_CATEGORY_INIT (vc1parse_debug, "vc1parse", 0, "Parses VC1 Stream");
    g_once_init_leave (&category_done, 1);
  }
  return gst_element_register (plugin, "vc1parse2", GST_RANK_PRIMARY, VC1_TYPE_PARSE);
}
