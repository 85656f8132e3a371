/* coreaudiodec_…: one audio decoder element per decoder component of the
 * audio converter layer whose codec code the codec table knows. Compressed
 * audio in, interleaved F32LE out. */
#ifndef QUILLON_COREAUDIODECODER_H
#define QUILLON_COREAUDIODECODER_H

#include <gst/gst.h>
#include <gst/audio/audio.h>
#include <gst/audio/gstaudiodecoder.h>

#include "Vornex/Platform/AudioConverter.h"

G_BEGIN_DECLS

#define CORE_AUDIO_DECODER_MAX_CHANNELS 6

typedef struct _CoreAudioDecoder
{
  GstAudioDecoder parent;

  VxAudioConverterRef converter;
  VxAudioStreamBasicDescription input_description, output_description;
  gint32 rate, channels;
  VxAudioBufferList *buffer_list;
  VxAudioStreamPacketDescription packet_description;
  const guint8 *pending_data;
  guint64 pending_size;
  GstCaps *current_caps;
  GstAudioChannelPosition positions_in[CORE_AUDIO_DECODER_MAX_CHANNELS];
  GstAudioChannelPosition positions_out[CORE_AUDIO_DECODER_MAX_CHANNELS];
  guint32 format_override;
} CoreAudioDecoder;

typedef struct _CoreAudioDecoderClass
{
  GstAudioDecoderClass parent_class;

  guint32 component_type, component_subtype, component_manufacturer;
} CoreAudioDecoderClass;

gboolean core_audio_decoders_register (GstPlugin * plugin);

GstCaps *osx_decoders_ostype_to_caps (guint32 os_type);
void osx_decoders_fill_audio_stream_basic_description (VxAudioStreamBasicDescription * description,
    guint32 format, gint rate, gint channels);
/* Newly allocated cookie for the format from the caps' "quicktime_esds" or
 * "codec_data", or NULL. */
guint8 *osx_decoders_make_magic_cookie (gsize * size, guint32 format, const GstStructure * structure);
/* FALSE for a channel count without positions. */
gboolean osx_decoders_set_channel_positions (GstAudioChannelPosition * positions, gint channels, guint32 format);
VxAudioBufferList *osx_decoders_allocate_audio_buffer_list (guint32 channels, guint32 size);
void osx_decoders_destroy_audio_buffer_list (VxAudioBufferList * list);
/* Multiplies AC-3 samples of 4 to 8 channels by the decoder's gain, kept
 * within [-1, 1]. */
void osx_decoders_apply_ac3_gain (gfloat * samples, gsize count, gint channels);

/* The plug-in "pluginosx" with every system codec element
 * (OsxPluginRegistration.cpp). */
gboolean osx_plugins_init (GstPlugin * plugin);
void osx_plugins_register (void);

G_END_DECLS

#endif
