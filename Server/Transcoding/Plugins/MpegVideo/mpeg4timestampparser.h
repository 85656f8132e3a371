/* mpeg4timestampparser: repairs the timestamps of parsed MPEG-4 Part 2
 * video (leading delta frames, not-coded VOPs, B-frame reordering). */
#ifndef QUILLON_MPEG4_TIMESTAMP_PARSER_H
#define QUILLON_MPEG4_TIMESTAMP_PARSER_H

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/codecparsers/gstmpeg4parser.h>

#include "mpegtimestampparserbase.h"

G_BEGIN_DECLS

/* (the type is made by the base, from the parser's info) */
#define MPEG4_TIMESTAMP_PARSER(obj) ((Mpeg4TimestampParser *) VX_MPEG_TIMESTAMP_PARSER_BASE (obj))

/* Far above GST_RANK_PRIMARY: always preferred behind a parser. */
#define MPEG4_TIMESTAMP_PARSER_RANK 10000000

typedef struct _Mpeg4TimestampParser Mpeg4TimestampParser;

struct _Mpeg4TimestampParser
{
  VxMpegTimestampParserBase base;

  GstMpeg4VideoObjectLayer vol;
  gboolean vol_seen;
  gboolean caps_seen;
  gint fps_n, fps_d;
  gboolean started;
  gint dropped_count;
  gboolean pts_on_delta;
  GstBuffer *last_buffer;
  GstClockTime last_gap;
};

gboolean mpeg4_timestamp_parser_plugin_init (GstPlugin * plugin);
/* registers the static plug-in "mpeg4timestampparser" (MpegVideoRegistration.cpp) */
void mpeg4_timestamp_parser_register (void);

/* Whether the VOP whose start-code byte is at offset is coded; exposed for
 * the tests. */
gboolean mpeg4_timestamp_parser_is_vop_coded (Mpeg4TimestampParser * self, const guint8 * data, gint time_increment_bits,
    gsize size, gsize offset);

G_END_DECLS

#endif
