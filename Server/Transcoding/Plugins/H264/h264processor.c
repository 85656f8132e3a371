/* H264Processor: sits behind h264parse in front of H.264 decoders. It puts
 * the codec data's SPS and PPS in front of the first frame (some decoders
 * want them in-band), fixes the delta-unit flags from the NAL unit types,
 * drops leading delta frames close to the segment start, joins two fields
 * that arrive as separate buffers, and counts IDR frames so that a stream
 * tag can say whether the stream has any. */
#include "h264processor.h"

#include "Common/padpair.h"
#include "h264sps.h"
#include "quillonbitwriter.h"

#include <gst/base/gstbitreader.h>
#include <string.h>

/* The category pointer stays NULL until h264_processor_plugin_init sets it up, and that function
   tests it for exactly this reason. */
GST_DEBUG_CATEGORY_STATIC (h264_processor_debug);
#define GST_CAT_DEFAULT h264_processor_debug

enum
{
  PROP_0,
  PROP_SILENT,
  PROP_MAX_QUEUED_FRAMES
};

/* Leading delta frames closer than this to the segment start are dropped. */
#define LEADING_DELTA_WINDOW (2 * GST_SECOND)
/* The queue bound once a first IDR frame has been seen. */
#define QUEUE_BOUND_AFTER_FIRST_IDR 1000

/* FIELD_MODE_FRAME doubles as the answer for "cannot tell", so a buffer whose headers can't be
   read is not paired with a neighbour because of its field mode. */
enum
{
  FIELD_MODE_FRAME = 0,
  FIELD_MODE_TOP = 1,
  FIELD_MODE_BOTTOM = 2
};

/* The NAL walkers below depend on these caps: avc means that each NAL unit has a big-endian length
   in front instead of a start code, and au alignment lets a buffer be treated as one picture or
   one field. */
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-h264,stream-format=(string)avc,alignment=(string)au,parsed=true;"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-h264,stream-format=(string)avc,alignment=(string)au,parsed=true,"
        "width=(int)[0, max],height=(int)[0, max];"));

/* The macro also defines h264_processor_parent_class, which finalize and change_state use to chain
   up. */
G_DEFINE_TYPE (H264Processor, h264_processor, GST_TYPE_ELEMENT);

static void h264_processor_finalize (GObject * object);
static void h264_processor_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void h264_processor_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static GstFlowReturn h264_processor_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);
static gboolean h264_processor_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstIterator *h264_processor_iterate_internal_links (GstPad * pad, GstObject * parent);
static GstStateChangeReturn h264_processor_change_state (GstElement * element, GstStateChange transition);

/* Discards the queued frames without pushing them. Use h264_processor_send_queued_buffers where
   the frames must still reach downstream. */
static void
release_queue (H264Processor * self)
{
  GstBuffer *buffer;

  while ((buffer = g_queue_pop_head (&self->queue)))
    gst_buffer_unref (buffer);
}

/* Clears what was learned from the stream, but leaves the queue and max_queued_frames alone, so
   callers must first release or send the queue themselves. With nal_length_size back at 0 the next
   handled buffer reads the codec data again, and with codec_data_sent cleared the parameter sets
   are put in front of a frame once more. Freeing the parser forgets all SPS and PPS parsed so far. */
static void
h264_processor_reset (H264Processor * self)
{
  self->codec_data_sent = FALSE;
  self->nal_length_size = 0;
  self->idr_count = 0;
  self->started = FALSE;
  gst_buffer_replace (&self->pending, NULL);
  if (self->nal_parser) {
    gst_h264_nal_parser_free (self->nal_parser);
    self->nal_parser = NULL;
  }
}

static void
h264_processor_class_init (H264ProcessorClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->finalize = h264_processor_finalize;
  gobject_class->set_property = h264_processor_set_property;
  gobject_class->get_property = h264_processor_get_property;

  /* Both properties are construct properties, so set_property runs with the defaults while the
     object is built and init needn't assign them. */
  g_object_class_install_property (gobject_class, PROP_SILENT,
      g_param_spec_boolean ("silent", "Silent", "Whether the element shouldn't log anything", FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));
  /* With the default of 0 nothing is held in the queue: send_or_queue pushes each frame on at
     once. The range excludes negative values, which the cast to guint in send_or_queue relies on. */
  g_object_class_install_property (gobject_class, PROP_MAX_QUEUED_FRAMES,
      g_param_spec_int ("max-queued-frames", "Max Queued Frames",
          "Maximum amount of frames to queue when searching for IDR", 0, G_MAXINT, 0,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

  /* The tag has to be registered before send_idr_tag can build a list with it. Class
     initialisation runs before the first instance exists, so that order holds. */
  gst_tag_register_static (H264_PROCESSOR_TAG_IDR_FRAME_PRESENT, GST_TAG_FLAG_META, G_TYPE_BOOLEAN,
      "H264 IDR Frame Present", "Whether at least one IDR frame is present in H.264 stream", NULL);

  gst_element_class_set_static_metadata (element_class, "H264Processor", "Codec/Video/Parser",
      "Prepends H264 Codec Data to first frame", "Quillon");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  element_class->change_state = GST_DEBUG_FUNCPTR (h264_processor_change_state);
}

static void
h264_processor_init (H264Processor * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (h264_processor_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (h264_processor_sink_event));
  gst_pad_set_iterate_internal_links_function (self->sinkpad,
      GST_DEBUG_FUNCPTR (h264_processor_iterate_internal_links));
  /* Caps and allocation queries are passed through to the opposite pad, so upstream negotiates
     with the real decoder behind this element. */
  GST_PAD_SET_PROXY_CAPS (self->sinkpad);
  GST_PAD_SET_PROXY_ALLOCATION (self->sinkpad);
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  gst_pad_set_iterate_internal_links_function (self->srcpad,
      GST_DEBUG_FUNCPTR (h264_processor_iterate_internal_links));
  GST_PAD_SET_PROXY_CAPS (self->srcpad);
  GST_PAD_SET_PROXY_ALLOCATION (self->srcpad);
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);

  /* The queue is embedded in the instance, not allocated, so it needs no free of its own, only its
     buffers have to be released. */
  g_queue_init (&self->queue);
}

static void
h264_processor_finalize (GObject * object)
{
  H264Processor *self = H264_PROCESSOR (object);

  /* Both calls are needed, since the reset drops the pending buffer and the parser but not the
     queue. */
  release_queue (self);
  h264_processor_reset (self);
  G_OBJECT_CLASS (h264_processor_parent_class)->finalize (object);
}

static void
h264_processor_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  H264Processor *self = H264_PROCESSOR (object);

  switch (prop_id) {
    case PROP_SILENT:
      self->silent = g_value_get_boolean (value);
      break;
    case PROP_MAX_QUEUED_FRAMES:
      self->max_queued_frames = g_value_get_int (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
h264_processor_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  H264Processor *self = H264_PROCESSOR (object);

  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean (value, self->silent);
      break;
    case PROP_MAX_QUEUED_FRAMES:
      g_value_set_int (value, self->max_queued_frames);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* GStreamer's default event handling and the proxied queries find the opposite pad through this
   iterator, so the forwarding at the end of h264_processor_sink_event depends on it. */
static GstIterator *
h264_processor_iterate_internal_links (GstPad * pad, GstObject * parent)
{
  H264Processor *self = H264_PROCESSOR (parent);

  return vx_pad_pair_iterate_other (pad, self->sinkpad, self->srcpad);
}

/* ---- codec data ---- */

static GstBuffer *
get_codec_data (H264Processor * self)
{
  GstCaps *caps = gst_pad_get_current_caps (self->sinkpad);
  const GValue *value = NULL;
  GstBuffer *codec_data = NULL;

  if (caps && gst_caps_get_size (caps) > 0)
    value = gst_structure_get_value (gst_caps_get_structure (caps, 0), "codec_data");
  /* The buffer belongs to the caps, which are released just below, so it needs a reference of its
     own to outlive them. */
  if (value && G_VALUE_HOLDS (value, GST_TYPE_BUFFER) && gst_value_get_buffer (value))
    codec_data = gst_buffer_ref (gst_value_get_buffer (value));
  if (caps)
    gst_caps_unref (caps);
  return codec_data;
}

/* Finds the width of the length prefix. On failure nal_length_size stays 0, which the other
   methods read as "unknown", and h264_processor_handle tries again with the next buffer. */
static void
h264_processor_update_nal_length (H264Processor * self)
{
  GstBuffer *codec_data = get_codec_data (self);
  GstMapInfo map;
  gsize i;

  if (!codec_data) {
    GST_ERROR_OBJECT (self, "Codec data is missing from upstream!");
    return;
  }
  if (gst_buffer_map (codec_data, &map, GST_MAP_READ)) {
    if (map.size < 8) {
      GST_ERROR_OBJECT (self, "Codec data is too small to contain SPS and PPS!");
    } else {
      /* The length byte has its six upper bits set, so it is the first byte of at least 252
         (0xFC). Its two low bits hold the width minus one: 0xFF gives 3 + 1 = 4 bytes, 0xFD gives
         1 + 1 = 2. */
      for (i = 0; i < map.size && map.data[i] < 252; i++);
      if (i < map.size)
        self->nal_length_size = (map.data[i] & 3) + 1;
      else
        GST_ERROR_OBJECT (self, "Malformed codec data, nal size length not found!");
    }
    gst_buffer_unmap (codec_data, &map);
  }
  gst_buffer_unref (codec_data);
}

/* Writes the size as a big-endian prefix of nal_length_size bytes. A size of 300 becomes 00 00 01
   2C with four bytes and 01 2C with two. With an unknown width nothing is written. */
static void
append_size (H264Processor * self, GByteArray * out, guint size)
{
  guint8 bytes[4];
  gint n = self->nal_length_size, i;

  if (n < 1 || n > 4)
    return;
  /* Filling from the last byte backwards puts the low-order bits at the end. */
  for (i = n - 1; i >= 0; i--, size >>= 8)
    bytes[i] = size & 0xFF;
  g_byte_array_append (out, bytes, n);
}

/* The codec data's parameter sets in the stream's length-prefixed form;
 * after an error, what was gathered until then. */
static GByteArray *
parameter_sets_from_codec_data (H264Processor * self, GstBuffer * codec_data)
{
  GByteArray *out = g_byte_array_new ();
  GstMapInfo map;
  gsize pos = 0, size;
  const guint8 *data;
  guint count, i, round;

  if (!gst_buffer_map (codec_data, &map, GST_MAP_READ))
    return out;
  data = map.data;
  size = map.size;
  if (size < 8) {
    GST_ERROR_OBJECT (self, "Codec data is too small to contain SPS and PPS!");
    goto done;
  }
  /* This is the same search as in h264_processor_update_nal_length, so both settle on the same
     byte. The parameter set counts follow directly after it. */
  while (pos < size && data[pos] < 252)
    pos++;
  if (pos >= size) {
    GST_ERROR_OBJECT (self, "Malformed codec data, nal size length not found!");
    goto done;
  }
  if (pos + 1 >= size) {
    GST_ERROR_OBJECT (self, "Malformed codec data, SPS count not found!");
    goto done;
  }
  pos++;
  /* Round 0 reads the SPS list and round 1 the PPS list. Only the SPS count shares its byte with
     other bits, hence the mask: 0xE1 means one SPS. Data that ends after the last SPS counts as
     zero PPS and gives a warning, not an error. */
  for (round = 0; round < 2; round++) {
    if (round == 0)
      count = data[pos++] & 0x1F;
    else
      count = pos < size ? data[pos++] : 0;
    if (count == 0)
      GST_WARNING_OBJECT (self, round == 0 ? "No SPS found. The stream might be malformed."
          : "No PPS found. The stream might be malformed.");
    for (i = 0; i < count; i++) {
      guint length;

      /* The first half of the test must come first, as it makes sure that both length bytes exist
         before they are read. With pos 6 and the bytes 00 19, length is 25, the set is copied from
         offset 8 and pos moves on to 33. */
      if (pos + 2 > size || pos + 2 + (length = ((data[pos] << 8) | data[pos + 1])) > size) {
        GST_ERROR_OBJECT (self, round == 0 ? "Codec data is too small, SPS missing."
            : "Codec data is too small, PPS missing.");
        goto done;
      }
      append_size (self, out, length);
      g_byte_array_append (out, data + pos + 2, length);
      pos += 2 + length;
    }
  }
done:
  gst_buffer_unmap (codec_data, &map);
  return out;
}

/* Takes over the buffer and returns the one to use in its place, either the same buffer or a new
   one with the parameter sets in front. */
static GstBuffer *
process_codec_data (H264Processor * self, GstBuffer * buffer)
{
  GstBuffer *codec_data = get_codec_data (self);
  GByteArray *sets;
  gsize size = gst_buffer_get_size (buffer);
  GstBuffer *joined;

  if (!codec_data) {
    GST_ERROR_OBJECT (self, "Codec data is missing from upstream!");
    return buffer;
  }
  sets = parameter_sets_from_codec_data (self, codec_data);
  gst_buffer_unref (codec_data);
  /* Set even if no parameter sets came out, so that unusable codec data is not parsed again for
     each frame. When the codec data is absent altogether the flag stays clear and the next frame
     tries again. */
  self->codec_data_sent = TRUE;
  /* A frame that already begins with exactly these bytes is left as it is, which avoids sending
     the sets twice. */
  if (sets->len == 0 || (size >= sets->len && gst_buffer_memcmp (buffer, 0, sets->data, sets->len) == 0)) {
    g_byte_array_unref (sets);
    return buffer;
  }
  /* The length must be saved first, because g_byte_array_free with FALSE releases the array object
     and hands only its data to the new buffer. */
  size = sets->len;
  joined = gst_buffer_new_wrapped (g_byte_array_free (sets, FALSE), size);
  /* The appended result keeps the metadata of its first part, so the frame's flags, timestamps and
     metas have to be copied to the new buffer before the append. */
  gst_buffer_copy_into (joined, buffer, GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS | GST_BUFFER_COPY_META,
      0, -1);
  return gst_buffer_append (joined, buffer);
}

/* ---- NAL units ---- */

static guint
read_length (const guint8 * data, gint n)
{
  guint length = 0;
  gint i;

  for (i = 0; i < n; i++)
    length = (length << 8) | data[i];
  return length;
}

/* Slice header up to field_pic_flag and bottom_field_flag. */
static gint
slice_field_mode (H264Processor * self, const guint8 * nal, guint length)
{
  GstBitReader reader;
  guint32 first_mb, slice_type, pps_id;
  GstH264PPS *pps;
  GstH264SPS *sps;
  guint8 flag;

  gst_bit_reader_init (&reader, nal, length);
  /* The 8 skipped bits are the NAL header. first_mb and slice_type are read only to get past them,
     as Exp-Golomb codes have no fixed width. */
  if (!gst_bit_reader_skip (&reader, 8) || !bit_reader_get_ue (&reader, &first_mb)
      || !bit_reader_get_ue (&reader, &slice_type) || !bit_reader_get_ue (&reader, &pps_id))
    return FIELD_MODE_FRAME;
  /* pps_id comes from the stream and is used as an array index next, so it has to be bounded
     first. */
  if (pps_id > 255)
    return FIELD_MODE_FRAME;
  pps = &self->nal_parser->pps[pps_id];
  if (!pps->valid || !pps->sequence)
    return FIELD_MODE_FRAME;
  sps = pps->sequence;
  /* Streams with only frame macroblocks have no field_pic_flag in the slice header, and reading on
     would take other bits for it. */
  if (sps->frame_mbs_only_flag)
    return FIELD_MODE_FRAME;
  /* The two bits of colour_plane_id are present only in this case. Without the skip every later
     bit would be read from the wrong position. */
  if (sps->separate_colour_plane_flag)
    gst_bit_reader_skip (&reader, 2);
  /* This steps over frame_num, whose width is set by the SPS: a log2_max_frame_num_minus4 of 0
     means 4 bits, a value of 4 means 8. */
  gst_bit_reader_skip (&reader, sps->log2_max_frame_num_minus4 + 4);
  if (gst_bit_reader_get_bits_uint8 (&reader, &flag, 1) && flag == 0)
    return FIELD_MODE_FRAME;
  if (gst_bit_reader_get_bits_uint8 (&reader, &flag, 1) && flag)
    return FIELD_MODE_BOTTOM;
  return FIELD_MODE_TOP;
}

/* Walks the NAL units in stream order, feeding parameter sets to the parser and asking
   slice_field_mode about each slice. The result is a field only if all slices examined agree. As a
   side effect the parser keeps the sets for later buffers, which usually carry none. */
static gint
get_field_interlace_mode (H264Processor * self, GstBuffer * buffer)
{
  const gsize nls = self->nal_length_size;
  gint mode = FIELD_MODE_FRAME;
  gboolean slice_seen = FALSE;
  GstMapInfo map;
  gsize pos = 0;

  /* The size test also protects the loop condition below, where map.size - nls is unsigned and
     would wrap round for a shorter buffer. */
  if (nls == 0 || gst_buffer_get_size (buffer) <= nls)
    return FIELD_MODE_FRAME;
  if (!self->nal_parser)
    self->nal_parser = gst_h264_nal_parser_new ();
  if (!gst_buffer_map (buffer, &map, GST_MAP_READ))
    return FIELD_MODE_FRAME;
  while (pos < map.size - nls) {
    guint length = read_length (map.data + pos, nls);
    const guint8 *nal = map.data + pos + nls;
    guint type;

    /* A zero length or one that runs past the buffer ends the walk, and the slices seen until then
       decide. */
    if (length > map.size - pos - nls || length == 0)
      break;
    type = nal[0] & 0x1F;
    if (type == 7 || type == 8) {
      GstH264NalUnit unit;

      /* The unit is filled in by hand because the length prefix already marks its bounds, so no
         start code search is needed. */
      memset (&unit, 0, sizeof (unit));
      unit.data = (guint8 *) nal;
      unit.size = length;
      unit.header_bytes = 1;
      unit.type = type;
      unit.ref_idc = (nal[0] >> 5) & 3;
      unit.valid = TRUE;
      if (type == 7) {
        GstH264SPS sps;
        gst_h264_parser_parse_sps (self->nal_parser, &unit, &sps);
        gst_h264_sps_clear (&sps);
      } else {
        GstH264PPS pps;
        if (gst_h264_parser_parse_pps (self->nal_parser, &unit, &pps) == GST_H264_PARSER_OK)
          gst_h264_pps_clear (&pps);
      }
    } else if (type >= 1 && type <= 5) {
      gint slice_mode = slice_field_mode (self, nal, length);

      if (!slice_seen) {
        mode = slice_mode;
        slice_seen = TRUE;
      } else if (slice_mode != mode) {
        mode = FIELD_MODE_FRAME;
        break;
      }
    }
    pos += nls + length;
  }
  gst_buffer_unmap (buffer, &map);
  return slice_seen ? mode : FIELD_MODE_FRAME;
}

/* Builds a delimiter NAL unit with its length prefix. The payload is 2 bytes, so with four-byte
   lengths the buffer holds 00 00 00 02 09 F0, and with one-byte lengths 02 09 F0. */
static GstBuffer *
access_unit_delimiter (H264Processor * self)
{
  static const guint8 aud[2] = { 0x09, 0xF0 };
  QuillonBitWriter writer;
  GstBuffer *buffer;

  quillon_bit_writer_init (&writer, 0);
  quillon_bit_writer_write_uint_value (&writer, 2, self->nal_length_size * 8);
  quillon_bit_writer_write_byte_array (&writer, aud, 2);
  /* The bytes are duplicated, so the buffer doesn't depend on the writer, which is cleared right
     after. */
  buffer = gst_buffer_new_memdup (writer.buffer, QUILLON_BIT_WRITER_BYTE_SIZE (&writer));
  quillon_bit_writer_clear (&writer, TRUE);
  return buffer;
}

/* Looks at the type of the first NAL unit only, in the byte right after its length prefix. A
   buffer too short to have that byte counts as having no delimiter. */
static gboolean
starts_with_delimiter (H264Processor * self, GstBuffer * buffer)
{
  guint8 header;

  if (gst_buffer_extract (buffer, self->nal_length_size, &header, 1) != 1)
    return FALSE;
  return (header & 0x1F) == 9;
}

/* ---- output ---- */

static void
h264_processor_send_queued_buffers (H264Processor * self)
{
  GstBuffer *buffer;

  while ((buffer = g_queue_pop_head (&self->queue)))
    gst_pad_push (self->srcpad, buffer);
}

static void
send_idr_tag (H264Processor * self)
{
  GstTagList *tags = gst_tag_list_new (H264_PROCESSOR_TAG_IDR_FRAME_PRESENT, TRUE, NULL);

  gst_tag_list_set_scope (tags, GST_TAG_SCOPE_STREAM);
  gst_pad_push_event (self->srcpad, gst_event_new_tag (tags));
}

/* Adds at most one per buffer, however many IDR slices the picture has, because the walk stops at
   the first one. */
static void
count_idr (H264Processor * self, GstBuffer * buffer)
{
  const gsize nls = self->nal_length_size;
  GstMapInfo map;
  gsize pos = 0;

  if (gst_buffer_get_size (buffer) <= nls || !gst_buffer_map (buffer, &map, GST_MAP_READ))
    return;
  while (pos < map.size - nls) {
    guint length = read_length (map.data + pos, nls);

    /* An oversized length is cut to what is left, so pos lands at the end of the buffer and the
       loop finishes. */
    if (length > map.size - pos - nls)
      length = map.size - pos - nls;
    if (length > 0 && (map.data[pos + nls] & 0x1F) == 5) {
      self->idr_count++;
      /* The second IDR frame triggers the tag. It is pushed here, before send_or_queue releases
         the queue, so downstream gets the tag ahead of the frames still held. */
      if (self->idr_count == 2)
        send_idr_tag (self);
      else if (self->idr_count == 1 && self->max_queued_frames > 0)
        self->max_queued_frames = QUEUE_BOUND_AFTER_FIRST_IDR;
      break;
    }
    pos += nls + length;
  }
  gst_buffer_unmap (buffer, &map);
}

/* Takes over the buffer. Until two IDR frames have been counted, frames wait in the queue up to
   the bound; from then on they go straight through. */
static GstFlowReturn
send_or_queue (H264Processor * self, GstBuffer * buffer)
{
  GstFlowReturn ret = GST_FLOW_OK;

  if (self->nal_length_size != 0) {
    if (self->idr_count > 1) {
      h264_processor_send_queued_buffers (self);
      return gst_pad_push (self->srcpad, buffer);
    }
    count_idr (self, buffer);
  }
  if (self->idr_count < 2) {
    g_queue_push_tail (&self->queue, buffer);
    /* With a bound of 3 the fourth frame pushes out the first, and with 0 the frame just added
       leaves at once. Since frames leave from the head, their order is kept. */
    while (self->queue.length > (guint) self->max_queued_frames)
      ret = gst_pad_push (self->srcpad, g_queue_pop_head (&self->queue));
    return ret;
  }
  /* Reached when this very buffer brought the count to 2. The queued frames are older and must
     leave before it. */
  h264_processor_send_queued_buffers (self);
  return gst_pad_push (self->srcpad, buffer);
}

/* Tells whether a leading delta frame is early enough to drop. With a segment start of 10 s, a
   frame at 11.9 s is dropped and one at 12 s is kept. Without a segment the start is taken as 0,
   and a frame without a timestamp counts as early. */
static gboolean
before_first_window (H264Processor * self, GstBuffer * buffer)
{
  GstEvent *event = gst_pad_get_sticky_event (self->sinkpad, GST_EVENT_SEGMENT, 0);
  GstClockTime start = 0;

  if (!GST_BUFFER_PTS_IS_VALID (buffer)) {
    if (event)
      gst_event_unref (event);
    return TRUE;
  }
  if (event) {
    const GstSegment *segment;
    gst_event_parse_segment (event, &segment);
    /* The segment belongs to the event, so its start is copied out before the event is released. */
    start = segment->start;
    gst_event_unref (event);
  }
  return GST_BUFFER_PTS (buffer) < start + LEADING_DELTA_WINDOW;
}

/* One step of the chain; without a buffer (end of stream, new segment) it
 * only releases the held-back buffer. */
static GstFlowReturn
h264_processor_handle (H264Processor * self, GstBuffer * buffer)
{
  GstBuffer *to_send, *next_pending;

  /* Done before the buffer is looked at, since each NAL walk needs the prefix width. It stays 0
     after a failure, and the frame then passes with the flags it came with. */
  if (self->nal_length_size == 0)
    h264_processor_update_nal_length (self);

  if (buffer) {
    const gsize nls = self->nal_length_size;
    gboolean key = FALSE, sps_seen = FALSE, idr_seen = FALSE;
    gsize size = gst_buffer_get_size (buffer);

    if (nls != 0 && size > nls) {
      GstMapInfo map;
      gsize pos = 0;

      if (gst_buffer_map (buffer, &map, GST_MAP_READ)) {
        while (pos + 1 + nls < size) {
          guint length = read_length (map.data + pos, nls);
          guint8 header = map.data[pos + nls];

          if (length > size - pos - nls)
            length = size - pos - nls;
          /* The mask 0x1D ignores bit 1, so it matches type 5 (00101, IDR slice) as well as type 7
             (00111, SPS). A picture that brings an SPS thus counts as a key frame even without an
             IDR slice. */
          key = key || (header & 0x1D) == 5;
          sps_seen = sps_seen || (header & 0x1F) == 7;
          idr_seen = idr_seen || (header & 0x1F) == 5;
          pos += nls + length;
        }
        gst_buffer_unmap (buffer, &map);
      }
      /* Equality means that the flag contradicts the content: a key frame marked as delta, or a
         delta frame not marked. Only then is the buffer made writable, which may copy it. */
      if (key == GST_BUFFER_FLAG_IS_SET (buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
        buffer = gst_buffer_make_writable (buffer);
        if (key)
          GST_BUFFER_FLAG_UNSET (buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        else
          GST_BUFFER_FLAG_SET (buffer, GST_BUFFER_FLAG_DELTA_UNIT);
      }
      /* The stream brings its own SPS in-band, so the codec data needn't be added. Such a buffer
         counts as key and so isn't dropped by the test below. */
      if (sps_seen)
        self->codec_data_sent = TRUE;
    }

    /* This must come after the flag correction above, as it relies on the delta flag. Once started
       is set, no more frames are dropped here. */
    if (!self->started && GST_BUFFER_FLAG_IS_SET (buffer, GST_BUFFER_FLAG_DELTA_UNIT)
        && before_first_window (self, buffer)) {
      gst_buffer_unref (buffer);
      return GST_FLOW_OK;
    }
    /* Tells downstream, ahead of the first frame let through, that the stream begins without an
       IDR picture. */
    if (!self->started && !idr_seen)
      gst_pad_push_event (self->srcpad,
          gst_event_new_custom (GST_EVENT_CUSTOM_DOWNSTREAM, gst_structure_new_empty ("weak-keyframe")));
    self->started = TRUE;

    if (!self->codec_data_sent)
      buffer = process_codec_data (self, buffer);
    /* Decoding timestamps are removed from every frame that goes on, so in the join test below the
       presentation timestamps alone decide. */
    if (GST_BUFFER_DTS_IS_VALID (buffer)) {
      buffer = gst_buffer_make_writable (buffer);
      GST_BUFFER_DTS (buffer) = GST_CLOCK_TIME_NONE;
    }
  }

  /* One buffer is held back, because only the next one shows whether it is the second field of the
     same picture. On a call without a buffer this leaves pending empty. */
  if (!self->pending) {
    self->pending = buffer;
    return GST_FLOW_OK;
  }
  to_send = self->pending;
  next_pending = buffer;
  if (buffer) {
    /* A buffer without a timestamp after one that has it is taken as the rest of the same picture. */
    gboolean join = (GST_BUFFER_PTS_IS_VALID (to_send) || GST_BUFFER_DTS_IS_VALID (to_send))
        && !GST_BUFFER_PTS_IS_VALID (buffer) && !GST_BUFFER_DTS_IS_VALID (buffer);

    if (!join && self->nal_length_size != 0) {
      /* to_send is examined first on purpose: it may hold the parameter sets that are needed to
         read the slices of the buffer after it. */
      gint a = get_field_interlace_mode (self, to_send), b = get_field_interlace_mode (self, buffer);
      join = a != FIELD_MODE_FRAME && b != FIELD_MODE_FRAME && a != b;
    }
    if (join) {
      /* The second field gets a delimiter in front unless it has one. With an unknown prefix width
         none could be written, so the parts are joined as they are. */
      if (self->nal_length_size != 0 && !starts_with_delimiter (self, buffer))
        to_send = gst_buffer_append (to_send, access_unit_delimiter (self));
      to_send = gst_buffer_append (to_send, buffer);
      /* The joined picture leaves at once and nothing is held, so no more than two buffers are
         joined and the next one starts a new pair. */
      next_pending = NULL;
    }
  }
  self->pending = next_pending;
  return send_or_queue (self, to_send);
}

static GstFlowReturn
h264_processor_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  return h264_processor_handle (H264_PROCESSOR (parent), buffer);
}

/* Handles the held frames first and forwards the event last, so whatever a case pushes arrives
   downstream before the event. */
static gboolean
h264_processor_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  H264Processor *self = H264_PROCESSOR (parent);

  switch (GST_EVENT_TYPE (event)) {
    /* Frames from before a flush are obsolete, so they are discarded instead of sent, and leading
       delta frames may be dropped again. */
    case GST_EVENT_FLUSH_STOP:
      release_queue (self);
      gst_buffer_replace (&self->pending, NULL);
      self->started = FALSE;
      break;
    case GST_EVENT_STREAM_START:
      self->started = FALSE;
      break;
    /* The pending buffer goes first, as it may only move to the tail of the queue. Emptying the
       queue afterwards then sends everything in order, even if a second IDR frame never came. */
    case GST_EVENT_EOS:
      if (self->pending)
        h264_processor_handle (self, NULL);
      h264_processor_send_queued_buffers (self);
      break;
    case GST_EVENT_SEGMENT:{
      gint idr_count = self->idr_count;
      gboolean started = self->started;

      /* Frames held from the old segment go out under it. */
      if (self->pending)
        h264_processor_handle (self, NULL);
      h264_processor_send_queued_buffers (self);
      /* The reset has to follow the two sends, because sending the pending buffer still uses
         nal_length_size. Afterwards the prefix width and parameter sets are taken afresh from the
         current caps. */
      h264_processor_reset (self);
      self->idr_count = idr_count;
      /* A segment without a flush (Matroska moves one when a track starts
       * early) goes on with the same frames: dropping the delta frames
       * after it lost up to two seconds of a continuous stream. Only a
       * flush or a new stream starts again at a key frame. */
      self->started = started;
      break;
    }
    default:
      break;
  }
  return gst_pad_event_default (pad, parent, event);
}

static GstStateChangeReturn
h264_processor_change_state (GstElement * element, GstStateChange transition)
{
  H264Processor *self = H264_PROCESSOR (element);

  /* The pads were already deactivated on the way from PAUSED to READY, so no chain call is running
     while the buffers and the parser are freed. */
  if (transition == GST_STATE_CHANGE_READY_TO_NULL) {
    release_queue (self);
    h264_processor_reset (self);
  }
  return GST_ELEMENT_CLASS (h264_processor_parent_class)->change_state (element, transition);
}

gboolean
h264_processor_plugin_init (GstPlugin * plugin)
{
  if (!h264_processor_debug)
    GST_DEBUG_CATEGORY_INIT (h264_processor_debug, "H264Processor", 0, "H264Processor");
  /* The primary rank, along with the "Codec/Video/Parser" class, makes the element a candidate for
     GStreamer's automatic plugging. */
  return gst_element_register (plugin, "H264Processor", GST_RANK_PRIMARY, H264_TYPE_PROCESSOR);
}
