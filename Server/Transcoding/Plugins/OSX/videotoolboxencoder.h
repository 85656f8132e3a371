/* vtenc_h264, vtenc_h264_hw: H.264 encoders over the compression session
 * layer. I420 in, AVC access units out. */
#ifndef QUILLON_VIDEOTOOLBOXENCODER_H
#define QUILLON_VIDEOTOOLBOXENCODER_H

#include <gst/gst.h>
#include <gst/video/gstvideoencoder.h>

#include "Vornex/Platform/CompressionSession.h"

G_BEGIN_DECLS

typedef struct
{
  const gchar *name;
  const gchar *caps;
  guint32 codec_type;
  gint32 require_hardware;
} VideoToolboxEncoderEntry;

typedef struct _VideoToolboxEncoder
{
  GstVideoEncoder parent;

  GstVideoInfo input_info;
  VxCompressionSessionRef session;
  gboolean output_state_flag;
  gint32 encoded_width, encoded_height;
  GArray *dts_queue;            /* gint64 ns; NULL until primed */
  gint32 bitrate;
  gboolean frame_reordering;
  gint32 key_int_max, key_int_max_duration;
  gboolean cabac, real_time, fugly_workaround;
  GAsyncQueue *output_queue;
} VideoToolboxEncoder;

typedef struct _VideoToolboxEncoderClass
{
  GstVideoEncoderClass parent_class;

  const VideoToolboxEncoderEntry *entry;
} VideoToolboxEncoderClass;

gboolean video_toolbox_encoders_register (GstPlugin * plugin);

/* The size the session encodes for an input size. */
void video_toolbox_encoder_encoded_size (gint width, gint height, gint * encoded_width, gint * encoded_height);

/* The decode times handed out at priming for samples' PTS and DTS (ns,
 * -1 invalid): the values inserted before the first DTS, earliest first. */
GArray *video_toolbox_encoder_prime_dts (const gint64 * pts, const gint64 * dts, guint count);

G_END_DECLS

#endif
