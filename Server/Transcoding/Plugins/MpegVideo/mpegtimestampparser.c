/* mpegtimestampparser: MPEG-1/2 elementary streams (and many program
 * streams) time only some pictures. B pictures follow the end of the
 * previous anchor or B picture; an anchor that comes without a time is held
 * until the next anchor and then follows the last B picture before it.
 * Decoding timestamps run on by the frame durations, never above the
 * presentation time and never backwards. */
#include "mpegtimestampparser.h"

#include "mpegtimestampparserbase.h"
#include "mpegvideotimestamps.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (mpeg_timestamp_parser_debug);
#define GST_CAT_DEFAULT mpeg_timestamp_parser_debug

/* The values from 1 to 4 match the picture coding type in the MPEG picture header and are compared
   with it directly; 0 means that no header was read. */
enum
{
  PICTURE_NONE = 0,
  PICTURE_I = 1,
  PICTURE_P = 2,
  PICTURE_B = 3,
  PICTURE_D = 4
};

#define MPEG_CAPS "video/mpeg, mpegversion = (int) [1, 2], parsed=(boolean) true, systemstream = (boolean) false"

/* Forgets the timeline but not the sequence data or the effective frame rate, so durations can
   still be computed for the first picture after a discontinuity. */
static void
reset_running_values (VxMpegTimestampParserBase * base)
{
  MpegTimestampParser *self = MPEG_TIMESTAMP_PARSER (base);

  self->last_anchor_end = GST_CLOCK_TIME_NONE;
  self->prev_anchor_end = GST_CLOCK_TIME_NONE;
  self->next_b_pts = GST_CLOCK_TIME_NONE;
  base->next_dts = GST_CLOCK_TIME_NONE;
  base->last_dts = GST_CLOCK_TIME_NONE;
}

/* GST_CLOCK_TIME_NONE is the largest 64-bit value, so a plain sum would wrap into a time that
   looks valid: NONE plus 40 ms would come out 1 ns short of 40 ms. */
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
  /* Start codes are visited in order, so sequence data is known by the time a picture extension in
     the same buffer needs it. */
  while (offset < size && gst_mpeg_video_parse (&packet, data, size, offset)) {
    switch (packet.type) {
      case GST_MPEG_VIDEO_PACKET_PICTURE:{
        GstMpegVideoPictureHdr header;

        /* A second picture header, such as that of a second field, ends the scan; type and
           repetition of the first one count for the buffer. */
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
          /* The plain rate is taken only while none is known, so a repeated sequence header does
             not undo the rate that an extension has set. */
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
          /* The extension scales the header's rate: 25/1 with fps_n_ext 1 and fps_d_ext 0 becomes
             50/1, and two zeros leave it unchanged. */
          self->fps_n_eff = (ext.fps_n_ext + 1) * self->sequence.fps_n;
          self->fps_d_eff = (ext.fps_d_ext + 1) * self->sequence.fps_d;
        } else if (gst_mpeg_video_packet_parse_picture_extension (&packet, &picture_ext)
            && picture_ext.repeat_first_field) {
          /* The result is in units where (repeat + 1) / 2 is the number of frame times: 1 gives
             one, 2 one and a half, 3 two and 5 three. */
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
    /* Without a positive size there is no next position to go to, and the loop would not advance. */
    if (packet.size < 1 || (gsize) packet.offset + packet.size >= size)
      break;
    offset = packet.offset + packet.size;
  }
  return type;
}

/* Times the held anchor after its last B picture and sends it ahead of them. If the earlier anchor
   ended at 40 ms and two 40 ms B pictures followed, they got 40 and 80, so the held anchor gets
   120 and last_anchor_end becomes 160. */
static GstFlowReturn
mpeg_timestamp_parser_flush (VxMpegTimestampParserBase * base)
{
  MpegTimestampParser *self = MPEG_TIMESTAMP_PARSER (base);
  GPtrArray *group = g_ptr_array_new ();
  GList *l;

  if (self->base.held_anchor) {
    GstBuffer *anchor = self->base.held_anchor;

    self->base.held_anchor = NULL;
    /* With no B picture in between, next_b_pts is unset and the anchor follows directly on the end
       of the one before it. */
    GST_BUFFER_PTS (anchor) = GST_CLOCK_TIME_IS_VALID (self->next_b_pts) ? self->next_b_pts : self->prev_anchor_end;
    self->last_anchor_end = add_times (GST_BUFFER_PTS (anchor), self->held_anchor_duration);
    g_ptr_array_add (group, anchor);
  }
  for (l = self->base.b_frames; l; l = l->next)
    g_ptr_array_add (group, l->data);
  g_list_free (self->base.b_frames);
  self->base.b_frames = NULL;
  /* Needed even when nothing was held: the next run of B pictures must start from an anchor's end,
     not from where the last run stopped. */
  self->next_b_pts = GST_CLOCK_TIME_NONE;

  return vx_mpeg_timestamp_parser_base_push_group (base, group);
}

static void
mpeg_timestamp_parser_update_ts (MpegTimestampParser * self, GstBuffer * buffer, gint type, GstClockTime duration)
{
  if (type != PICTURE_I && type != PICTURE_P) {
    GstClockTime pts = self->next_b_pts;

    /* With only one anchor seen there is no earlier end to start from, so the end of that anchor
       is used. */
    if (!GST_CLOCK_TIME_IS_VALID (pts))
      pts = GST_CLOCK_TIME_IS_VALID (self->prev_anchor_end) ? self->prev_anchor_end : self->last_anchor_end;
    GST_BUFFER_PTS (buffer) = pts;
    self->next_b_pts = add_times (pts, duration);
  } else {
    /* The old end must be saved before it is overwritten; B pictures are shown between the two
       anchors and start from the earlier one. */
    self->prev_anchor_end = self->last_anchor_end;
    self->last_anchor_end = add_times (GST_BUFFER_PTS (buffer), duration);
  }
}

static GstFlowReturn
mpeg_timestamp_parser_chain (VxMpegTimestampParserBase * base, GstBuffer * buffer)
{
  MpegTimestampParser *self = MPEG_TIMESTAMP_PARSER (base);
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
    /* Computed in 64 bits, as 1001 times GST_SECOND exceeds 32. At 30000/1001 a frame lasts
       33366666 ns, and repeat 2 makes it 50049999 ns. */
    gint64 frame = (gint64) self->fps_d_eff * GST_SECOND / self->fps_n_eff;
    duration = frame * (repeat + 1) / 2;
  }
  /* A duration that came with the buffer is kept on it, but the running times below still advance
     by the computed one. */
  if (!GST_BUFFER_DURATION_IS_VALID (buffer))
    GST_BUFFER_DURATION (buffer) = duration;

  /* The flush has to come first, because it times the held anchor from the very values that the
     reset clears. */
  if (GST_BUFFER_FLAG_IS_SET (buffer, GST_BUFFER_FLAG_DISCONT)) {
    mpeg_timestamp_parser_flush (base);
    reset_running_values (base);
  }

  switch (type) {
    case PICTURE_B:
      mpeg_timestamp_parser_update_ts (self, buffer, type, duration);
      /* fall through */
    case PICTURE_D:
      /* The anchor must leave before these pictures in decoding order, but its time is known only
         after the last of them, so they wait with it. */
      if (self->base.held_anchor && g_list_length (self->base.b_frames) < MPEG_VIDEO_MAX_HELD_B_FRAMES) {
        self->base.b_frames = g_list_append (self->base.b_frames, buffer);
        return GST_FLOW_OK;
      }
      if (self->base.held_anchor) {
        /* When the list is full the anchor is timed now. For a B picture next_b_pts already
           includes the current one, so the anchor is placed after it, and the picture itself goes
           out behind the group. */
        ret = mpeg_timestamp_parser_flush (base);
        if (ret != GST_FLOW_OK) {
          gst_buffer_unref (buffer);
          return ret;
        }
      }
      return vx_mpeg_timestamp_parser_base_push (&self->base, buffer);
    default:
      /* The previous group must be finished before the running values move on, since it sets
         last_anchor_end when an anchor was held. */
      ret = mpeg_timestamp_parser_flush (base);
      had_pts = GST_BUFFER_PTS_IS_VALID (buffer);
      /* An elementary stream parsed without a container carries decoding
       * times only: the first anchor starts the timeline at its DTS. */
      if (!had_pts && GST_BUFFER_DTS_IS_VALID (buffer) && !GST_CLOCK_TIME_IS_VALID (self->last_anchor_end)
          && !GST_CLOCK_TIME_IS_VALID (self->prev_anchor_end) && !GST_CLOCK_TIME_IS_VALID (self->next_b_pts)) {
        GST_BUFFER_PTS (buffer) = GST_BUFFER_DTS (buffer);
        had_pts = TRUE;
      }
      mpeg_timestamp_parser_update_ts (self, buffer, type, duration);
      /* An anchor without a time waits for the B pictures shown before it; its duration is stored
         because the flush needs it to work out where the anchor ends. */
      if (!had_pts) {
        self->base.held_anchor = buffer;
        self->held_anchor_duration = duration;
        return ret;
      }
      if (ret != GST_FLOW_OK) {
        gst_buffer_unref (buffer);
        return ret;
      }
      return vx_mpeg_timestamp_parser_base_push (&self->base, buffer);
  }
}

/* The last entry is NULL because this parser brings no event handler of its own;
   reset_running_values doubles as the reset function. */
static const VxMpegTimestampParserInfo parser_info = {
  "mpegtimestampparser", GST_RANK_PRIMARY, "MpegTimestampParser", sizeof (MpegTimestampParser),
  "MpegTimestampParser", "Codec/Parser/Video", "Corrects timestamps for MPEG stream", MPEG_CAPS,
  &mpeg_timestamp_parser_debug, mpeg_timestamp_parser_chain, mpeg_timestamp_parser_flush, reset_running_values, NULL
};

gboolean
mpeg_timestamp_parser_plugin_init (GstPlugin * plugin)
{
  return vx_mpeg_timestamp_parser_base_register (plugin, &parser_info);
}
