/* tsdemux: splits the elementary streams of one program of a transport
 * stream onto timestamped source pads (plug-in "mpegtsdemux2"). */
#ifndef QUILLON_TSDEMUX_H
#define QUILLON_TSDEMUX_H

#include <gst/gst.h>

#include "mpegtsbase.h"
#include "pesparse.h"

G_BEGIN_DECLS

#define GST_TYPE_TS_DEMUX (vx_ts_demux_get_type ())
#define GST_TS_DEMUX(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_TS_DEMUX, GstTSDemux))

/* our GType names carry our prefix: the stock plug-in registers GstTSDemux */
typedef struct VxTSDemux VxTSDemux, GstTSDemux;
typedef struct VxTSDemuxClass VxTSDemuxClass, GstTSDemuxClass;
typedef struct TSDemuxStream TSDemuxStream;

typedef enum {
  PENDING_PACKET_EMPTY = 0,
  PENDING_PACKET_HEADER,
  PENDING_PACKET_BUFFER,
  PENDING_PACKET_DISCONT
} PendingPacketState;

struct TSDemuxStream {
  TSBaseStream stream;

  GstPad *pad;
  gboolean active;
  GstFlowReturn flow_return;
  PendingPacketState state;
  guint8 *data;
  guint32 allocated_size;
  guint32 expected_size;
  guint32 current_size;
  guint64 offset;               /* of the packet that started the PES */
  GstClockTime pts;
  GstClockTime dts;
  GstClockTime gap_ts;
  GstClockTime first_pts;
  gboolean need_newsegment;
  GstTagList *taglist;
  guint8 continuity_counter;
  gboolean sparse;
  gboolean reused;              /* took over the pad of the program it replaces */
};

struct VxTSDemux {
  MpegTSBase parent;

  gint requested_program_number;
  gint program_number;
  TSProgram *program;
  gboolean emit_statistics;

  GstSegment segment;
  GstEvent *segment_event;
  GstEvent *update_segment;
  gboolean calculate_update_segment;
  gdouble rate;

  gboolean have_group_id;
  guint group_id;

  /* pads of a replaced program: they end once the new program's pads are
   * all there, so that decodebin switches groups instead of draining */
  GList *old_pads;
  gint old_pads_program;
  /* no-more-pads was signalled for the current set of pads: a stream added
   * to it now gets no pad */
  gboolean pads_complete;

  /* What query threads and push-mode seeks read, under state_lock (a
   * POSIX mutex, which the thread sanitizer follows): the segment above
   * (changed under it), the current program's PCR PID (-1: none) and the
   * smallest first timestamp of its streams, and a push-mode seek's
   * segment and rate waiting for the soft flush that ends that seek. */
  pthread_mutex_t state_lock;
  gint shared_pcr_pid;
  GstClockTime shared_first_pts;
  gboolean have_pending_seek;
  GstSegment pending_segment;
  gdouble pending_rate;
};

struct VxTSDemuxClass {
  MpegTSBaseClass parent_class;
};

GType vx_ts_demux_get_type (void);
gboolean vx_gst_ts_demux_plugin_init (GstPlugin * plugin);
/* the plug-in: the base's debug category, tsparse, tsdemux */
gboolean vx_mpegtsdemux_plugin_init (GstPlugin * plugin);

/* the seek of tsdemux (tsdemuxseek.c) */
GstFlowReturn vx_gst_ts_demux_do_seek (MpegTSBase * base, GstEvent * event);
gboolean vx_check_keyframe_h264 (const guint8 * data, gsize size);
gboolean vx_check_keyframe_mpeg2 (const guint8 * data, gsize size);

/* registers the static plug-in "mpegtsdemux2" with tsdemux and tsparse */
void mpegts_demux_register (void);

G_END_DECLS

#endif
