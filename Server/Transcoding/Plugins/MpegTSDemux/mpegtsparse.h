/* tsparse: passes a transport stream through on "src" and outputs the
 * packets of one program on each requested "program_%u" pad. */
#ifndef QUILLON_MPEGTSPARSE_H
#define QUILLON_MPEGTSPARSE_H

#include <gst/gst.h>

#include "mpegtsbase.h"

G_BEGIN_DECLS

#define GST_TYPE_MPEGTS_PARSE (vx_mpegts_parse_get_type ())
#define GST_MPEGTS_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_MPEGTS_PARSE, MpegTSParse2))

/* our GType names carry our prefix: the stock plug-in registers MpegTSParse2 */
typedef struct VxMpegTSParse2 VxMpegTSParse2, MpegTSParse2;
typedef struct VxMpegTSParse2Class VxMpegTSParse2Class, MpegTSParse2Class;
typedef struct MpegTSParseProgram MpegTSParseProgram;
typedef struct MpegTSParsePad MpegTSParsePad;

struct MpegTSParsePad {
  GstPad *pad;
  gint program_number;          /* -1: every program */
  MpegTSParseProgram *program;
  gboolean pushed;
  GstFlowReturn flow_return;

  /* a PAT naming this program alone goes out before its next packet */
  gboolean pat_pending;
  guint16 transport_stream_id;
  guint8 pat_version;
  guint8 pat_cc;
};

struct MpegTSParseProgram {
  TSProgram program;
  MpegTSParsePad *tspad;
};

struct VxMpegTSParse2 {
  MpegTSBase parent;

  GstPad *srcpad;
  GList *srcpads;               /* the program pads, in request order */
  gboolean first;
  GQueue pending;               /* input held until the packet size is known */
  gsize pending_bytes;
  gboolean have_group_id;
  guint group_id;
};

struct VxMpegTSParse2Class {
  MpegTSBaseClass parent_class;
};

GType vx_mpegts_parse_get_type (void);
gboolean vx_gst_mpegtsparse_plugin_init (GstPlugin * plugin);

G_END_DECLS

#endif
