/* Splits a byte stream into transport packets (188, 192, 204 or 208 bytes),
 * assembles PSI sections per PID, and records PCRs per PCR PID to convert
 * PES times and byte offsets. */
#ifndef QUILLON_MPEGTSPACKETIZER_H
#define QUILLON_MPEGTSPACKETIZER_H

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/base/gstadapter.h>
#include <gst/mpegts/mpegts.h>
#include <pthread.h>

#include "mpegtsbytes.h"

G_BEGIN_DECLS

#define MPEGTS_NORMAL_PACKETSIZE  188
#define MPEGTS_M2TS_PACKETSIZE    192
#define MPEGTS_DVB_ASI_PACKETSIZE 204
#define MPEGTS_ATSC_PACKETSIZE    208

#define MPEGTS_MIN_PACKETSIZE MPEGTS_NORMAL_PACKETSIZE
#define MPEGTS_MAX_PACKETSIZE MPEGTS_ATSC_PACKETSIZE

#define MPEGTS_AFC_PCR_FLAG 0x10

#define FLAGS_SCRAMBLED(f) ((f) & 0xc0)
#define FLAGS_HAS_AFC(f) ((f) & 0x20)
#define FLAGS_HAS_PAYLOAD(f) ((f) & 0x10)
#define FLAGS_CONTINUITY_COUNTER(f) ((f) & 0x0f)

#define PCR_WRAP_VALUE G_GUINT64_CONSTANT (2576980377898)
#define PCR_WRAP_TIME G_GUINT64_CONSTANT (95443717699925)
#define PTS_WRAP_TIME G_GUINT64_CONSTANT (95443717688888)
#define PCRTIME_TO_GSTTIME(t) (((guint64) (t)) * 1000 / 27)
#define MPEGTIME_TO_GSTTIME(t) (((guint64) (t)) * 100000 / 9)

#define MAX_WINDOW 512

/* Sub-tables remembered to skip repeated sections: per PID and in all. A
 * forgotten one only means that a repeat of its sections is delivered again. */
#define MPEGTS_MAX_SUBTABLES_PER_PID 256
#define MPEGTS_MAX_SUBTABLES 4096



#define GST_TYPE_MPEGTS_PACKETIZER (vx_mpegts_packetizer_get_type ())
#define GST_MPEGTS_PACKETIZER(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_MPEGTS_PACKETIZER, MpegTSPacketizer2))

typedef struct VxMpegTSPacketizer2 VxMpegTSPacketizer2, MpegTSPacketizer2;
typedef struct VxMpegTSPacketizer2Class VxMpegTSPacketizer2Class, MpegTSPacketizer2Class;

typedef struct {
  guint16 pid;
  guint8 payload_unit_start_indicator;
  guint8 scram_afc_cc;          /* byte 3 of the header */
  guint8 *data_start;           /* the sync byte */
  guint8 *data_end;             /* data_start + 188 */
  guint8 *payload;              /* NULL without payload */
  guint8 afc_flags;
  guint64 pcr;
  guint64 offset;
} TSPacket;

typedef struct {
  guint8 table_id;
  guint16 subtable_extension;
  guint8 version_number;
  guint8 last_section_number;
  guint8 seen_section[32];
} TSSubtable;

typedef struct {
  guint16 pid;
  guint continuity_counter;     /* 255 = unset */
  guint section_length;
  guint section_offset;         /* bytes collected */
  guint8 table_id;
  guint16 subtable_extension;
  guint8 version_number;
  guint8 section_number;
  guint8 last_section_number;
  guint64 offset;
  guint8 *section_data;
  GSList *subtables;            /* newest first */
  guint nb_subtables;
} TSSectionStream;

typedef struct {
  guint16 pid;

  /* offset mode */
  guint64 first_pcr;
  GstClockTime first_pcr_ts;
  guint64 first_offset;
  guint64 last_pcr;
  GstClockTime last_pcr_ts;
  guint64 last_offset;

  /* skew mode */
  GstClockTime base_time;
  GstClockTime base_pcrtime;
  GstClockTime pcroffset;
  GstClockTime prev_out_time;
  GstClockTime prev_in_time;
  GstClockTimeDiff prev_send_diff;
  GstClockTime last_pcrtime;
  gint64 window[MAX_WINDOW];
  guint window_pos;
  guint window_size;
  gboolean window_filling;
  gint64 window_min;
  gint64 skew;
} TSPcrTable;

typedef enum {
  PACKET_BAD = FALSE,
  PACKET_OK = TRUE,
  PACKET_NEED_MORE
} MpegTSPacketizerPacketReturn;

struct VxMpegTSPacketizer2 {
  GObject parent;

  GstAdapter *adapter;
  guint64 offset;
  gboolean empty;
  TSSectionStream **streams;
  guint nb_subtables;           /* over all PIDs */
  guint16 packet_size;
  /* set through vx_mpegts_packetizer_set_mode: query threads read them */
  gboolean calculate_skew;
  gboolean calculate_offset;

  guint available;
  guint8 *map_data;
  gsize map_offset;
  gsize map_size;

  guint64 refoffset;
  guint nb_seen_offsets;
  GstClockTime last_in_time;

  /* PCR tables, the modes and the reference offset are also read by query
   * threads: changed under pcr_lock (a POSIX mutex, which the thread
   * sanitizer follows; GLib's are futexes) */
  pthread_mutex_t pcr_lock;
  guint8 pcrtablelut[0x2000];
  TSPcrTable *observations[256];
  guint8 lastobsid;
};

struct VxMpegTSPacketizer2Class {
  GObjectClass parent_class;
};

GType vx_mpegts_packetizer_get_type (void);

MpegTSPacketizer2 *vx_mpegts_packetizer_new (void);
void vx_mpegts_packetizer_clear (MpegTSPacketizer2 * packetizer);
void vx_mpegts_packetizer_flush (MpegTSPacketizer2 * packetizer, gboolean hard);
void vx_mpegts_packetizer_push (MpegTSPacketizer2 * packetizer, GstBuffer * buffer);
gboolean vx_mpegts_packetizer_has_packets (MpegTSPacketizer2 * packetizer);
MpegTSPacketizerPacketReturn vx_mpegts_packetizer_next_packet (MpegTSPacketizer2 * packetizer, TSPacket * packet);
MpegTSPacketizerPacketReturn vx_mpegts_packetizer_process_next_packet (MpegTSPacketizer2 * packetizer);
void vx_mpegts_packetizer_clear_packet (MpegTSPacketizer2 * packetizer, TSPacket * packet);
void vx_mpegts_packetizer_remove_stream (MpegTSPacketizer2 * packetizer, gint16 pid);
GstMpegtsSection *vx_mpegts_packetizer_push_section (MpegTSPacketizer2 * packetzer, TSPacket * packet,
    GList ** remaining);

guint vx_mpegts_packetizer_get_seen_pcr (MpegTSPacketizer2 * packetizer);
void vx_mpegts_packetizer_set_reference_offset (MpegTSPacketizer2 * packetizer, guint64 refoffset);
/* skew mode follows arrival times, offset mode the recorded PCRs */
void vx_mpegts_packetizer_set_mode (MpegTSPacketizer2 * packetizer, gboolean skew, gboolean offset);
GstClockTime vx_mpegts_packetizer_offset_to_ts (MpegTSPacketizer2 * packetizer, guint64 offset, guint16 pcr_pid);
guint64 vx_mpegts_packetizer_ts_to_offset (MpegTSPacketizer2 * packetizer, GstClockTime ts, guint16 pcr_pid);
GstClockTime vx_mpegts_packetizer_pts_to_ts (MpegTSPacketizer2 * packetizer, GstClockTime pts, guint16 pcr_pid);

G_END_DECLS

#endif
