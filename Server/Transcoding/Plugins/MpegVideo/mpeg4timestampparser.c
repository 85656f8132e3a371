/* mpeg4timestampparser: AVI and similar containers carry MPEG-4 Part 2 in
 * decode order with one timestamp per packet (often decode times) and
 * not-coded VOPs as B-frame placeholders. Each anchor is held with the B
 * frames after it; when the next anchor comes the group's timestamps are
 * re-sorted into presentation order and decoding timestamps are given. */
#include "mpeg4timestampparser.h"

#include "mpegtimestampparserbase.h"
#include "mpegvideotimestamps.h"

#include <gst/base/gstbitreader.h>
#include <string.h>

GST_DEBUG_CATEGORY_STATIC (mpeg4_timestamp_parser_debug);
#define GST_CAT_DEFAULT mpeg4_timestamp_parser_debug

/* Bounds the wait for a key frame: 100 leading delta frames may be dropped, and the 101st is let
   through even if no key frame has come. */
#define MAX_DROPPED_LEADING_FRAMES 100
/* In bytes, for the whole buffer: only buffers of 9 bytes or fewer are examined as possible
   not-coded VOPs. */
#define MAX_NOT_CODED_SIZE 10
#define MAX_NOT_CODED_GAP (10 * GST_MSECOND)

/* These equal the two-bit coding type in the VOP header, which visit_type stores unconverted, so
   the values cannot be renumbered. */
enum
{
  VOP_I = 0,
  VOP_P = 1,
  VOP_B = 2,
  VOP_S = 3
};

/* Both alternatives ask for parsed input, since the chain function handles each buffer as one
   frame with one frame type. */
#define MPEG4_CAPS "video/mpeg,mpegversion=(int)4,systemstream=(bool)false,parsed=(bool)true," \
    "width=(int)[0, max],height=(int)[0, max]; video/x-divx,divxversion = (int) [ 4, 5 ],parsed=(bool)true"

/* Clears what belongs to one run of the stream and drops the reference on last_buffer. The layer
   data in vol, vol_seen and the frame rate are left as they were. */
static void
mpeg4_timestamp_parser_reset (VxMpegTimestampParserBase * base)
{
  Mpeg4TimestampParser *self = MPEG4_TIMESTAMP_PARSER (base);

  self->pts_on_delta = FALSE;
  self->started = FALSE;
  self->dropped_count = 0;
  self->caps_seen = FALSE;
  gst_buffer_replace (&self->last_buffer, NULL);
  self->last_gap = GST_CLOCK_TIME_NONE;
}

/* A malformed VOP header counts as coded: better a frame too many than a
 * lost one. */
#define VOP_HEADER_CHECK(expr) \
  if (!(expr)) { \
    GST_WARNING_OBJECT (self, "%s", "gst_bit_reader_get_bits_uint8 (&reader, &value, 1) && value"); \
    return TRUE; \
  }

/* Steps through the VOP header to its coded bit: two type bits, ones up to a zero, a marker, the
   time increment, a marker. With time_increment_bits 5, the bytes 50 C0 after the start code split
   into 01, 0, 1, 00001, 1, 0, so the VOP is not coded. */
gboolean
mpeg4_timestamp_parser_is_vop_coded (Mpeg4TimestampParser * self, const guint8 * data, gint time_increment_bits,
    gsize size, gsize offset)
{
  GstBitReader reader;
  guint8 value = 0;

  if (offset + 1 >= size)
    return FALSE;
  gst_bit_reader_init (&reader, data + offset + 1, size - offset - 1);
  VOP_HEADER_CHECK (gst_bit_reader_skip (&reader, 2));
  /* The whole seconds are written as a run of ones closed by a zero, so the length of this part is
     known only by reading it. */
  do {
    VOP_HEADER_CHECK (gst_bit_reader_get_bits_uint8 (&reader, &value, 1));
  } while (value);
  VOP_HEADER_CHECK (gst_bit_reader_get_bits_uint8 (&reader, &value, 1) && value);
  VOP_HEADER_CHECK (gst_bit_reader_skip (&reader, time_increment_bits));
  VOP_HEADER_CHECK (gst_bit_reader_get_bits_uint8 (&reader, &value, 1) && value);
  if (!gst_bit_reader_get_bits_uint8 (&reader, &value, 1))
    return FALSE;
  return value == 1;
}

/* Walks the start codes of data; calls visit for each packet found. */
typedef void (*PacketVisitor) (Mpeg4TimestampParser * self, const GstMpeg4Packet * packet, const guint8 * data,
    gsize size, gpointer user_data);

/* Offsets in a packet point at the start-code byte, after the 00 00 01 prefix. The visitor also
   gets the last packet, which has no following start code; its size may then reach past the
   buffer, so visitors must bound it themselves. */
static void
walk_packets (Mpeg4TimestampParser * self, const guint8 * data, gsize size, PacketVisitor visit, gpointer user_data)
{
  guint offset = 0;

  while ((gsize) offset + 4 <= size) {
    GstMpeg4Packet packet;
    GstMpeg4ParseResult res = gst_mpeg4_parse (&packet, TRUE, NULL, data, offset, size);

    if (res != GST_MPEG4_PARSER_OK && res != GST_MPEG4_PARSER_NO_PACKET_END)
      break;
    if (packet.offset >= size)
      break;
    visit (self, &packet, data, size, user_data);
    /* Stops when the packet has no known end, would not advance the offset, or reaches the end of
       the data, so each further round starts at a higher offset. */
    if (res == GST_MPEG4_PARSER_NO_PACKET_END || packet.size == 0 || packet.size >= size - packet.offset)
      break;
    offset = packet.offset + packet.size;
  }
}

static void
visit_coded (Mpeg4TimestampParser * self, const GstMpeg4Packet * packet, const guint8 * data, gsize size,
    gpointer user_data)
{
  gboolean *coded = user_data;

  /* The caller's TRUE stands unless this is a VOP in a tiny buffer. Without the increment width
     from an earlier video object layer the header cannot be followed to its coded bit. */
  if (packet->type != GST_MPEG4_VIDEO_OBJ_PLANE || self->vol.vop_time_increment_bits == 0
      || size >= MAX_NOT_CODED_SIZE)
    return;
  *coded = FALSE;
  if (packet->size > packet->offset + 3)
    *coded = mpeg4_timestamp_parser_is_vop_coded (self, data, self->vol.vop_time_increment_bits, size,
        packet->offset);
}

/* Serves two ends in one walk: it keeps the latest layer header in self and writes the VOP type to
   user_data. If a buffer holds several VOPs, the last one decides. */
static void
visit_type (Mpeg4TimestampParser * self, const GstMpeg4Packet * packet, const guint8 * data, gsize size,
    gpointer user_data)
{
  gint *type = user_data;

  if (packet->type >= GST_MPEG4_VIDEO_LAYER_FIRST && packet->type <= GST_MPEG4_VIDEO_LAYER_LAST) {
    /* A packet without a known end can report a size beyond the buffer, so the length is cut to
       what is left. */
    gsize length = MIN ((gsize) packet->size, size - packet->offset);
    GstMpeg4VideoObjectLayer vol;

    /* Parsed into a local first, so a header that fails to parse leaves the previous layer data in
       force. */
    memset (&vol, 0, sizeof (vol));
    if (gst_mpeg4_parse_video_object_layer (&vol, NULL, data + packet->offset, length) == GST_MPEG4_PARSER_OK) {
      self->vol = vol;
      self->vol_seen = TRUE;
    }
  } else if (packet->type == GST_MPEG4_VIDEO_OBJ_PLANE && packet->offset + 1 < size) {
    *type = data[packet->offset + 1] >> 6;
  }
}

/* Returns the smallest valid time and removes it, so repeated calls on 80, 40, 120 give 40, 80,
   120 and then GST_CLOCK_TIME_NONE. Invalid entries are skipped and stay in the list. */
static GstClockTime
take_smallest (GArray * values)
{
  GstClockTime best = GST_CLOCK_TIME_NONE;
  guint i, index = 0;

  for (i = 0; i < values->len; i++) {
    GstClockTime v = g_array_index (values, GstClockTime, i);
    if (GST_CLOCK_TIME_IS_VALID (v) && (!GST_CLOCK_TIME_IS_VALID (best) || v < best)) {
      best = v;
      index = i;
    }
  }
  if (GST_CLOCK_TIME_IS_VALID (best))
    g_array_remove_index (values, index);
  return best;
}

/* mpeg_timestamp_parser_update_ts: the smallest value of the list replaces
 * the timestamp; an empty list leaves it. */
static void
mpeg_timestamp_parser_update_ts (GArray * values, GstClockTime * timestamp)
{
  GstClockTime v = take_smallest (values);

  if (GST_CLOCK_TIME_IS_VALID (v))
    *timestamp = v;
}

/* Fills only a missing duration, and only when the caps gave a usable rate: 25/1 gives 40000000
   ns. */
static void
fill_duration (Mpeg4TimestampParser * self, GstBuffer * buffer)
{
  if (!GST_BUFFER_DURATION_IS_VALID (buffer) && self->fps_n > 0 && self->fps_d > 0)
    GST_BUFFER_DURATION (buffer) = gst_util_uint64_scale (GST_SECOND, self->fps_d, self->fps_n);
}

/* Deals out the group's own timestamps again. An anchor and two B frames arriving with 40, 80 and
   120 ms leave as anchor PTS 120, DTS 40; first B PTS 40, DTS 80; second B PTS 80, DTS 120. */
static GstFlowReturn
mpeg4_timestamp_parser_flush (VxMpegTimestampParserBase * base)
{
  Mpeg4TimestampParser *self = MPEG4_TIMESTAMP_PARSER (base);
  GPtrArray *group;
  GArray *t, *t2;
  GList *l;

  if (!self->base.held_anchor && !self->base.b_frames)
    return GST_FLOW_OK;
  t = g_array_new (FALSE, FALSE, sizeof (GstClockTime));
  for (l = self->base.b_frames; l; l = l->next)
    g_array_append_val (t, GST_BUFFER_PTS (GST_BUFFER (l->data)));
  if (self->base.held_anchor)
    g_array_append_val (t, GST_BUFFER_PTS (self->base.held_anchor));
  /* Taking a value removes it from the list, so presentation and decoding times each need their
     own copy, made before any PTS is rewritten. */
  t2 = g_array_copy (t);

  /* output order: the anchor, then the B frames shown before it */
  group = g_ptr_array_new ();
  /* The B frames draw before the anchor because they are shown first; the anchor is left with the
     largest time. If fewer valid times than frames exist, the frames served last keep what they
     had. */
  for (l = self->base.b_frames; l; l = l->next) {
    mpeg_timestamp_parser_update_ts (t, &GST_BUFFER_PTS (GST_BUFFER (l->data)));
    fill_duration (self, l->data);
  }
  if (self->base.held_anchor) {
    GstBuffer *anchor = self->base.held_anchor;

    self->base.held_anchor = NULL;
    mpeg_timestamp_parser_update_ts (t, &GST_BUFFER_PTS (anchor));
    fill_duration (self, anchor);
    /* Decoding order is the reverse case: the anchor is decoded before its B frames and so draws
       the smallest time first. */
    mpeg_timestamp_parser_update_ts (t2, &GST_BUFFER_DTS (anchor));
    g_ptr_array_add (group, anchor);
  }
  for (l = self->base.b_frames; l; l = l->next) {
    mpeg_timestamp_parser_update_ts (t2, &GST_BUFFER_DTS (GST_BUFFER (l->data)));
    g_ptr_array_add (group, l->data);
  }
  /* Frees the list cells only; the buffers themselves now belong to the group. */
  g_list_free (self->base.b_frames);
  self->base.b_frames = NULL;
  g_array_unref (t);
  g_array_unref (t2);

  return vx_mpeg_timestamp_parser_base_push_group (base, group);
}

/* Tells whether a buffer is still waiting in the group. The check compares pointers, and
   last_buffer keeps its own reference, so the address cannot be reused by a newer buffer
   meanwhile. */
static gboolean
still_held (Mpeg4TimestampParser * self, GstBuffer * buffer)
{
  return buffer == self->base.held_anchor || g_list_find (self->base.b_frames, buffer) != NULL;
}

/* Drops leading delta frames and not-coded VOPs, then sorts the rest into the held group. A new
   anchor releases the previous group; B frames join the current one. */
static GstFlowReturn
mpeg4_timestamp_parser_chain (VxMpegTimestampParserBase * base, GstBuffer * buffer)
{
  Mpeg4TimestampParser *self = MPEG4_TIMESTAMP_PARSER (base);
  gboolean coded = TRUE;
  gint type = -1;
  GstMapInfo map;
  GstFlowReturn ret;

  if (!self->started && GST_BUFFER_FLAG_IS_SET (buffer, GST_BUFFER_FLAG_DELTA_UNIT)
      && self->dropped_count < MAX_DROPPED_LEADING_FRAMES) {
    self->dropped_count++;
    gst_buffer_unref (buffer);
    return GST_FLOW_OK;
  }
  self->started = TRUE;
  buffer = gst_buffer_make_writable (buffer);
  /* Once a delta frame has carried a PTS, the stream is taken to have real presentation times, and
     a missing one is no longer filled from the DTS. */
  if (GST_BUFFER_PTS_IS_VALID (buffer) && GST_BUFFER_FLAG_IS_SET (buffer, GST_BUFFER_FLAG_DELTA_UNIT))
    self->pts_on_delta = TRUE;
  if (!self->pts_on_delta && !GST_BUFFER_PTS_IS_VALID (buffer) && GST_BUFFER_DTS_IS_VALID (buffer))
    GST_BUFFER_PTS (buffer) = GST_BUFFER_DTS (buffer);

  if (!gst_buffer_map (buffer, &map, GST_MAP_READ))
    return vx_mpeg_timestamp_parser_base_push (&self->base, buffer);
  walk_packets (self, map.data, map.size, visit_coded, &coded);

  if (!coded) {
    gst_buffer_unmap (buffer, &map);
    /* The times of the placeholder go to the frame before it if that frame had no PTS or came less
       than 10 ms after its predecessor. It must still be held, because a frame already pushed can
       no longer be corrected. */
    if (GST_BUFFER_PTS_IS_VALID (buffer) && self->last_buffer && GST_CLOCK_TIME_IS_VALID (self->last_gap)
        && self->last_gap < MAX_NOT_CODED_GAP && still_held (self, self->last_buffer)) {
      GST_BUFFER_PTS (self->last_buffer) = GST_BUFFER_PTS (buffer);
      GST_BUFFER_DTS (self->last_buffer) = GST_BUFFER_DTS (buffer);
      GST_BUFFER_DURATION (self->last_buffer) = GST_BUFFER_DURATION (buffer);
    }
    GST_LOG_OBJECT (self, "dropping a not-coded VOP");
    gst_buffer_unref (buffer);
    return GST_FLOW_OK;
  }

  /* Must run before last_buffer is replaced, as it measures the step from the previous frame. A
     missing PTS counts as 0, which passes the gap test above; a step backwards wraps to a huge
     unsigned value and fails it. */
  self->last_gap = GST_CLOCK_TIME_NONE;
  if (!GST_BUFFER_PTS_IS_VALID (buffer))
    self->last_gap = 0;
  else if (self->last_buffer && GST_BUFFER_PTS_IS_VALID (self->last_buffer))
    self->last_gap = GST_BUFFER_PTS (buffer) - GST_BUFFER_PTS (self->last_buffer);
  gst_buffer_replace (&self->last_buffer, buffer);

  walk_packets (self, map.data, map.size, visit_type, &type);
  gst_buffer_unmap (buffer, &map);
  if (type < 0) {
    GST_WARNING_OBJECT (self, "Couldn't determine frame type");
    type = VOP_I;
  }

  /* Without layer data, or for a B frame with no anchor to group with, nothing can be reordered,
     so the buffer goes on at once with the times it has. */
  if (!self->vol_seen || (!self->base.held_anchor && type == VOP_B))
    return vx_mpeg_timestamp_parser_base_push (&self->base, buffer);
  if (!self->base.held_anchor) {
    self->base.held_anchor = buffer;
    return GST_FLOW_OK;
  }
  if (type == VOP_B) {
    if (g_list_length (self->base.b_frames) < MPEG_VIDEO_MAX_HELD_B_FRAMES) {
      self->base.b_frames = g_list_append (self->base.b_frames, buffer);
      return GST_FLOW_OK;
    }
    /* The group is full: it is let go and this B frame follows it directly. No anchor is held
       afterwards, so further B frames also pass straight through until the next anchor. */
    ret = mpeg4_timestamp_parser_flush (base);
    if (ret != GST_FLOW_OK) {
      gst_buffer_unref (buffer);
      return ret;
    }
    return vx_mpeg_timestamp_parser_base_push (&self->base, buffer);
  }
  /* I, P and S VOPs all count as anchors. The new one is held even if pushing the old group
     failed; the failure still reaches upstream through ret. */
  ret = mpeg4_timestamp_parser_flush (base);
  self->base.held_anchor = buffer;
  return ret;
}

/* TRUE means the event was released here; FALSE leaves it with the caller. */
static gboolean
mpeg4_timestamp_parser_sink_event (VxMpegTimestampParserBase * base, GstEvent * event)
{
  Mpeg4TimestampParser *self = MPEG4_TIMESTAMP_PARSER (base);

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_CAPS:{
      GstCaps *caps;
      gint n, d;

      gst_event_parse_caps (event, &caps);
      if (gst_caps_get_size (caps) > 0
          && gst_structure_get_fraction (gst_caps_get_structure (caps, 0), "framerate", &n, &d)) {
        self->fps_n = n;
        self->fps_d = d;
      }
      /* Only the first caps event since a reset is left to the caller. Later ones end here, after
         their frame rate has been taken over for fill_duration. */
      if (self->caps_seen) {
        gst_event_unref (event);
        return TRUE;
      }
      self->caps_seen = TRUE;
      break;
    }
    /* Held frames were timed against the old segment, so they have to leave before the new one is
       passed on. */
    case GST_EVENT_SEGMENT:
      /* (the end of stream lets the group go in the base) */
      mpeg4_timestamp_parser_flush (base);
      break;
    default:
      break;
  }
  return FALSE;
}

/* The initialiser is positional, so its entries must keep the order of the struct's fields. The
   instance size is given because the type is created by the base. */
static const VxMpegTimestampParserInfo parser_info = {
  "mpeg4timestampparser", MPEG4_TIMESTAMP_PARSER_RANK, "Mpeg4TimestampParser", sizeof (Mpeg4TimestampParser),
  "Mpeg4TimestampParser", "Codec/Video/Parser", "Fixes PTS in MPEG4 video stream", MPEG4_CAPS,
  &mpeg4_timestamp_parser_debug, mpeg4_timestamp_parser_chain, mpeg4_timestamp_parser_flush,
  mpeg4_timestamp_parser_reset, mpeg4_timestamp_parser_sink_event
};

gboolean
mpeg4_timestamp_parser_plugin_init (GstPlugin * plugin)
{
  return vx_mpeg_timestamp_parser_base_register (plugin, &parser_info);
}
