/* The seek of tsdemux: an interpolation search over byte offsets guided by
 * PCRs, then a backward scan for the PES of a key frame of the program's
 * first video stream. */
#include "tsdemux.h"

#include <string.h>

GST_DEBUG_CATEGORY_EXTERN (vx_ts_demux_debug);
#define GST_CAT_DEFAULT vx_ts_demux_debug

#define SEEK_MARGIN (100 * GST_MSECOND)
#define SEEK_MAX_ITERATIONS 20
#define SEEK_WINDOW_BELOW (100 * GST_MSECOND)
#define SEEK_WINDOW_ABOVE (10 * GST_MSECOND)
#define SEEK_READ_PACKETS 32
#define SCAN_CHUNK_PACKETS 2048
#define SCAN_STEP_PACKETS 1920
#define SCAN_RANGE (10 * 1024 * 1024)

typedef struct {
  guint64 offset;
  guint64 pts;                  /* of the PES header, 90 kHz; none when absent */
  GByteArray *data;
} PacketRecord;

typedef gboolean (*KeyframeCheck) (const guint8 * data, gsize size);

static PacketRecord *
packet_record_new (guint64 offset)
{
  PacketRecord *r = g_new0 (PacketRecord, 1);
  r->offset = offset;
  r->pts = GST_CLOCK_TIME_NONE;
  r->data = g_byte_array_new ();
  return r;
}

static void
packet_record_free (PacketRecord * r)
{
  g_byte_array_unref (r->data);
  g_free (r);
}

static gboolean
find_start_code (const guint8 * data, gsize size, gboolean (*test) (guint8 byte))
{
  gsize p = 0;

  while (p < size) {
    const guint8 *zero = memchr (data + p, 0, size - p);
    if (!zero)
      return FALSE;
    p = zero - data;
    if (size - p < 4)
      return FALSE;
    if (data[p + 1] == 0x00 && data[p + 2] == 0x01 && test (data[p + 3]))
      return TRUE;
    p++;
  }
  return FALSE;
}

static gboolean
is_sequence_header (guint8 byte)
{
  return byte == 0xb3;
}

static gboolean
is_idr_or_sps (guint8 byte)
{
  return (byte & 0x1d) == 0x05;
}

gboolean
vx_check_keyframe_mpeg2 (const guint8 * data, gsize size)
{
  return data && find_start_code (data, size, is_sequence_header);
}

gboolean
vx_check_keyframe_h264 (const guint8 * data, gsize size)
{
  return data && find_start_code (data, size, is_idr_or_sps);
}

/* Pulls size bytes at offset into the packetizer and returns the time of
 * the first PCR of the PID, or none. */
static GstClockTime
read_first_pcr (MpegTSBase * base, guint64 from, guint64 to, guint16 pcr_pid, guint16 ps)
{
  MpegTSPacketizer2 *packetizer = base->packetizer;
  guint64 pos = from;
  GstClockTime found = GST_CLOCK_TIME_NONE;

  vx_mpegts_packetizer_clear (packetizer);
  while (pos < to && !GST_CLOCK_TIME_IS_VALID (found)) {
    GstBuffer *buf = NULL;
    guint size = MIN ((guint64) SEEK_READ_PACKETS * ps, to - pos);
    TSPacket packet;
    MpegTSPacketizerPacketReturn pret;

    if (gst_pad_pull_range (base->sinkpad, pos, size, &buf) != GST_FLOW_OK)
      break;
    GST_BUFFER_OFFSET (buf) = pos;
    pos += gst_buffer_get_size (buf);
    if (gst_buffer_get_size (buf) == 0) {
      gst_buffer_unref (buf);
      break;
    }
    vx_mpegts_packetizer_push (packetizer, buf);
    while ((pret = vx_mpegts_packetizer_next_packet (packetizer, &packet)) != PACKET_NEED_MORE) {
      if (pret == PACKET_OK && packet.pid == pcr_pid && (packet.afc_flags & MPEGTS_AFC_PCR_FLAG)
          && !GST_CLOCK_TIME_IS_VALID (found))
        found = vx_mpegts_packetizer_pts_to_ts (packetizer, PCRTIME_TO_GSTTIME (packet.pcr), pcr_pid);
      vx_mpegts_packetizer_clear_packet (packetizer, &packet);
      if (GST_CLOCK_TIME_IS_VALID (found))
        break;
    }
  }
  return found;
}

static guint64
interpolation_search (MpegTSBase * base, GstClockTime target, guint64 total, GstClockTime t_start,
    GstClockTime t_end, guint16 pcr_pid, guint16 ps)
{
  guint64 lo_off = 0, hi_off = total, aligned = 0;
  GstClockTime lo_time = t_start, hi_time = t_end;
  guint i;

  for (i = 0; i < SEEK_MAX_ITERATIONS; i++) {
    guint64 pos;
    GstClockTime found;

    if (hi_time <= lo_time || hi_off <= lo_off) {
      /* equal PCR times: nothing left to interpolate */
      GST_DEBUG ("search window empty, staying at %" G_GUINT64_FORMAT, aligned);
      break;
    }
    pos = lo_off + gst_util_uint64_scale (target > lo_time ? target - lo_time : 0, hi_off - lo_off,
        hi_time - lo_time);
    aligned = pos - (pos % ps);

    found = GST_CLOCK_TIME_NONE;
    if (aligned < hi_off)
      found = read_first_pcr (base, aligned, hi_off, pcr_pid, ps);
    if (!GST_CLOCK_TIME_IS_VALID (found))
      found = hi_time;

    GST_DEBUG ("iteration %u: offset %" G_GUINT64_FORMAT " time %" GST_TIME_FORMAT, i, aligned,
        GST_TIME_ARGS (found));
    if ((found <= target && target < found + SEEK_WINDOW_BELOW) || (target < found && found < target + SEEK_WINDOW_ABOVE))
      break;
    if (target < found) {
      hi_off = aligned;
      hi_time = found;
    } else {
      if (aligned == lo_off && found == lo_time)
        break;
      lo_off = aligned;
      lo_time = found;
    }
  }
  return aligned;
}

/* Collects the PES of the video PID in a chunk as records in file order. */
static GList *
records_of_chunk (MpegTSBase * base, GstBuffer * chunk, guint16 pid)
{
  MpegTSPacketizer2 *packetizer = base->packetizer;
  PacketRecord *open = NULL;
  GList *records = NULL;
  TSPacket packet;
  MpegTSPacketizerPacketReturn pret;

  vx_mpegts_packetizer_clear (packetizer);
  vx_mpegts_packetizer_push (packetizer, chunk);
  while ((pret = vx_mpegts_packetizer_next_packet (packetizer, &packet)) != PACKET_NEED_MORE) {
    if (pret == PACKET_OK && packet.pid == pid && packet.payload && packet.payload < packet.data_end) {
      const guint8 *payload = packet.payload;
      gsize size = packet.data_end - packet.payload;
      if (packet.payload_unit_start_indicator) {
        PESHeader header;
        if (open)
          records = g_list_append (records, open);
        open = packet_record_new (packet.offset);
        memset (&header, 0, sizeof (header));
        if (vx_mpegts_parse_pes_header (payload, size, &header) == PES_PARSING_OK && header.header_size <= size) {
          open->pts = header.PTS;
          payload += header.header_size;
          size -= header.header_size;
        }
      }
      if (open && size)
        g_byte_array_append (open->data, payload, size);
    }
    vx_mpegts_packetizer_clear_packet (packetizer, &packet);
  }
  if (open)
    records = g_list_append (records, open);
  return records;
}

static gboolean
test_record (PacketRecord * k, PacketRecord * n, KeyframeCheck check)
{
  GByteArray *joined;
  gboolean hit;

  if (!n)
    return check (k->data->data, k->data->len);
  joined = g_byte_array_sized_new (n->data->len + k->data->len);
  g_byte_array_append (joined, n->data->data, n->data->len);
  g_byte_array_append (joined, k->data->data, k->data->len);
  hit = check (joined->data, joined->len);
  g_byte_array_unref (joined);
  return hit;
}

/* Returns the offset to read from; *key_pts gets the PTS of the key frame's
 * own PES (the hit may come from the PES after the one read from first). */
static guint64
keyframe_scan (MpegTSBase * base, guint64 aligned, TSDemuxStream * video, KeyframeCheck check, guint16 ps,
    guint64 * key_pts)
{
  const gint64 chunk = (gint64) SCAN_CHUNK_PACKETS * ps;
  const gint64 step = (gint64) SCAN_STEP_PACKETS * ps;
  /* the first chunk of the input is scanned too (cut at offset 0), so that
   * early targets also start at a key frame */
  gint64 low = MAX ((gint64) aligned - SCAN_RANGE, 0);
  gint64 cursor = (gint64) aligned;
  GList *kept = NULL;
  guint64 offset = aligned;

  while (low < cursor) {
    GstBuffer *buf = NULL;
    GList *candidates, *l;
    gboolean hit = FALSE;
    gint64 from = MAX (cursor - chunk, 0);

    if (gst_pad_pull_range (base->sinkpad, from, cursor - from, &buf) != GST_FLOW_OK) {
      cursor -= step;
      continue;
    }
    GST_BUFFER_OFFSET (buf) = from;
    candidates = records_of_chunk (base, buf, video->stream.pid);
    if (!candidates) {
      cursor -= step;
      continue;
    }
    candidates = g_list_concat (candidates, kept);
    kept = NULL;

    for (l = g_list_last (candidates); l; l = l->prev) {
      PacketRecord *k = l->data;
      PacketRecord *n = l->next ? l->next->data : NULL;
      if (test_record (k, n, check)) {
        GST_DEBUG ("key frame in the PES at %" G_GUINT64_FORMAT " (%u bytes, next %u bytes)", k->offset,
            k->data->len, n ? n->data->len : 0);
        offset = k->offset;
        *key_pts = (!check (k->data->data, k->data->len) && n && check (n->data->data, n->data->len)) ? n->pts : k->pts;
        hit = TRUE;
        break;
      }
    }
    if (hit) {
      g_list_free_full (candidates, (GDestroyNotify) packet_record_free);
      return offset;
    }
    /* only the earliest record may still pair with the next chunk's last */
    kept = candidates;
    candidates = g_list_remove_link (candidates, candidates);
    g_list_free_full (candidates, (GDestroyNotify) packet_record_free);
    {
      PacketRecord *first = kept->data;
      if ((gint64) first->offset + ps < cursor)
        cursor = (gint64) first->offset + ps;
      else
        cursor -= step;
    }
  }
  g_list_free_full (kept, (GDestroyNotify) packet_record_free);
  return aligned;
}

static TSDemuxStream *
first_video_stream (TSProgram * program, KeyframeCheck * check)
{
  GList *l;

  for (l = program->stream_list; l; l = l->next) {
    TSDemuxStream *s = l->data;
    switch (s->stream.stream_type) {
      case 0x01:
      case 0x02:
        *check = vx_check_keyframe_mpeg2;
        return s;
      case 0x1b:
        *check = vx_check_keyframe_h264;
        return s;
      default:
        break;
    }
  }
  return NULL;
}

/* The time to read from: the start less the margin, on the program's time
 * line (less its streams' smallest first timestamp), never below 0. */
static GstClockTime
seek_target (GstSeekType start_type, gint64 start, GstClockTime minfirst)
{
  gint64 t = start - (gint64) SEEK_MARGIN;

  if (start_type == GST_SEEK_TYPE_NONE || start < 0)
    t = 0;
  if (t < 0)
    t = 0;
  if (GST_CLOCK_TIME_IS_VALID (minfirst)) {
    t -= (gint64) minfirst;
    if (t < 0)
      t = 0;
  }
  return (GstClockTime) t;
}

/* Pull mode: the pull task is stopped, the program and packetizer are ours.
 * The offset to read from; *key_time gets the key frame's time when known. */
static guint64
pull_seek_offset (MpegTSBase * base, TSProgram * program, GstClockTime target, GstClockTime * key_time)
{
  /* the pull-mode scan's packet size, else the packetizer's */
  guint16 ps = base->packetsize ? base->packetsize : base->packetizer->packet_size;
  gint64 total = 0;
  GstClockTime t_start, t_end;
  guint64 aligned, offset;
  KeyframeCheck check = NULL;
  TSDemuxStream *video;
  guint64 key_pts = GST_CLOCK_TIME_NONE;

  if (!ps || !gst_pad_peer_query_duration (base->sinkpad, GST_FORMAT_BYTES, &total) || total <= 0)
    return vx_mpegts_packetizer_ts_to_offset (base->packetizer, target, program->pcr_pid);

  t_start = vx_mpegts_packetizer_offset_to_ts (base->packetizer, 0, program->pcr_pid);
  t_end = vx_mpegts_packetizer_offset_to_ts (base->packetizer, total, program->pcr_pid);
  if (!GST_CLOCK_TIME_IS_VALID (t_start))
    t_start = 0;
  if (!GST_CLOCK_TIME_IS_VALID (t_end))
    return G_MAXUINT64;
  if (target > t_end)
    return total;

  aligned = interpolation_search (base, target, total, t_start, t_end, program->pcr_pid, ps);
  video = first_video_stream (program, &check);
  offset = aligned;
  if (aligned != 0 && video) {
    offset = keyframe_scan (base, aligned, video, check, ps, &key_pts);
    if (GST_CLOCK_TIME_IS_VALID (key_pts))
      *key_time = vx_mpegts_packetizer_pts_to_ts (base->packetizer, MPEGTIME_TO_GSTTIME (key_pts), program->pcr_pid);
  } else if (aligned == 0 && video) {
    *key_time = video->first_pts;
  }
  vx_mpegts_packetizer_clear (base->packetizer);
  return offset;
}

GstFlowReturn
vx_gst_ts_demux_do_seek (MpegTSBase * base, GstEvent * event)
{
  GstTSDemux *demux = GST_TS_DEMUX (base);
  GstSegment seeksegment;
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  GstClockTime target, minfirst;
  gint pcr_pid;
  guint64 offset;
  /* the time of the key frame reading starts at, when known */
  GstClockTime key_time = GST_CLOCK_TIME_NONE;
  gboolean pull = mpegts_base_mode (base) != BASE_MODE_PUSHING;

  gst_event_parse_seek (event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (rate <= 0.0) {
    GST_WARNING ("Negative rate not supported");
    return GST_FLOW_ERROR;
  }
  if (flags & (GST_SEEK_FLAG_SEGMENT | GST_SEEK_FLAG_SKIP)) {
    GST_WARNING ("seek flags 0x%x are not supported", (int) flags);
    return GST_FLOW_ERROR;
  }

  /* in push mode the streaming thread runs meanwhile: only what it shares */
  pthread_mutex_lock (&demux->state_lock);
  pcr_pid = demux->shared_pcr_pid;
  minfirst = demux->shared_first_pts;
  gst_segment_copy_into (&demux->segment, &seeksegment);
  pthread_mutex_unlock (&demux->state_lock);
  if (pcr_pid < 0 || (pull && !demux->program)) {
    GST_WARNING ("no program to seek in");
    return GST_FLOW_ERROR;
  }

  if (seeksegment.format != GST_FORMAT_TIME)
    gst_segment_init (&seeksegment, GST_FORMAT_TIME);
  if (!gst_segment_do_seek (&seeksegment, rate, format, flags, start_type, start, stop_type, stop, NULL)) {
    GST_WARNING ("Couldn't convert start position to an offset");
    return GST_FLOW_ERROR;
  }
  target = seek_target (start_type, start, minfirst);

  if (pull)
    offset = pull_seek_offset (base, demux->program, target, &key_time);
  else                          /* reads nothing: upstream pushes */
    offset = vx_mpegts_packetizer_ts_to_offset (base->packetizer, target, (guint16) pcr_pid);

  if (offset == G_MAXUINT64) {
    GST_WARNING ("Couldn't convert start position to an offset");
    return GST_FLOW_ERROR;
  }

  /* A key-unit seek starts its segment at the key frame in front of the
   * target, so that frame is shown rather than clipped away downstream. A
   * key frame found after the requested start leaves the segment there. */
  if ((flags & GST_SEEK_FLAG_KEY_UNIT) && !(flags & GST_SEEK_FLAG_SNAP_AFTER) && GST_CLOCK_TIME_IS_VALID (key_time)
      && key_time < seeksegment.start) {
    GST_DEBUG ("key-unit seek: segment starts at the key frame %" GST_TIME_FORMAT " instead of %" GST_TIME_FORMAT,
        GST_TIME_ARGS (key_time), GST_TIME_ARGS (seeksegment.start));
    seeksegment.start = key_time;
    seeksegment.time = key_time;
    seeksegment.position = key_time;
  }

  GST_DEBUG ("seeking to offset %" G_GUINT64_FORMAT " for target %" GST_TIME_FORMAT, offset, GST_TIME_ARGS (target));
  base->seek_offset = offset;
  pthread_mutex_lock (&demux->state_lock);
  if (pull) {
    demux->rate = rate;
    gst_segment_copy_into (&seeksegment, &demux->segment);
  } else {
    /* taken by the soft flush that ends the byte seek upstream */
    demux->pending_rate = rate;
    gst_segment_copy_into (&seeksegment, &demux->pending_segment);
    demux->have_pending_seek = TRUE;
  }
  pthread_mutex_unlock (&demux->state_lock);
  if (pull)
    gst_event_replace (&demux->segment_event, NULL);
  return GST_FLOW_OK;
}
