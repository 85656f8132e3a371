/* mpegtimestampparser: fills in missing timestamps of parsed MPEG-1/2
 * video from the picture types, frame rate and field repetition. */
#ifndef QUILLON_MPEG_TIMESTAMP_PARSER_H
#define QUILLON_MPEG_TIMESTAMP_PARSER_H

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/codecparsers/gstmpegvideoparser.h>

#include "mpegtimestampparserbase.h"

G_BEGIN_DECLS

/* (the type is made by the base, from the parser's info) */
#define MPEG_TIMESTAMP_PARSER(obj) ((MpegTimestampParser *) VX_MPEG_TIMESTAMP_PARSER_BASE (obj))

typedef struct _MpegTimestampParser MpegTimestampParser;

struct _MpegTimestampParser
{
  VxMpegTimestampParserBase base;

  GstMpegVideoSequenceHdr sequence;
  GstMpegVideoSequenceExt sequence_ext;
  gint fps_d_eff, fps_n_eff;
  GstClockTime held_anchor_duration;
  GstClockTime last_anchor_end;
  GstClockTime prev_anchor_end;
  GstClockTime next_b_pts;
};

gboolean mpeg_timestamp_parser_plugin_init (GstPlugin * plugin);
/* registers the static plug-in "mpegtimestampparser" (MpegVideoRegistration.cpp) */
void mpeg_timestamp_parser_register (void);

G_END_DECLS

#endif
