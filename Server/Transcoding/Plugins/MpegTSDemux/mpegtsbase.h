/* Base of the transport-stream demuxer and parser: owns the sink pad and the
 * packetizer, reads in push or pull mode, follows PAT and PMT to keep the
 * programs and their streams, and hands packets, sections and events to the
 * subclass. */
#ifndef QUILLON_MPEGTSBASE_H
#define QUILLON_MPEGTSBASE_H

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/mpegts/mpegts.h>

#include "mpegtspacketizer.h"

G_BEGIN_DECLS

#define GST_TYPE_MPEGTS_BASE (vx_mpegts_base_get_type ())
#define GST_MPEGTS_BASE(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_MPEGTS_BASE, MpegTSBase))
#define GST_MPEGTS_BASE_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST ((klass), GST_TYPE_MPEGTS_BASE, MpegTSBaseClass))
#define GST_MPEGTS_BASE_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS ((obj), GST_TYPE_MPEGTS_BASE, MpegTSBaseClass))

/* our GType names carry our prefix: the stock plug-in registers MpegTSBase */
typedef struct VxMpegTSBase VxMpegTSBase, MpegTSBase;
typedef struct VxMpegTSBaseClass VxMpegTSBaseClass, MpegTSBaseClass;
typedef struct TSBaseStream TSBaseStream;
typedef struct TSProgram TSProgram;

struct TSBaseStream {
  guint16 pid;
  guint8 stream_type;
  guint32 registration_id;
  GstMpegtsPMTStream *stream;   /* NULL for the PCR pseudo-stream */
  GstMpegtsSection *section;    /* holds the PMT that stream points into */
};

struct TSProgram {
  gint program_number;
  guint16 pmt_pid;
  guint16 pcr_pid;
  guint32 registration_id;
  GstMpegtsSection *section;
  const GstMpegtsPMT *pmt;
  TSBaseStream **streams;       /* 0x2000 entries, by PID */
  GList *stream_list;
  gint patcount;
  gboolean active;
  gboolean initial_program;
};

typedef enum {
  BASE_MODE_SCANNING,
  BASE_MODE_SEEKING,
  BASE_MODE_STREAMING,
  BASE_MODE_PUSHING
} MpegTSBaseMode;

struct VxMpegTSBase {
  GstElement element;

  GstPad *sinkpad;
  gint mode;                    /* MpegTSBaseMode; atomic: seeks run on other threads */
  gint64 seek_offset;
  guint16 packetsize;

  GHashTable *programs;
  GPtrArray *pat;
  MpegTSPacketizer2 *packetizer;

  guint8 *known_psi;
  guint8 *is_pes;

  gboolean seen_pat;
  gint upstream_live;           /* atomic: read by latency queries */
  gboolean queried_latency;

  GstSegment segment;
  guint last_seek_seqnum;       /* atomic */
  /* push mode: a byte seek upstream accepted or under way, whose flush or
   * segment ends it (atomic) */
  gint push_seek_pending;
  /* serialises the seeks of several threads (push mode) */
  pthread_mutex_t seek_lock;

  gboolean parse_private_sections;
  gboolean push_data;
  gboolean push_section;
  /* the streams being removed belong to a program that a new PMT replaces */
  gboolean replacing_program;

  /* size of the subclass's program and stream records */
  gsize program_size;
  gsize stream_size;
};

struct VxMpegTSBaseClass {
  GstElementClass parent_class;

  void (*reset) (MpegTSBase * base);
  GstFlowReturn (*push) (MpegTSBase * base, TSPacket * packet, GstMpegtsSection * section);
  gboolean (*push_event) (MpegTSBase * base, GstEvent * event);
  void (*program_started) (MpegTSBase * base, TSProgram * program);
  void (*program_stopped) (MpegTSBase * base, TSProgram * program);
  void (*stream_added) (MpegTSBase * base, TSBaseStream * stream, TSProgram * program);
  void (*stream_removed) (MpegTSBase * base, TSBaseStream * stream);
  /* In pull mode the seek runs with the pull task stopped and applies its
   * segment. In push mode it runs beside the streaming thread, must touch
   * nothing that thread uses, and keeps its segment until the soft flush
   * that follows upstream's accepting the byte seek. */
  GstFlowReturn (*seek) (MpegTSBase * base, GstEvent * event);
  void (*flush) (MpegTSBase * base, gboolean hard);
  GstFlowReturn (*input_done) (MpegTSBase * base, GstBuffer * buffer);
};

static inline MpegTSBaseMode
mpegts_base_mode (MpegTSBase * base)
{
  return (MpegTSBaseMode) g_atomic_int_get (&base->mode);
}

#define MPEGTS_BIT_SET(field, offs) ((field)[(offs) >> 3] |= (1 << ((offs) & 0x7)))
#define MPEGTS_BIT_UNSET(field, offs) ((field)[(offs) >> 3] &= ~(1 << ((offs) & 0x7)))
#define MPEGTS_BIT_IS_SET(field, offs) ((field)[(offs) >> 3] & (1 << ((offs) & 0x7)))

GType vx_mpegts_base_get_type (void);

TSProgram *vx_mpegts_base_get_program (MpegTSBase * base, gint program_number);
GstMpegtsDescriptor *vx_mpegts_get_descriptor_from_stream (TSBaseStream * stream, guint8 tag);
GstMpegtsDescriptor *vx_mpegts_get_descriptor_from_program (TSProgram * program, guint8 tag);
gboolean vx_mpegts_base_handle_seek_event (MpegTSBase * base, GstPad * pad, GstEvent * event);
gboolean vx_gst_mpegtsbase_plugin_init (GstPlugin * plugin);

/* added to upstream's latency when upstream is live */
#define MPEGTS_LIVE_LATENCY (700 * GST_MSECOND)
/* the group id of the sink's stream-start, else a new one drawn once */
void vx_mpegts_base_group_id (MpegTSBase * base, gboolean * have_group_id, guint * group_id);
/* upstream's latency, plus MPEGTS_LIVE_LATENCY when it is live */
gboolean vx_mpegts_base_query_latency (MpegTSBase * base, GstQuery * query);

G_END_DECLS

#endif
