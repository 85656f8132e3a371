/* mlpparse: cuts a TrueHD or MLP byte stream into access units. The first
 * major sync gives rate and channel count; the base class times the units
 * from the rate. AC-3 and E-AC-3 frames between the units are skipped. */
#include "gstmlpparse.h"

#include <gst/base/gstbitreader.h>
#include <gst/base/gstbytereader.h>

GST_DEBUG_CATEGORY_STATIC (mlpparse_debug);
#define GST_CAT_DEFAULT mlpparse_debug

#define MLP_SYNC_WORD 0xF8726FBAu
/* Clears the lowest bit so that one compare finds both major syncs: 0xF8726FBB & 0xFFFFFFFE is
   0xF8726FBA. gst_mlp_parse_sync tells the two apart by the fourth byte. */
#define MLP_SYNC_MASK 0xFFFFFFFEu
/* Major sync bytes after the 4-byte access-unit header. */
#define MLP_SYNC_HEADER_SIZE 28
/* The 4-byte unit header plus the 4 bytes where a sync word may stand: handle_frame reads data[4]
   to data[7] without a further check. */
#define MLP_MIN_FRAME_SIZE 8

/* Indexed by bit number of the channel mask; each set bit adds its entry. Mask 0x0F gives 2 + 1 +
   1 + 2 = 6 channels. */
static const gint true_hd_channels[13] = { 2, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 1, 1 };

/* Indexed by a 5-bit code. The zeros fill the table up to 32 entries, so no code can read past its
   end. */
static const gint mlp_channels[32] = {
  1, 2, 3, 4, 3, 4, 5, 3, 4, 5, 4, 5, 6, 4, 5, 4, 5, 6, 5, 5, 6,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
};

/* Bit rates in kbit/s. Two neighbouring codes share an entry, so codes 0 to 37 map to indexes 0 to
   18. */
static const gint ac3_frame_size[19] = {
  32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS ("audio/x-true-hd"));

/* An MLP major sync gives "audio/x-mlp" caps, so the template lists them
 * too; without them an MLP stream could not link to an MLP decoder. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/x-true-hd,framed = (boolean) true, channels = (int) [1, 8]; "
        "audio/x-mlp,framed = (boolean) true, channels = (int) [1, 8]"));

static gboolean gst_mlp_parse_start (GstBaseParse * parse);
static GstFlowReturn gst_mlp_parse_handle_frame (GstBaseParse * parse, GstBaseParseFrame * frame,
    gint * skipsize);
static gboolean gst_mlp_parse_sink_event (GstBaseParse * parse, GstEvent * event);
static GstFlowReturn gst_mlp_parse_pre_push_frame (GstBaseParse * parse, GstBaseParseFrame * frame);

G_DEFINE_TYPE (GstMlpParse, gst_mlp_parse, GST_TYPE_BASE_PARSE);

static void
gst_mlp_parse_class_init (GstMlpParseClass * klass)
{
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstBaseParseClass *parse_class = GST_BASE_PARSE_CLASS (klass);

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "MLP/TrueHD audio stream parser",
      "Codec/Parser/Converter/Audio", "MLP/TrueHD parser", "Quillon developers");

  parse_class->start = GST_DEBUG_FUNCPTR (gst_mlp_parse_start);
  parse_class->handle_frame = GST_DEBUG_FUNCPTR (gst_mlp_parse_handle_frame);
  parse_class->sink_event = GST_DEBUG_FUNCPTR (gst_mlp_parse_sink_event);
  parse_class->pre_push_frame = GST_DEBUG_FUNCPTR (gst_mlp_parse_pre_push_frame);
}

static void
gst_mlp_parse_init (GstMlpParse * self)
{
  self->need_sync = TRUE;
  gst_base_parse_set_min_frame_size (GST_BASE_PARSE (self), MLP_MIN_FRAME_SIZE);
  gst_base_parse_set_syncable (GST_BASE_PARSE (self), TRUE);
}

static gboolean
gst_mlp_parse_start (GstBaseParse * parse)
{
  GstMlpParse *self = GST_MLP_PARSE (parse);
  /* With need_sync set, nothing goes out until a major sync has been read, so channels, rate and
     num_substreams left from an earlier run are not used. */
  self->need_sync = TRUE;
  self->continuous = FALSE;
  self->skipped_ac3 = FALSE;
  return TRUE;
}

static gboolean
gst_mlp_parse_sink_event (GstBaseParse * parse, GstEvent * event)
{
  if (GST_EVENT_TYPE (event) == GST_EVENT_FLUSH_STOP) {
    GstMlpParse *self = GST_MLP_PARSE (parse);
    /* Data after a flush need not follow on from what came before, so parsing starts over at a
       major sync. The parent handler must still run to clear the base class's own state. */
    self->need_sync = TRUE;
    self->continuous = FALSE;
    self->skipped_ac3 = FALSE;
  }
  return GST_BASE_PARSE_CLASS (gst_mlp_parse_parent_class)->sink_event (parse, event);
}

/* The base class marks the unit after any skip as a discontinuity. Skipped
 * AC-3 frames belong to the stream, so the unit after them stays
 * continuous: a decoder would otherwise drop everything up to the next
 * major sync each time. */
static GstFlowReturn
gst_mlp_parse_pre_push_frame (GstBaseParse * parse, GstBaseParseFrame * frame)
{
  GstMlpParse *self = GST_MLP_PARSE (parse);

  /* The flag goes only if a unit went out before, nothing was lost since and AC-3 was skipped.
     After a real loss, continuous is FALSE and the mark stays for the decoder. */
  if (self->continuous && self->skipped_ac3 && GST_BUFFER_FLAG_IS_SET (frame->buffer, GST_BUFFER_FLAG_DISCONT)) {
    /* This may return a new buffer, so the result has to be stored back in the frame before its
       flags change. */
    frame->buffer = gst_buffer_make_writable (frame->buffer);
    GST_BUFFER_FLAG_UNSET (frame->buffer, GST_BUFFER_FLAG_DISCONT);
  }
  self->continuous = TRUE;
  self->skipped_ac3 = FALSE;
  frame->flags |= GST_BASE_PARSE_FRAME_FLAG_CLIP;
  return GST_FLOW_OK;
}

/* Reads the major sync that starts 4 bytes into the access unit. */
static void
gst_mlp_parse_sync (GstMlpParse * self, const guint8 * data, gsize size)
{
  GstBitReader br;
  guint8 type = 0;
  guint8 rate_code = 0;
  guint32 arrangement = 0;
  gint channels = 0;
  guint8 substreams = 0;
  gint i;

  g_return_if_fail (size >= 4 + MLP_SYNC_HEADER_SIZE);

  /* The reader starts behind the unit header. The first 24 bits of the sync word are known
     already; its last byte is the type. */
  gst_bit_reader_init (&br, data + 4, size - 4);
  gst_bit_reader_skip (&br, 24);
  gst_bit_reader_get_bits_uint8 (&br, &type, 8);

  if (type == 0xBA) {
    guint32 first = 0, second = 0;
    gst_bit_reader_get_bits_uint8 (&br, &rate_code, 4);
    gst_bit_reader_skip (&br, 8);
    gst_bit_reader_get_bits_uint32 (&br, &first, 5);
    gst_bit_reader_skip (&br, 2);
    gst_bit_reader_get_bits_uint32 (&br, &second, 13);
    /* The 13-bit mask wins when it is not zero, otherwise the 5-bit one counts. With second = 0
       and first = 0x03 the result is 2 + 1 = 3 channels. */
    arrangement = second ? second : first;
    for (i = 0; i < 13; i++)
      if (arrangement & (1u << i))
        channels += true_hd_channels[i];
    self->is_truehd = TRUE;
  } else if (type == 0xBB) {
    gst_bit_reader_skip (&br, 8);
    gst_bit_reader_get_bits_uint8 (&br, &rate_code, 4);
    gst_bit_reader_skip (&br, 15);
    gst_bit_reader_get_bits_uint32 (&br, &arrangement, 5);
    channels = mlp_channels[arrangement & 31];
    self->is_truehd = FALSE;
  } else {
    GST_WARNING_OBJECT (self, "Unknown MLP type %x", type);
    return;
  }

  self->channels = channels;
  /* Bit 3 picks the base rate and the low three bits double it: code 0 is 48000, code 2 is 192000,
     code 9 is 44100 << 1 = 88200. Code 15 gives 0. */
  self->rate = rate_code == 15 ? 0 : ((rate_code & 8) ? 44100 : 48000) << (rate_code & 7);
  /* Grows with the rate, so a unit lasts equally long within a rate family: 40 samples at 48000
     and 160 at 192000 are both 1/1200 second. */
  self->samples_per_frame = 40 << (rate_code & 7);

  /* Both branches above have read exactly 64 bits by now, so the shared skips fit either layout.
     They lead to bit 128, the upper half of data[20]. */
  gst_bit_reader_skip (&br, 48);
  gst_bit_reader_skip (&br, 1);        /* variable rate */
  gst_bit_reader_skip (&br, 15);       /* peak data rate */
  gst_bit_reader_get_bits_uint8 (&br, &substreams, 4);
  self->num_substreams = substreams;

  GST_DEBUG_OBJECT (self, "%s sync: rate %d, channels %d, %d substreams", self->is_truehd ? "TrueHD" : "MLP",
      self->rate, self->channels, self->num_substreams);
  /* Units per second as a fraction: 48000 / 40 makes 1200. */
  gst_base_parse_set_frame_rate (GST_BASE_PARSE (self), self->rate, self->samples_per_frame, 0, 0);
}

/* Size of the AC-3 or E-AC-3 frame at data, 0 when the header is invalid. */
static gsize
ac3_frame_bytes (const guint8 * data)
{
  /* The top five bits of data[5] are the stream version: 0x88 means 17 and 0x58 means 11. From 17
     on it is invalid, 11 to 16 is E-AC-3, below that AC-3. */
  if (data[5] >= 0x88)
    return 0;
  if (data[5] >= 0x58) {
    guint n = ((data[2] & 7u) << 8) | data[3];
    /* The field holds the number of 16-bit words less one: 767 gives 768 * 2 = 1536 bytes. Values
       below 2 are refused as too small. */
    return n >= 2 ? (n + 1) * 2 : 0;
  } else {
    guint code = data[4] & 0x3F;
    guint rate;
    /* Code 38 would become index 19, one past the end of the table. */
    if (code >= 38)
      return 0;
    rate = ac3_frame_size[code / 2];
    switch (data[4] >> 6) {
      case 0:
        return 4 * rate;
      case 1:
        /* At 44.1 kHz the size is no whole number of words, and the low code bit adds one: for 448
           kbit/s, 975 or 976 words, so 1950 or 1952 bytes. */
        return ((rate * 320 / 147) + (data[4] & 1)) * 2;
      case 2:
        return 6 * rate;
      default:
        return 0;
    }
  }
}

static gboolean
unit_parity_ok (const guint8 * data, guint header, gint substreams)
{
  /* Folds the four header bytes and the directory entry of each substream into one byte. The
     caller must have checked that 4 bytes per substream are there. */
  guint8 x = data[0] ^ data[1] ^ data[2] ^ data[3];
  const guint8 *entry = data + header;
  gint i;

  for (i = 0; i < substreams; i++) {
    x ^= entry[0] ^ entry[1];
    /* A set top bit marks an entry of four bytes instead of two. */
    if (entry[0] & 0x80) {
      x ^= entry[2] ^ entry[3];
      entry += 4;
    } else {
      entry += 2;
    }
  }
  /* The two halves of the byte must XOR to 0xF: 0x5A passes (5 ^ A = F), 0x55 fails (5 ^ 5 = 0). */
  return (((x >> 4) ^ x) & 0x0F) == 0x0F;
}

static GstFlowReturn
gst_mlp_parse_handle_frame (GstBaseParse * parse, GstBaseParseFrame * frame, gint * skipsize)
{
  GstMlpParse *self = GST_MLP_PARSE (parse);
  GstFlowReturn ret = GST_FLOW_OK;
  GstMapInfo map;
  const guint8 *data;
  gsize size;
  guint32 word;
  gsize length;

  if (!gst_buffer_map (frame->buffer, &map, GST_MAP_READ))
    return GST_FLOW_ERROR;
  data = map.data;
  size = map.size;

  /* Too little to judge: wait for more. */
  if (size < MLP_MIN_FRAME_SIZE || (self->need_sync && size < 4 + MLP_SYNC_HEADER_SIZE))
    goto done;

  word = (((guint32) data[4] << 24) | ((guint32) data[5] << 16) | ((guint32) data[6] << 8) | data[7])
      & MLP_SYNC_MASK;

  if (self->need_sync) {
    if (word != MLP_SYNC_WORD) {
      GstByteReader reader;
      gint found;

      gst_byte_reader_init (&reader, data, size);
      found = gst_byte_reader_masked_scan_uint32 (&reader, MLP_SYNC_MASK, MLP_SYNC_WORD, 0, size);
      /* The scan gives the place of the sync word, and the unit starts 4 bytes before it: a hit at
         50 skips 46. With no hit (-1) the last 7 bytes stay, as they may hold a header and three
         bytes of a sync word. */
      if (found < 4)
        *skipsize = size - 7;
      else
        *skipsize = found - 4;
      GST_LOG_OBJECT (self, "no major sync at the start, skipping %d bytes", *skipsize);
      goto lost;
    }
    /* Runs once per search for sync: later major syncs in an unbroken run are not parsed again. */
    gst_mlp_parse_sync (self, data, size);
    self->need_sync = FALSE;
  }

  if (data[0] == 0x0B && data[1] == 0x77) {
    length = ac3_frame_bytes (data);
    if (!length)
      goto lost;
    /* Leaving with *skipsize untouched and no finished frame makes the base class call again with
       more data. */
    if (length > size)
      goto done;
    GST_LOG_OBJECT (self, "skipping an AC-3 frame of %" G_GSIZE_FORMAT " bytes", length);
    *skipsize = length;
    self->skipped_ac3 = TRUE;
    goto done;
  } else {
    /* A unit with a major sync has 4 + 28 bytes before its substream directory, any other unit
       just 4. */
    guint header = word == MLP_SYNC_WORD ? 32 : 4;

    if (size < header + 4 * (gsize) self->num_substreams)
      goto done;
    /* The low 12 bits of the first two bytes count 16-bit words: 0xA1 0x20 gives 0x120 = 288
       words, 576 bytes. */
    length = (((data[0] & 0x0Fu) << 8) | data[1]) * 2;
    if (!length || !unit_parity_ok (data, header, self->num_substreams)) {
      GST_LOG_OBJECT (self, "access unit check failed");
      goto lost;
    }
    if (length > size)
      goto done;

    /* Caps have to be on the pad before the first buffer leaves it. */
    if (!gst_pad_has_current_caps (GST_BASE_PARSE_SRC_PAD (parse))) {
      GstCaps *caps = gst_caps_new_simple (self->is_truehd ? "audio/x-true-hd" : "audio/x-mlp",
          "framed", G_TYPE_BOOLEAN, TRUE, "channels", G_TYPE_INT, self->channels,
          "rate", G_TYPE_INT, self->rate, NULL);
      gboolean set = gst_pad_set_caps (GST_BASE_PARSE_SRC_PAD (parse), caps);
      gst_caps_unref (caps);
      if (!set) {
        GST_ERROR_OBJECT (self, "Error setting src caps");
        ret = GST_FLOW_ERROR;
        goto done;
      }
    }
    /* The map must end first: finish_frame takes over the frame and its buffer. */
    gst_buffer_unmap (frame->buffer, &map);
    return gst_base_parse_finish_frame (parse, frame, length);
  }

lost:
  /* At least one byte must go, or the same bad bytes would come back again and again. */
  if (*skipsize < 1)
    *skipsize = 1;
  self->need_sync = TRUE;
  self->continuous = FALSE;

done:
  gst_buffer_unmap (frame->buffer, &map);
  return ret;
}

gboolean
gst_mlp_parse_plugin_init (GstPlugin * plugin)
{
  /* Guards the debug category, so that calling the init function again does not set it up twice. */
  static gsize category_done = 0;
  if (g_once_init_enter (&category_done)) {
    GST_DEBUG_CATEGORY_INIT (mlpparse_debug, "mlpparse", 0, "MLP/TrueHD Audio Parser");
    g_once_init_leave (&category_done, 1);
  }
  return gst_element_register (plugin, "mlpparse", GST_RANK_PRIMARY, GST_TYPE_MLP_PARSE);
}
