/* Transport-stream writer: programs, PIDs, PCR and table repetition. */
#include "tsmux.h"

#include <string.h>

/* Turns queued elementary-stream data into 188-byte transport packets, one per call of
   tsmux_write_stream_packet. A packet of a PCR stream first sends whichever of PAT, SI sections
   and PMTs are due; then the packet itself is built from an optional adaptation field, a PES
   header at a PES start, and payload pulled from the stream. Packets are written into buffers from
   the alloc callback, which must be set first, and go to the write callback. Configuration calls
   set changed flags, and these decide when a cached table section is rebuilt. Without a PCR stream
   no table goes out. */
#define TSMUX_START_PROGRAM_ID 0x0001
#define TSMUX_START_PMT_PID 0x0020
#define TSMUX_START_ES_PID 0x0040
/* 9000 ticks of 90 kHz put 100 ms between two repeats of a table. */
#define TSMUX_DEFAULT_INTERVAL 9000

/* Value destructor of si_sections: runs when a section type is replaced and when the hash table is
   destroyed. */
static void
tsmux_section_free (TsMuxSection * section)
{
  if (section->section)
    gst_mpegts_section_unref (section->section);
  g_free (section);
}

TsMux *
tsmux_new (void)
{
  TsMux *mux = g_new0 (TsMux, 1);

  mux->next_pgm_no = TSMUX_START_PROGRAM_ID;
  mux->next_pmt_pid = TSMUX_START_PMT_PID;
  mux->next_stream_pid = TSMUX_START_ES_PID;
  mux->transport_id = 1;
  mux->pat.pi.pid = 0x0000;
  mux->pat_changed = TRUE;
  mux->pat_interval = TSMUX_DEFAULT_INTERVAL;
  /* With an invalid last time tsmux_table_due reports the table as due at the first PCR-stream
     packet, whatever the interval. */
  mux->last_pat_ts = TSMUX_INVALID_TIME;
  mux->si_changed = TRUE;
  mux->si_interval = TSMUX_DEFAULT_INTERVAL;
  mux->last_si_ts = TSMUX_INVALID_TIME;
  /* The keys are section types packed into pointers, so they need no destructor. */
  mux->si_sections = g_hash_table_new_full (g_direct_hash, g_direct_equal, NULL,
      (GDestroyNotify) tsmux_section_free);
  return mux;
}

/* Leaves the streams alone: the array holds bare pointers, and the streams belong to mux->streams. */
static void
tsmux_program_free (TsMuxProgram * program)
{
  if (program->pmt.section)
    gst_mpegts_section_unref (program->pmt.section);
  g_array_free (program->streams, TRUE);
  g_free (program);
}

/* Also frees the programs and streams created through the mux, so pointers to them are dead
   afterwards. Records still queued go to their stream's release callback on the way. */
void
tsmux_free (TsMux * mux)
{
  GList *cur;

  g_return_if_fail (mux != NULL);
  if (mux->pat.section)
    gst_mpegts_section_unref (mux->pat.section);
  for (cur = mux->programs; cur; cur = cur->next)
    tsmux_program_free ((TsMuxProgram *) cur->data);
  g_list_free (mux->programs);
  for (cur = mux->streams; cur; cur = cur->next)
    tsmux_stream_free ((TsMuxStream *) cur->data);
  g_list_free (mux->streams);
  g_hash_table_destroy (mux->si_sections);
  g_free (mux);
}

void
tsmux_set_write_func (TsMux * mux, TsMuxWriteFunc func, gpointer user_data)
{
  g_return_if_fail (mux != NULL);
  mux->write_func = func;
  mux->write_func_data = user_data;
}

void
tsmux_set_alloc_func (TsMux * mux, TsMuxAllocFunc func, gpointer user_data)
{
  g_return_if_fail (mux != NULL);
  mux->alloc_func = func;
  mux->alloc_func_data = user_data;
}

/* The interval is in 90 kHz ticks and is measured from the last PAT already written, so a change
   applies from the next packet on. */
void
tsmux_set_pat_interval (TsMux * mux, guint interval)
{
  g_return_if_fail (mux != NULL);
  mux->pat_interval = interval;
}

guint
tsmux_get_pat_interval (TsMux * mux)
{
  g_return_val_if_fail (mux != NULL, 0);
  return mux->pat_interval;
}

void
tsmux_set_si_interval (TsMux * mux, guint interval)
{
  g_return_if_fail (mux != NULL);
  mux->si_interval = interval;
}

guint
tsmux_get_si_interval (TsMux * mux)
{
  g_return_val_if_fail (mux != NULL, 0);
  return mux->si_interval;
}

/* Takes over the caller's reference: none is added here, and tsmux_section_free drops one. As the
   key is the section type, a second section of the same type replaces and frees the first. */
gboolean
tsmux_add_mpegts_si_section (TsMux * mux, GstMpegtsSection * section)
{
  TsMuxSection *tsmux_section;

  g_return_val_if_fail (mux != NULL, FALSE);
  g_return_val_if_fail (section != NULL, FALSE);
  tsmux_section = g_new0 (TsMuxSection, 1);
  tsmux_section->pi.pid = section->pid;
  tsmux_section->section = section;
  g_hash_table_insert (mux->si_sections, GINT_TO_POINTER (section->section_type), tsmux_section);
  mux->si_changed = TRUE;
  return TRUE;
}

/* A non-zero prog_id is a wish that moves up to the next free number; 0 draws from the mux's own
   counter. The mux owns the result. Returns NULL once TSMUX_MAX_PROGRAMS exist. */
TsMuxProgram *
tsmux_program_new (TsMux * mux, gint prog_id)
{
  TsMuxProgram *program;
  GList *cur;
  guint16 number;

  g_return_val_if_fail (mux != NULL, NULL);
  if (mux->nb_programs == TSMUX_MAX_PROGRAMS)
    return NULL;

  if (prog_id != 0) {
    gboolean taken;
    number = (guint16) prog_id;
    /* A hit restarts the scan, because the list is unsorted and an entry already passed may hold
       the raised number. With 5 and 6 taken, a request for 5 ends as 7. */
    do {
      taken = FALSE;
      for (cur = mux->programs; cur; cur = cur->next)
        if (((TsMuxProgram *) cur->data)->pgm_number == number) {
          taken = TRUE;
          number++;
          break;
        }
    } while (taken);
  } else {
    gboolean taken;
    do {
      /* The counter can run into numbers that were requested explicitly, so those are skipped too. */
      number = mux->next_pgm_no++;
      taken = FALSE;
      for (cur = mux->programs; cur; cur = cur->next)
        if (((TsMuxProgram *) cur->data)->pgm_number == number)
          taken = TRUE;
    } while (taken);
  }

  program = g_new0 (TsMuxProgram, 1);
  program->pmt_changed = TRUE;
  program->last_pmt_ts = TSMUX_INVALID_TIME;
  program->pmt_interval = TSMUX_DEFAULT_INTERVAL;
  program->pgm_number = number;
  program->pmt_pid = mux->next_pmt_pid++;
  /* Packet headers are built from pmt.pi, while the PAT entry reads pmt_pid: both must hold the
     same PID. */
  program->pmt.pi.pid = program->pmt_pid;
  program->streams = g_array_sized_new (FALSE, TRUE, sizeof (TsMuxStream *), 1);

  mux->programs = g_list_prepend (mux->programs, program);
  mux->nb_programs++;
  mux->pat_changed = TRUE;
  return program;
}

void
tsmux_set_pmt_interval (TsMuxProgram * program, guint interval)
{
  g_return_if_fail (program != NULL);
  program->pmt_interval = interval;
}

guint
tsmux_get_pmt_interval (TsMuxProgram * program)
{
  g_return_val_if_fail (program != NULL, 0);
  return program->pmt_interval;
}

void
tsmux_program_add_stream (TsMuxProgram * program, TsMuxStream * stream)
{
  g_return_if_fail (program != NULL);
  g_return_if_fail (stream != NULL);
  g_array_append_val (program->streams, stream);
  program->pmt_changed = TRUE;
}

/* The reference count marks a stream as a clock source, which is what makes
   tsmux_write_stream_packet emit PCRs and tables for it. Setting the same stream again returns
   early, so the PMT is not rebuilt and its version does not rise. NULL leaves the program without
   a clock. */
void
tsmux_program_set_pcr_stream (TsMuxProgram * program, TsMuxStream * stream)
{
  g_return_if_fail (program != NULL);
  if (program->pcr_stream == stream)
    return;
  if (program->pcr_stream)
    tsmux_stream_pcr_unref (program->pcr_stream);
  if (stream)
    tsmux_stream_pcr_ref (stream);
  program->pcr_stream = stream;
  program->pmt_changed = TRUE;
}

/* Steps before it tests, so the first PID given out is 0x41; PIDs already used by a stream are
   passed over. */
guint16
tsmux_get_new_pid (TsMux * mux)
{
  g_return_val_if_fail (mux != NULL, 0xFFFF);
  do {
    mux->next_stream_pid++;
  } while (tsmux_find_stream (mux, mux->next_stream_pid));
  return mux->next_stream_pid;
}

TsMuxStream *
tsmux_find_stream (TsMux * mux, guint16 pid)
{
  GList *cur;

  g_return_val_if_fail (mux != NULL, NULL);
  for (cur = mux->streams; cur; cur = cur->next) {
    TsMuxStream *stream = (TsMuxStream *) cur->data;
    if (tsmux_stream_get_pid (stream) == pid)
      return stream;
  }
  return NULL;
}

/* Returns NULL when the PID already belongs to a stream. The mux owns the new stream, but no PMT
   lists it until tsmux_program_add_stream is called. */
TsMuxStream *
tsmux_create_stream (TsMux * mux, TsMuxStreamType stream_type, guint16 pid, const gchar * language)
{
  TsMuxStream *stream;
  guint16 new_pid;

  g_return_val_if_fail (mux != NULL, NULL);
  /* 0xFFFF asks for a free PID. Other values are cut to the 13 bits of a PID before the duplicate
     check, so 0x2041 is treated as 0x0041. */
  if (pid == 0xFFFF)
    new_pid = tsmux_get_new_pid (mux);
  else
    new_pid = pid & 0x1FFF;
  if (tsmux_find_stream (mux, new_pid))
    return NULL;

  stream = tsmux_stream_new (new_pid, stream_type);
  mux->streams = g_list_prepend (mux->streams, stream);
  mux->nb_streams++;
  if (language) {
    /* The field holds three letters and the NUL; longer text is cut. With no language given, the
       "eng" from tsmux_stream_new stays. */
    g_strlcpy (stream->language, language, sizeof (stream->language));
  }
  return stream;
}

/* Writes the 4-byte header and the adaptation field for a packet of pi;
 * returns the payload size that follows them. */
static guint
tsmux_write_ts_header (guint8 * buf, TsMuxPacketInfo * pi)
{
  guint adapt_len = 0;
  guint payload_len;
  guint8 adapt_control;

  buf[0] = 0x47;
  buf[1] = (guint8) ((pi->packet_start_unit_indicator ? 0x40 : 0) | ((pi->pid >> 8) & 0x1F));
  buf[2] = (guint8) (pi->pid & 0xFF);

  /* The adaptation field has two uses: it carries the flags and the PCR, and it fills the packet
     when fewer than 184 bytes are waiting. */
  if (pi->stream_avail < TSMUX_PAYLOAD_LENGTH || (pi->flags & TSMUX_PACKET_FLAG_ADAPTATION)) {
    guint8 *af = buf + TSMUX_HEADER_LENGTH;
    /* af[0] is the length and af[1] the flags, so a field written here is at least two bytes long. */
    guint pos = 2;
    guint target;

    af[1] = (guint8) (((pi->flags & TSMUX_PACKET_FLAG_RANDOM_ACCESS) ? 0x40 : 0) |
        ((pi->flags & TSMUX_PACKET_FLAG_WRITE_PCR) ? 0x10 : 0));
    if (pi->flags & TSMUX_PACKET_FLAG_WRITE_PCR) {
      /* A PCR is sent as a 90 kHz base and a 27 MHz remainder: 1000000 gives base 3333 and
         extension 100. */
      guint64 base = pi->pcr / 300;
      guint64 ext = pi->pcr % 300;
      af[2] = (guint8) (base >> 25);
      af[3] = (guint8) (base >> 17);
      af[4] = (guint8) (base >> 9);
      af[5] = (guint8) (base >> 1);
      af[6] = (guint8) (((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
      af[7] = (guint8) (ext & 0xFF);
      pos += 6;
    }
    /* Stuffing widens the field until the payload ends with the packet: 100 waiting bytes give a
       target of 84. With 183 waiting the target would be 1, below the two-byte minimum, so 182
       bytes go out and the last one needs a further packet. */
    target = pi->stream_avail < TSMUX_PAYLOAD_LENGTH ? TSMUX_PAYLOAD_LENGTH - pi->stream_avail : pos;
    if (target < pos)
      target = pos;
    while (pos < target)
      af[pos++] = 0xFF;
    /* The length byte does not count itself: a field of 84 bytes stores 83. */
    af[0] = (guint8) (pos - 1);
    adapt_len = pos;
  }

  payload_len = TSMUX_PAYLOAD_LENGTH - adapt_len;
  adapt_control = (adapt_len ? 0x20 : 0) | (payload_len ? 0x10 : 0);
  buf[3] = (guint8) (adapt_control | (pi->packet_count & 0x0F));
  /* The continuity counter stands still on packets that carry no payload. */
  if (payload_len)
    pi->packet_count = (pi->packet_count + 1) & 0x0F;
  return payload_len;
}

/* Fails without an alloc function or when that function leaves *buf NULL. A buffer of another size
   than 188 trips the assertion. */
static gboolean
tsmux_get_buffer (TsMux * mux, GstBuffer ** buf)
{
  *buf = NULL;
  if (!mux->alloc_func)
    return FALSE;
  mux->alloc_func (buf, mux->alloc_func_data);
  if (!*buf)
    return FALSE;
  g_assert (gst_buffer_get_size (*buf) == TSMUX_PACKET_LENGTH);
  return TRUE;
}

/* The caller gives up buf in both branches. Without a write function the packet is dropped and
   reported as written. */
static gboolean
tsmux_packet_out (TsMux * mux, GstBuffer * buf, gint64 pcr)
{
  if (!mux->write_func) {
    gst_buffer_unref (buf);
    return TRUE;
  }
  return mux->write_func (buf, mux->write_func_data, pcr);
}

/* Splits the section over packets and pads the last one through its adaptation field. A 200-byte
   section sends 183 bytes behind the pointer byte, then 17 bytes in a second packet. section->pi
   lives on between calls, so the continuity counter runs on over repeats. */
static gboolean
tsmux_section_write_packet (TsMux * mux, TsMuxSection * section)
{
  guint8 *data;
  gsize data_size = 0;
  gsize offset = 0;
  gboolean first = TRUE;

  data = gst_mpegts_section_packetize (section->section, &data_size);
  if (!data) {
    GST_DEBUG ("Could not packetize section");
    return FALSE;
  }
  if (data_size == 0)
    return TRUE;

  while (offset < data_size) {
    GstBuffer *buf;
    GstMapInfo map;
    guint payload_len, copy;
    guint8 *out;

    section->pi.packet_start_unit_indicator = first;
    /* The first packet carries one more byte, the pointer field; 0 there means that the section
       starts right behind it. */
    section->pi.stream_avail = (guint) (data_size - offset) + (first ? 1 : 0);
    section->pi.flags = 0;
    if (!tsmux_get_buffer (mux, &buf))
      return FALSE;
    gst_buffer_map (buf, &map, GST_MAP_WRITE);
    payload_len = tsmux_write_ts_header (map.data, &section->pi);
    out = map.data + TSMUX_PACKET_LENGTH - payload_len;
    if (first) {
      *out++ = 0x00;
      payload_len--;
    }
    copy = MIN (payload_len, (guint) (data_size - offset));
    memcpy (out, data + offset, copy);
    offset += copy;
    gst_buffer_unmap (buf, &map);
    first = FALSE;
    /* The invalid time tells the write function that this packet has no PCR. */
    if (!tsmux_packet_out (mux, buf, TSMUX_INVALID_TIME))
      return FALSE;
  }
  return TRUE;
}

static void
tsmux_write_si_foreach (gpointer key, gpointer value, gpointer user_data)
{
  tsmux_section_write_packet ((TsMux *) user_data, (TsMuxSection *) value);
}

static gboolean
tsmux_write_pat (TsMux * mux)
{
  /* Repeats reuse the cached section. The version rises only with a rebuild, which lets a receiver
     tell a changed PAT from a repeated one. */
  if (mux->pat_changed || !mux->pat.section) {
    GPtrArray *pat = gst_mpegts_pat_new ();
    GList *cur;

    for (cur = mux->programs; cur; cur = cur->next) {
      TsMuxProgram *program = (TsMuxProgram *) cur->data;
      GstMpegtsPatProgram *entry = gst_mpegts_pat_program_new ();
      entry->program_number = program->pgm_number;
      entry->network_or_program_map_PID = program->pmt_pid;
      g_ptr_array_add (pat, entry);
    }
    if (mux->pat.section)
      gst_mpegts_section_unref (mux->pat.section);
    /* The section takes over the pat array, so it is not freed here. */
    mux->pat.section = gst_mpegts_section_from_pat (pat, mux->transport_id);
    mux->pat.section->version_number = mux->pat_version++;
    mux->pat_changed = FALSE;
  }
  return tsmux_section_write_packet (mux, &mux->pat);
}

static gboolean
tsmux_write_pmt (TsMux * mux, TsMuxProgram * program)
{
  if (program->pmt_changed || !program->pmt.section) {
    static const guint8 desc88[] = { 0x0F, 0xFF, 0xFC, 0xFC };
    GstMpegtsPMT *pmt = gst_mpegts_pmt_new ();
    guint i;

    /* PID 0x1FFF in this field states that the program has no PCR. */
    pmt->pcr_pid = program->pcr_stream ? tsmux_stream_get_pid (program->pcr_stream) : 0x1FFF;
    g_ptr_array_add (pmt->descriptors, gst_mpegts_descriptor_from_registration ("HDMV", NULL, 0));
    g_ptr_array_add (pmt->descriptors, gst_mpegts_descriptor_from_custom (0x88, desc88, sizeof (desc88)));
    for (i = 0; i < program->streams->len; i++) {
      TsMuxStream *stream = g_array_index (program->streams, TsMuxStream *, i);
      GstMpegtsPMTStream *entry = gst_mpegts_pmt_stream_new ();
      entry->stream_type = stream->stream_type;
      entry->pid = tsmux_stream_get_pid (stream);
      /* Types and descriptors are read from the stream at this moment; later changes to its fields
         reach the PMT only after pmt_changed is set again. */
      tsmux_stream_get_es_descrs (stream, entry);
      g_ptr_array_add (pmt->streams, entry);
    }
    pmt->program_number = program->pgm_number;
    if (program->pmt.section)
      gst_mpegts_section_unref (program->pmt.section);
    program->pmt.section = gst_mpegts_section_from_pmt (pmt, program->pmt_pid);
    program->pmt.section->version_number = program->pmt_version++;
    program->pmt_changed = FALSE;
  }
  return tsmux_section_write_packet (mux, &program->pmt);
}

/* A PCR stream without times repeats the tables every so many of its packets
 * instead of before each. */
#define TSMUX_UNTIMED_TABLE_PACKETS 128
/* The last time of a table written while the time was unknown: written, and
 * due again at the first known time. */
#define TSMUX_UNTIMED_WRITE (G_MININT64 + 1)

/* Decides and records in one step: on TRUE the caller has to write the table, because *last_ts
   already holds the new time. With a last time of 90000 and an interval of 9000 the table is due
   from 99000 on. The untimed mark lies so low that any usual time passes the test. */
static gboolean
tsmux_table_due (gint64 * last_ts, gboolean changed, guint interval, gint64 cur_ts, gboolean untimed_due)
{
  gboolean due;

  if (*last_ts == TSMUX_INVALID_TIME || changed)
    due = TRUE;
  else if (cur_ts == TSMUX_INVALID_TIME)
    due = untimed_due;
  else
    due = cur_ts >= *last_ts + (gint64) interval;
  if (due)
    *last_ts = cur_ts == TSMUX_INVALID_TIME ? TSMUX_UNTIMED_WRITE : cur_ts;
  return due;
}

/* Writes the tables due at current time ts in front of a PCR-stream packet. */
static gboolean
tsmux_write_tables (TsMux * mux, gint64 cur_ts)
{
  GList *cur;
  gboolean untimed_due = FALSE;

  /* The count moves only on packets without a time; the 128th makes the tables due together and
     starts it again. */
  if (cur_ts == TSMUX_INVALID_TIME && ++mux->untimed_packets >= TSMUX_UNTIMED_TABLE_PACKETS) {
    untimed_due = TRUE;
    mux->untimed_packets = 0;
  }
  /* The PAT goes first because a receiver needs it to find the PMT PIDs. */
  if (tsmux_table_due (&mux->last_pat_ts, mux->pat_changed, mux->pat_interval, cur_ts, untimed_due)) {
    if (!tsmux_write_pat (mux))
      return FALSE;
  }
  if (tsmux_table_due (&mux->last_si_ts, mux->si_changed, mux->si_interval, cur_ts, untimed_due)) {
    g_hash_table_foreach (mux->si_sections, tsmux_write_si_foreach, mux);
    mux->si_changed = FALSE;
  }
  /* New programs are prepended, so walking back from the tail sends the PMTs in order of creation. */
  for (cur = g_list_last (mux->programs); cur; cur = cur->prev) {
    TsMuxProgram *program = (TsMuxProgram *) cur->data;
    if (tsmux_table_due (&program->last_pmt_ts, program->pmt_changed, program->pmt_interval, cur_ts, untimed_due)) {
      if (!tsmux_write_pmt (mux, program))
        return FALSE;
    }
  }
  return TRUE;
}

gboolean
tsmux_write_stream_packet (TsMux * mux, TsMuxStream * stream)
{
  TsMuxPacketInfo *pi;
  gint64 new_pcr = TSMUX_INVALID_TIME;
  GstBuffer *buf;
  GstMapInfo map;
  guint payload_len;
  gboolean res;

  g_return_val_if_fail (mux != NULL, FALSE);
  g_return_val_if_fail (stream != NULL, FALSE);
  pi = &stream->pi;

  if (tsmux_stream_is_pcr (stream)) {
    gint64 pts = tsmux_stream_get_pts (stream);
    gint64 cur_ts = TSMUX_INVALID_TIME;
    gint64 pcr = 0;

    if (pts != TSMUX_INVALID_TIME) {
      /* 324000000 ticks lift the timestamps by one hour. TSMUX_PCR_SHIFT is 3375000 short of that
         hour in 27 MHz units, so the PCR runs 125 ms behind the PTS, which gives a decoder time to
         receive the data. */
      pcr = pts * 300 + TSMUX_PCR_SHIFT;
      cur_ts = pts + TSMUX_TIME_SHIFT;
    }
    /* The limit of 1080000 is 40 ms at 27 MHz. The ADAPTATION flag forces the field even when the
       payload alone would fill the packet. */
    if (stream->last_pcr == TSMUX_INVALID_TIME || pcr - stream->last_pcr > TSMUX_PCR_RESEND) {
      pi->flags |= TSMUX_PACKET_FLAG_ADAPTATION | TSMUX_PACKET_FLAG_WRITE_PCR;
      pi->pcr = (guint64) pcr;
      stream->last_pcr = pcr;
      new_pcr = pcr;
    }
    if (!tsmux_write_tables (mux, cur_ts))
      return FALSE;
  }

  pi->packet_start_unit_indicator = tsmux_stream_at_pes_start (stream);
  if (pi->packet_start_unit_indicator) {
    tsmux_stream_initialize_pes_packet (stream);
    /* The initialization takes both times anew from the queue, so the shift is added once per PES. */
    if (stream->pts != TSMUX_INVALID_TIME)
      stream->pts += TSMUX_TIME_SHIFT;
    if (stream->dts != TSMUX_INVALID_TIME)
      stream->dts += TSMUX_TIME_SHIFT;
  }
  /* This has to follow the initialization: the count includes the PES header, whose length depends
     on the flags just set, and the stuffing is computed from the count. */
  pi->stream_avail = tsmux_stream_bytes_avail (stream);

  if (!tsmux_get_buffer (mux, &buf))
    return FALSE;
  gst_buffer_map (buf, &map, GST_MAP_WRITE);
  payload_len = tsmux_write_ts_header (map.data, pi);
  /* The payload lies flush with the packet's end, so its start follows from its length, whatever
     the adaptation field took. */
  res = tsmux_stream_get_data (stream, map.data + TSMUX_PACKET_LENGTH - payload_len, payload_len);
  gst_buffer_unmap (buf, &map);
  /* These flags hold for one packet; left set, they would repeat the PCR or the random access
     mark. The flags not listed describe the stream and stay. */
  pi->flags &= ~(TSMUX_PACKET_FLAG_ADAPTATION | TSMUX_PACKET_FLAG_RANDOM_ACCESS |
      TSMUX_PACKET_FLAG_WRITE_PCR | TSMUX_PACKET_FLAG_PES_WRITE_PTS | TSMUX_PACKET_FLAG_PES_WRITE_PTS_DTS);
  if (!res) {
    gst_buffer_unref (buf);
    return FALSE;
  }
  return tsmux_packet_out (mux, buf, new_pcr);
}
