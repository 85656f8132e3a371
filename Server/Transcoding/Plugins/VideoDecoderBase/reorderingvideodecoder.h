/* ReorderingVideoDecoder: abstract video decoder that holds frames in a
 * bounded queue before its subclass sees them and releases decoded frames
 * in presentation order. */
#ifndef QUILLON_REORDERINGVIDEODECODER_H
#define QUILLON_REORDERINGVIDEODECODER_H

#include <gst/gst.h>
#include <gst/video/gstvideodecoder.h>

G_BEGIN_DECLS

#define REORDERING_TYPE_VIDEO_DECODER (reordering_video_decoder_get_type ())
#define REORDERING_VIDEO_DECODER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST ((obj), REORDERING_TYPE_VIDEO_DECODER, ReorderingVideoDecoder))
#define REORDERING_VIDEO_DECODER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST ((klass), REORDERING_TYPE_VIDEO_DECODER, ReorderingVideoDecoderClass))
#define REORDERING_VIDEO_DECODER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS ((obj), REORDERING_TYPE_VIDEO_DECODER, ReorderingVideoDecoderClass))

/* The frame queue never holds more than this many frames. */
#define REORDERING_VIDEO_DECODER_MAX_QUEUE 30

typedef struct _ReorderingVideoDecoder ReorderingVideoDecoder;
typedef struct _ReorderingVideoDecoderClass ReorderingVideoDecoderClass;

struct _ReorderingVideoDecoder {
  GstVideoDecoder parent;

  GQueue *frame_queue;          /* frames in arrival order */
  GList *next_to_process;       /* link in frame_queue; NULL when none */
  GSList *pending_output;       /* decoded frames sorted by PTS */
  gint32 queue_size;
};

struct _ReorderingVideoDecoderClass {
  GstVideoDecoderClass parent_class;

  gboolean (*flush) (ReorderingVideoDecoder * decoder);
  GstFlowReturn (*finish) (ReorderingVideoDecoder * decoder);
  GstFlowReturn (*handle_frame) (ReorderingVideoDecoder * decoder, GstVideoCodecFrame * frame);
};

GType reordering_video_decoder_get_type (void);

void reordering_video_decoder_set_queue_size (ReorderingVideoDecoder * decoder, gint32 size);
/* Takes the frame (its output buffer set); frames leave in PTS order. */
GstFlowReturn reordering_video_decoder_finish_frame (ReorderingVideoDecoder * decoder,
    GstVideoCodecFrame * frame);
/* Takes the frame. */
GstFlowReturn reordering_video_decoder_drop_frame (ReorderingVideoDecoder * decoder,
    GstVideoCodecFrame * frame);

G_END_DECLS

#endif
