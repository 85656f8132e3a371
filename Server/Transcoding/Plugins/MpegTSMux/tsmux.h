/* Transport-stream writer: programs, PIDs, PES, PCR and tables into
 * 188-byte packets handed to a write callback. Times are 90 kHz ticks,
 * the PCR is 27 MHz; TSMUX_INVALID_TIME means no time. */
#ifndef QUILLON_TSMUX_H
#define QUILLON_TSMUX_H

#include <glib.h>
#include <gst/gst.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/mpegts/mpegts.h>

/* Declares the data model shared by tsmux.c and tsmuxstream.c. A TsMux owns its programs, streams
   and table sections, while a program only points at its streams. Each stream and section embeds a
   TsMuxPacketInfo and so keeps its own continuity counter. Set the callbacks, create programs and
   streams, add the streams to programs and choose a PCR stream; then queue data with
   tsmux_stream_add_data and call tsmux_write_stream_packet once per packet. Both sources read and
   write the struct fields directly, so a changed meaning affects both. */
G_BEGIN_DECLS

#define TSMUX_PACKET_LENGTH 188
#define TSMUX_HEADER_LENGTH 4
#define TSMUX_PAYLOAD_LENGTH 184
#define TSMUX_MAX_PROGRAMS 253
#define TSMUX_INVALID_TIME G_MININT64
#define TSMUX_TIME_SHIFT G_GINT64_CONSTANT(324000000)
#define TSMUX_PCR_SHIFT G_GINT64_CONSTANT(97196625000)
#define TSMUX_PCR_RESEND G_GINT64_CONSTANT(1080000)

/* TsMuxPacketInfo flags */
#define TSMUX_PACKET_FLAG_ADAPTATION 0x0001
#define TSMUX_PACKET_FLAG_RANDOM_ACCESS 0x0004
#define TSMUX_PACKET_FLAG_WRITE_PCR 0x0010
#define TSMUX_PACKET_FLAG_PES_FULL_HEADER 0x0100
#define TSMUX_PACKET_FLAG_PES_WRITE_PTS 0x0200
#define TSMUX_PACKET_FLAG_PES_WRITE_PTS_DTS 0x0400
#define TSMUX_PACKET_FLAG_PES_EXT_STREAMID 0x1000
#define TSMUX_PACKET_FLAG_PES_DATA_ALIGNMENT 0x2000

typedef struct TsMux TsMux;
typedef struct TsMuxProgram TsMuxProgram;
typedef struct TsMuxStream TsMuxStream;
typedef struct TsMuxSection TsMuxSection;
typedef struct TsMuxPacketInfo TsMuxPacketInfo;

typedef enum {
  TSMUX_ST_VIDEO_MPEG1 = 0x01,
  TSMUX_ST_VIDEO_MPEG2 = 0x02,
  TSMUX_ST_AUDIO_MPEG1 = 0x03,
  TSMUX_ST_AUDIO_MPEG2 = 0x04,
  TSMUX_ST_PRIVATE_DATA = 0x06,
  TSMUX_ST_AUDIO_AAC = 0x0F,
  TSMUX_ST_VIDEO_MPEG4 = 0x10,
  TSMUX_ST_VIDEO_H264 = 0x1B,
  TSMUX_ST_PS_AUDIO_AC3 = 0x81,
  TSMUX_ST_PS_AUDIO_DTS = 0x8A,
  TSMUX_ST_PS_AUDIO_LPCM = 0x8B,
  TSMUX_ST_PS_DVB_SUBPICTURE = 0x8C,
  TSMUX_ST_PS_TELETEXT = 0x8D,
  TSMUX_ST_VIDEO_DIRAC = 0xD1
} TsMuxStreamType;

/* HEADER means that the next bytes fetched begin with a PES header, PACKET that the current PES
   goes on. */
typedef enum {
  TSMUX_STREAM_STATE_HEADER,
  TSMUX_STREAM_STATE_PACKET
} TsMuxStreamState;

/* The callback has to release buf, which the writer does not touch again. new_pcr is the PCR in
   the packet, or TSMUX_INVALID_TIME. */
typedef gboolean (*TsMuxWriteFunc) (GstBuffer * buf, gpointer user_data, gint64 new_pcr);
/* Has to store a writable buffer of exactly 188 bytes; leaving *buf NULL signals failure. */
typedef void (*TsMuxAllocFunc) (GstBuffer ** buf, gpointer user_data);
/* Gets the data and user_data of a record once its last byte is copied out or the stream is freed. */
typedef void (*TsMuxStreamBufferReleaseFunc) (guint8 * data, gpointer user_data);

struct TsMuxPacketInfo {
  guint16 pid;
  /* Mixes lasting properties of the stream with flags for the next packet, which
     tsmux_write_stream_packet clears. */
  guint32 flags;
  guint32 pes_header_length;    /* fixed PES header data length, 0 = as needed */
  gboolean packet_start_unit_indicator;
  guint8 packet_count;          /* continuity counter */
  /* Bytes waiting to be sent, with the PES header or pointer byte counted in; fewer than 184 cause
     stuffing. */
  guint stream_avail;
  guint64 pcr;
};

struct TsMuxSection {
  TsMuxPacketInfo pi;
  /* Owned reference; for the PAT and PMTs it is NULL until the first write. */
  GstMpegtsSection *section;
};

struct TsMuxStream {
  TsMuxStreamState state;
  TsMuxPacketInfo pi;
  TsMuxStreamType stream_type;
  guint8 id;
  guint8 id_extended;
  gboolean is_video_stream;
  gboolean is_dvb_sub;

  GQueue buffers;               /* of TsMuxStreamBuffer */
  /* Payload not yet sent in the queued records, without PES headers. */
  guint32 bytes_avail;
  /* The head record while it is being read, else NULL; untyped because the record type is private
     to tsmuxstream.c. */
  gpointer cur_buffer;
  guint32 cur_buffer_consumed;

  TsMuxStreamBufferReleaseFunc buffer_release;

  /* Non-zero fixes the payload size of each PES; 0 sizes it from the queue. */
  guint16 pes_payload_size;
  /* 0 marks an unbounded PES, as used for video. */
  guint16 cur_pes_payload_size;
  guint16 pes_bytes_written;

  /* Times for the current PES header; tsmux_write_stream_packet adds TSMUX_TIME_SHIFT to them,
     while last_pts stays unshifted. */
  gint64 pts;
  gint64 dts;
  /* The time from which PCR and table repetition are computed. */
  gint64 last_pts;

  gint pcr_ref;
  gint64 last_pcr;

  /* The audio fields feed the AC-3 descriptor, so they have to be set before the PMT is built. */
  gint audio_sampling;
  gint audio_channels;
  gint audio_bitrate;
  gchar language[4];
};

struct TsMuxProgram {
  TsMuxSection pmt;
  gboolean pmt_changed;
  guint pmt_interval;
  gint64 last_pmt_ts;
  guint16 pgm_number;
  guint16 pmt_pid;
  /* Version for the next rebuild, one ahead of the cached section. */
  guint8 pmt_version;
  TsMuxStream *pcr_stream;
  GArray *streams;              /* of TsMuxStream * */
};

struct TsMux {
  GList *streams;
  guint nb_streams;
  GList *programs;
  guint nb_programs;

  guint16 next_pgm_no;
  guint16 next_pmt_pid;
  /* The PID last given out, not the next one: tsmux_get_new_pid steps first. */
  guint16 next_stream_pid;

  /* Section type to TsMuxSection; the table owns its values. */
  GHashTable *si_sections;

  TsMuxSection pat;
  guint16 transport_id;
  guint8 pat_version;
  gboolean pat_changed;
  guint pat_interval;
  gint64 last_pat_ts;

  gboolean si_changed;
  guint si_interval;
  gint64 last_si_ts;
  /* PCR-stream packets without a time since the tables' last repeat */
  guint untimed_packets;

  TsMuxWriteFunc write_func;
  gpointer write_func_data;
  TsMuxAllocFunc alloc_func;
  gpointer alloc_func_data;
};

/* writer */
TsMux *tsmux_new (void);
void tsmux_free (TsMux * mux);
void tsmux_set_write_func (TsMux * mux, TsMuxWriteFunc func, gpointer user_data);
void tsmux_set_alloc_func (TsMux * mux, TsMuxAllocFunc func, gpointer user_data);
void tsmux_set_pat_interval (TsMux * mux, guint interval);
guint tsmux_get_pat_interval (TsMux * mux);
void tsmux_set_si_interval (TsMux * mux, guint interval);
guint tsmux_get_si_interval (TsMux * mux);
gboolean tsmux_add_mpegts_si_section (TsMux * mux, GstMpegtsSection * section);
guint16 tsmux_get_new_pid (TsMux * mux);
TsMuxStream *tsmux_find_stream (TsMux * mux, guint16 pid);
TsMuxStream *tsmux_create_stream (TsMux * mux, TsMuxStreamType stream_type, guint16 pid, const gchar * language);
gboolean tsmux_write_stream_packet (TsMux * mux, TsMuxStream * stream);

/* programs */
TsMuxProgram *tsmux_program_new (TsMux * mux, gint prog_id);
void tsmux_set_pmt_interval (TsMuxProgram * program, guint interval);
guint tsmux_get_pmt_interval (TsMuxProgram * program);
void tsmux_program_add_stream (TsMuxProgram * program, TsMuxStream * stream);
void tsmux_program_set_pcr_stream (TsMuxProgram * program, TsMuxStream * stream);

/* streams (tsmuxstream.c) */
TsMuxStream *tsmux_stream_new (guint16 pid, TsMuxStreamType stream_type);
void tsmux_stream_free (TsMuxStream * stream);
void tsmux_stream_set_buffer_release_func (TsMuxStream * stream, TsMuxStreamBufferReleaseFunc func);
void tsmux_stream_add_data (TsMuxStream * stream, guint8 * data, guint len, gpointer user_data,
    gint64 pts, gint64 dts_offset, gboolean is_keyframe);
guint16 tsmux_stream_get_pid (TsMuxStream * stream);
guint tsmux_stream_bytes_in_buffer (TsMuxStream * stream);
guint tsmux_stream_bytes_avail (TsMuxStream * stream);
gint64 tsmux_stream_get_pts (TsMuxStream * stream);
void tsmux_stream_pcr_ref (TsMuxStream * stream);
void tsmux_stream_pcr_unref (TsMuxStream * stream);
gboolean tsmux_stream_is_pcr (TsMuxStream * stream);
gboolean tsmux_stream_at_pes_start (TsMuxStream * stream);
void tsmux_stream_initialize_pes_packet (TsMuxStream * stream);
void tsmux_stream_find_pts_dts_within (TsMuxStream * stream, guint bound, gint64 * pts, gint64 * dts);
guint tsmux_stream_pes_header_length (TsMuxStream * stream);
gboolean tsmux_stream_get_data (TsMuxStream * stream, guint8 * buf, guint len);
void tsmux_stream_consume (TsMuxStream * stream, guint len);
void tsmux_stream_get_es_descrs (TsMuxStream * stream, GstMpegtsPMTStream * pmt_stream);

/* the largest payload of a bounded PES whose header is header_len long */
#define TSMUX_MAX_PES_PAYLOAD(header_len) (0xFFFF - ((header_len) - 6))

G_END_DECLS

#endif
