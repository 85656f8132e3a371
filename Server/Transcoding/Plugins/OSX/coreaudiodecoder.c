/* The Core Audio decoder family: one element type per decoder component,
 * registered at run time with the component's codes as class data. Each
 * input frame is handed to the converter as one packet; the converter pulls
 * it through the input callback. */
#include "coreaudiodecoder.h"

#include "Vornex/Tindral/Transcoding/CodecTable.h"
#include "videotoolboxdecoder.h"
#include "videotoolboxencoder.h"

#include <string.h>

/* Wraps the system's audio decoder components as GStreamer audio decoders that put out interleaved
   32-bit float. Registration walks the components, names an element after each one's codes and
   stores those codes as class data. set_format opens a converter for exactly that component, gives
   it a cookie built from the caps and allocates the output buffer. handle_frame then leaves the
   mapped input in pending_data, and the converter fetches it through input_data_proc while the
   loop collects output. A missing input buffer means drain. The plugin's init function also
   registers the VideoToolbox decoders and encoders. */
GST_DEBUG_CATEGORY_STATIC (coreaudiodec_debug);
#define GST_CAT_DEFAULT coreaudiodec_debug

/* Private status of input_data_proc. The converter hands it back from the fill call, where
   handle_frame reads it as "this frame is used up" and any other non-zero status as a decoding
   error. */
#define NO_MORE_INPUT_DATA 42
#define MAX_DECODING_ERRORS 500

#define FOURCC_ARGS(c) (gchar) ((c) >> 24), (gchar) ((c) >> 16), (gchar) ((c) >> 8), \
    (gchar) ((c) & 0xFF ? (c) & 0xFF : '_')

/* One per registered element type. It holds the reference to sink_caps and is never freed, because
   the type's class init reads it at some later time. */
typedef struct
{
  guint32 type, subtype, manufacturer;
  GstCaps *sink_caps;
} ClassData;

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/x-raw, format = (string) F32LE, rate = (int) [1, MAX], channels = (int) [ 1, 6 ] "));

static GstElementClass *parent_class = NULL;

/* Indexed by channel count. Counts below 4 return before the lookup, so 5.1 sound, with six
   channels, is multiplied by 3.16, which is about 10 dB. */
static const gfloat gain_tweak[9] = { 1.0f, 1.0f, 1.0f, 1.0f, 2.0f, 3.16f, 3.16f, 3.16f, 3.16f };

/* Returns caps the caller owns, or NULL when the code has no caps text or the text does not parse. */
GstCaps *
osx_decoders_ostype_to_caps (guint32 os_type)
{
  gchar *text = vx_get_caps_for_os_type (os_type);
  GstCaps *caps = text ? gst_caps_from_string (text) : NULL;

  g_free (text);
  return caps;
}

void
osx_decoders_fill_audio_stream_basic_description (VxAudioStreamBasicDescription * description, guint32 format,
    gint rate, gint channels)
{
  /* Fields left at zero count as unknown to the converter; formats not named below keep
     frames_per_packet at zero. */
  memset (description, 0, sizeof (*description));
  description->sample_rate = rate;
  description->format_id = format;
  description->channels_per_frame = channels;
  if (format == VX_AT_FORMAT_AAC || format == VX_AT_FORMAT_HE_AAC)
    description->frames_per_packet = 1024;
  else if (format == VX_AT_FOURCC ('a', 'l', 'a', 'c'))
    description->frames_per_packet = 4096;
  else if (format == VX_AT_FOURCC ('s', 'a', 'm', 'r')) {
    /* AMR narrowband has a fixed form, so the caller's rate and channels are overridden: 160
       frames at 8000 Hz are 20 ms a packet. set_format reads both values back from the description
       for this reason. */
    description->sample_rate = 8000;
    description->channels_per_frame = 1;
    description->frames_per_packet = 160;
  }
}

/* Byte by byte: cookie fields are not aligned. */
static void
put_be32 (guint8 * p, guint32 v)
{
  p[0] = v >> 24;
  p[1] = v >> 16;
  p[2] = v >> 8;
  p[3] = v;
}

static void
put_le16 (guint8 * p, guint32 v)
{
  p[0] = v;
  p[1] = v >> 8;
}

static void
put_le32 (guint8 * p, guint32 v)
{
  put_le16 (p, v);
  put_le16 (p + 2, v >> 16);
}

static void
put_length4 (guint8 * p, guint32 length)
{
  /* MPEG-4 descriptor length, seven bits to a byte with the top bit set on all but the last,
     padded to four bytes. 300 becomes 80 80 82 2C in hex. Lengths must stay below 2^28, which the
     AAC branch of the cookie builder checks. */
  p[0] = ((length >> 21) & 0x7F) | 0x80;
  p[1] = ((length >> 14) & 0x7F) | 0x80;
  p[2] = ((length >> 7) & 0x7F) | 0x80;
  p[3] = length & 0x7F;
}

static gint
structure_int (const GstStructure * structure, const gchar * name)
{
  gint value = 0;

  gst_structure_get_int (structure, name, &value);
  return value;
}

/* Builds the decoder configuration in the layout each format's decoder expects. The caller frees
   the result with g_free; NULL with size 0 means there is no usable configuration, which
   set_format does not treat as an error. */
guint8 *
osx_decoders_make_magic_cookie (gsize * size, guint32 format, const GstStructure * structure)
{
  /* A ready-made descriptor wins over codec_data. The flag remembers the source, so that AAC data
     from this field is copied as it is and not wrapped in a second descriptor. */
  const GValue *value = gst_structure_get_value (structure, "quicktime_esds");
  gboolean from_codec_data = FALSE;
  GstBuffer *buffer;
  GstMapInfo map;
  guint8 *cookie = NULL;
  gsize n;

  *size = 0;
  if (!value) {
    value = gst_structure_get_value (structure, "codec_data");
    from_codec_data = TRUE;
  }
  if (!value || !GST_VALUE_HOLDS_BUFFER (value) || !(buffer = gst_value_get_buffer (value)))
    return NULL;
  if (!gst_buffer_map (buffer, &map, GST_MAP_READ))
    return NULL;
  n = map.size;

  /* The data length is stored in 16 bits at offset 36, hence the limit. The cookie is a 12-byte
     format atom, an 8-byte atom header, an 18-byte little-endian wave format and the data: 10
     bytes of data give 48 in all, with 36 in the second atom's size. */
  if ((format == VX_AT_FOURCC ('W', 'M', 'A', '1') || format == VX_AT_FOURCC ('W', 'M', 'A', '2')
          || format == VX_AT_FOURCC ('W', 'M', 'A', '3')) && n <= G_MAXUINT16) {
    *size = n + 38;
    cookie = g_malloc0 (*size);
    put_be32 (cookie, 12);
    put_be32 (cookie + 4, VX_AT_FOURCC ('f', 'r', 'm', 'a'));
    put_be32 (cookie + 8, format);
    put_be32 (cookie + 12, n + 26);
    put_be32 (cookie + 16, format);
    put_le16 (cookie + 20, format == VX_AT_FOURCC ('W', 'M', 'A', '1') ? 0x0160 : 0x0161);
    put_le16 (cookie + 22, structure_int (structure, "channels"));
    put_le32 (cookie + 24, structure_int (structure, "rate"));
    /* Caps carry bits per second, the wave format wants bytes: 128000 becomes 16000. Fields
       missing from the caps are written as 0. */
    put_le32 (cookie + 28, structure_int (structure, "bitrate") / 8);
    put_le16 (cookie + 32, structure_int (structure, "block_align"));
    put_le16 (cookie + 34, structure_int (structure, "depth"));
    put_le16 (cookie + 36, n);
    if (n)
      memcpy (cookie + 38, map.data, n);
  } else if (format == VX_AT_FORMAT_AAC && from_codec_data && n < (1u << 28) - 32) {
    *size = n + 37;
    /* Wraps the bare AAC configuration in nested MPEG-4 descriptors, each length covering what
       follows it. For 2 bytes of data the cookie has 39 bytes: the outer length is 34, the decoder
       configuration's 20, the data sits at 31 and 32 and the six-byte trailer starts at 33. Bytes
       not written here stay zero from the allocation. */
    cookie = g_malloc0 (*size);
    cookie[0] = 0x03;
    put_length4 (cookie + 1, n + 32);
    cookie[8] = 0x04;
    put_length4 (cookie + 9, n + 18);
    cookie[13] = 0x40;
    cookie[14] = 0x15;
    cookie[16] = 0x18;
    put_be32 (cookie + 18, 128000);
    put_be32 (cookie + 22, 128000);
    cookie[26] = 0x05;
    put_length4 (cookie + 27, n);
    if (n)
      memcpy (cookie + 31, map.data, n);
    cookie[31 + n] = 0x06;
    cookie[32 + n] = 0x80;
    cookie[33 + n] = 0x80;
    cookie[34 + n] = 0x80;
    cookie[35 + n] = 0x01;
    cookie[36 + n] = 0x02;
  } else if (format == VX_AT_FOURCC ('a', 'l', 'a', 'c')) {
    /* The first four bytes are an atom size whose byte order is reversed, so shorter data gives no
       cookie. The layout is a 12-byte format atom, the data and an 8-byte terminator: 36 bytes of
       data put the terminator at 48 and make 56 in all. */
    if (n > 3) {
      *size = n + 20;
      cookie = g_malloc0 (*size);
      put_be32 (cookie, 12);
      put_be32 (cookie + 4, VX_AT_FOURCC ('f', 'r', 'm', 'a'));
      put_be32 (cookie + 8, VX_AT_FOURCC ('a', 'l', 'a', 'c'));
      cookie[12] = map.data[3];
      cookie[13] = map.data[2];
      cookie[14] = map.data[1];
      cookie[15] = map.data[0];
      memcpy (cookie + 16, map.data + 4, n - 4);
      put_be32 (cookie + 12 + n, 8);
      put_be32 (cookie + 16 + n, 0);
    }
  } else if (format == VX_AT_FOURCC ('s', 'a', 'm', 'r')) {
    /* The decoder-specific bytes sit at 5 to 17: shorter data gives none. */
    if (n >= 18) {
      *size = 48;
      /* Four atoms fill the 48 bytes: the format atom at 0, 10 bytes at 12 with two zero bytes at
         its end, 18 bytes at 22 and an 8-byte terminator at 40. */
      cookie = g_malloc0 (*size);
      put_be32 (cookie, 12);
      put_be32 (cookie + 4, VX_AT_FOURCC ('f', 'r', 'm', 'a'));
      put_be32 (cookie + 8, VX_AT_FOURCC ('s', 'a', 'm', 'r'));
      put_be32 (cookie + 12, 10);
      put_be32 (cookie + 16, VX_AT_FOURCC ('e', 'n', 'd', 'a'));
      put_be32 (cookie + 22, 18);
      /* The atom type's first letter is written by hand; its other three letters and the content
         come from the 13 bytes copied behind it. */
      cookie[26] = 's';
      memcpy (cookie + 27, map.data + 5, 13);
      put_be32 (cookie + 40, 8);
      put_be32 (cookie + 44, 0);
    } else {
      GST_WARNING ("AMR codec data of %" G_GSIZE_FORMAT " bytes is too short, ignored", n);
    }
  } else if (n > 0) {
    *size = n;
    /* Formats without a layout of their own take the data unchanged; empty data gives no cookie. */
    cookie = g_memdup2 (map.data, n);
  }
  gst_buffer_unmap (buffer, &map);
  return cookie;
}

gboolean
osx_decoders_set_channel_positions (GstAudioChannelPosition * positions, gint channels, guint32 format)
{
  /* Rows are indexed by channel count, and row 0 is never used because a count below 1 is refused.
     For six channels this table has the centre third and the LFE fourth, while the other one
     starts with the centre and ends with the LFE. A wrong table would send sound to the wrong
     speakers. */
  static const GstAudioChannelPosition ac3[7][6] = {
    {GST_AUDIO_CHANNEL_POSITION_INVALID},
    {GST_AUDIO_CHANNEL_POSITION_MONO},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_REAR_CENTER},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
        GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_LFE1,
        GST_AUDIO_CHANNEL_POSITION_REAR_LEFT, GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT}
  };
  static const GstAudioChannelPosition other[7][6] = {
    {GST_AUDIO_CHANNEL_POSITION_INVALID},
    {GST_AUDIO_CHANNEL_POSITION_MONO},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, GST_AUDIO_CHANNEL_POSITION_REAR_LEFT},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
        GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
        GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT, GST_AUDIO_CHANNEL_POSITION_LFE1}
  };
  gboolean ac3_order = format == VX_AT_FOURCC ('C', 'A', 'C', '3') || format == 0x6D732000;

  if (channels < 1 || channels > CORE_AUDIO_DECODER_MAX_CHANNELS)
    return FALSE;
  memcpy (positions, ac3_order ? ac3[channels] : other[channels], channels * sizeof (*positions));
  return TRUE;
}

/* Makes a list with a single interleaved buffer. The g_try functions return NULL when memory runs
   out instead of aborting, so set_format can refuse the caps. */
VxAudioBufferList *
osx_decoders_allocate_audio_buffer_list (guint32 channels, guint32 size)
{
  VxAudioBufferList *list = g_try_new0 (VxAudioBufferList, 1);

  if (!list)
    return NULL;
  list->number_buffers = 1;
  list->buffers[0].number_channels = channels;
  list->buffers[0].data_byte_size = size;
  /* At least one byte is asked for, since a zero-sized allocation returns NULL and would look like
     a failure. */
  list->buffers[0].data = g_try_malloc0 (size ? size : 1);
  if (!list->buffers[0].data) {
    g_free (list);
    return NULL;
  }
  return list;
}

void
osx_decoders_destroy_audio_buffer_list (VxAudioBufferList * list)
{
  if (!list)
    return;
  g_free (list->buffers[0].data);
  g_free (list);
}

/* Works in place; count is the number of samples over all channels, not of frames. With six
   channels 0.2 becomes 0.632, while 0.5 would become 1.58 and is cut to 1.0. */
void
osx_decoders_apply_ac3_gain (gfloat * samples, gsize count, gint channels)
{
  gfloat gain;
  gsize i;

  if (channels < 4 || channels > 8)
    return;
  gain = gain_tweak[channels];
  for (i = 0; i < count; i++)
    samples[i] = CLAMP (samples[i] * gain, -1.0f, 1.0f);
}

/* May be called repeatedly and on a half-opened decoder, because both pointers are cleared and
   NULL is accepted. */
static void
core_audio_decoder_close (CoreAudioDecoder * self)
{
  if (self->converter) {
    vx_audio_converter_dispose (self->converter);
    self->converter = NULL;
  }
  osx_decoders_destroy_audio_buffer_list (self->buffer_list);
  self->buffer_list = NULL;
}

static gboolean
core_audio_decoder_start (GstAudioDecoder * decoder)
{
  /* Drainable, so that the decoder's last output is not lost at the end. */
  gst_audio_decoder_set_drainable (decoder, TRUE);
  /* With no tolerance, the base class resyncs to an input timestamp as soon as it departs from the
     time counted in samples. */
  gst_audio_decoder_set_tolerance (decoder, 0);
  gst_audio_decoder_set_max_errors (decoder, MAX_DECODING_ERRORS);
  GST_DEBUG_OBJECT (decoder, "Start");
  return TRUE;
}

static gboolean
core_audio_decoder_stop (GstAudioDecoder * decoder)
{
  CoreAudioDecoder *self = (CoreAudioDecoder *) decoder;

  GST_DEBUG_OBJECT (decoder, "Stop");
  /* The caps must go together with the converter: set_format returns early on equal caps, and
     after a restart there would be no converter. */
  gst_caps_replace (&self->current_caps, NULL);
  core_audio_decoder_close (self);
  return TRUE;
}

static void
log_status (CoreAudioDecoder * self, const gchar * what, VxOSStatus status, GstDebugLevel level)
{
  /* A status is either a negative number or four letters packed into an integer, so it is printed
     in the matching form. */
  if (status < 0)
    GST_CAT_LEVEL_LOG (coreaudiodec_debug, level, self, "%s: %d", what, (gint) status);
  else
    GST_CAT_LEVEL_LOG (coreaudiodec_debug, level, self, "%s: %c%c%c%c", what, FOURCC_ARGS ((guint32) status));
}

static gboolean
core_audio_decoder_set_format (GstAudioDecoder * decoder, GstCaps * caps)
{
  CoreAudioDecoder *self = (CoreAudioDecoder *) decoder;
  CoreAudioDecoderClass *klass = (CoreAudioDecoderClass *) G_OBJECT_GET_CLASS (self);
  GstStructure *structure;
  const GValue *codec_data;
  gint rate = 0, channels = 0, mpegversion = 0;
  VxAudioClassDescription class_description;
  VxAudioStreamBasicDescription in, out;
  VxOSStatus status;
  guint8 *cookie;
  gsize cookie_size;
  guint32 size, format;
  GstAudioInfo info;

  if (self->current_caps && gst_caps_is_equal (caps, self->current_caps))
    return TRUE;
  gst_caps_replace (&self->current_caps, caps);
  GST_DEBUG_OBJECT (self, "Set Format (caps: %" GST_PTR_FORMAT ")", caps);
  structure = gst_caps_get_structure (caps, 0);
  if (!gst_structure_get_int (structure, "rate", &rate) || !gst_structure_get_int (structure, "channels", &channels)) {
    GST_ERROR_OBJECT (self, "Rate or channels missing in input caps;");
    return FALSE;
  }

  codec_data = gst_structure_get_value (structure, "codec_data");
  gst_structure_get_int (structure, "mpegversion", &mpegversion);
  /* A 4 or 5 byte configuration at a low rate is taken as HE-AAC, whose output rate is twice that
     of its core: 22050 in the caps becomes 44100. */
  if ((mpegversion == 2 || mpegversion == 4) && codec_data && GST_VALUE_HOLDS_BUFFER (codec_data)) {
    gsize n = gst_buffer_get_size (gst_value_get_buffer (codec_data));
    if ((n == 4 || n == 5) && rate <= 24000) {
      rate *= 2;
      self->format_override = VX_AT_FORMAT_HE_AAC;
    }
  }
  if ((klass->component_subtype == VX_AT_FORMAT_AAC || klass->component_subtype == VX_AT_FOURCC ('m', 'p', '4', 'a'))
      && codec_data && GST_VALUE_HOLDS_BUFFER (codec_data)) {
    GstBuffer *buffer = gst_value_get_buffer (codec_data);
    guint8 bytes[2];

    if (gst_buffer_get_size (buffer) <= 1) {
      GST_WARNING_OBJECT (self, "Cannot parse codec_data for channel count");
    } else {
      gint configured;

      gst_buffer_extract (buffer, 0, bytes, 2);
      /* In the AAC configuration five bits of object type and four of rate index come before the
         four channel bits, which are therefore bits 6 to 3 of the second byte: 0x10 gives 2. Zero
         names no layout, so the count from the caps stays. */
      configured = (bytes[1] >> 3) & 0xF;
      if (configured != channels && configured != 0) {
        GST_INFO_OBJECT (self, "Overwriting channels %d with %d", channels, configured);
        channels = configured;
      } else {
        GST_DEBUG_OBJECT (self, "Retaining channel count %d", channels);
      }
    }
  }
  /* The old converter has to go before its pointer is overwritten below. */
  core_audio_decoder_close (self);

  /* The override changes the input description alone; the component choice and the cookie still go
     by the class's subtype. */
  format = self->format_override ? self->format_override : klass->component_subtype;
  osx_decoders_fill_audio_stream_basic_description (&in, format, rate, channels);
  self->rate = (gint32) in.sample_rate;
  self->channels = (gint32) in.channels_per_frame;
  if (self->channels < 1 || self->channels > CORE_AUDIO_DECODER_MAX_CHANNELS) {
    GST_ERROR_OBJECT (self, "Unsupported channel count %d (at most %d)", self->channels,
        CORE_AUDIO_DECODER_MAX_CHANNELS);
    return FALSE;
  }

  memset (&out, 0, sizeof (out));
  out.format_id = VX_AT_FORMAT_LINEAR_PCM;
  out.format_flags = VX_AT_FLAGS_FLOAT;
  out.bytes_per_packet = out.bytes_per_frame = 4 * self->channels;
  out.frames_per_packet = 1;
  out.channels_per_frame = self->channels;
  out.bits_per_channel = 32;
  /* The element promises its input's rate: the converter resamples to it. */
  out.sample_rate = self->rate;

  /* Limits the converter to this element's own component, where it could otherwise pick another
     decoder for the same format. */
  class_description.type = klass->component_type;
  class_description.subtype = klass->component_subtype;
  class_description.manufacturer = klass->component_manufacturer;
  status = vx_audio_converter_new_specific (&in, &out, 1, &class_description, &self->converter);
  if (status != VX_AT_NO_ERR) {
    log_status (self, "Error opening Audio Converter", status, GST_LEVEL_ERROR);
    self->converter = NULL;
    return FALSE;
  }

  if (klass->component_subtype == VX_AT_FORMAT_AAC) {
    /* Leading and trailing priming frames. The result is not checked, so a converter that refuses
       the property is used all the same. */
    guint32 prime[2] = { 1024, 0 };
    vx_audio_converter_set_property (self->converter, VX_AT_PROP_PRIME_INFO, sizeof (prime), prime);
  }
  cookie = osx_decoders_make_magic_cookie (&cookie_size, klass->component_subtype, structure);
  if (cookie) {
    GST_LOG_OBJECT (self, "Setting magic cookie %p of size %lu", cookie, (gulong) cookie_size);
    status = vx_audio_converter_set_property (self->converter, VX_AT_PROP_DECOMPRESSION_MAGIC_COOKIE,
        (guint32) cookie_size, cookie);
    g_free (cookie);
    if (status != VX_AT_NO_ERR) {
      log_status (self, "Error setting magic cookie", status, GST_LEVEL_WARNING);
      core_audio_decoder_close (self);
      return FALSE;
    }
  }

  size = sizeof (self->input_description);
  vx_audio_converter_get_property (self->converter, VX_AT_PROP_CURRENT_INPUT_DESCRIPTION, &size,
      &self->input_description);
  size = sizeof (self->output_description);
  vx_audio_converter_get_property (self->converter, VX_AT_PROP_CURRENT_OUTPUT_DESCRIPTION, &size,
      &self->output_description);
  /* drain and handle_frame divide by this value. */
  if (self->output_description.bytes_per_frame == 0)
    self->output_description.bytes_per_frame = 4 * self->channels;

  /* Room for one second of output: 48000 Hz stereo needs 8 * 48000 = 384000 bytes. */
  self->buffer_list = osx_decoders_allocate_audio_buffer_list (self->channels,
      self->output_description.bytes_per_frame * self->rate);
  if (!self->buffer_list) {
    core_audio_decoder_close (self);
    return FALSE;
  }

  /* positions_in is the order in which the component delivers its channels, positions_out the same
     set sorted into the order GStreamer demands. Output is reordered from one to the other before
     it leaves. The channel count was checked above, so the result needs no test. */
  osx_decoders_set_channel_positions (self->positions_in, self->channels, klass->component_subtype);
  memcpy (self->positions_out, self->positions_in, sizeof (self->positions_out));
  gst_audio_channel_positions_to_valid_order (self->positions_out, self->channels);
  gst_audio_info_init (&info);
  gst_audio_info_set_format (&info, GST_AUDIO_FORMAT_F32LE, self->rate, self->channels, self->positions_out);
  return gst_audio_decoder_set_output_format (decoder, &info);
}

/* Called by the converter, possibly more than once per fill, whenever it wants input. The first
   call gets the whole frame as one packet, later ones get nothing until handle_frame sets the next
   frame. */
static VxOSStatus
input_data_proc (VxAudioConverterRef converter, uint32_t * packets, VxAudioBufferList * data,
    VxAudioStreamPacketDescription ** packet_description, void *user_data)
{
  CoreAudioDecoder *self = user_data;

  data->buffers[0].data = NULL;
  data->buffers[0].data_byte_size = 0;
  *packets = 1;
  if (self->pending_data && self->pending_size > 0) {
    data->buffers[0].data = (void *) self->pending_data;
    data->buffers[0].data_byte_size = (uint32_t) self->pending_size;
    if (packet_description) {
      /* Kept in the element because the converter reads the description after this function has
         returned. */
      self->packet_description.start_offset = 0;
      self->packet_description.variable_frames_in_packet = 0;
      self->packet_description.data_byte_size = (uint32_t) self->pending_size;
      *packet_description = &self->packet_description;
    }
    GST_TRACE_OBJECT (self, "inInputDataProc returning %lu bytes at %p", (gulong) self->pending_size,
        self->pending_data);
    /* Marks the frame as handed out. pending_data stays, as the converter still reads from that
       memory. */
    self->pending_size = 0;
    return 0;
  }
  GST_TRACE_OBJECT (self, "No remaining input data, returning NO_MORE_INPUT_DATA");
  *packets = 0;
  /* Zero packets with status 0 would tell the converter that the stream has ended; a status of its
     own means just "nothing now", so the next frame can follow. */
  return NO_MORE_INPUT_DATA;
}

static gboolean
is_ac3 (CoreAudioDecoder * self)
{
  return self->current_caps
      && gst_structure_has_name (gst_caps_get_structure (self->current_caps, 0), "audio/x-ac3");
}

/* Copies the samples out, since the next converter call overwrites the shared buffer. Takes over
   output, which may be NULL for the first chunk, and returns the joined buffer. */
static GstBuffer *
append_output (CoreAudioDecoder * self, GstBuffer * output, guint32 bytes)
{
  gfloat *samples = self->buffer_list->buffers[0].data;
  GstBuffer *chunk;

  if (is_ac3 (self))
    osx_decoders_apply_ac3_gain (samples, bytes / sizeof (gfloat), self->channels);
  chunk = gst_buffer_new_memdup (samples, bytes);
  return output ? gst_buffer_append (output, chunk) : chunk;
}

/* A NULL output is passed on too: it tells the base class that the input frame is done but gave no
   sound, which keeps its frame count right. */
static GstFlowReturn
finish_output (CoreAudioDecoder * self, GstBuffer * output, gint frames)
{
  if (output)
    gst_audio_buffer_reorder_channels (output, GST_AUDIO_FORMAT_F32LE, self->channels, self->positions_in,
        self->positions_out);
  return gst_audio_decoder_finish_frame (GST_AUDIO_DECODER (self), output, frames);
}

static GstFlowReturn
drain (CoreAudioDecoder * self)
{
  GstBuffer *output = NULL;
  /* The converter replaces data_byte_size with the amount it produced, so the capacity is saved
     here and restored after each round. Otherwise later calls would see a shrunken buffer. */
  guint32 full = self->buffer_list->buffers[0].data_byte_size;

  for (;;) {
    uint32_t packets = full / self->output_description.bytes_per_frame;

    if (vx_audio_converter_drain (self->converter, &packets, self->buffer_list, NULL) != VX_AT_NO_ERR
        || packets == 0) {
      self->buffer_list->buffers[0].data_byte_size = full;
      break;
    }
    output = append_output (self, output, self->buffer_list->buffers[0].data_byte_size);
    self->buffer_list->buffers[0].data_byte_size = full;
  }
  /* Clears the drained state, so that the converter can take input again. */
  vx_audio_converter_reset (self->converter);
  if (!output)
    return GST_FLOW_OK;
  /* What the decoder still held belongs to frames already finished: it
   * follows their output directly. */
  gst_audio_buffer_reorder_channels (output, GST_AUDIO_FORMAT_F32LE, self->channels, self->positions_in,
      self->positions_out);
  GST_DEBUG_OBJECT (self, "pushing %" G_GSIZE_FORMAT " drained bytes", gst_buffer_get_size (output));
  return gst_pad_push (GST_AUDIO_DECODER_SRC_PAD (self), output);
}

static GstFlowReturn
core_audio_decoder_handle_frame (GstAudioDecoder * decoder, GstBuffer * buffer)
{
  CoreAudioDecoder *self = (CoreAudioDecoder *) decoder;
  GstBuffer *output = NULL;
  GstFlowReturn ret = GST_FLOW_OK;
  guint32 full, requested;
  GstMapInfo map;

  /* A drain request before any format is set has nothing to do and succeeds; real data without a
     converter is refused. */
  if (!self->converter || !self->buffer_list)
    return buffer ? GST_FLOW_NOT_NEGOTIATED : GST_FLOW_OK;
  if (!buffer)
    return drain (self);

  full = self->buffer_list->buffers[0].data_byte_size;
  /* Counted in PCM packets of one frame each, so the first request is for the full second the
     buffer holds. */
  requested = full / self->output_description.bytes_per_frame;
  if (!gst_buffer_map (buffer, &map, GST_MAP_READ))
    return GST_FLOW_ERROR;
  /* Passes the input to input_data_proc. The buffer must stay mapped until the loop ends. */
  self->pending_data = map.data;
  self->pending_size = map.size;

  for (;;) {
    uint32_t packets = requested;
    /* Usually asks for more than one frame can give: the callback delivers the packet, is asked
       again and answers NO_MORE_INPUT_DATA, and the call returns with that status and what was
       decoded, for example 1024 AAC frames, or 8192 bytes in stereo. */
    VxOSStatus status = vx_audio_converter_fill_complex_buffer (self->converter, input_data_proc, self, &packets,
        self->buffer_list, NULL);
    guint32 produced = self->buffer_list->buffers[0].data_byte_size;

    self->buffer_list->buffers[0].data_byte_size = full;
    if (status != 0 && status != NO_MORE_INPUT_DATA) {
      log_status (self, "Error in AudioConverterFillComplexBuffer()", status, GST_LEVEL_WARNING);
      /* Adds 1 to the base class's error count and sets ret to an error once the count passes
         MAX_DECODING_ERRORS. Until then ret stays OK, and the frame is finished below with
         whatever output was collected before the error. */
      GST_AUDIO_DECODER_ERROR (self, 1, STREAM, DECODE, (NULL), ("decoding error"), ret);
      break;
    }
    if (packets == 0)
      break;
    output = append_output (self, output, produced);
    /* Tested after the append, because this status can come together with the frame's last
       samples. */
    if (status == NO_MORE_INPUT_DATA)
      break;
    requested = packets;
  }
  gst_buffer_unmap (buffer, &map);
  /* The mapping is gone, so no later converter call may find the old pointer. */
  self->pending_data = NULL;
  self->pending_size = 0;
  if (ret != GST_FLOW_OK) {
    if (output)
      gst_buffer_unref (output);
    return ret;
  }
  return finish_output (self, output, 1);
}

static void
core_audio_decoder_flush (GstAudioDecoder * decoder, gboolean hard)
{
  CoreAudioDecoder *self = (CoreAudioDecoder *) decoder;

  /* A hard flush comes from a seek or flush event, where sound held in the converter belongs to
     the old position. A soft one leaves the converter's state alone. */
  if (hard && self->converter) {
    GST_DEBUG_OBJECT (self, "Flushing");
    vx_audio_converter_reset (self->converter);
  }
}

static void
core_audio_decoder_finalize (GObject * object)
{
  CoreAudioDecoder *self = (CoreAudioDecoder *) object;

  gst_caps_replace (&self->current_caps, NULL);
  core_audio_decoder_close (self);
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
core_audio_decoder_class_init (CoreAudioDecoderClass * klass, gpointer class_data)
{
  /* Runs once for each registered type, with the record made for it in
     core_audio_decoders_register. parent_class gets the same value each time, since all the types
     derive directly from GstAudioDecoder. */
  ClassData *data = class_data;
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstAudioDecoderClass *decoder_class = GST_AUDIO_DECODER_CLASS (klass);
  gchar *caps_text = gst_caps_to_string (data->sink_caps);

  parent_class = g_type_class_peek_parent (klass);
  GST_TRACE ("Registering class %s with sink caps: %s", G_OBJECT_CLASS_NAME (klass), caps_text);
  g_free (caps_text);
  klass->component_type = data->type;
  klass->component_subtype = data->subtype;
  klass->component_manufacturer = data->manufacturer;

  gst_element_class_add_pad_template (element_class,
      gst_pad_template_new ("sink", GST_PAD_SINK, GST_PAD_ALWAYS, data->sink_caps));
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "Core Audio Decoder", "Codec/Decoder/Audio",
      "Core Audio Decoder", "Quillon developers");

  G_OBJECT_CLASS (klass)->finalize = core_audio_decoder_finalize;
  decoder_class->start = GST_DEBUG_FUNCPTR (core_audio_decoder_start);
  decoder_class->stop = GST_DEBUG_FUNCPTR (core_audio_decoder_stop);
  decoder_class->set_format = GST_DEBUG_FUNCPTR (core_audio_decoder_set_format);
  decoder_class->handle_frame = GST_DEBUG_FUNCPTR (core_audio_decoder_handle_frame);
  decoder_class->flush = GST_DEBUG_FUNCPTR (core_audio_decoder_flush);
}

static void
element_name_char (GString * name, guint32 code, gint shift)
{
  gchar c = (gchar) ((code >> shift) & 0xFF);

  /* A zero last byte would end the name early. Spaces and dots are not allowed in type names and
     become underscores too: ".mp3" turns into "_mp3". */
  if (shift == 0 && c == 0)
    c = '_';
  g_string_append_c (name, (c == ' ' || c == '.') ? '_' : c);
}

gboolean
core_audio_decoders_register (GstPlugin * plugin)
{
  gint count = vx_audio_decoder_component_count (), i;

  if (!coreaudiodec_debug)
    GST_DEBUG_CATEGORY_INIT (coreaudiodec_debug, "coreaudiodec", 0, "Core Audio Decoders");
  GST_DEBUG ("Found %li audio decoders", (glong) count);
  for (i = 0; i < count; i++) {
    VxComponentDescription component;
    GstCaps *caps;
    GString *name;
    gint shift;
    guint rank;
    GTypeInfo info = { sizeof (CoreAudioDecoderClass), NULL, NULL,
      (GClassInitFunc) core_audio_decoder_class_init, NULL, NULL, sizeof (CoreAudioDecoder), 0, NULL, NULL
    };
    ClassData *data;
    GType type;
    gchar *caps_text;

    if (vx_audio_decoder_component_info (i, &component) != 0)
      continue;
    GST_TRACE ("Have Component - type: %c%c%c%c, subtype: %c%c%c%c, manufacturer: %c%c%c%c",
        FOURCC_ARGS (component.type), FOURCC_ARGS (component.subtype), FOURCC_ARGS (component.manufacturer));
    /* This component lists AC-3 under a subtype of its own, so its caps are looked up by the
       common code. */
    if (component.manufacturer == VX_AT_FOURCC ('P', 'e', 'r', 'i')
        && component.subtype == VX_AT_FOURCC ('C', 'A', 'C', '3'))
      caps = osx_decoders_ostype_to_caps (VX_AT_FOURCC ('A', 'C', '-', '3'));
    else
      caps = osx_decoders_ostype_to_caps (component.subtype);
    if (!caps) {
      GST_TRACE ("Found no caps for this component.");
      continue;
    }
    name = g_string_new ("coreaudiodec_");
    for (shift = 24; shift >= 0; shift -= 8)
      element_name_char (name, component.subtype, shift);
    g_string_append_c (name, '_');
    for (shift = 24; shift >= 0; shift -= 8)
      element_name_char (name, component.manufacturer, shift);
    /* Catches two components with equal codes as well as a repeated registration. Nothing has
       taken the caps and the name yet, so both are released here. */
    if (g_type_from_name (name->str)) {
      GST_WARNING ("We already have registered plugin for %s", name->str);
      gst_caps_unref (caps);
      g_string_free (name, TRUE);
      continue;
    }
    /* Handed to the type for good, together with the caps reference. The flag on the caps tells
       GStreamer's leak tracer that they are meant to stay. */
    data = g_new0 (ClassData, 1);
    data->type = component.type;
    data->subtype = component.subtype;
    data->manufacturer = component.manufacturer;
    data->sink_caps = caps;
    GST_MINI_OBJECT_FLAG_SET (caps, GST_MINI_OBJECT_FLAG_MAY_BE_LEAKED);
    caps_text = gst_caps_to_string (caps);
    GST_INFO ("Registering %s (caps: %s)", name->str, caps_text);
    g_free (caps_text);
    info.class_data = data;
    type = g_type_register_static (GST_TYPE_AUDIO_DECODER, name->str, &info, 0);
    /* GST_RANK_MARGINAL is 64, so 65 and 66 put these components just ahead of the others when an
       element is chosen by rank. */
    rank = GST_RANK_MARGINAL;
    if (component.manufacturer == VX_AT_FOURCC ('P', 'e', 'r', 'i'))
      rank = component.subtype == VX_AT_FOURCC ('C', 'A', 'C', '3') ? 66 : 65;
    /* One failure ends the whole loop and leaves later components without an element. The class
       data is not freed, as the type already refers to it. */
    if (!gst_element_register (plugin, name->str, rank, type)) {
      GST_WARNING ("Failed to register %s", name->str);
      g_string_free (name, TRUE);
      return FALSE;
    }
    g_string_free (name, TRUE);
  }
  return TRUE;
}

static gboolean
quick_time_video_decoders_register (GstPlugin * plugin)
{
  return TRUE;
}

gboolean
osx_plugins_init (GstPlugin * plugin)
{
  gboolean ok = core_audio_decoders_register (plugin);

  /* The call stands before "&& ok" so that it runs even after an earlier failure; the other way
     round, one failing group would keep the rest from being registered. */
  ok = quick_time_video_decoders_register (plugin) && ok;
  ok = video_toolbox_decoders_register (plugin) && ok;
  ok = video_toolbox_encoders_register (plugin) && ok;
  return ok;
}
