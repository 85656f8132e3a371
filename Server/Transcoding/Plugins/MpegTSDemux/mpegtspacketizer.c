/* Transport packet splitter, section assembler and PCR book-keeping. */
#include "mpegtspacketizer.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (mpegts_packetizer_debug);
#define GST_CAT_DEFAULT mpegts_packetizer_debug

/* A sync byte is searched in the first MPEGTS_MAX_PACKETSIZE bytes and then checked up to three
   packets further on, so four times the largest size keeps those reads inside the copy. */
#define DISCOVERY_BYTES (4 * MPEGTS_MAX_PACKETSIZE)
/* Marks a PID without a table. It also caps the number of tables, because real indexes run from 0
   to 254. */
#define NO_TABLE 0xff
/* A long section holds at least its 8 header bytes and a CRC. */
#define MIN_LONG_SECTION 12

G_DEFINE_TYPE (VxMpegTSPacketizer2, vx_mpegts_packetizer, G_TYPE_OBJECT);

static void mpegts_packetizer_dispose (GObject * object);
static void mpegts_packetizer_finalize (GObject * object);

/* ---- PCR tables ---- */

static TSPcrTable *
pcr_table_new (guint16 pid)
{
  /* Zero is a valid clock value and a valid offset, so the unset fields need the NONE marker and
     not the zeroes of g_new0. */
  TSPcrTable *t = g_new0 (TSPcrTable, 1);
  t->pid = pid;
  t->first_pcr = GST_CLOCK_TIME_NONE;
  t->first_pcr_ts = GST_CLOCK_TIME_NONE;
  t->first_offset = GST_CLOCK_TIME_NONE;
  t->last_pcr = GST_CLOCK_TIME_NONE;
  t->last_pcr_ts = GST_CLOCK_TIME_NONE;
  t->last_offset = GST_CLOCK_TIME_NONE;
  t->base_time = GST_CLOCK_TIME_NONE;
  t->base_pcrtime = GST_CLOCK_TIME_NONE;
  t->last_pcrtime = GST_CLOCK_TIME_NONE;
  t->prev_out_time = GST_CLOCK_TIME_NONE;
  t->prev_in_time = GST_CLOCK_TIME_NONE;
  t->prev_send_diff = GST_CLOCK_STIME_NONE;
  t->window_filling = TRUE;
  return t;
}

/* Under pcr_lock. Creates the table on first use. */
static TSPcrTable *
get_pcr_table (MpegTSPacketizer2 * p, guint16 pid)
{
  guint8 index = p->pcrtablelut[pid];

  if (index != NO_TABLE)
    return p->observations[index];
  if (p->lastobsid < NO_TABLE) {
    index = p->lastobsid++;
    p->observations[index] = pcr_table_new (pid);
  } else {
    /* more PCR PIDs than tables: share the first one */
    index = 0;
  }
  p->pcrtablelut[pid] = index;
  return p->observations[index];
}

/* Under pcr_lock. NULL when the PID has no table: query threads never create one. */
static TSPcrTable *
find_pcr_table (MpegTSPacketizer2 * p, guint16 pid)
{
  /* The mask keeps the lookup inside the 0x2000 PIDs, whatever the caller passes. */
  guint8 index = p->pcrtablelut[pid & 0x1fff];
  return index == NO_TABLE ? NULL : p->observations[index];
}

/* Call with pcr_lock held. Clearing the lookup table together with the tables matters: a stale
   index would lead the next lookup to a freed entry. */
static void
free_pcr_tables (MpegTSPacketizer2 * p)
{
  guint i;

  for (i = 0; i < p->lastobsid; i++) {
    g_free (p->observations[i]);
    p->observations[i] = NULL;
  }
  memset (p->pcrtablelut, NO_TABLE, sizeof (p->pcrtablelut));
  p->lastobsid = 0;
}

/* ---- section streams ---- */

static void
section_stream_reset (TSSectionStream * stream)
{
  /* Drops the section in progress but keeps the sub-tables, so sections already delivered are
     still recognised afterwards. The buffer is freed here, so section_complete has to detach it
     first. */
  g_free (stream->section_data);
  stream->section_data = NULL;
  /* Continuity counters have four bits, so 255 cannot be a real one and means that no section is
     in progress. */
  stream->continuity_counter = 255;
  stream->section_length = 0;
  stream->section_offset = 0;
  stream->table_id = 255;
}

static TSSectionStream *
section_stream_new (guint16 pid)
{
  TSSectionStream *stream = g_new0 (TSSectionStream, 1);
  stream->pid = pid;
  section_stream_reset (stream);
  return stream;
}

/* Takes the stream's sub-tables off the packetizer-wide count too. Otherwise that count would
   creep up to its limit and remember_subtable would refuse new entries. */
static void
section_stream_free (MpegTSPacketizer2 * p, TSSectionStream * stream)
{
  g_free (stream->section_data);
  g_slist_free_full (stream->subtables, g_free);
  p->nb_subtables -= stream->nb_subtables;
  g_free (stream);
}

static void
vx_mpegts_packetizer_class_init (MpegTSPacketizer2Class * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);

  gobject_class->dispose = mpegts_packetizer_dispose;
  gobject_class->finalize = mpegts_packetizer_finalize;
}

static void
vx_mpegts_packetizer_init (MpegTSPacketizer2 * p)
{
  p->adapter = gst_adapter_new ();
  p->offset = 0;
  p->empty = TRUE;
  p->streams = g_new0 (TSSectionStream *, 0x2000);
  p->packet_size = 0;
  p->calculate_skew = FALSE;
  p->calculate_offset = FALSE;
  /* G_MAXUINT64 stands for no reference offset, as 0 is a usable one. */
  p->refoffset = G_MAXUINT64;
  p->last_in_time = GST_CLOCK_TIME_NONE;
  pthread_mutex_init (&p->pcr_lock, NULL);
  memset (p->pcrtablelut, NO_TABLE, sizeof (p->pcrtablelut));
}

/* Consumed bytes stay in the adapter while it is mapped. They leave it here, after the unmap,
   because flushing would invalidate the mapped pointer. p->available was already lowered when they
   were consumed, so it is not touched again. */
static void
unmap (MpegTSPacketizer2 * p)
{
  if (p->map_data) {
    gst_adapter_unmap (p->adapter);
    gst_adapter_flush (p->adapter, p->map_offset);
    p->map_data = NULL;
    p->map_offset = 0;
    p->map_size = 0;
  }
}

/* The check for a NULL array lets this run again after dispose has freed it. */
static void
clear_streams (MpegTSPacketizer2 * p)
{
  guint i;

  if (!p->streams)
    return;
  for (i = 0; i < 0x2000; i++) {
    if (p->streams[i]) {
      section_stream_free (p, p->streams[i]);
      p->streams[i] = NULL;
    }
  }
}

/* GObject may run dispose more than once, so each pointer is cleared once released. The mutex is
   still needed here and is destroyed in finalize, which runs once. */
static void
mpegts_packetizer_dispose (GObject * object)
{
  MpegTSPacketizer2 *p = GST_MPEGTS_PACKETIZER (object);

  if (p->adapter) {
    if (p->map_data)
      gst_adapter_unmap (p->adapter);
    p->map_data = NULL;
    g_object_unref (p->adapter);
    p->adapter = NULL;
  }
  clear_streams (p);
  g_free (p->streams);
  p->streams = NULL;
  pthread_mutex_lock (&p->pcr_lock);
  free_pcr_tables (p);
  pthread_mutex_unlock (&p->pcr_lock);

  G_OBJECT_CLASS (vx_mpegts_packetizer_parent_class)->dispose (object);
}

static void
mpegts_packetizer_finalize (GObject * object)
{
  MpegTSPacketizer2 *p = GST_MPEGTS_PACKETIZER (object);
  pthread_mutex_destroy (&p->pcr_lock);
  G_OBJECT_CLASS (vx_mpegts_packetizer_parent_class)->finalize (object);
}

MpegTSPacketizer2 *
vx_mpegts_packetizer_new (void)
{
  /* The debug category is registered by the first instance; g_once_init_enter makes other threads
     wait until that is done. */
  static gsize category = 0;

  if (g_once_init_enter (&category)) {
    GST_DEBUG_CATEGORY_INIT (mpegts_packetizer_debug, "mpegtspacketizer", 0, "MPEG transport stream parser");
    g_once_init_leave (&category, 1);
  }
  return g_object_new (GST_TYPE_MPEGTS_PACKETIZER, NULL);
}

/* Throws away buffered input and its position. Setting empty makes the next push take its offset
   from the buffer again, as after a seek. */
static void
drop_input (MpegTSPacketizer2 * p)
{
  if (p->map_data)
    gst_adapter_unmap (p->adapter);
  p->map_data = NULL;
  p->map_offset = 0;
  p->map_size = 0;
  gst_adapter_clear (p->adapter);
  p->offset = 0;
  p->empty = TRUE;
  p->available = 0;
  p->last_in_time = GST_CLOCK_TIME_NONE;
}

/* Forgets the packet size and the sub-tables as well as the input, so the next data may use
   another packet size and its sections all count as new. The PCR tables stay. */
void
vx_mpegts_packetizer_clear (MpegTSPacketizer2 * p)
{
  p->packet_size = 0;
  clear_streams (p);
  drop_input (p);
}

/* Unlike clear, this keeps the packet size and the record of seen sections. A soft flush also
   keeps the PCR tables, so time estimates survive it; a hard one drops them. */
void
vx_mpegts_packetizer_flush (MpegTSPacketizer2 * p, gboolean hard)
{
  guint i;

  GST_DEBUG ("Flushing");
  for (i = 0; i < 0x2000; i++) {
    if (p->streams[i])
      section_stream_reset (p->streams[i]);
  }
  drop_input (p);
  if (hard) {
    pthread_mutex_lock (&p->pcr_lock);
    free_pcr_tables (p);
    pthread_mutex_unlock (&p->pcr_lock);
  }
}

void
vx_mpegts_packetizer_remove_stream (MpegTSPacketizer2 * p, gint16 pid)
{
  /* The argument is signed; masking turns it into a valid index, so -1 becomes 0x1fff. */
  pid &= 0x1fff;
  if (p->streams[pid]) {
    GST_INFO ("Removing stream for PID %d", pid);
    section_stream_free (p, p->streams[pid]);
    p->streams[pid] = NULL;
  }
}

/* The adapter takes over the buffer, so its size, offset and timestamp are read before it is
   pushed. */
void
vx_mpegts_packetizer_push (MpegTSPacketizer2 * p, GstBuffer * buffer)
{
  if (G_UNLIKELY (p->empty)) {
    p->empty = FALSE;
    /* Buffer offsets count just for the first buffer after a clear or flush. From then on the
       position advances with the bytes consumed. */
    p->offset = GST_BUFFER_OFFSET_IS_VALID (buffer) ? GST_BUFFER_OFFSET (buffer) : 0;
  }
  /* A buffer without a timestamp leaves the previous arrival time in force. */
  if (GST_BUFFER_PTS_IS_VALID (buffer))
    p->last_in_time = GST_BUFFER_PTS (buffer);
  p->available += gst_buffer_get_size (buffer);
  gst_adapter_push (p->adapter, buffer);
}

/* Drops n unconsumed bytes from the front (n <= available). */
static void
skip_bytes (MpegTSPacketizer2 * p, guint n)
{
  /* A mapped adapter cannot be flushed without losing the mapping, so the bytes are marked as
     consumed and unmap removes them later. */
  if (p->map_data) {
    p->map_offset += n;
  } else {
    gst_adapter_flush (p->adapter, n);
  }
  p->offset += n;
  p->available -= n;
}

/* Looks for four sync bytes at equal distances and leaves the input at the start of a packet. On
   failure packet_size stays 0, so the next call with more data tries again. */
static gboolean
try_discover_packet_size (MpegTSPacketizer2 * p)
{
  static const guint16 sizes[] = { MPEGTS_NORMAL_PACKETSIZE, MPEGTS_M2TS_PACKETSIZE,
    MPEGTS_DVB_ASI_PACKETSIZE, MPEGTS_ATSC_PACKETSIZE
  };
  guint8 dest[DISCOVERY_BYTES];

  /* Releases consumed bytes first, so that the copy below starts at the first unread one. */
  unmap (p);
  while (p->available >= DISCOVERY_BYTES) {
    gint pos = -1, start = 0;
    guint i, s;
    guint16 size = 0;

    gst_adapter_copy (p->adapter, dest, 0, DISCOVERY_BYTES);
    for (i = 0; i < MPEGTS_MAX_PACKETSIZE; i++) {
      if (dest[i] == 0x47) {
        pos = i;
        break;
      }
    }
    if (pos >= 0) {
      for (s = 0; s < G_N_ELEMENTS (sizes); s++) {
        guint16 n = sizes[s];
        /* With a sync byte at 10 and packets of 188 bytes, positions 198, 386 and 574 must hold
           0x47 as well. The sizes are tried in the order of the array and the first match wins. */
        if (dest[pos + n] == 0x47 && dest[pos + 2 * n] == 0x47 && dest[pos + 3 * n] == 0x47) {
          size = n;
          /* These packets carry four bytes before the sync byte and are counted from there. With
             the sync byte at 2, start is -2 and nothing is skipped; next_packet then finds no sync
             where it expects one and resyncs to the following packet. */
          start = n == MPEGTS_M2TS_PACKETSIZE ? pos - 4 : pos;
          break;
        }
      }
    }
    if (!size) {
      /* No size fits the first 0x47 found, or there was none: move on by one search range and look
         at fresh bytes. */
      skip_bytes (p, MPEGTS_MAX_PACKETSIZE);
      continue;
    }
    p->packet_size = size;
    GST_DEBUG ("have packetsize detected: %u bytes", size);
    if (start > 0)
      skip_bytes (p, start);
    return TRUE;
  }
  GST_DEBUG ("Could not determine packet size");
  return FALSE;
}

gboolean
vx_mpegts_packetizer_has_packets (MpegTSPacketizer2 * p)
{
  if (G_UNLIKELY (!p->packet_size) && !try_discover_packet_size (p))
    return FALSE;
  /* available also counts bytes that are mapped but not yet consumed, so the answer is the same
     whether or not a mapping exists. */
  return p->available >= p->packet_size;
}

/* Maps every unconsumed byte; FALSE when less than one packet is there. */
static gboolean
map_packets (MpegTSPacketizer2 * p)
{
  /* One mapping serves packet after packet until less than a whole packet is left in it. Bytes
     pushed in the meantime come in with the next mapping. */
  if (p->map_data && p->map_offset + p->packet_size <= p->map_size)
    return TRUE;
  unmap (p);
  if (p->available < p->packet_size)
    return FALSE;
  p->map_data = (guint8 *) gst_adapter_map (p->adapter, p->available);
  p->map_size = p->available;
  p->map_offset = 0;
  return p->map_data != NULL;
}

/* Skips to the next place with three sync bytes one packet apart.
 * FALSE when there is not enough data left to find one. */
static gboolean
resync (MpegTSPacketizer2 * p)
{
  /* head is the number of bytes before the sync byte. The search begins one byte after the place
     where the sync byte was missing, so each call makes progress. */
  const guint size = p->packet_size;
  const guint head = size == MPEGTS_M2TS_PACKETSIZE ? 4 : 0;
  gsize pos = p->map_offset + head + 1;
  gsize skip;

  GST_LOG ("Lost sync %d", size);
  while (pos + 2 * size < p->map_size) {
    if (p->map_data[pos] == 0x47 && p->map_data[pos + size] == 0x47 && p->map_data[pos + 2 * size] == 0x47) {
      /* Stops head bytes before the sync byte, so map_offset points to the start of a packet
         again. */
      skip_bytes (p, pos - head - p->map_offset);
      return TRUE;
    }
    pos++;
  }
  /* Drops the positions already ruled out and keeps the tail that could not be checked. With
     188-byte packets and 1000 bytes mapped from offset 0, the search ends at 624, so 624 bytes go
     and 376 stay. */
  skip = pos > p->map_offset + head ? pos - head - p->map_offset : 0;
  if (skip > p->available)
    skip = p->available;
  skip_bytes (p, skip);
  unmap (p);
  return FALSE;
}

/* Call with pcr_lock held. Keeps the PCR with the lowest offset and the one with the highest,
   which together give the byte rate. A PCR between the two changes nothing, so reading a range
   again does no harm. */
static void
record_pcr (MpegTSPacketizer2 * p, TSPcrTable * t, guint64 pcr, guint64 offset)
{
  if (t->first_pcr == GST_CLOCK_TIME_NONE || offset < t->first_offset) {
    t->first_pcr = pcr;
    t->first_pcr_ts = PCRTIME_TO_GSTTIME (pcr);
    t->first_offset = offset;
    p->nb_seen_offsets++;
  } else if (t->last_pcr == GST_CLOCK_TIME_NONE || offset > t->last_offset) {
    /* The later PCR is smaller, so the counter wrapped between them. If the first lies 600 ticks
       before the wrap and this one reads 400, adding one wrap makes the distance 1000. */
    if (pcr < t->first_pcr) {
      GST_DEBUG ("rollover detected");
      pcr += PCR_WRAP_VALUE;
    }
    t->last_pcr = pcr;
    t->last_pcr_ts = PCRTIME_TO_GSTTIME (pcr);
    t->last_offset = offset;
    p->nb_seen_offsets++;
  }
}

/* Call with pcr_lock held. Ties the stream clock to arrival time: base_pcrtime corresponds to
   base_time, and skew is a smoothed estimate of how far arrival drifts from the stream clock.
   vx_mpegts_packetizer_pts_to_ts uses these three and pcroffset to place timestamps. */
static void
calculate_skew (TSPcrTable * t, guint64 pcr, GstClockTime time)
{
  GstClockTime gstpcrtime, out_time;
  GstClockTimeDiff send_diff = 0, delta;
  gboolean send_diff_set = FALSE;
  guint64 slope;

  if (!GST_CLOCK_TIME_IS_VALID (t->base_time)) {
    GST_DEBUG ("Taking new base time %" GST_TIME_FORMAT, GST_TIME_ARGS (time));
    t->base_time = time;
    t->prev_out_time = GST_CLOCK_TIME_NONE;
  }
  /* pcroffset collects all earlier wraps and resets, so the sum keeps rising although the raw PCR
     starts again. */
  gstpcrtime = PCRTIME_TO_GSTTIME (pcr) + t->pcroffset;
  if (!GST_CLOCK_TIME_IS_VALID (t->base_pcrtime)) {
    t->base_pcrtime = gstpcrtime;
    t->prev_send_diff = GST_CLOCK_STIME_NONE;
  }

  if (GST_CLOCK_TIME_IS_VALID (t->last_pcrtime) && gstpcrtime < t->last_pcrtime) {
    /* A fall this large is taken as a wrap: going from 95443 s to 1 s is a drop of 95442 s, well
       above the limit. */
    if (t->last_pcrtime - gstpcrtime >= G_GUINT64_CONSTANT (47721858849963)) {
      GST_DEBUG ("PCR wrap");
      t->pcroffset += PCR_WRAP_TIME;
      gstpcrtime = PCRTIME_TO_GSTTIME (pcr) + t->pcroffset;
    } else if (GST_CLOCK_TIME_IS_VALID (time) && t->last_pcrtime - gstpcrtime > 15 * GST_SECOND) {
      GST_DEBUG ("PCR reset");
      /* Picks the offset that makes stream time elapsed equal arrival time elapsed. With base_time
         100 s, base_pcrtime 10 s, arrival at 160 s and a new PCR of 5 s, it adds 65 s; the PCR
         becomes 70 s, which is 60 s after the base. */
      t->pcroffset += time - t->base_time + t->base_pcrtime - gstpcrtime;
      gstpcrtime = PCRTIME_TO_GSTTIME (pcr) + t->pcroffset;
    } else {
      GST_WARNING ("backward timestamps at server but no timestamps");
      send_diff = 0;
      send_diff_set = TRUE;
      /* Without a base time the window below is left alone, and the next PCR sets a new base. */
      t->base_time = GST_CLOCK_TIME_NONE;
    }
  }
  if (!send_diff_set)
    send_diff = (GstClockTimeDiff) (gstpcrtime - t->base_pcrtime);
  t->last_pcrtime = gstpcrtime;

  /* PCRs that share an arrival time, such as several from one buffer, add one sample to the
     window: the first of them. */
  if (GST_CLOCK_TIME_IS_VALID (time) && GST_CLOCK_TIME_IS_VALID (t->base_time) && time != t->prev_in_time) {
    delta = (GstClockTimeDiff) (time - t->base_time) - send_diff;
    /* A jump of more than a second is no drift. Both bases restart at this PCR and the window is
       emptied, so old samples cannot pull on the new estimate. */
    if (ABS (delta - t->skew) > GST_SECOND) {
      GST_WARNING ("delta - skew: %" GST_STIME_FORMAT " too big, reset skew", GST_STIME_ARGS (delta - t->skew));
      t->base_time = time;
      t->base_pcrtime = gstpcrtime;
      t->prev_out_time = GST_CLOCK_TIME_NONE;
      t->prev_send_diff = GST_CLOCK_STIME_NONE;
      t->window_filling = TRUE;
      t->window_pos = 0;
      t->window_size = 0;
      t->skew = 0;
      t->window_min = 0;
      send_diff = 0;
      delta = 0;
    }
    /* While the window fills, the skew moves towards the minimum with a weight that grows as the
       square of the progress. After 1 s of stream time perc is 50, so a quarter of the minimum and
       three quarters of the old skew are used, unless the window is fuller than half. */
    if (t->window_filling) {
      guint pos = t->window_pos;
      t->window[pos++] = delta;
      if (pos == 1 || delta < t->window_min)
        t->window_min = delta;
      if (send_diff >= 2 * GST_SECOND || pos >= MAX_WINDOW) {
        t->window_size = pos;
        t->skew = t->window_min;
        t->window_filling = FALSE;
      } else {
        gint perc_time = (gint) (send_diff * 100 / (2 * GST_SECOND));
        gint perc_window = (gint) (pos * 100 / MAX_WINDOW);
        gint perc = MAX (perc_time, perc_window);
        perc = perc * perc;
        t->skew = (perc * t->window_min + (10000 - perc) * t->skew) / 10000;
        /* One more than the position, so the wrap test below does not send it back to 0 during
           filling. */
        t->window_size = pos + 1;
      }
      t->window_pos = pos;
    } else {
      /* The window is now a ring and the new sample overwrites the oldest. A rescan is needed just
         when the overwritten value was the minimum and the new one is larger; it stops early if
         another sample equals the old minimum. */
      guint pos = t->window_pos;
      gint64 old = t->window[pos];
      t->window[pos++] = delta;
      if (delta <= t->window_min) {
        t->window_min = delta;
      } else if (old == t->window_min) {
        gint64 min = G_MAXINT64;
        guint i;
        for (i = 0; i < t->window_size; i++) {
          if (i != pos - 1 && t->window[i] == old) {
            min = old;
            break;
          }
          if (t->window[i] < min)
            min = t->window[i];
        }
        t->window_min = min;
      }
      /* Moves the skew by 1/125 of the distance, so one odd sample has little effect. From 0 with
         a minimum of 1250000 ns it goes to 10000 ns. */
      t->skew = (t->window_min + 124 * t->skew) / 125;
      t->window_pos = pos;
    }
    if (t->window_pos >= t->window_size)
      t->window_pos = 0;
  }

  if (!GST_CLOCK_TIME_IS_VALID (t->base_time)) {
    out_time = time;
  } else {
    slope = t->base_time + send_diff;
    /* Times are unsigned: a negative skew larger than the time itself would wrap to a huge value,
       so the result stops at 0. */
    if (t->skew < 0 && (guint64) (-t->skew) > slope)
      out_time = 0;
    else
      out_time = slope + t->skew;
  }
  if (GST_CLOCK_TIME_IS_VALID (t->prev_out_time) && GST_CLOCK_STIME_IS_VALID (t->prev_send_diff)) {
    /* Output must move in the same direction as the stream clock, and an unchanged clock must give
       an unchanged time. Otherwise the previous result is repeated. */
    if ((send_diff > t->prev_send_diff && out_time < t->prev_out_time)
        || (send_diff < t->prev_send_diff && out_time > t->prev_out_time)
        || send_diff == t->prev_send_diff) {
      GST_DEBUG ("backwards timestamps, using previous time");
      out_time = t->prev_out_time;
    }
  }
  t->prev_out_time = out_time;
  t->prev_in_time = time;
  t->prev_send_diff = send_diff;
}

/* Describes the next packet without consuming it. The pointers in packet lead into the mapping and
   hold until vx_mpegts_packetizer_clear_packet, which must follow PACKET_OK and PACKET_BAD alike,
   or the same packet comes back. */
MpegTSPacketizerPacketReturn
vx_mpegts_packetizer_next_packet (MpegTSPacketizer2 * p, TSPacket * packet)
{
  guint8 *data;
  guint8 afc;

  if (G_UNLIKELY (!p->packet_size) && !try_discover_packet_size (p))
    return PACKET_NEED_MORE;

  for (;;) {
    if (!map_packets (p))
      return PACKET_NEED_MORE;
    data = p->map_data + p->map_offset;
    if (p->packet_size == MPEGTS_M2TS_PACKETSIZE)
      data += 4;
    if (*data == 0x47)
      break;
    if (!resync (p))
      return PACKET_NEED_MORE;
  }

  memset (packet, 0, sizeof (*packet));
  packet->data_start = data;
  /* Counts 188 bytes from the sync byte, so extra bytes that larger packet sizes append stay out
     of the payload. */
  packet->data_end = data + MPEGTS_NORMAL_PACKETSIZE;
  packet->offset = p->offset;
  packet->pcr = G_MAXUINT64;

  /* With the error flag set no other field can be relied on, so the PID is left at 0. */
  if (data[1] & 0x80) {
    GST_LOG ("transport error indicator set");
    return PACKET_BAD;
  }
  /* Yields 0x40 and not 1, so test it against zero. Header bytes 41 00 mean a unit start on PID
     0x100. */
  packet->payload_unit_start_indicator = data[1] & 0x40;
  packet->pid = VX_READ_UINT16_BE (data + 1) & 0x1fff;
  packet->scram_afc_cc = data[3];
  if (FLAGS_SCRAMBLED (data[3]))
    return PACKET_BAD;

  /* 0x20 announces an adaptation field and 0x10 a payload; both may be set. */
  afc = data[3] & 0x30;
  data += 4;
  if (afc & 0x20) {
    /* The length does not count its own byte. Zero is legal and means that this one byte is the
       whole field. */
    guint8 length = *data++;
    if (length) {
      if (data + length > packet->data_end) {
        GST_LOG ("adaptation field length %u too big", length);
        return PACKET_BAD;
      }
      packet->afc_flags = data[0];
      /* The flags take one byte and the PCR six, hence at least 7. */
      if ((packet->afc_flags & MPEGTS_AFC_PCR_FLAG) && length >= 7) {
        /* The base has 33 bits: four bytes and the top bit of the fifth. Bytes 00 00 00 01 80 05
           give base 3 and extension 5, so the PCR is 3 * 300 + 5 = 905. */
        guint64 base = ((guint64) VX_READ_UINT32_BE (data + 1) << 1) | (data[5] >> 7);
        guint16 ext = ((data[5] & 0x01) << 8) | data[6];
        packet->pcr = base * 300 + ext % 300;
        /* the modes change under the lock, on the activating thread too */
        pthread_mutex_lock (&p->pcr_lock);
        if (p->calculate_skew && GST_CLOCK_TIME_IS_VALID (p->last_in_time))
          calculate_skew (get_pcr_table (p, packet->pid), packet->pcr, p->last_in_time);
        if (p->calculate_offset)
          record_pcr (p, get_pcr_table (p, packet->pid), packet->pcr, packet->offset);
        pthread_mutex_unlock (&p->pcr_lock);
      } else if (packet->afc_flags & MPEGTS_AFC_PCR_FLAG) {
        /* The field is too short for the PCR it announces. Clearing the flag keeps it in step with
           packet->pcr, which stays G_MAXUINT64. */
        packet->afc_flags &= ~MPEGTS_AFC_PCR_FLAG;
      }
      data += length;
    }
  }
  /* If the adaptation field fills the packet, payload equals data_end; users have to check for
     that as well as for NULL. */
  packet->payload = (afc & 0x10) ? data : NULL;
  return PACKET_OK;
}

void
vx_mpegts_packetizer_clear_packet (MpegTSPacketizer2 * p, TSPacket * packet)
{
  guint size = p->packet_size;

  (void) packet;
  /* Nothing is mapped after PACKET_NEED_MORE with too little data, so there is no packet to
     consume. */
  if (!p->map_data || p->map_offset + size > p->map_size)
    return;
  p->map_offset += size;
  p->offset += size;
  p->available -= size;
  /* Less than a packet is left in the mapping. Giving it back lets the remainder join the next
     buffer. */
  if (p->map_offset + size > p->map_size)
    unmap (p);
}

MpegTSPacketizerPacketReturn
vx_mpegts_packetizer_process_next_packet (MpegTSPacketizer2 * p)
{
  TSPacket packet;
  MpegTSPacketizerPacketReturn ret = vx_mpegts_packetizer_next_packet (p, &packet);
  /* Bad packets are consumed too; otherwise a caller that loops would meet the same one forever. */
  if (ret != PACKET_NEED_MORE)
    vx_mpegts_packetizer_clear_packet (p, &packet);
  return ret;
}

/* ---- sections ---- */

static TSSubtable *
find_subtable (TSSectionStream * stream, guint8 table_id, guint16 ext)
{
  GSList *l;
  for (l = stream->subtables; l; l = l->next) {
    TSSubtable *s = l->data;
    if (s->table_id == table_id && s->subtable_extension == ext)
      return s;
  }
  return NULL;
}

/* Drops the PID's oldest sub-table. */
static void
forget_oldest_subtable (MpegTSPacketizer2 * p, TSSectionStream * stream)
{
  /* New sub-tables go to the front, so the last one is the oldest. The list must not be empty
     here. */
  GSList *last = g_slist_last (stream->subtables);

  g_free (last->data);
  stream->subtables = g_slist_delete_link (stream->subtables, last);
  stream->nb_subtables--;
  p->nb_subtables--;
}

/* A new sub-table for the stream, or NULL when none may be kept. */
static TSSubtable *
remember_subtable (MpegTSPacketizer2 * p, TSSectionStream * stream)
{
  TSSubtable *sub;

  /* At either limit a PID gives up its own oldest entry and leaves other PIDs alone. A PID that
     has none while the total is full gets NULL; its sections still pass, but repeats are not
     recognised. */
  if (stream->nb_subtables >= MPEGTS_MAX_SUBTABLES_PER_PID
      || (p->nb_subtables >= MPEGTS_MAX_SUBTABLES && stream->nb_subtables > 0))
    forget_oldest_subtable (p, stream);
  if (p->nb_subtables >= MPEGTS_MAX_SUBTABLES)
    return NULL;
  GST_DEBUG ("Appending new subtable_extension: 0x%04x", stream->subtable_extension);
  sub = g_new0 (TSSubtable, 1);
  sub->table_id = stream->table_id;
  sub->subtable_extension = stream->subtable_extension;
  sub->version_number = stream->version_number;
  sub->last_section_number = stream->last_section_number;
  stream->subtables = g_slist_prepend (stream->subtables, sub);
  stream->nb_subtables++;
  p->nb_subtables++;
  return sub;
}

static gboolean
seen_section_before (TSSectionStream * stream, guint8 table_id, guint16 ext, guint8 version,
    guint8 section_number, guint8 last_section_number)
{
  TSSubtable *s = find_subtable (stream, table_id, ext);
  /* A changed version or section count means new content, so the stored bits do not apply. */
  if (!s || s->version_number != version || s->last_section_number != last_section_number)
    return FALSE;
  /* One bit per section number: section 10 is bit 2 of byte 1. */
  return (s->seen_section[section_number / 8] >> (section_number % 8)) & 1;
}

/* The first section becomes the return value of push_section and later ones go to the list, in
   stream order. The list is extended, so the caller must start with a valid one or NULL. */
static void
append_result (GstMpegtsSection * section, GstMpegtsSection ** first, GList ** others)
{
  if (!*first)
    *first = section;
  else
    *others = g_list_append (*others, section);
}

/* MPEG-2 CRC32 over a whole long section, its CRC included: 0 when intact. */
static guint32
section_crc (const guint8 * data, guint size)
{
  static guint32 table[256];
  static gsize table_done = 0;
  guint32 crc = 0xffffffff;
  guint i;

  /* Builds the table once, even when several packetizers run on different threads. */
  if (g_once_init_enter (&table_done)) {
    for (i = 0; i < 256; i++) {
      guint32 c = i << 24;
      gint bit;
      for (bit = 0; bit < 8; bit++)
        c = (c & 0x80000000) ? (c << 1) ^ 0x04c11db7 : c << 1;
      table[i] = c;
    }
    g_once_init_leave (&table_done, 1);
  }
  for (i = 0; i < size; i++)
    crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xff];
  return crc;
}

/* The section in the stream is whole: hand it to the section library. */
static void
section_complete (MpegTSPacketizer2 * p, TSSectionStream * stream, GstMpegtsSection ** first, GList ** others)
{
  TSSubtable *sub = find_subtable (stream, stream->table_id, stream->subtable_extension);
  GstMpegtsSection *section;
  guint8 *data = stream->section_data;
  guint length = stream->section_length;

  if (sub) {
    if (sub->version_number != stream->version_number) {
      sub->version_number = stream->version_number;
      sub->last_section_number = stream->last_section_number;
      /* A new version replaces all sections, so each one must pass again. */
      memset (sub->seen_section, 0, sizeof (sub->seen_section));
    }
  } else {
    sub = remember_subtable (p, stream);
  }

  /* Detached before the reset below: the section takes over the buffer, or it is freed here after
     a bad CRC. */
  stream->section_data = NULL;
  /* a damaged copy must not mark the section seen: the next good repeat
   * would be skipped */
  if ((data[1] & 0x80) && section_crc (data, length) != 0) {
    GST_DEBUG ("PID 0x%04x bad CRC on table_id 0x%02x", stream->pid, stream->table_id);
    g_free (data);
    section = NULL;
  } else {
    section = gst_mpegts_section_new (stream->pid, data, length);
  }
  if (section) {
    if (sub)
      sub->seen_section[stream->section_number / 8] |= 1 << (stream->section_number % 8);
    /* The offset of the packet in which the section began, not of the one that completed it. */
    section->offset = stream->offset;
    append_result (section, first, others);
  }
  section_stream_reset (stream);
}

/* Feeds one packet to the section assembly of its PID. The payload first finishes a section left
   open by earlier packets, then may start new ones. Returns the first completed section, or NULL,
   and appends further ones to remaining; the caller owns them all. */
GstMpegtsSection *
vx_mpegts_packetizer_push_section (MpegTSPacketizer2 * p, TSPacket * packet, GList ** remaining)
{
  GstMpegtsSection *first = NULL;
  TSSectionStream *stream;
  guint8 *data = packet->payload;
  guint8 *end = packet->data_end;
  guint8 cc = FLAGS_CONTINUITY_COUNTER (packet->scram_afc_cc);
  guint8 pointer = 0;
  gboolean pusi = packet->payload_unit_start_indicator != 0;

  if (!data || data >= end)
    return NULL;

  stream = p->streams[packet->pid];
  if (!stream) {
    /* A stream is created at a section start, since bytes from the middle of a section are of no
       use. */
    if (!pusi) {
      GST_LOG ("PID 0x%04x waiting for section start", packet->pid);
      return NULL;
    }
    stream = p->streams[packet->pid] = section_stream_new (packet->pid);
  }

  if (pusi) {
    /* The pointer field counts the bytes that still belong to the previous section. It must leave
       at least one byte for a new one. */
    pointer = *data++;
    if (data + pointer >= end) {
      GST_DEBUG ("PID 0x%04x pointer field %u beyond the packet", packet->pid, pointer);
      section_stream_reset (stream);
      return NULL;
    }
  }

  if (!pusi || pointer) {
    /* The counter must follow directly, with 15 followed by 0. After a gap, appended bytes would
       land at the wrong place in the section. */
    if (stream->continuity_counter != 255 && stream->section_data
        && cc == ((stream->continuity_counter + 1) & 0xf)) {
      /* continues the section in progress; with a unit start it must end
       * where the pointer field says */
      guint avail = pusi ? pointer : (guint) (end - data);
      /* Copying no more than is missing keeps the write inside the buffer, which was allocated
         with exactly section_length bytes. */
      guint need = stream->section_length - stream->section_offset;
      guint copy = MIN (avail, need);
      memcpy (stream->section_data + stream->section_offset, data, copy);
      stream->section_offset += copy;
      stream->continuity_counter = cc;
      data += copy;
      if (stream->section_offset == stream->section_length) {
        section_complete (p, stream, &first, remaining);
      } else if (pusi) {
        /* A new section starts although the old one is still short, so the old one cannot be
           completed. */
        section_stream_reset (stream);
      }
      /* After a unit start the pointer field decides where to go on, even if the old section ended
         earlier. Without one, parsing continues just when the section is complete and something
         other than 0xff stuffing follows. */
      if (pusi)
        data = packet->payload + 1 + pointer;
      else if (stream->section_data || data >= end || *data == 0xff)
        goto done;
    } else {
      if (stream->continuity_counter != 255)
        GST_DEBUG ("PID 0x%04x section discontinuity (%d vs %d)", packet->pid, stream->continuity_counter, cc);
      section_stream_reset (stream);
      /* The rest of a lost section; wait for the next unit start. */
      if (!pusi)
        goto done;
      data += pointer;
    }
  } else {
    section_stream_reset (stream);
  }

  /* one or more sections start here */
  while (data < end && *data != 0xff) {
    guint8 table_id;
    guint length;
    guint copy;
    gboolean long_form;

    if (end - data < 3) {
      GST_LOG ("PID 0x%04x section header cut by the packet end", packet->pid);
      break;
    }
    table_id = data[0];
    long_form = (data[1] & 0x80) != 0;
    /* The 12-bit length excludes the three header bytes. Bytes B0 0D give 13 + 3 = 16. */
    length = (VX_READ_UINT16_BE (data + 1) & 0x0fff) + 3;

    if (!long_form && length <= (guint) (end - data)) {
      /* A short section that lies whole in the packet needs no assembly and no sub-table, so
         repeats pass each time. It is copied because the section keeps its data beyond the life of
         the mapping. */
      GstMpegtsSection *section = gst_mpegts_section_new (packet->pid, g_memdup2 (data, length), length);
      if (section) {
        section->offset = packet->offset;
        append_result (section, &first, remaining);
      }
      data += length;
      continue;
    }

    stream->table_id = table_id;
    stream->section_length = length;
    stream->offset = packet->offset;
    if (long_form) {
      if (end - data < 8) {
        GST_LOG ("PID 0x%04x section header cut by the packet end", packet->pid);
        break;
      }
      if (length < MIN_LONG_SECTION) {
        GST_DEBUG ("PID 0x%04x section too short (%u bytes)", packet->pid, length);
        break;
      }
      /* The section is announced for later use. It will be sent again with this bit set once it is
         in force. */
      if (!(data[5] & 0x01)) {
        GST_LOG ("PID 0x%04x section does not apply", packet->pid);
        break;
      }
      stream->subtable_extension = VX_READ_UINT16_BE (data + 3);
      /* The version sits in bits 1 to 5: byte C3 gives version 1. */
      stream->version_number = (data[5] >> 1) & 0x1f;
      stream->section_number = data[6];
      stream->last_section_number = data[7];
      if (seen_section_before (stream, table_id, stream->subtable_extension, stream->version_number,
              stream->section_number, stream->last_section_number)) {
        GST_LOG ("PID 0x%04x Already processed table_id:0x%02x subtable_extension:0x%04x, version_number:%d, "
            "section_number:%d", packet->pid, table_id, stream->subtable_extension, stream->version_number,
            stream->section_number);
        /* The repeat may run past this packet. Since no buffer is set up for it, packets that
           continue it are ignored until the next unit start. */
        data += MIN (length, (guint) (end - data));
        stream->table_id = 255;
        continue;
      }
      if (stream->section_number > stream->last_section_number) {
        GST_WARNING ("PID 0x%04x corrupted packet (section_number:%d > last_section_number:%d)", packet->pid,
            stream->section_number, stream->last_section_number);
        stream->table_id = 255;
        break;
      }
    } else {
      /* Short sections have no such fields. Zeroes keep values of an earlier long section from
         being used in section_complete. */
      stream->subtable_extension = 0;
      stream->version_number = 0;
      stream->section_number = 0;
      stream->last_section_number = 0;
    }

    /* Allocated at full length at once, so following packets can be copied in without growing it. */
    stream->section_data = g_malloc (length);
    copy = MIN (length, (guint) (end - data));
    memcpy (stream->section_data, data, copy);
    stream->section_offset = copy;
    stream->continuity_counter = cc;
    data += copy;
    if (stream->section_offset < stream->section_length)
      break;                    /* waits for the next packet */
    section_complete (p, stream, &first, remaining);
  }

done:
  return first;
}

/* ---- conversions ---- */

guint
vx_mpegts_packetizer_get_seen_pcr (MpegTSPacketizer2 * p)
{
  /* Goes up each time record_pcr moves either end of a table, so a caller can compare two readings
     to see whether new PCRs were found. */
  return p->nb_seen_offsets;
}

void
vx_mpegts_packetizer_set_reference_offset (MpegTSPacketizer2 * p, guint64 refoffset)
{
  GST_DEBUG ("Setting reference offset to %" G_GUINT64_FORMAT, refoffset);
  pthread_mutex_lock (&p->pcr_lock);
  p->refoffset = refoffset;
  pthread_mutex_unlock (&p->pcr_lock);
}

void
vx_mpegts_packetizer_set_mode (MpegTSPacketizer2 * p, gboolean skew, gboolean offset)
{
  /* The lock makes both modes change together for the streaming thread, which reads them while it
     handles a PCR. */
  pthread_mutex_lock (&p->pcr_lock);
  p->calculate_skew = skew;
  p->calculate_offset = offset;
  pthread_mutex_unlock (&p->pcr_lock);
}

/* Two distinct PCRs at two distinct offsets are needed for any estimate. */
static gboolean
table_has_rate (const TSPcrTable * t)
{
  /* Strict comparisons also keep both differences above zero, as each serves as a divisor in one
     of the conversions. */
  return t && t->first_pcr != GST_CLOCK_TIME_NONE && t->last_pcr != GST_CLOCK_TIME_NONE
      && t->last_offset > t->first_offset && t->last_pcr > t->first_pcr;
}

/* Converts a byte distance to time at the average rate between the recorded PCRs. If 1000000 bytes
   took 27000000 ticks, an offset 500000 past the reference gives 13500000 ticks, or 0.5 s. Without
   a rate, or before the reference offset, the result is GST_CLOCK_TIME_NONE. */
GstClockTime
vx_mpegts_packetizer_offset_to_ts (MpegTSPacketizer2 * p, guint64 offset, guint16 pid)
{
  GstClockTime res = GST_CLOCK_TIME_NONE;
  TSPcrTable *t;

  pthread_mutex_lock (&p->pcr_lock);
  t = find_pcr_table (p, pid);
  if (p->calculate_offset && p->refoffset != G_MAXUINT64 && p->refoffset <= offset && table_has_rate (t)) {
    res = PCRTIME_TO_GSTTIME (gst_util_uint64_scale (offset - p->refoffset, t->last_pcr - t->first_pcr,
            t->last_offset - t->first_offset));
  }
  pthread_mutex_unlock (&p->pcr_lock);
  return res;
}

guint64
vx_mpegts_packetizer_ts_to_offset (MpegTSPacketizer2 * p, GstClockTime ts, guint16 pid)
{
  guint64 res = G_MAXUINT64;
  TSPcrTable *t;

  if (!GST_CLOCK_TIME_IS_VALID (ts))
    return G_MAXUINT64;

  pthread_mutex_lock (&p->pcr_lock);
  t = find_pcr_table (p, pid);
  if (p->calculate_offset && table_has_rate (t)) {
    /* Nanoseconds to 27 MHz ticks: 0.5 s becomes 13500000. The scaling function uses a wider
       intermediate product, so long durations do not overflow. */
    guint64 pcr = gst_util_uint64_scale (ts, 2700, 100000);
    res = gst_util_uint64_scale (pcr, t->last_offset - t->first_offset, t->last_pcr - t->first_pcr)
        + t->first_offset + (p->refoffset == G_MAXUINT64 ? 0 : p->refoffset);
  }
  pthread_mutex_unlock (&p->pcr_lock);
  return res;
}

/* Maps a stream timestamp to running time by whichever mode is on, with skew taking precedence.
   Returns GST_CLOCK_TIME_NONE when the PID has no table or no base yet. */
GstClockTime
vx_mpegts_packetizer_pts_to_ts (MpegTSPacketizer2 * p, GstClockTime pts, guint16 pcr_pid)
{
  GstClockTime res = GST_CLOCK_TIME_NONE;
  TSPcrTable *t;

  if (!GST_CLOCK_TIME_IS_VALID (pts))
    return GST_CLOCK_TIME_NONE;

  pthread_mutex_lock (&p->pcr_lock);
  t = find_pcr_table (p, pcr_pid);
  if (t && p->calculate_skew && GST_CLOCK_TIME_IS_VALID (t->base_time)) {
    /* Computed signed, since a timestamp may lie before the base; such a result becomes 0. With
       base_pcrtime 10 s, base_time 2 s and a skew of 20 ms, a timestamp of 11 s gives 3.02 s. */
    GstClockTimeDiff v = (GstClockTimeDiff) (pts + t->pcroffset) - (GstClockTimeDiff) t->base_pcrtime
        + (GstClockTimeDiff) t->base_time + t->skew;
    res = v < 0 ? 0 : (GstClockTime) v;
  } else if (t && p->calculate_offset && t->first_pcr != GST_CLOCK_TIME_NONE) {
    GstClockTime tmp = pts;
    /* A timestamp more than 10 s before the first PCR is taken to have wrapped. One that is less
       far behind is merely early and gives 0. */
    if (tmp + 10 * GST_SECOND < t->first_pcr_ts)
      tmp += PTS_WRAP_TIME;
    res = tmp > t->first_pcr_ts ? tmp - t->first_pcr_ts : 0;
  } else {
    GST_DEBUG ("Not enough information to calculate proper timestamp");
  }
  pthread_mutex_unlock (&p->pcr_lock);
  return res;
}
