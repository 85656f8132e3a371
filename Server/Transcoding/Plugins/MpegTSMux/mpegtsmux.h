/* mpegtsmux2: multiplexes elementary streams into an MPEG transport stream,
 * taking each PES decode time from a per-buffer DTS offset. */
#ifndef QUILLON_MPEGTSMUX_H
#define QUILLON_MPEGTSMUX_H

#include <gst/gst.h>
#include <gst/base/gstcollectpads.h>
#include <gst/base/gstadapter.h>

#include "tsmux.h"

G_BEGIN_DECLS

/* The DTS-offset meta: presentation minus decode time in ns, -1 unknown. */
typedef struct {
  GstMeta meta;
  gint64 offset;
} GstDtsOffsetMeta;

GType gst_dts_offset_meta_api_get_type (void);
GstDtsOffsetMeta *gst_buffer_add_dts_offset_meta (GstBuffer * buffer, gint64 offset);

#define GST_TYPE_MPEG_TSMUX2 (mpegtsmux2_get_type ())
#define GST_MPEG_TSMUX2(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_MPEG_TSMUX2, MpegTsMux2))

#define MAX_PROG_NUMBER 32
#define DEFAULT_PROG_ID 0

typedef struct MpegTsMux2 MpegTsMux2;
typedef struct MpegTsMux2Class MpegTsMux2Class;
typedef struct MpegTsPadData MpegTsPadData;

typedef GstBuffer *(*MpegTsPadDataPrepareFunction) (GstBuffer * buf, MpegTsPadData * data, MpegTsMux2 * mux);
typedef void (*MpegTsPadDataFreePrepareDataFunction) (gpointer prepare_data);

struct MpegTsMux2 {
  GstElement parent;

  GstPad *srcpad;
  GstCollectPads *collect;

  TsMux *tsmux;
  TsMuxProgram *programs[MAX_PROG_NUMBER];

  GstStructure *prog_map;
  gboolean m2ts_mode;
  guint pat_interval;
  guint pmt_interval;
  gint alignment;
  guint si_interval;

  gboolean first;
  GstFlowReturn last_flow_ret;

  GstClockTime pending_key_unit_ts;
  GstEvent *force_key_unit_event;

  GList *streamheader;
  gboolean streamheader_sent;
  gboolean is_delta;

  GstClockTime last_ts;
  gint64 ts_correction;

  gint64 previous_pcr;
  gint64 previous_offset;
  gint64 pcr_rate_num;
  gint64 pcr_rate_den;

  GstAdapter *adapter;
  GstAdapter *out_adapter;
};

struct MpegTsMux2Class {
  GstElementClass parent_class;
};

struct MpegTsPadData {
  GstCollectData collect;

  guint16 pid;
  GstClockTime min_pts;
  gint prog_id;
  TsMuxProgram *prog;
  TsMuxStream *stream;
  GstBuffer *codec_data;
  MpegTsPadDataPrepareFunction prepare_func;
  gpointer prepare_data;
  MpegTsPadDataFreePrepareDataFunction free_func;
  gchar *language;
};

GType mpegtsmux2_get_type (void);
gboolean mpegtsmux_plugin_init (GstPlugin * plugin);
/* registers the static plug-in "mpegtsmux2" (MpegTsMuxRegistration.cpp) */
void mpegts_mux_register (void);

/* preparations (mpegtsmux_aac.c, mpegtsmux_ttxt.c) */
GstBuffer *mpegtsmux_prepare_aac (GstBuffer * buf, MpegTsPadData * data, MpegTsMux2 * mux);
GstBuffer *mpegtsmux_prepare_teletext (GstBuffer * buf, MpegTsPadData * data, MpegTsMux2 * mux);

G_END_DECLS

#endif
