/* One elementary stream of the transport-stream writer: its queue of data
 * records, PES framing and PMT descriptors. */
#include "tsmux.h"

#include <string.h>

/* Queues timed records and hands them out as PES bytes. At a PES start the writer calls
   tsmux_stream_initialize_pes_packet, which picks size, times and flags, then
   tsmux_stream_bytes_avail for the amount, then tsmux_stream_get_data, which writes the header and
   copies payload. tsmux_stream_consume does the accounting for each piece copied, releases emptied
   records and sets the state back to HEADER when a PES ends. The flags chosen at the start must
   stay as they are until the header is written, because both the announced and the written length
   come from them. */
typedef struct {
  /* Borrowed memory: it is neither copied on entry nor freed here, only passed to buffer_release. */
  guint8 *data;
  guint32 size;
  gint64 pts;
  /* PTS minus DTS, or TSMUX_INVALID_TIME for a record without a DTS. */
  gint64 dts_offset;
  gboolean is_keyframe;
  gpointer user_data;
} TsMuxStreamBuffer;

TsMuxStream *
tsmux_stream_new (guint16 pid, TsMuxStreamType stream_type)
{
  TsMuxStream *stream = g_new0 (TsMuxStream, 1);

  stream->state = TSMUX_STREAM_STATE_HEADER;
  stream->pi.pid = pid;
  stream->stream_type = stream_type;
  g_queue_init (&stream->buffers);
  stream->pts = stream->dts = stream->last_pts = TSMUX_INVALID_TIME;
  stream->last_pcr = TSMUX_INVALID_TIME;
  strcpy (stream->language, "eng");

  switch (stream_type) {
    case TSMUX_ST_VIDEO_MPEG1:
    case TSMUX_ST_VIDEO_MPEG2:
    case TSMUX_ST_VIDEO_MPEG4:
    case TSMUX_ST_VIDEO_H264:
      stream->id = 0xE0;
      stream->pi.flags |= TSMUX_PACKET_FLAG_PES_FULL_HEADER;
      stream->is_video_stream = TRUE;
      break;
    case TSMUX_ST_AUDIO_MPEG1:
    case TSMUX_ST_AUDIO_MPEG2:
    case TSMUX_ST_AUDIO_AAC:
      stream->id = 0xC0;
      stream->pi.flags |= TSMUX_PACKET_FLAG_PES_FULL_HEADER;
      break;
    case TSMUX_ST_PS_AUDIO_AC3:
    case TSMUX_ST_PS_AUDIO_DTS:
    case TSMUX_ST_PS_AUDIO_LPCM:
    case TSMUX_ST_VIDEO_DIRAC:
      /* These types share one stream id; id_extended, sent in the PES extension, tells them apart. */
      stream->id = 0xFD;
      stream->id_extended = stream_type == TSMUX_ST_PS_AUDIO_AC3 ? 0x71 :
          stream_type == TSMUX_ST_PS_AUDIO_DTS ? 0x82 :
          stream_type == TSMUX_ST_PS_AUDIO_LPCM ? 0x80 : 0x60;
      stream->pi.flags |= TSMUX_PACKET_FLAG_PES_FULL_HEADER | TSMUX_PACKET_FLAG_PES_EXT_STREAMID;
      stream->is_video_stream = stream_type == TSMUX_ST_VIDEO_DIRAC;
      break;
    case TSMUX_ST_PS_DVB_SUBPICTURE:
    case TSMUX_ST_PS_TELETEXT:
      stream->id = 0xBD;
      /* The PMT announces these streams as private data, so the internal type is replaced and
         is_dvb_sub keeps the distinction. The argument still holds the requested type for the test
         below. */
      stream->stream_type = TSMUX_ST_PRIVATE_DATA;
      stream->is_dvb_sub = TRUE;
      stream->pi.flags |= TSMUX_PACKET_FLAG_PES_FULL_HEADER | TSMUX_PACKET_FLAG_PES_DATA_ALIGNMENT;
      /* 36 bytes of header data behind the 9 fixed ones make the 45-byte header that
         mpegtsmux_prepare_teletext pads for. */
      if (stream_type == TSMUX_ST_PS_TELETEXT)
        stream->pi.pes_header_length = 36;
      break;
    default:
      /* Only a message: the stream is still returned, with id 0 and the short 6-byte header. */
      g_critical ("Stream type 0x%0x not yet implemented", stream_type);
      break;
  }
  return stream;
}

void
tsmux_stream_free (TsMuxStream * stream)
{
  TsMuxStreamBuffer *bf;

  g_return_if_fail (stream != NULL);
  while ((bf = (TsMuxStreamBuffer *) g_queue_pop_head (&stream->buffers))) {
    if (stream->buffer_release)
      stream->buffer_release (bf->data, bf->user_data);
    g_free (bf);
  }
  g_free (stream);
}

/* With no function set, records are dropped without notice to the owner of their data, so set it
   before the first record is used up. */
void
tsmux_stream_set_buffer_release_func (TsMuxStream * stream, TsMuxStreamBufferReleaseFunc func)
{
  g_return_if_fail (stream != NULL);
  stream->buffer_release = func;
}

/* Stores the pointer only: data has to stay valid and unchanged until the release callback gets
   it. */
void
tsmux_stream_add_data (TsMuxStream * stream, guint8 * data, guint len, gpointer user_data,
    gint64 pts, gint64 dts_offset, gboolean is_keyframe)
{
  TsMuxStreamBuffer *bf;

  g_return_if_fail (stream != NULL);
  bf = g_new0 (TsMuxStreamBuffer, 1);
  bf->data = data;
  bf->size = len;
  bf->pts = pts;
  bf->dts_offset = dts_offset;
  bf->is_keyframe = is_keyframe;
  bf->user_data = user_data;
  /* With nothing left to send, last_pts still belongs to data already sent. Taking the new time
     here lets the next PCR follow the new record before any of its bytes are consumed. */
  if (stream->bytes_avail == 0)
    stream->last_pts = pts;
  g_queue_push_tail (&stream->buffers, bf);
  stream->bytes_avail += len;
}

guint16
tsmux_stream_get_pid (TsMuxStream * stream)
{
  g_return_val_if_fail (stream != NULL, 0xFFFF);
  return stream->pi.pid;
}

guint
tsmux_stream_bytes_in_buffer (TsMuxStream * stream)
{
  g_return_val_if_fail (stream != NULL, 0);
  return stream->bytes_avail;
}

gint64
tsmux_stream_get_pts (TsMuxStream * stream)
{
  g_return_val_if_fail (stream != NULL, TSMUX_INVALID_TIME);
  return stream->last_pts;
}

/* Counts uses as a clock source, not lifetime: reaching zero frees nothing. */
void
tsmux_stream_pcr_ref (TsMuxStream * stream)
{
  g_return_if_fail (stream != NULL);
  stream->pcr_ref++;
}

void
tsmux_stream_pcr_unref (TsMuxStream * stream)
{
  g_return_if_fail (stream != NULL);
  stream->pcr_ref--;
}

gboolean
tsmux_stream_is_pcr (TsMuxStream * stream)
{
  g_return_val_if_fail (stream != NULL, FALSE);
  return stream->pcr_ref != 0;
}

gboolean
tsmux_stream_at_pes_start (TsMuxStream * stream)
{
  g_return_val_if_fail (stream != NULL, FALSE);
  return stream->state == TSMUX_STREAM_STATE_HEADER;
}

/* A record already partly written gives no time again: its PTS went out
 * with the PES that took its first bytes. */
void
tsmux_stream_find_pts_dts_within (TsMuxStream * stream, guint bound, gint64 * pts, gint64 * dts)
{
  GList *cur;

  *pts = TSMUX_INVALID_TIME;
  *dts = TSMUX_INVALID_TIME;
  /* Finds the first time among the records that begin within the next bound bytes. With bound 300,
     an untimed 200-byte record and a timed one behind it, the second supplies the time, since 100
     bytes of the PES reach into it. */
  for (cur = stream->buffers.head; cur; cur = cur->next) {
    TsMuxStreamBuffer *bf = (TsMuxStreamBuffer *) cur->data;
    gboolean partial = (bf == stream->cur_buffer && stream->cur_buffer_consumed > 0);
    guint size = partial ? bf->size - stream->cur_buffer_consumed : bf->size;
    gint64 bf_pts = partial ? TSMUX_INVALID_TIME : bf->pts;

    /* The PES ends within this record, so no later one may supply a time. */
    if (bound <= size) {
      if (bf_pts == TSMUX_INVALID_TIME)
        return;
      *pts = bf_pts;
      if (bf->dts_offset != TSMUX_INVALID_TIME)
        *dts = bf_pts - bf->dts_offset;
      return;
    }
    if (bf_pts != TSMUX_INVALID_TIME) {
      *pts = bf_pts;
      if (bf->dts_offset != TSMUX_INVALID_TIME)
        *dts = bf_pts - bf->dts_offset;
      return;
    }
    bound -= size;
  }
}

/* Takes the flags as an argument so that a length can be asked for before the flags are set. A PTS
   adds 5 bytes, PTS with DTS 10 and the extended id 3, so a PTS with an extended id gives 17. A
   fixed header length overrides the sum, with or without times. */
static guint
tsmux_stream_header_length_for (TsMuxStream * stream, guint32 flags)
{
  guint len;

  if (!(flags & TSMUX_PACKET_FLAG_PES_FULL_HEADER))
    return 6;
  if (stream->pi.pes_header_length)
    return 9 + stream->pi.pes_header_length;
  len = 9;
  if (flags & TSMUX_PACKET_FLAG_PES_WRITE_PTS_DTS)
    len += 10;
  else if (flags & TSMUX_PACKET_FLAG_PES_WRITE_PTS)
    len += 5;
  if (flags & TSMUX_PACKET_FLAG_PES_EXT_STREAMID)
    len += 3;
  return len;
}

guint
tsmux_stream_pes_header_length (TsMuxStream * stream)
{
  g_return_val_if_fail (stream != NULL, 0);
  return tsmux_stream_header_length_for (stream, stream->pi.flags);
}

/* Has an effect only at a PES start. Calling it again before the header is written is harmless to
   the queue, as it consumes nothing. */
void
tsmux_stream_initialize_pes_packet (TsMuxStream * stream)
{
  guint bound;

  g_return_if_fail (stream != NULL);
  if (stream->state != TSMUX_STREAM_STATE_HEADER)
    return;

  if (stream->pes_payload_size != 0) {
    stream->cur_pes_payload_size = stream->pes_payload_size;
  } else if (stream->is_video_stream) {
    /* MPEG-TS lets video leave the PES length open, so a large record needs no split. */
    stream->cur_pes_payload_size = 0;
  } else {
    /* The PES length field has 16 bits: a larger record is split over
     * several bounded PES instead of wrapping the length. */
    guint max = TSMUX_MAX_PES_PAYLOAD (tsmux_stream_header_length_for (stream,
            stream->pi.flags | TSMUX_PACKET_FLAG_PES_WRITE_PTS_DTS));
    /* Which times will be sent is decided further down, so the limit assumes both. With a 19-byte
       header it is 65535 - 13 = 65522, and the length field then reaches exactly 65535. */
    stream->cur_pes_payload_size = MIN (stream->bytes_avail, max);
  }
  stream->pes_bytes_written = 0;

  if (stream->pes_payload_size != 0)
    bound = stream->pes_payload_size;
  else if (stream->is_video_stream)
    bound = stream->bytes_avail;
  else
    bound = stream->cur_pes_payload_size;
  tsmux_stream_find_pts_dts_within (stream, bound, &stream->pts, &stream->dts);

  stream->pi.flags &= ~(TSMUX_PACKET_FLAG_PES_WRITE_PTS | TSMUX_PACKET_FLAG_PES_WRITE_PTS_DTS);
  if (stream->pts != TSMUX_INVALID_TIME) {
    /* A DTS equal to the PTS is left out, which saves 5 bytes; a receiver takes the PTS for both. */
    if (stream->dts != TSMUX_INVALID_TIME && stream->dts != stream->pts)
      stream->pi.flags |= TSMUX_PACKET_FLAG_PES_WRITE_PTS_DTS;
    else
      stream->pi.flags |= TSMUX_PACKET_FLAG_PES_WRITE_PTS;
  }

  if (stream->buffers.head) {
    TsMuxStreamBuffer *bf = (TsMuxStreamBuffer *) stream->buffers.head->data;
    gboolean partial = (bf == stream->cur_buffer && stream->cur_buffer_consumed > 0);
    /* The start of a partly sent record went out earlier, so this PES is no point to begin
       decoding at. */
    if (bf->is_keyframe && !partial)
      stream->pi.flags |= TSMUX_PACKET_FLAG_ADAPTATION | TSMUX_PACKET_FLAG_RANDOM_ACCESS;
  }
}

/* Bytes the current PES can still supply. In HEADER state the header is counted in, so
   tsmux_stream_initialize_pes_packet must have run first. */
guint
tsmux_stream_bytes_avail (TsMuxStream * stream)
{
  guint avail;

  g_return_val_if_fail (stream != NULL, 0);
  if (stream->cur_pes_payload_size != 0)
    avail = stream->cur_pes_payload_size - stream->pes_bytes_written;
  else
    avail = stream->bytes_avail;
  avail = MIN (avail, stream->bytes_avail);
  if (stream->state == TSMUX_STREAM_STATE_HEADER)
    avail += tsmux_stream_pes_header_length (stream);
  return avail;
}

/* Spreads a 33-bit time over 5 bytes as 3, 15 and 15 bits, each group closed by a marker bit set
   to 1. With prefix 0x21 the time 90000 becomes 21 00 05 BF 21 in hex. Returns the position behind
   the bytes. */
static guint8 *
write_ts (guint8 * data, guint8 prefix, gint64 ts)
{
  data[0] = (guint8) ((((ts >> 29) & 0x0E) | prefix));
  data[1] = (guint8) (ts >> 22);
  data[2] = (guint8) ((ts >> 14) | 1);
  data[3] = (guint8) (ts >> 7);
  data[4] = (guint8) ((ts << 1) | 1);
  return data + 5;
}

static void
tsmux_stream_write_pes_header (TsMuxStream * stream, guint8 * data)
{
  guint hdr_len = tsmux_stream_pes_header_length (stream);
  guint8 *start = data;
  guint length;

  data[0] = 0x00;
  data[1] = 0x00;
  data[2] = 0x01;
  data[3] = stream->id;
  /* The field counts what follows it, so the first 6 header bytes are left out: 1000 payload bytes
     behind a 14-byte header give 1008. An unbounded PES stores 0. */
  length = stream->cur_pes_payload_size != 0 ? stream->cur_pes_payload_size + hdr_len - 6 : 0;
  data[4] = (guint8) (length >> 8);
  data[5] = (guint8) length;
  data += 6;
  if (!(stream->pi.flags & TSMUX_PACKET_FLAG_PES_FULL_HEADER))
    return;

  *data++ = (stream->pi.flags & TSMUX_PACKET_FLAG_PES_DATA_ALIGNMENT) ? 0x85 : 0x81;
  {
    guint8 f = 0;
    if (stream->pi.flags & TSMUX_PACKET_FLAG_PES_WRITE_PTS_DTS)
      f = 0xC0;
    else if (stream->pi.flags & TSMUX_PACKET_FLAG_PES_WRITE_PTS)
      f = 0x80;
    if (stream->pi.flags & TSMUX_PACKET_FLAG_PES_EXT_STREAMID)
      f |= 0x01;
    *data++ = f;
  }
  *data++ = (guint8) (hdr_len - 9);
  if (stream->pi.flags & TSMUX_PACKET_FLAG_PES_WRITE_PTS_DTS) {
    /* The prefix's high half says which time follows: 3 for a PTS with a DTS behind it, 1 for that
       DTS, 2 for a PTS alone. */
    data = write_ts (data, 0x31, stream->pts);
    data = write_ts (data, 0x11, stream->dts);
  } else if (stream->pi.flags & TSMUX_PACKET_FLAG_PES_WRITE_PTS) {
    data = write_ts (data, 0x21, stream->pts);
  }
  /* These are the 3 bytes that tsmux_stream_header_length_for adds for this flag; the two have to
     change together. */
  if (stream->pi.flags & TSMUX_PACKET_FLAG_PES_EXT_STREAMID) {
    *data++ = 0x0F;
    *data++ = 0x81;
    *data++ = stream->id_extended;
  }
  /* Matters for a fixed header length: a teletext header with a PTS uses 14 of its 45 bytes, and
     31 stuffing bytes follow. */
  while (data < start + hdr_len)
    *data++ = 0xFF;
}

/* len must not pass the end of the current record: the end is found by an equality test, and the
   counters are unsigned. tsmux_stream_get_data keeps to this by taking at most what the record has
   left. */
void
tsmux_stream_consume (TsMuxStream * stream, guint len)
{
  TsMuxStreamBuffer *bf;

  g_return_if_fail (stream != NULL);
  bf = (TsMuxStreamBuffer *) stream->cur_buffer;
  g_return_if_fail (bf != NULL);

  stream->cur_buffer_consumed += len;
  stream->bytes_avail -= len;
  /* An untimed record leaves the previous time standing, so the PCR keeps a base to be computed
     from. */
  if (bf->pts != TSMUX_INVALID_TIME)
    stream->last_pts = bf->pts;
  if (stream->cur_pes_payload_size != 0)
    stream->pes_bytes_written += len;

  if (stream->cur_buffer_consumed == bf->size) {
    g_queue_pop_head (&stream->buffers);
    if (stream->buffer_release)
      stream->buffer_release (bf->data, bf->user_data);
    g_free (bf);
    /* Clearing the pointer makes the next read take the new head of the queue instead of the freed
       record. */
    stream->cur_buffer = NULL;
    stream->cur_buffer_consumed = 0;
    /* An unbounded PES has no byte count to reach, so the end of a record is what ends it. */
    if (stream->cur_pes_payload_size == 0)
      stream->state = TSMUX_STREAM_STATE_HEADER;
  }
  /* A bounded PES may span several records or stop inside one, so here the byte count decides. */
  if (stream->cur_pes_payload_size != 0 && stream->pes_bytes_written == stream->cur_pes_payload_size)
    stream->state = TSMUX_STREAM_STATE_HEADER;
}

gboolean
tsmux_stream_get_data (TsMuxStream * stream, guint8 * buf, guint len)
{
  guint left;

  g_return_val_if_fail (stream != NULL, FALSE);
  g_return_val_if_fail (buf != NULL, FALSE);

  if (stream->state == TSMUX_STREAM_STATE_HEADER) {
    guint hdr_len = tsmux_stream_pes_header_length (stream);
    /* A header is not split over packets: it has to fit whole into the space offered. */
    if (len < hdr_len)
      return FALSE;
    tsmux_stream_write_pes_header (stream, buf);
    buf += hdr_len;
    len -= hdr_len;
    /* Set before the copy, because a short PES can end within this packet and tsmux_stream_consume
       then sets HEADER again; a later assignment would undo that. */
    stream->state = TSMUX_STREAM_STATE_PACKET;
  }

  left = stream->cur_pes_payload_size != 0 ?
      (guint) (stream->cur_pes_payload_size - stream->pes_bytes_written) : stream->bytes_avail;
  /* A request beyond the PES or the queue is refused before any payload is copied. */
  if (len > left || len > stream->bytes_avail)
    return FALSE;

  while (len > 0) {
    TsMuxStreamBuffer *bf;
    guint take;

    if (stream->cur_buffer == NULL)
      stream->cur_buffer = g_queue_peek_head (&stream->buffers);
    bf = (TsMuxStreamBuffer *) stream->cur_buffer;
    if (bf == NULL)
      return FALSE;
    /* Each pass stops at the end of a record, so one request can be filled from several. */
    take = MIN (len, bf->size - stream->cur_buffer_consumed);
    memcpy (buf, bf->data + stream->cur_buffer_consumed, take);
    buf += take;
    len -= take;
    tsmux_stream_consume (stream, take);
  }
  return TRUE;
}

static void
add_registration (GstMpegtsPMTStream * pmt_stream, const gchar * format, const guint8 * extra, gsize extra_len)
{
  GstMpegtsDescriptor *d = gst_mpegts_descriptor_from_registration (format, (guint8 *) extra, extra_len);
  if (d)
    g_ptr_array_add (pmt_stream->descriptors, d);
}

/* Other rates, including the 0 of a stream whose audio_sampling was not set, give 0xE8. */
static guint8
ac3_rate_byte (gint rate)
{
  switch (rate) {
    case 48000:
      return 0x08;
    case 44100:
      return 0x28;
    case 32000:
      return 0x48;
    default:
      return 0xE8;
  }
}

/* The value has to match a table entry exactly: 448 is entry 15 and gives 60, while 450 or an
   unset 0 gives 200. */
static guint8
ac3_bitrate_byte (gint kbps)
{
  static const gint rates[] = { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640 };
  guint i;
  for (i = 0; i < G_N_ELEMENTS (rates); i++)
    if (rates[i] == kbps)
      return (guint8) (i * 4);
  return 200;
}

/* Six channels and unlisted counts, 0 among them, share the value 26. */
static guint8
ac3_channel_byte (gint channels)
{
  switch (channels) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 3:
      return 20;
    case 4:
      return 22;
    case 5:
      return 24;
    default:
      return 26;
  }
}

void
tsmux_stream_get_es_descrs (TsMuxStream * stream, GstMpegtsPMTStream * pmt_stream)
{
  g_return_if_fail (stream != NULL);
  g_return_if_fail (pmt_stream != NULL);

  /* tsmux_stream_new replaced the requested type by private data, so is_dvb_sub has to be tested
     along with it. */
  if (stream->stream_type == TSMUX_ST_PRIVATE_DATA && stream->is_dvb_sub) {
    GstMpegtsDescriptor *d = gst_mpegts_descriptor_from_dvb_subtitling (stream->language, 0x10, 1, 0x0152);
    if (d)
      g_ptr_array_add (pmt_stream->descriptors, d);
    return;
  }
  switch (stream->stream_type) {
    case TSMUX_ST_VIDEO_H264:{
      static const guint8 extra[] = { 0xFF, 0x1B, 0x44, 0x3F };
      add_registration (pmt_stream, "HDMV", extra, sizeof (extra));
      break;
    }
    case TSMUX_ST_PS_AUDIO_AC3:{
      guint8 extra[6];
      extra[0] = 0x81;
      extra[1] = 0x04;
      extra[2] = ac3_rate_byte (stream->audio_sampling);
      extra[3] = ac3_bitrate_byte (stream->audio_bitrate);
      extra[4] = ac3_channel_byte (stream->audio_channels);
      extra[5] = 0x00;
      add_registration (pmt_stream, "AC-3", extra, sizeof (extra));
      break;
    }
    case TSMUX_ST_VIDEO_DIRAC:
      add_registration (pmt_stream, "drac", NULL, 0);
      break;
    /* For the remaining types the stream type in the PMT entry stands alone, without a descriptor. */
    default:
      break;
  }
}
