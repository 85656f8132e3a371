/* caaac: encodes interleaved float PCM into raw AAC through the audio
 * converter layer. The converter pulls exactly one AAC frame of input per
 * call through an input callback; the base class hands whole frames. */
#include "caaacencoder.h"

#include <gst/pbutils/codec-utils.h>

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (caaac_debug);
#define GST_CAT_DEFAULT caaac_debug

#define DEFAULT_BITRATE 128000
#define MAX_COOKIE_SIZE 8192
/* Status the input callback returns when it has no full frame to give. In Core Audio's convention,
   zero packets with a success status would mean the end of the stream, so a status of its own
   keeps the converter usable for the next frame. */
#define NO_MORE_DATA 1

enum
{
  PROP_0,
  PROP_BITRATE,
  PROP_RECOMMENDED_SAMPLERATE,
  PROP_RECOMMENDED_CHANNELS
};

/* Shared by both pad templates: the encoder does not resample, so the rates it takes and the rates
   it produces must be the same list. */
#define RATES "{ 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000}"

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/x-raw, format = (string) F32LE, layout = (string) interleaved, "
        "rate = (int) " RATES ", channels = (int) [ 1, 6 ] "));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/mpeg, mpegversion = (int) 4, channels = (int) [ 1, 6 ], "
        "rate = (int) " RATES ", stream-format = (string) { raw } "));

/* Channel order of AAC output, by channel count. */
static const GstAudioChannelPosition mpeg_channel_positions[7][6] = {
  {GST_AUDIO_CHANNEL_POSITION_INVALID},
  {GST_AUDIO_CHANNEL_POSITION_MONO},
  {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT},
  {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
      GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT},
  {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
      GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, GST_AUDIO_CHANNEL_POSITION_REAR_CENTER},
  {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
      GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
      GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT},
  {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
      GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
      GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT, GST_AUDIO_CHANNEL_POSITION_LFE1}
};

#define gst_ca_aac_encoder_parent_class parent_class
G_DEFINE_TYPE (GstCAAACEncoder, gst_ca_aac_encoder, GST_TYPE_AUDIO_ENCODER);

static void gst_ca_aac_encoder_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void gst_ca_aac_encoder_get_property (GObject * object, guint prop_id, GValue * value,
    GParamSpec * pspec);
static void gst_ca_aac_encoder_finalize (GObject * object);
static gboolean gst_ca_aac_encoder_start (GstAudioEncoder * encoder);
static gboolean gst_ca_aac_encoder_stop (GstAudioEncoder * encoder);
static gboolean gst_ca_aac_encoder_set_format (GstAudioEncoder * encoder, GstAudioInfo * info);
static GstFlowReturn gst_ca_aac_encoder_handle_frame (GstAudioEncoder * encoder, GstBuffer * buffer);
static GstCaps *gst_ca_aac_encoder_getcaps (GstAudioEncoder * encoder, GstCaps * filter);

/* Describes the F32LE interleaved input of the sink template. Stereo gives 8 bytes per frame. A
   PCM packet is a single frame, so packet counts on the input side are samples per channel. */
static void
fill_pcm_description (VxAudioStreamBasicDescription * description, gint rate, gint channels)
{
  memset (description, 0, sizeof (*description));
  description->sample_rate = rate;
  description->format_id = VX_AT_FORMAT_LINEAR_PCM;
  description->format_flags = VX_AT_FLAGS_FLOAT;
  description->bytes_per_packet = 4 * channels;
  description->bytes_per_frame = 4 * channels;
  description->frames_per_packet = 1;
  description->channels_per_frame = channels;
  description->bits_per_channel = 32;
}

/* Finds out whether HE-AAC is available by creating a 48000 Hz stereo converter and disposing of
   it again. Only the status matters. Success says nothing about other rates or channel counts, so
   set_format has its own fallback. */
static gboolean
probe_he_aac (void)
{
  VxAudioStreamBasicDescription in, out;
  VxAudioConverterRef converter = NULL;
  VxOSStatus status;

  fill_pcm_description (&in, 48000, 2);
  memset (&out, 0, sizeof (out));
  out.sample_rate = 48000;
  out.format_id = VX_AT_FORMAT_HE_AAC;
  out.channels_per_frame = 2;
  status = vx_audio_converter_new (&in, &out, &converter);
  if (converter)
    vx_audio_converter_dispose (converter);
  return status == VX_AT_NO_ERR;
}

static void
gst_ca_aac_encoder_class_init (GstCAAACEncoderClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstAudioEncoderClass *encoder_class = GST_AUDIO_ENCODER_CLASS (klass);

  /* Probed once for the class and shared by its instances, so that creating an element costs no
     converter. */
  klass->he_aac_supported = probe_he_aac ();
  klass->he_aac_v2_supported = FALSE;

  gobject_class->set_property = gst_ca_aac_encoder_set_property;
  gobject_class->get_property = gst_ca_aac_encoder_get_property;
  gobject_class->finalize = gst_ca_aac_encoder_finalize;

  /* Being a construct property, it passes through the setter with its default while the object is
     created. The range keeps values below 8000 from being set. */
  g_object_class_install_property (gobject_class, PROP_BITRATE,
      g_param_spec_int ("bitrate", "Bitrate", "Average Bitrate (ABR) in bits/sec", 8000, 800000,
          DEFAULT_BITRATE, G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_RECOMMENDED_SAMPLERATE,
      g_param_spec_int ("recommended-samplerate", "Recommended sample rate",
          "Recommended sample rate for current bitrate or -1", -1, 48000, -1,
          G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_RECOMMENDED_CHANNELS,
      g_param_spec_int ("recommended-channels", "Recommended channels",
          "Recommended number of channels for current bitrate or -1", -1, 6, -1,
          G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "Core Audio AAC audio encoder", "Codec/Encoder/Audio",
      "Core Audio AAC encoder", "Quillon developers");

  encoder_class->start = GST_DEBUG_FUNCPTR (gst_ca_aac_encoder_start);
  encoder_class->stop = GST_DEBUG_FUNCPTR (gst_ca_aac_encoder_stop);
  encoder_class->set_format = GST_DEBUG_FUNCPTR (gst_ca_aac_encoder_set_format);
  encoder_class->handle_frame = GST_DEBUG_FUNCPTR (gst_ca_aac_encoder_handle_frame);
  encoder_class->getcaps = GST_DEBUG_FUNCPTR (gst_ca_aac_encoder_getcaps);
}

static void
gst_ca_aac_encoder_init (GstCAAACEncoder * self)
{
  GstCAAACEncoderClass *klass = (GstCAAACEncoderClass *) G_OBJECT_GET_CLASS (self);

  self->bitrate = DEFAULT_BITRATE;
  GST_INFO_OBJECT (self, "Supported profiles - LC: 1, HE: %i, HEv2: %i", klass->he_aac_supported,
      klass->he_aac_v2_supported);
}

/* Advice for the application, read through a property; set_format does not apply it. Each limit
   belongs to the next step: 11999 gives 24000, 12000 gives 32000, 111999 gives 44100, and 112000
   gives -1, meaning no recommendation. */
gint
gst_ca_aac_encoder_recommended_samplerate (gint bitrate)
{
  if (bitrate <= 0)
    return -1;
  if (bitrate < 12000)
    return 24000;
  if (bitrate < 18000)
    return 32000;
  if (bitrate < 112000)
    return 44100;
  return -1;
}

static void
gst_ca_aac_encoder_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  GstCAAACEncoder *self = GST_CA_AAC_ENCODER (object);

  switch (prop_id) {
    case PROP_BITRATE:
      GST_OBJECT_LOCK (self);
      /* Read by set_format when it builds a converter. A converter that is already running keeps
         the bitrate it was built with. */
      self->bitrate = g_value_get_int (value);
      GST_OBJECT_UNLOCK (self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_ca_aac_encoder_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  GstCAAACEncoder *self = GST_CA_AAC_ENCODER (object);

  /* The bitrate may be set from another thread; the lock covers both the plain value and the
     sample rate derived from it. */
  GST_OBJECT_LOCK (self);
  switch (prop_id) {
    case PROP_BITRATE:
      g_value_set_int (value, self->bitrate);
      break;
    case PROP_RECOMMENDED_SAMPLERATE:
      g_value_set_int (value, gst_ca_aac_encoder_recommended_samplerate (self->bitrate));
      break;
    case PROP_RECOMMENDED_CHANNELS:
      g_value_set_int (value, -1);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
  GST_OBJECT_UNLOCK (self);
}

/* Releases what set_format and the input callback allocated. The converter goes first because
   input_copy is memory it was handed. Both pointers are cleared, so stop, finalize and set_format
   may call this in any order and more than once. */
static void
gst_ca_aac_encoder_close (GstCAAACEncoder * self)
{
  if (self->converter) {
    vx_audio_converter_dispose (self->converter);
    self->converter = NULL;
  }
  g_free (self->input_copy);
  self->input_copy = NULL;
}

static void
gst_ca_aac_encoder_finalize (GObject * object)
{
  gst_ca_aac_encoder_close (GST_CA_AAC_ENCODER (object));
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static gboolean
gst_ca_aac_encoder_start (GstAudioEncoder * encoder)
{
  GstCAAACEncoder *self = GST_CA_AAC_ENCODER (encoder);

  GST_DEBUG_OBJECT (self, "start");
  self->samples_in = self->samples_out = 0;
  return TRUE;
}

static gboolean
gst_ca_aac_encoder_stop (GstAudioEncoder * encoder)
{
  GstCAAACEncoder *self = GST_CA_AAC_ENCODER (encoder);

  GST_DEBUG_OBJECT (self, "stop");
  gst_ca_aac_encoder_close (self);
  /* Forgets the negotiated format together with the converter, so the next set_format builds anew. */
  self->rate = self->channels = 0;
  return TRUE;
}

/* A descriptor length: up to four bytes while the high bit is set. */
static gboolean
read_descriptor_length (const guint8 * data, gsize size, gsize * pos, gsize * length)
{
  gint i;

  *length = 0;
  /* Seven bits per byte, the most significant first: 0x81 0x00 gives 128, and the padded form 0x80
     0x80 0x80 0x22 gives 34. On success *pos is just past the last length byte. */
  for (i = 0; i < 4; i++) {
    guint8 byte;

    if (*pos >= size)
      return FALSE;
    byte = data[(*pos)++];
    *length = (*length << 7) | (byte & 0x7F);
    if (!(byte & 0x80))
      break;
  }
  return TRUE;
}

/* Walks the nested MPEG-4 descriptors of the converter's cookie down to the decoder specific info,
   which is what codec_data needs. On success *config points into the cookie itself and is valid no
   longer than the cookie; on failure neither output is written. */
gboolean
gst_ca_aac_encoder_parse_cookie (const guint8 * cookie, gsize size, const guint8 ** config, gsize * config_size)
{
  /* Starts behind the first tag byte. In a 24-byte cookie with one-byte lengths and a two-byte
     configuration, the tags sit at 0, 5 and 20, and the configuration at 22. */
  gsize pos = 1, length;

  if (!cookie || size < 2)
    return FALSE;
  /* The lengths of the two outer descriptors are read just to step over them; the innermost one is
     the length that is used and checked. */
  if (!read_descriptor_length (cookie, size, &pos, &length))
    return FALSE;
  /* The decoder configuration follows the ES id and flags of an ES
   * descriptor. */
  pos += cookie[0] == 0x03 ? 3 : 2;
  if (pos >= size || cookie[pos] != 0x04)
    return FALSE;
  pos++;
  if (!read_descriptor_length (cookie, size, &pos, &length))
    return FALSE;
  /* The fixed fields of a decoder configuration descriptor: object type 1 byte, stream type 1,
     buffer size 3, maximum and average bitrate 4 each. */
  pos += 13;
  if (pos >= size || cookie[pos] != 0x05)
    return FALSE;
  pos++;
  if (!read_descriptor_length (cookie, size, &pos, &length))
    return FALSE;
  /* Compared by subtraction so that a huge length cannot wrap around. The difference cannot go
     below zero, since reading the length has left pos at size or less. */
  if (length == 0 || length > size - pos)
    return FALSE;
  *config = cookie + pos;
  *config_size = length;
  return TRUE;
}

/* Takes the lower end of the first range and the upper end of the last, so the ranges must be in
   ascending order. With 64000 to 64000 and 320000 to 320000, a request of 8000 becomes 64000 and
   800000 becomes 320000, while 128000, lying between them, is returned as it is. Without ranges
   the bitrate is unchanged. */
guint32
gst_ca_aac_encoder_clamp_bitrate (guint32 bitrate, const VxAudioValueRange * ranges, guint count)
{
  guint32 value = bitrate;

  if (count == 0)
    return value;
  if (ranges[0].minimum > value)
    value = (guint32) ranges[0].minimum;
  if (value > ranges[count - 1].maximum)
    value = (guint32) ranges[count - 1].maximum;
  return value;
}

/* Equal minimum and maximum make the base class hand over exactly one AAC frame per call, which
   the input callback relies on. The frame length comes from the converter's output description,
   with 1024 used when that gives 0. */
static void
set_frame_limits (GstCAAACEncoder * self)
{
  GstAudioEncoder *encoder = GST_AUDIO_ENCODER (self);
  gint frames = self->output_description.frames_per_packet ? self->output_description.frames_per_packet : 1024;

  gst_audio_encoder_set_frame_samples_min (encoder, frames);
  gst_audio_encoder_set_frame_samples_max (encoder, frames);
  gst_audio_encoder_set_frame_max (encoder, 1);
}

/* Best effort: if the converter cannot list its bitrates, nothing is set and it keeps its own
   default, without failing the negotiation. */
static void
apply_bitrate (GstCAAACEncoder * self, gint bitrate)
{
  guint32 size = 0, value;
  VxAudioValueRange *ranges;
  guint count;

  if (vx_audio_converter_get_property_info (self->converter, VX_AT_PROP_APPLICABLE_ENCODE_BIT_RATES, &size,
          NULL) != VX_AT_NO_ERR || size < sizeof (VxAudioValueRange))
    return;
  ranges = g_malloc0 (size);
  if (vx_audio_converter_get_property (self->converter, VX_AT_PROP_APPLICABLE_ENCODE_BIT_RATES, &size,
          ranges) == VX_AT_NO_ERR) {
    /* Counted from the size after the second call, which may have lowered it to what was really
       written. */
    count = size / sizeof (VxAudioValueRange);
    value = gst_ca_aac_encoder_clamp_bitrate ((guint32) bitrate, ranges, count);
    if (value != (guint32) bitrate)
      GST_WARNING_OBJECT (self, "Correcting bitate from %u to %u", (guint) bitrate, value);
    vx_audio_converter_set_property (self->converter, VX_AT_PROP_ENCODE_BIT_RATE, 4, &value);
  }
  g_free (ranges);
}

/* Builds the source caps from the converter's cookie, so it needs a finished converter. Raw AAC
   carries no headers of its own, and a decoder depends on codec_data; if that cannot be extracted,
   the format is refused. */
static gboolean
set_output_caps (GstCAAACEncoder * self)
{
  guint8 *cookie = g_malloc (MAX_COOKIE_SIZE);
  guint32 size = MAX_COOKIE_SIZE;
  const guint8 *config = NULL;
  gsize config_size = 0;
  gboolean result = FALSE;
  GstCaps *caps;

  caps = gst_caps_new_simple ("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "channels", G_TYPE_INT, self->channels,
      "rate", G_TYPE_INT, self->rate, "stream-format", G_TYPE_STRING, "raw", NULL);
  GST_DEBUG_OBJECT (self, "retrieving decoder info");
  /* The order of the conditions matters: the query sets size, the parser needs size and sets
     config, and the caps helper reads config for profile and level. */
  if (vx_audio_converter_get_property (self->converter, VX_AT_PROP_COMPRESSION_MAGIC_COOKIE, &size,
          cookie) == VX_AT_NO_ERR
      && gst_ca_aac_encoder_parse_cookie (cookie, size, &config, &config_size)
      && gst_codec_utils_aac_caps_set_level_and_profile (caps, config, config_size)) {
    GstBuffer *codec_data = gst_buffer_new_memdup (config, config_size);

    gst_caps_set_simple (caps, "codec_data", GST_TYPE_BUFFER, codec_data, NULL);
    /* The caps hold their own reference by now, so the one from the allocation is given up. */
    gst_buffer_unref (codec_data);
    GST_DEBUG_OBJECT (self, "output caps %" GST_PTR_FORMAT, caps);
    result = gst_audio_encoder_set_output_format (GST_AUDIO_ENCODER (self), caps);
  } else {
    GST_ERROR_OBJECT (self, "Invalid codec data");
  }
  gst_caps_unref (caps);
  /* Freed last, as config points into this memory. */
  g_free (cookie);
  return result;
}

/* Creates the converter for the negotiated rate and channel count, reads back what it settled on,
   and publishes caps and frame limits from that. The class's HE-AAC probe and the bitrate select
   the format to try first. */
static gboolean
gst_ca_aac_encoder_set_format (GstAudioEncoder * encoder, GstAudioInfo * info)
{
  GstCAAACEncoder *self = GST_CA_AAC_ENCODER (encoder);
  GstCAAACEncoderClass *klass = (GstCAAACEncoderClass *) G_OBJECT_GET_CLASS (self);
  VxAudioStreamBasicDescription in, out;
  guint32 format, size, value;
  VxOSStatus status;
  gint bitrate;
  gboolean result;

  if (self->converter && self->rate == GST_AUDIO_INFO_RATE (info)
      && self->channels == GST_AUDIO_INFO_CHANNELS (info)) {
    /* The base class resets its frame limits before each set_format call, so they are set again
       even though the converter, with its buffered input and sample counts, is kept. */
    set_frame_limits (self);
    return TRUE;
  }
  self->rate = GST_AUDIO_INFO_RATE (info);
  self->channels = GST_AUDIO_INFO_CHANNELS (info);
  /* Lets the base class derive timestamps from sample counts, which makes the counts passed on by
     finish_packet matter for timing. */
  gst_audio_encoder_set_perfect_timestamp (encoder, TRUE);

  GST_OBJECT_LOCK (self);
  bitrate = self->bitrate;
  GST_OBJECT_UNLOCK (self);
  if (bitrate == 0) {
    GST_WARNING_OBJECT (self, "Bitrate is not set!");
    goto failed;
  }

  gst_ca_aac_encoder_close (self);
  /* 95999 bits per second still asks for HE-AAC where the probe succeeded; 96000 asks for plain
     AAC. */
  format = (bitrate <= 95999 && klass->he_aac_supported) ? VX_AT_FORMAT_HE_AAC : VX_AT_FORMAT_AAC;
  fill_pcm_description (&in, self->rate, self->channels);
  memset (&out, 0, sizeof (out));
  out.sample_rate = self->rate;
  out.format_id = format;
  out.channels_per_frame = self->channels;

  status = vx_audio_converter_new (&in, &out, &self->converter);
  /* The probe covered 48000 Hz stereo alone, so HE-AAC can still be refused for this rate or
     channel count. Plain AAC is then tried with the same settings. */
  if (status != VX_AT_NO_ERR && format == VX_AT_FORMAT_HE_AAC) {
    if (self->converter)
      vx_audio_converter_dispose (self->converter);
    self->converter = NULL;
    out.format_id = VX_AT_FORMAT_AAC;
    status = vx_audio_converter_new (&in, &out, &self->converter);
  }
  if (status != VX_AT_NO_ERR) {
    if (self->converter)
      vx_audio_converter_dispose (self->converter);
    self->converter = NULL;
    goto failed;
  }

  value = 127;
  vx_audio_converter_set_property (self->converter, VX_AT_PROP_CODEC_QUALITY, 4, &value);
  value = 0;
  vx_audio_converter_set_property (self->converter, VX_AT_PROP_BIT_RATE_CONTROL_MODE, 4, &value);
  apply_bitrate (self, bitrate);

  /* Read back after all settings are made. The output description was passed in with most fields
     at 0, and the converter fills in values such as frames_per_packet that frame limits and sample
     counts depend on. */
  size = sizeof (self->input_description);
  vx_audio_converter_get_property (self->converter, VX_AT_PROP_CURRENT_INPUT_DESCRIPTION, &size,
      &self->input_description);
  size = sizeof (self->output_description);
  vx_audio_converter_get_property (self->converter, VX_AT_PROP_CURRENT_OUTPUT_DESCRIPTION, &size,
      &self->output_description);
  /* Sizes each output buffer, in handle_frame as well as in drain. */
  size = 4;
  vx_audio_converter_get_property (self->converter, VX_AT_PROP_MAXIMUM_OUTPUT_PACKET_SIZE, &size,
      &self->max_output_packet_size);

  result = set_output_caps (self);
  set_frame_limits (self);
  /* A new converter has no input pending, so the accounting starts again from zero. */
  self->samples_in = self->samples_out = 0;
  return result;

failed:
  /* Cleared so that a later call with the same format does not look like one already negotiated. */
  self->rate = self->channels = 0;
  GST_ELEMENT_ERROR (self, LIBRARY, SETTINGS, (NULL), (NULL));
  return FALSE;
}

/* Runs inside vx_audio_converter_fill_complex_buffer and serves the frame that handle_frame left
   in pending_input. On entry *packets is the number of packets wanted, on return the number
   supplied. A frame is given out once; a further request gets NO_MORE_DATA. */
static VxOSStatus
input_data_proc (VxAudioConverterRef converter, uint32_t * packets, VxAudioBufferList * data,
    VxAudioStreamPacketDescription ** packet_description, void *user_data)
{
  GstCAAACEncoder *self = GST_CA_AAC_ENCODER (user_data);
  /* A request for 1024 packets of stereo float comes to 8 * 1024 = 8192 bytes. */
  gsize needed = (gsize) self->input_description.bytes_per_packet * *packets;
  gsize available;

  /* The converter may go on reading the previous data until it asks for more, so that copy is
     released here and not when the last callback returned. */
  g_free (self->input_copy);
  /* At least one byte, because g_malloc0 returns NULL for a size of 0. */
  self->input_copy = g_malloc0 (needed ? needed : 1);
  data->buffers[0].data = self->input_copy;
  data->buffers[0].data_byte_size = needed;
  available = self->pending_input ? gst_buffer_get_size (self->pending_input) : 0;
  if (self->pending_input && (available >= needed || (self->pending_partial && available > 0))) {
    /* The last frame of a stream may be short: it is encoded as it is. */
    if (available < needed) {
      *packets = available / self->input_description.bytes_per_packet;
      /* Rounded down to whole packets: 4100 bytes of stereo give 512 packets and 4096 bytes. */
      needed = (gsize) * packets * self->input_description.bytes_per_packet;
      data->buffers[0].data_byte_size = needed;
    }
    gst_buffer_extract (self->pending_input, 0, self->input_copy, needed);
    /* The pointer is borrowed, so it is dropped without an unref; handle_frame keeps the
       responsibility for the buffer. */
    self->pending_input = NULL;
    return VX_AT_NO_ERR;
  }
  GST_LOG_OBJECT (self, "CoreAudio: Not enough data");
  *packets = 0;
  return NO_MORE_DATA;
}

static GstFlowReturn
finish_packet (GstCAAACEncoder * self, GstBuffer * out, guint32 packets)
{
  /* Input samples not yet credited to a packet. With 1500 samples in and 1024 out, 476 remain, so
     a second packet of 1024 is reported as 476. */
  guint64 pending = self->samples_in - self->samples_out;
  guint64 samples = (guint64) self->output_description.frames_per_packet * packets;

  /* The encoder's delay makes its last packets cover fewer input samples
   * than a whole frame; the base class never gets more than it handed in. */
  if (samples > pending)
    samples = pending;
  self->samples_out += samples;
  /* Takes over the buffer, so callers must not touch out afterwards. When no input is left to
     credit, -1 is passed in place of 0. */
  return gst_audio_encoder_finish_frame (GST_AUDIO_ENCODER (self), out, samples ? (gint) samples : -1);
}

/* Fetches the packets the converter still holds once the input has ended. Running dry is the
   normal way out and returns OK; a failure to push a packet downstream also ends the loop, and its
   result is returned. */
static GstFlowReturn
drain (GstCAAACEncoder * self)
{
  GstFlowReturn ret = GST_FLOW_OK;

  if (!self->converter)
    return GST_FLOW_OK;
  while (ret == GST_FLOW_OK) {
    /* Allocated on each round, since a finished packet gives its buffer away; the one left over at
       the end is released before the break. */
    GstBuffer *out = gst_audio_encoder_allocate_output_buffer (GST_AUDIO_ENCODER (self),
        self->max_output_packet_size);
    VxAudioBufferList list;
    VxAudioStreamPacketDescription description = { 0, 0, 0 };
    GstMapInfo map;
    uint32_t packets = 1;
    VxOSStatus status;

    gst_buffer_map (out, &map, GST_MAP_WRITE);
    list.number_buffers = 1;
    list.buffers[0].number_channels = self->channels;
    list.buffers[0].data_byte_size = map.size;
    list.buffers[0].data = map.data;
    status = vx_audio_converter_drain (self->converter, &packets, &list, &description);
    gst_buffer_unmap (out, &map);
    /* The description starts at zero, so a call that leaves it unfilled counts as an empty packet
       and ends the draining. */
    if (status != VX_AT_NO_ERR || packets == 0 || description.data_byte_size == 0) {
      gst_buffer_unref (out);
      break;
    }
    gst_buffer_set_size (out, description.data_byte_size);
    ret = finish_packet (self, out, packets);
  }
  return ret;
}

/* Returns a new buffer in AAC channel order, to be released by the caller, or NULL when the input
   is to be used as it stands. */
static GstBuffer *
reorder_input (GstCAAACEncoder * self, GstBuffer * buffer)
{
  GstAudioInfo *info = gst_audio_encoder_get_audio_info (GST_AUDIO_ENCODER (self));
  GstAudioChannelPosition target[6];
  gint channels = self->channels, i;
  GstBuffer *copy;

  /* Keeps the index within the position table and the loops within target. */
  if (channels < 1 || channels > 6)
    return NULL;
  memcpy (target, mpeg_channel_positions[channels], sizeof (target));
  /* Reordering needs the same set of positions on both sides, but the table knows only rear
     speakers. Side speakers in the input therefore take over the rear slots: for FL FR FC LFE SL
     SR the target becomes FC FL FR SL SR LFE. */
  for (i = 0; i < channels; i++) {
    if (info->position[i] == GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT) {
      gint j;
      for (j = 0; j < channels; j++)
        if (target[j] == GST_AUDIO_CHANNEL_POSITION_REAR_LEFT)
          target[j] = GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
    } else if (info->position[i] == GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT) {
      gint j;
      for (j = 0; j < channels; j++)
        if (target[j] == GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT)
          target[j] = GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;
    }
  }
  if (channels == 1 || memcmp (target, info->position, channels * sizeof (GstAudioChannelPosition)) == 0)
    return NULL;
  /* The channels are swapped in place, and the incoming buffer belongs to the base class, so the
     work is done on a deep copy. */
  copy = gst_buffer_copy_deep (buffer);
  if (!gst_audio_buffer_reorder_channels (copy, GST_AUDIO_FORMAT_F32LE, channels, info->position, target)) {
    gst_buffer_unref (copy);
    return NULL;
  }
  return copy;
}

/* Encodes one frame into at most one packet. The base class passes NULL to have the remaining
   packets drained. The input is lent to the callback through pending_input for the length of the
   converter call. */
static GstFlowReturn
gst_ca_aac_encoder_handle_frame (GstAudioEncoder * encoder, GstBuffer * buffer)
{
  GstCAAACEncoder *self = GST_CA_AAC_ENCODER (encoder);
  GstBuffer *reordered, *out;
  VxAudioBufferList list;
  VxAudioStreamPacketDescription description = { 0, 0, 0 };
  GstMapInfo map;
  uint32_t packets = 1;
  VxOSStatus status;
  gsize frame_bytes;

  if (!buffer)
    return drain (self);
  if (!self->converter)
    return GST_FLOW_NOT_NEGOTIATED;

  reordered = reorder_input (self, buffer);
  frame_bytes = (gsize) self->input_description.bytes_per_packet * self->output_description.frames_per_packet;
  /* With the frame limits equal, a shorter buffer can only be the end of the input. The flag
     allows the callback to supply it although it is less than was asked for. */
  self->pending_partial = gst_buffer_get_size (buffer) < frame_bytes;
  /* Bytes to samples per channel: 8192 bytes of stereo float are 1024. MAX avoids a division by
     zero if the description was not filled in. */
  self->samples_in += gst_buffer_get_size (buffer) / MAX (self->input_description.bytes_per_packet, 1);

  out = gst_audio_encoder_allocate_output_buffer (encoder, self->max_output_packet_size);
  gst_buffer_map (out, &map, GST_MAP_WRITE);
  list.number_buffers = 1;
  list.buffers[0].number_channels = self->channels;
  list.buffers[0].data_byte_size = map.size;
  list.buffers[0].data = map.data;

  self->pending_input = reordered ? reordered : buffer;
  status = vx_audio_converter_fill_complex_buffer (self->converter, input_data_proc, self, &packets, &list,
      &description);
  /* Cleared even if the callback did not take it, before the reordered copy is released, so that
     no stale pointer is left for a later call. */
  self->pending_input = NULL;
  gst_buffer_unmap (out, &map);
  if (reordered)
    gst_buffer_unref (reordered);

  if (status == VX_AT_NO_ERR && packets > 0 && description.data_byte_size > 0) {
    /* The buffer was allocated for the largest possible packet and is cut down to the bytes really
       written. */
    gst_buffer_set_size (out, description.data_byte_size);
    return finish_packet (self, out, packets);
  }
  GST_LOG_OBJECT (self, "CoreAudio: Not enough data");
  gst_buffer_unref (out);
  /* No packet is not an error: an encoder may take in frames before it delivers its first. These
     samples stay counted in samples_in and are credited to later packets. */
  return GST_FLOW_OK;
}

/* Builds the accepted caps on first use and keeps them for the life of the process. The static
   variable owns the reference, so callers must not release the result. */
static GstCaps *
sink_caps (void)
{
  static GstCaps *caps = NULL;

  if (g_once_init_enter (&caps)) {
    GstCaps *result = gst_caps_new_empty ();
    GstCaps *template_caps = gst_static_pad_template_get_caps (&sink_template);
    GstStructure *base = gst_structure_copy (gst_caps_get_structure (template_caps, 0));
    gint channels;

    /* The template's channel range is replaced by a structure per channel count, as each count has
       a channel mask of its own. */
    gst_structure_remove_field (base, "channels");
    for (channels = 1; channels <= 6; channels++) {
      GstStructure *s = gst_structure_copy (base);
      guint64 mask = 0;
      gint i;

      gst_structure_set (s, "channels", G_TYPE_INT, channels, NULL);
      /* Mono has no speaker layout and goes without a mask. */
      if (channels > 1) {
        /* FALSE accepts the positions in AAC order, which is not the ascending order GStreamer
           uses for its masks. */
        gst_audio_channel_positions_to_mask (mpeg_channel_positions[channels], channels, FALSE, &mask);
        gst_structure_set (s, "channel-mask", GST_TYPE_BITMASK, mask, NULL);
      }
      gst_caps_append_structure (result, s);
      /* True for 5 and 6 channels, whose layouts have a rear pair. Each gets a second structure
         with side speakers instead, matching the substitution in reorder_input; together that
         makes 8 structures. */
      if (mask & (GST_AUDIO_CHANNEL_POSITION_MASK (REAR_LEFT) | GST_AUDIO_CHANNEL_POSITION_MASK (REAR_RIGHT))) {
        GstAudioChannelPosition sides[6];

        memcpy (sides, mpeg_channel_positions[channels], sizeof (sides));
        for (i = 0; i < channels; i++) {
          if (sides[i] == GST_AUDIO_CHANNEL_POSITION_REAR_LEFT)
            sides[i] = GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
          else if (sides[i] == GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT)
            sides[i] = GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;
        }
        gst_audio_channel_positions_to_mask (sides, channels, FALSE, &mask);
        s = gst_structure_copy (base);
        gst_structure_set (s, "channels", G_TYPE_INT, channels, "channel-mask", GST_TYPE_BITMASK, mask, NULL);
        gst_caps_append_structure (result, s);
      }
    }
    gst_structure_free (base);
    gst_caps_unref (template_caps);
    /* The caps are kept on purpose, and the flag stops leak tracing from reporting them. */
    GST_MINI_OBJECT_FLAG_SET (result, GST_MINI_OBJECT_FLAG_MAY_BE_LEAKED);
    /* Published as the last step, so another thread sees either nothing or the complete caps. */
    g_once_init_leave (&caps, result);
  }
  return caps;
}

static GstCaps *
gst_ca_aac_encoder_getcaps (GstAudioEncoder * encoder, GstCaps * filter)
{
  /* Narrows the layouts above to the rates and channel counts that downstream accepts, then
     applies the filter. */
  return gst_audio_encoder_proxy_getcaps (encoder, sink_caps (), filter);
}

gboolean
gst_ca_aac_encoder_plugin_init (GstPlugin * plugin)
{
  gboolean result;

  GST_DEBUG_CATEGORY_INIT (caaac_debug, "caaac", 0, "Core Audio AAC encoding");
  /* 128 equals GST_RANK_SECONDARY: automatic selection may choose this encoder, but prefers those
     of primary rank. */
  result = gst_element_register (plugin, "caaac", 128, GST_TYPE_CA_AAC_ENCODER);
  GST_DEBUG ("Backend has been successfuly initialized.");
  return result;
}
