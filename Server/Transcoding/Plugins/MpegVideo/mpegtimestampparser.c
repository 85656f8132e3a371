/* mpegtimestampparser: MPEG-1/2 elementary streams (and many program
 * streams) time only some pictures. B pictures follow the end of the
 * previous anchor or B picture; an anchor that comes without a time is held
 * until the next anchor and then follows the last B picture before it.
 * Decoding timestamps run on by the frame durations, never above the
 * presentation time and never backwards. */
#include "mpegtimestampparser.h"

#include "mpegvideotimestamps.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (mpeg_timestamp_parser_debug);
#define GST_CAT_DEFAULT mpeg_timestamp_parser_debug

enum
{
  PROP_0,
  PROP_SILENT
};

enum
{
  PICTURE_NONE = 0,
  PICTURE_I = 1,
  PICTURE_P = 2,
  PICTURE_B = 3,
  PICTURE_D = 4
};

#define MPEG_CAPS "video/mpeg, mpegversion = (int) [1, 2], parsed=(boolean) true, systemstream = (boolean) false"

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS (MPEG_CAPS));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS (MPEG_CAPS));

G_DEFINE_TYPE (MpegTimestampParser, mpeg_timestamp_parser, GST_TYPE_ELEMENT);

static void mpeg_timestamp_parser_finalize (GObject * object);
static void mpeg_timestamp_parser_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void mpeg_timestamp_parser_get_property (GObject * object, guint prop_id, GValue * value,
    GParamSpec * pspec);
static GstFlowReturn mpeg_timestamp_parser_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);
static gboolean mpeg_timestamp_parser_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstIterator *mpeg_timestamp_parser_iterate_internal_links (GstPad * pad, GstObject * parent);
static GstStateChangeReturn mpeg_timestamp_parser_change_state (GstElement * element,
    GstStateChange transition);

static void
reset_running_values (MpegTimestampParser * self)
{
  self->last_anchor_end = GST_CLOCK_TIME_NONE;
  self->prev_anchor_end = GST_CLOCK_TIME_NONE;
  self->next_b_pts = GST_CLOCK_TIME_NONE;
  self->next_dts = GST_CLOCK_TIME_NONE;
  self->last_dts = GST_CLOCK_TIME_NONE;
}

static void
mpeg_timestamp_parser_reset (MpegTimestampParser * self)
{
  gst_buffer_replace (&self->held_anchor, NULL);
  g_list_free_full (self->b_frames, (GDestroyNotify) gst_buffer_unref);
  self->b_frames = NULL;
  reset_running_values (self);
}

static void
mpeg_timestamp_parser_class_init (MpegTimestampParserClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->finalize = mpeg_timestamp_parser_finalize;
  gobject_class->set_property = mpeg_timestamp_parser_set_property;
  gobject_class->get_property = mpeg_timestamp_parser_get_property;
  g_object_class_install_property (gobject_class, PROP_SILENT,
      g_param_spec_boolean ("silent", "Silent", "Whether the element shouldn't log anything", FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class, "MpegTimestampParser", "Codec/Parser/Video",
      "Corrects timestamps for MPEG stream", "Quillon");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  element_class->change_state = GST_DEBUG_FUNCPTR (mpeg_timestamp_parser_change_state);
}

static void
mpeg_timestamp_parser_init (MpegTimestampParser * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (mpeg_timestamp_parser_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (mpeg_timestamp_parser_sink_event));
  gst_pad_set_iterate_internal_links_function (self->sinkpad,
      GST_DEBUG_FUNCPTR (mpeg_timestamp_parser_iterate_internal_links));
  GST_PAD_SET_PROXY_CAPS (self->sinkpad);
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  gst_pad_set_iterate_internal_links_function (self->srcpad,
      GST_DEBUG_FUNCPTR (mpeg_timestamp_parser_iterate_internal_links));
  GST_PAD_SET_PROXY_CAPS (self->srcpad);
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);

  mpeg_timestamp_parser_reset (self);
}

static void
mpeg_timestamp_parser_finalize (GObject * object)
{
  mpeg_timestamp_parser_reset (MPEG_TIMESTAMP_PARSER (object));
  G_OBJECT_CLASS (mpeg_timestamp_parser_parent_class)->finalize (object);
}

static void
mpeg_timestamp_parser_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  MpegTimestampParser *self = MPEG_TIMESTAMP_PARSER (object);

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
mpeg_timestamp_parser_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  MpegTimestampParser *self = MPEG_TIMESTAMP_PARSER (object);

  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean (value, self->silent);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static GstIterator *
mpeg_timestamp_parser_iterate_internal_links (GstPad * pad, GstObject * parent)
{
  MpegTimestampParser *self = MPEG_TIMESTAMP_PARSER (parent);
  GstPad *other = pad == self->sinkpad ? self->srcpad : (pad == self->srcpad ? self->sinkpad : NULL);
  GstIterator *it;
  GValue value = G_VALUE_INIT;

  if (!other)
    return NULL;
  g_value_init (&value, GST_TYPE_PAD);
  g_value_set_object (&value, other);
  it = gst_iterator_new_single (GST_TYPE_PAD, &value);
  g_value_unset (&value);
  return it;
}

static GstClockTime
add_times (GstClockTime a, GstClockTime b)
{
  if (!GST_CLOCK_TIME_IS_VALID (a) || !GST_CLOCK_TIME_IS_VALID (b))
    return GST_CLOCK_TIME_NONE;
  return a + b;
}

/* Reads the picture type and the field repetition of one buffer; keeps the
 * sequence data and the effective frame rate. */
static gint
scan_picture (MpegTimestampParser * self, const guint8 * data, gsize size, gint * repeat)
{
  GstMpegVideoPacket packet;
  gint type = PICTURE_NONE;
  guint offset = 0;

  *repeat = 1;
  while (offset < size && gst_mpeg_video_parse (&packet, data, size, offset)) {
    switch (packet.type) {
      case GST_MPEG_VIDEO_PACKET_PICTURE:{
        GstMpegVideoPictureHdr header;

        if (type != PICTURE_NONE)
          return type;
        if (gst_mpeg_video_packet_parse_picture_header (&packet, &header))
          type = header.pic_type;
        break;
      }
      case GST_MPEG_VIDEO_PACKET_SEQUENCE:{
        GstMpegVideoSequenceHdr sequence;

        if (gst_mpeg_video_packet_parse_sequence_header (&packet, &sequence)) {
          self->sequence = sequence;
          if (self->fps_n_eff == 0 || self->fps_d_eff == 0) {
            self->fps_n_eff = sequence.fps_n;
            self->fps_d_eff = sequence.fps_d;
          }
        }
        break;
      }
      case GST_MPEG_VIDEO_PACKET_EXTENSION:{
        GstMpegVideoSequenceExt ext;
        GstMpegVideoPictureExt picture_ext;

        if (gst_mpeg_video_packet_parse_sequence_extension (&packet, &ext)) {
          self->sequence_ext = ext;
          self->fps_n_eff = (ext.fps_n_ext + 1) * self->sequence.fps_n;
          self->fps_d_eff = (ext.fps_d_ext + 1) * self->sequence.fps_d;
        } else if (gst_mpeg_video_packet_parse_picture_extension (&packet, &picture_ext)
            && picture_ext.repeat_first_field) {
          if (self->sequence_ext.progressive)
            *repeat = picture_ext.top_field_first ? 5 : 3;
          else if (picture_ext.progressive_frame)
            *repeat = 2;
        }
        break;
      }
      default:
        break;
    }
    if (packet.size < 1 || (gsize) packet.offset + packet.size >= size)
      break;
    offset = packet.offset + packet.size;
  }
  return type;
}

static GstFlowReturn
push_buffer (MpegTimestampParser * self, GstBuffer * buffer)
{
  mpeg_video_assign_dts (&buffer, 1, &self->next_dts, &self->last_dts);
  return gst_pad_push (self->srcpad, buffer);
}

static GstFlowReturn
mpeg_timestamp_parser_flush (MpegTimestampParser * self)
{
  GstFlowReturn ret = GST_FLOW_OK;
  GPtrArray *group = g_ptr_array_new ();
  GList *l;
  guint i;

  if (self->held_anchor) {
    GstBuffer *anchor = self->held_anchor;

    self->held_anchor = NULL;
    GST_BUFFER_PTS (anchor) = GST_CLOCK_TIME_IS_VALID (self->next_b_pts) ? self->next_b_pts : self->prev_anchor_end;
    self->last_anchor_end = add_times (GST_BUFFER_PTS (anchor), self->held_anchor_duration);
    g_ptr_array_add (group, anchor);
  }
  for (l = self->b_frames; l; l = l->next)
    g_ptr_array_add (group, l->data);
  g_list_free (self->b_frames);
  self->b_frames = NULL;
  self->next_b_pts = GST_CLOCK_TIME_NONE;

  mpeg_video_assign_dts ((GstBuffer **) group->pdata, group->len, &self->next_dts, &self->last_dts);
  for (i = 0; i < group->len; i++)
    ret = gst_pad_push (self->srcpad, g_ptr_array_index (group, i));
  g_ptr_array_unref (group);
  return ret;
}

static void
mpeg_timestamp_parser_update_ts (MpegTimestampParser * self, GstBuffer * buffer, gint type, GstClockTime duration)
{
  if (type != PICTURE_I && type != PICTURE_P) {
    GstClockTime pts = self->next_b_pts;

    if (!GST_CLOCK_TIME_IS_VALID (pts))
      pts = GST_CLOCK_TIME_IS_VALID (self->prev_anchor_end) ? self->prev_anchor_end : self->last_anchor_end;
    GST_BUFFER_PTS (buffer) = pts;
    self->next_b_pts = add_times (pts, duration);
  } else {
    self->prev_anchor_end = self->last_anchor_end;
    self->last_anchor_end = add_times (GST_BUFFER_PTS (buffer), duration);
  }
}

static GstFlowReturn
mpeg_timestamp_parser_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  MpegTimestampParser *self = MPEG_TIMESTAMP_PARSER (parent);
  GstClockTime duration = GST_CLOCK_TIME_NONE;
  GstFlowReturn ret;
  GstMapInfo map;
  gint repeat = 1, type = PICTURE_NONE;
  gboolean had_pts;

  buffer = gst_buffer_make_writable (buffer);
  if (gst_buffer_map (buffer, &map, GST_MAP_READ)) {
    type = scan_picture (self, map.data, map.size, &repeat);
    gst_buffer_unmap (buffer, &map);
  }
  if (self->fps_n_eff > 0 && self->fps_d_eff > 0) {
    gint64 frame = (gint64) self->fps_d_eff * GST_SECOND / self->fps_n_eff;
    duration = frame * (repeat + 1) / 2;
  }
  if (!GST_BUFFER_DURATION_IS_VALID (buffer))
    GST_BUFFER_DURATION (buffer) = duration;

  if (GST_BUFFER_FLAG_IS_SET (buffer, GST_BUFFER_FLAG_DISCONT)) {
    mpeg_timestamp_parser_flush (self);
    reset_running_values (self);
  }

  switch (type) {
    case PICTURE_B:
      mpeg_timestamp_parser_update_ts (self, buffer, type, duration);
      /* fall through */
    case PICTURE_D:
      if (self->held_anchor && g_list_length (self->b_frames) < MPEG_VIDEO_MAX_HELD_B_FRAMES) {
        self->b_frames = g_list_append (self->b_frames, buffer);
        return GST_FLOW_OK;
      }
      if (self->held_anchor) {
        ret = mpeg_timestamp_parser_flush (self);
        if (ret != GST_FLOW_OK) {
          gst_buffer_unref (buffer);
          return ret;
        }
      }
      return push_buffer (self, buffer);
    default:
      ret = mpeg_timestamp_parser_flush (self);
      had_pts = GST_BUFFER_PTS_IS_VALID (buffer);
      /* An elementary stream parsed without a container carries decoding
       * times only: the first anchor starts the timeline at its DTS. */
      if (!had_pts && GST_BUFFER_DTS_IS_VALID (buffer) && !GST_CLOCK_TIME_IS_VALID (self->last_anchor_end)
          && !GST_CLOCK_TIME_IS_VALID (self->prev_anchor_end) && !GST_CLOCK_TIME_IS_VALID (self->next_b_pts)) {
        GST_BUFFER_PTS (buffer) = GST_BUFFER_DTS (buffer);
        had_pts = TRUE;
      }
      mpeg_timestamp_parser_update_ts (self, buffer, type, duration);
      if (!had_pts) {
        self->held_anchor = buffer;
        self->held_anchor_duration = duration;
        return ret;
      }
      if (ret != GST_FLOW_OK) {
        gst_buffer_unref (buffer);
        return ret;
      }
      return push_buffer (self, buffer);
  }
}

static gboolean
mpeg_timestamp_parser_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  MpegTimestampParser *self = MPEG_TIMESTAMP_PARSER (parent);

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_FLUSH_STOP:
      mpeg_timestamp_parser_reset (self);
      break;
    case GST_EVENT_EOS:
      mpeg_timestamp_parser_flush (self);
      break;
    default:
      break;
  }
  return gst_pad_event_default (pad, parent, event);
}

static GstStateChangeReturn
mpeg_timestamp_parser_change_state (GstElement * element, GstStateChange transition)
{
  if (transition == GST_STATE_CHANGE_NULL_TO_READY || transition == GST_STATE_CHANGE_READY_TO_NULL)
    mpeg_timestamp_parser_reset (MPEG_TIMESTAMP_PARSER (element));
  return GST_ELEMENT_CLASS (mpeg_timestamp_parser_parent_class)->change_state (element, transition);
}

gboolean
mpeg_timestamp_parser_plugin_init (GstPlugin * plugin)
{
  if (!mpeg_timestamp_parser_debug)
    GST_DEBUG_CATEGORY_INIT (mpeg_timestamp_parser_debug, "mpegtimestampparser", 0,
        "Corrects timestamps for MPEG stream");
  return gst_element_register (plugin, "mpegtimestampparser", GST_RANK_PRIMARY, MPEG_TYPE_TIMESTAMP_PARSER);
}
