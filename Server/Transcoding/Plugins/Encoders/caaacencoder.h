/* caaac: AAC encoder over the audio converter layer. Interleaved float PCM
 * in, raw AAC (no ADTS) out. */
#ifndef QUILLON_CAAACENCODER_H
#define QUILLON_CAAACENCODER_H

#include <gst/gst.h>
#include <gst/audio/gstaudioencoder.h>

#include "Vornex/Platform/AudioConverter.h"

G_BEGIN_DECLS

#define GST_TYPE_CA_AAC_ENCODER (gst_ca_aac_encoder_get_type ())
#define GST_CA_AAC_ENCODER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_CA_AAC_ENCODER, GstCAAACEncoder))

typedef struct _GstCAAACEncoder GstCAAACEncoder;
typedef struct _GstCAAACEncoderClass GstCAAACEncoderClass;

struct _GstCAAACEncoder
{
  GstAudioEncoder parent;

  gint32 rate, channels;
  gint32 bitrate;
  VxAudioConverterRef converter;
  VxAudioStreamBasicDescription input_description, output_description;
  gint32 max_output_packet_size;
  gpointer input_copy;
  GstBuffer *pending_input;
  gboolean pending_partial;     /* the last, short frame at end of stream */
  guint64 samples_in, samples_out;
};

struct _GstCAAACEncoderClass
{
  GstAudioEncoderClass parent_class;

  gboolean he_aac_supported;
  gboolean he_aac_v2_supported;
};

GType gst_ca_aac_encoder_get_type (void);

gboolean gst_ca_aac_encoder_plugin_init (GstPlugin * plugin);

/* "recommended-samplerate" for a bitrate. */
gint gst_ca_aac_encoder_recommended_samplerate (gint bitrate);

/* The AudioSpecificConfig inside an MPEG-4 ES descriptor (the converter's
 * magic cookie); FALSE when it is not found within the bytes. */
gboolean gst_ca_aac_encoder_parse_cookie (const guint8 * cookie, gsize size, const guint8 ** config,
    gsize * config_size);

/* The bit rate the converter is given: raised to the first range's
 * minimum, lowered to the last range's maximum. */
guint32 gst_ca_aac_encoder_clamp_bitrate (guint32 bitrate, const VxAudioValueRange * ranges, guint count);

/* registers the static plug-in "caaac" (CAAACEncoderRegistration.cpp) */
void gst_ca_aac_encoder_register (void);

G_END_DECLS

#endif
