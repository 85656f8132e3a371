/* vtdec_…: one video decoder element per codec-table row with a
 * decompression codec type that the decompression layer decodes here.
 * Compressed video in, UYVY out, in presentation order. */
#ifndef QUILLON_VIDEOTOOLBOXDECODER_H
#define QUILLON_VIDEOTOOLBOXDECODER_H

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API /* the codec parsers */
#endif
#include <gst/gst.h>
#include <gst/codecparsers/gsth264parser.h>

#include "VideoDecoderBase/reorderingvideodecoder.h"
#include "Vornex/Platform/DecompressionSession.h"
#include "Vornex/Tindral/Transcoding/CodecTable.h"

G_BEGIN_DECLS

typedef struct _VideoToolboxDecoderImpl VideoToolboxDecoderImpl;

typedef struct _VideoToolboxDecoder
{
  ReorderingVideoDecoder parent;

  VideoToolboxDecoderImpl *probe_decoder;
  VideoToolboxDecoderImpl *active_decoder;
  GstPadQueryFunction sink_query;
} VideoToolboxDecoder;

typedef struct _VideoToolboxDecoderClass
{
  ReorderingVideoDecoderClass parent_class;

  const vx_codec_entry *entry;
} VideoToolboxDecoderClass;

gboolean video_toolbox_decoders_register (GstPlugin * plugin);

/* The "esds" atom for MPEG-4 codec data (newly allocated). */
guint8 *video_toolbox_decoder_make_esds (const guint8 * codec_data, gsize codec_data_size, gsize * size);

/* The first SPS of an avcC that parses; FALSE (logged against the object)
 * when none does. */
gboolean video_toolbox_decoder_parse_avcc_sps (GstObject * object, const guint8 * data, gsize size,
    GstH264SPS * sps);

/* The progressive-sequence flag of the sequence extension in MPEG-2
 * sequence headers; FALSE when there is none to be found. */
gboolean video_toolbox_decoder_parse_mpeg2_sequence (const guint8 * data, gsize size, gboolean * progressive);

/* Buffer flags (interlaced, top field first, repeat first field) from the
 * first picture coding extension of an MPEG-2 frame; 0 without one. */
guint video_toolbox_decoder_mpeg2_picture_flags (const guint8 * data, gsize size);

G_END_DECLS

#endif
