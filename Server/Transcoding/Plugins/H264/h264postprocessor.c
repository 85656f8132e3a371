/* h264postprocessor: AVC in, Annex B byte stream or AVC out. Parameter sets
 * from the codec data are kept (their SPS rewritten to the caps' aspect
 * ratio) and repeated in the byte stream; in queue mode a few access units
 * are held so that decoding timestamps can be derived from the sorted
 * presentation timestamps. */
#include "h264postprocessor.h"

#include "h264sps.h"
#include "quillonbitwriter.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (h264_postprocessor_debug);
#define GST_CAT_DEFAULT h264_postprocessor_debug

enum
{
  PROP_0,
  PROP_NO_QUEUE,
  PROP_FORCE
};

#define ONE_SECOND GST_SECOND
#define MAX_DTS_STEP (100 * GST_MSECOND)
#define DEFAULT_DTS_STEP (40 * GST_MSECOND)
/* The DTS shift delays the timeline by one frame per prepended value; more
 * than this many frames of delay means the timestamps make no sense. */
#define MAX_PENDING_DTS 16

typedef struct
{
  GstClockTime pts;
  GstClockTime dts;
  GList *buffers;
} H264PostprocessorQueueEntry;

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-h264,stream-format=(string)avc,alignment=(string)au;"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-h264,stream-format=(string)byte-stream;"
        "video/x-h264,stream-format=(string)avc,alignment=(string)au"));

G_DEFINE_TYPE (GstH264Postprocessor, gst_h264_postprocessor, GST_TYPE_ELEMENT);

static void gst_h264_postprocessor_finalize (GObject * object);
static void gst_h264_postprocessor_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void gst_h264_postprocessor_get_property (GObject * object, guint prop_id, GValue * value,
    GParamSpec * pspec);
static GstFlowReturn gst_h264_postprocessor_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);
static gboolean gst_h264_postprocessor_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static gboolean gst_h264_postprocessor_src_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstStateChangeReturn gst_h264_postprocessor_change_state (GstElement * element,
    GstStateChange transition);

static void
queue_entry_free (gpointer data)
{
  H264PostprocessorQueueEntry *entry = data;

  g_list_free_full (entry->buffers, (GDestroyNotify) gst_buffer_unref);
  g_free (entry);
}

static void
drop_queue (GstH264Postprocessor * self)
{
  g_list_free_full (self->queue, queue_entry_free);
  self->queue = NULL;
}

static void
clear_parameter_sets (GstH264Postprocessor * self)
{
  g_list_free_full (self->sps_list, (GDestroyNotify) g_byte_array_unref);
  g_list_free_full (self->pps_list, (GDestroyNotify) g_byte_array_unref);
  self->sps_list = NULL;
  self->pps_list = NULL;
}

static void
gst_h264_postprocessor_reset (GstH264Postprocessor * self)
{
  self->need_parameter_sets = TRUE;
  self->last_parameter_sets_pts = GST_CLOCK_TIME_NONE;
  self->last_output_dts = GST_CLOCK_TIME_NONE;
  self->last_dts = GST_CLOCK_TIME_NONE;
  self->pts_offset = GST_CLOCK_TIME_NONE;
  self->min_pts = GST_CLOCK_TIME_NONE;
  self->need_reconfigure = FALSE;
  self->need_segment = FALSE;
  clear_parameter_sets (self);
  g_array_set_size (self->pending_dts, 0);
}

static void
gst_h264_postprocessor_class_init (GstH264PostprocessorClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->finalize = gst_h264_postprocessor_finalize;
  gobject_class->set_property = gst_h264_postprocessor_set_property;
  gobject_class->get_property = gst_h264_postprocessor_get_property;

  g_object_class_install_property (gobject_class, PROP_NO_QUEUE,
      g_param_spec_boolean ("no-queue", "Do not queue input buffers", NULL, FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_FORCE,
      g_param_spec_boolean ("force", "Process data even when outputting AVC", NULL, FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class, "H264postprocessor", "Parser",
      "Processes H264 stream in passhtrough mode", "Quillon");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  element_class->change_state = GST_DEBUG_FUNCPTR (gst_h264_postprocessor_change_state);
}

static void
gst_h264_postprocessor_init (GstH264Postprocessor * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (gst_h264_postprocessor_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (gst_h264_postprocessor_sink_event));
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  gst_pad_set_event_function (self->srcpad, GST_DEBUG_FUNCPTR (gst_h264_postprocessor_src_event));
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);

  self->pending_dts = g_array_new (FALSE, FALSE, sizeof (GstClockTime));
  gst_h264_postprocessor_reset (self);
}

static void
gst_h264_postprocessor_finalize (GObject * object)
{
  GstH264Postprocessor *self = GST_H264_POSTPROCESSOR (object);

  drop_queue (self);
  clear_parameter_sets (self);
  g_array_unref (self->pending_dts);
  G_OBJECT_CLASS (gst_h264_postprocessor_parent_class)->finalize (object);
}

static void
gst_h264_postprocessor_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  GstH264Postprocessor *self = GST_H264_POSTPROCESSOR (object);

  switch (prop_id) {
    case PROP_NO_QUEUE:
      self->no_queue = g_value_get_boolean (value);
      break;
    case PROP_FORCE:
      self->force = g_value_get_boolean (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_h264_postprocessor_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  GstH264Postprocessor *self = GST_H264_POSTPROCESSOR (object);

  switch (prop_id) {
    case PROP_NO_QUEUE:
      g_value_set_boolean (value, self->no_queue);
      break;
    case PROP_FORCE:
      g_value_set_boolean (value, self->force);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* ---- codec data ---- */

static GstBuffer *
current_codec_data (GstH264Postprocessor * self, GstCaps ** caps_out)
{
  GstCaps *caps = gst_pad_get_current_caps (self->sinkpad);
  const GValue *value;
  GstBuffer *codec_data = NULL;

  *caps_out = caps;
  if (!caps || gst_caps_get_size (caps) == 0)
    return NULL;
  value = gst_structure_get_value (gst_caps_get_structure (caps, 0), "codec_data");
  if (value && G_VALUE_HOLDS (value, GST_TYPE_BUFFER))
    codec_data = gst_value_get_buffer (value);
  return codec_data;
}

static void
gst_h264_postprocessor_get_nal_length (GstH264Postprocessor * self, GstCaps * caps)
{
  const GValue *value = NULL;
  GstMapInfo map;
  gsize i;

  if (caps && gst_caps_get_size (caps) > 0)
    value = gst_structure_get_value (gst_caps_get_structure (caps, 0), "codec_data");
  if (!value || !G_VALUE_HOLDS (value, GST_TYPE_BUFFER) || !gst_value_get_buffer (value)) {
    GST_ERROR_OBJECT (self, "Codec data is missing from upstream! Assuming nal_length == 4, this may be wrong!");
    self->nal_length_size = 4;
    return;
  }
  if (!gst_buffer_map (gst_value_get_buffer (value), &map, GST_MAP_READ))
    return;
  for (i = 0; i < map.size; i++) {
    if (map.data[i] >= 252) {
      self->nal_length_size = (map.data[i] & 3) + 1;
      gst_buffer_unmap (gst_value_get_buffer (value), &map);
      return;
    }
  }
  gst_buffer_unmap (gst_value_get_buffer (value), &map);
  if (self->nal_length_size == 0)
    GST_ERROR_OBJECT (self, "Couldn't get NAL size length from codec data");
}

static void
gst_h264_postprocessor_parse_codec_data (GstH264Postprocessor * self)
{
  GstCaps *caps;
  GstBuffer *codec_data = current_codec_data (self, &caps);
  GstMapInfo map;
  gsize pos = 0, size;
  guint count, i;
  const guint8 *data;

  if (!codec_data) {
    GST_ERROR_OBJECT (self, "Codec data is missing from upstream!");
    goto done;
  }
  clear_parameter_sets (self);
  if (!gst_buffer_map (codec_data, &map, GST_MAP_READ))
    goto done;
  data = map.data;
  size = map.size;
  if (size < 8) {
    GST_ERROR_OBJECT (self, "Codec data is too small to contain SPS and PPS!");
    goto unmap;
  }
  while (pos < size && data[pos] < 252)
    pos++;
  if (pos >= size) {
    GST_ERROR_OBJECT (self, "Malformed codec data, nal size length not found!");
    goto unmap;
  }
  if (pos + 1 >= size) {
    GST_ERROR_OBJECT (self, "Malformed codec data, SPS count not found!");
    goto unmap;
  }
  pos++;
  count = data[pos++] & 0x1F;
  if (count == 0)
    GST_WARNING_OBJECT (self, "No SPS found. The stream might be malformed.");
  for (i = 0; i < count; i++) {
    guint length;
    GByteArray *sps;

    if (pos + 2 > size || pos + 2 + (length = ((data[pos] << 8) | data[pos + 1])) > size) {
      GST_ERROR_OBJECT (self, "Codec data is too small, SPS missing.");
      goto unmap;
    }
    sps = g_byte_array_sized_new (length);
    g_byte_array_append (sps, data + pos + 2, length);
    sps = postprocess_sps (sps, caps, &self->num_ref_frames);
    self->sps_list = g_list_append (self->sps_list, sps);
    pos += 2 + length;
  }
  count = pos < size ? data[pos++] : 0;
  if (count == 0)
    GST_WARNING_OBJECT (self, "No PPS found. The stream might be malformed.");
  for (i = 0; i < count; i++) {
    guint length;
    GByteArray *pps;

    if (pos + 2 > size || pos + 2 + (length = ((data[pos] << 8) | data[pos + 1])) > size) {
      GST_ERROR_OBJECT (self, "Codec data is too small, PPS missing.");
      goto unmap;
    }
    pps = g_byte_array_sized_new (length);
    g_byte_array_append (pps, data + pos + 2, length);
    self->pps_list = g_list_append (self->pps_list, pps);
    pos += 2 + length;
  }
unmap:
  gst_buffer_unmap (codec_data, &map);
done:
  if (caps)
    gst_caps_unref (caps);
}

static GstBuffer *
buffer_from_bytes (GByteArray * out)
{
  gsize size = out->len;

  if (size == 0) {
    g_byte_array_unref (out);
    return gst_buffer_new ();
  }
  return gst_buffer_new_wrapped (g_byte_array_free (out, FALSE), size);
}

static GstBuffer *
gst_h264_postprocessor_create_codec_data (GstH264Postprocessor * self)
{
  GByteArray *out;
  GByteArray *first;
  guint8 header[6];
  GList *l;
  guint8 count;

  if (!self->sps_list) {
    GST_WARNING_OBJECT (self, "No SPS present in codec_data");
    return NULL;
  }
  first = self->sps_list->data;
  out = g_byte_array_new ();
  header[0] = 1;
  header[1] = first->len > 1 ? first->data[1] : 0;
  header[2] = first->len > 2 ? first->data[2] : 0;
  header[3] = first->len > 3 ? first->data[3] : 0;
  header[4] = 0xFC | ((self->nal_length_size - 1) & 3);
  header[5] = 0xE0 | (g_list_length (self->sps_list) & 0x1F);
  g_byte_array_append (out, header, 6);
  for (l = self->sps_list; l; l = l->next) {
    GByteArray *sps = l->data;
    guint8 length[2] = { (sps->len >> 8) & 0xFF, sps->len & 0xFF };
    g_byte_array_append (out, length, 2);
    g_byte_array_append (out, sps->data, sps->len);
  }
  count = g_list_length (self->pps_list) & 0xFF;
  g_byte_array_append (out, &count, 1);
  for (l = self->pps_list; l; l = l->next) {
    GByteArray *pps = l->data;
    guint8 length[2] = { (pps->len >> 8) & 0xFF, pps->len & 0xFF };
    g_byte_array_append (out, length, 2);
    g_byte_array_append (out, pps->data, pps->len);
  }
  return buffer_from_bytes (out);
}

/* ---- negotiation ---- */

static gboolean
gst_h264_postprocessor_negotiate (GstH264Postprocessor * self)
{
  GstCaps *filter = gst_caps_new_empty_simple ("video/x-h264");
  GstCaps *answer = gst_pad_peer_query_caps (self->srcpad, filter);
  GstCaps *caps = gst_pad_get_current_caps (self->sinkpad);
  GstStructure *s;
  const gchar *format = NULL;
  gboolean ok;

  gst_caps_unref (filter);
  if (!caps)
    caps = gst_caps_new_empty_simple ("video/x-h264");
  caps = gst_caps_make_writable (caps);
  s = gst_caps_get_structure (caps, 0);
  if (!gst_structure_has_field_typed (s, "framerate", GST_TYPE_FRACTION))
    gst_structure_set (s, "framerate", GST_TYPE_FRACTION, 25, 1, NULL);

  if (answer && !gst_caps_is_empty (answer) && !gst_caps_is_any (answer))
    format = gst_structure_get_string (gst_caps_get_structure (answer, 0), "stream-format");
  if (!answer || gst_caps_is_empty (answer) || g_strcmp0 (format, "byte-stream") == 0) {
    self->byte_stream_output = TRUE;
    self->need_parameter_sets = TRUE;
    gst_structure_set (s, "stream-format", G_TYPE_STRING, "byte-stream", "alignment", G_TYPE_STRING, "nal",
        NULL);
    gst_structure_remove_field (s, "codec_data");
  } else {
    self->byte_stream_output = FALSE;
    if (self->force) {
      GstBuffer *codec_data;

      gst_h264_postprocessor_parse_codec_data (self);
      codec_data = gst_h264_postprocessor_create_codec_data (self);
      gst_structure_set (s, "codec_data", GST_TYPE_BUFFER, codec_data, NULL);
      if (codec_data)
        gst_buffer_unref (codec_data);
    }
  }
  if (answer)
    gst_caps_unref (answer);

  GST_DEBUG_OBJECT (self, "output caps %" GST_PTR_FORMAT, caps);
  ok = gst_pad_push_event (self->srcpad, gst_event_new_caps (caps));
  gst_caps_unref (caps);
  if (ok)
    self->need_reconfigure = FALSE;
  return ok;
}

/* ---- writing ---- */

static void
gst_h264_postprocessor_write_data (GstH264Postprocessor * self, GByteArray * out, const guint8 * nal,
    guint length, gboolean long_start_code)
{
  static const guint8 start_code[4] = { 0, 0, 0, 1 };

  if (self->byte_stream_output) {
    if (long_start_code)
      g_byte_array_append (out, start_code, 4);
    else
      g_byte_array_append (out, start_code + 1, 3);
  } else {
    QuillonBitWriter writer;

    quillon_bit_writer_init (&writer, 32);
    quillon_bit_writer_write_uint_value (&writer, length, self->nal_length_size * 8);
    g_byte_array_append (out, writer.buffer, self->nal_length_size);
    quillon_bit_writer_clear (&writer, TRUE);
  }
  g_byte_array_append (out, nal, length);
}

static guint
read_nal_length (const guint8 * data, gint nal_length_size)
{
  guint length = 0;
  gint i;

  for (i = 0; i < nal_length_size; i++)
    length = (length << 8) | data[i];
  return length;
}


static void
write_parameter_sets (GstH264Postprocessor * self, GByteArray * out, GstClockTime pts)
{
  GList *l;

  if (!self->sps_list || !self->pps_list)
    gst_h264_postprocessor_parse_codec_data (self);
  for (l = self->sps_list; l; l = l->next) {
    GByteArray *unit = l->data;
    gst_h264_postprocessor_write_data (self, out, unit->data, unit->len, TRUE);
  }
  for (l = self->pps_list; l; l = l->next) {
    GByteArray *unit = l->data;
    gst_h264_postprocessor_write_data (self, out, unit->data, unit->len, TRUE);
  }
  self->last_parameter_sets_pts = pts;
  self->need_parameter_sets = FALSE;
}

static gboolean
stored_sps_id_known (GstH264Postprocessor * self, guint id)
{
  GList *l;

  for (l = self->sps_list; l; l = l->next) {
    GByteArray *unit = l->data;
    if (get_sps_id (unit->data, unit->len) == id)
      return TRUE;
  }
  return FALSE;
}

static void
replace_changed_sps (GstH264Postprocessor * self, const guint8 * nal, guint length)
{
  guint id = get_sps_id (nal, length);
  GstCaps *caps;
  GList *l;

  for (l = self->sps_list; l; l = l->next) {
    GByteArray *unit = l->data;
    if (get_sps_id (unit->data, unit->len) != id)
      continue;
    if (unit->len != length || memcmp (unit->data, nal, length) != 0) {
      GByteArray *copy = g_byte_array_sized_new (length);

      g_byte_array_append (copy, nal, length);
      caps = gst_pad_get_current_caps (self->sinkpad);
      l->data = postprocess_sps (copy, caps, &self->num_ref_frames);
      if (caps)
        gst_caps_unref (caps);
      g_byte_array_unref (unit);
    }
    return;
  }
}

/* Returns whether the PPS is kept in the stream; pps_changed tells whether
 * it differs from what the decoder has seen. */
static gboolean
handle_pps (GstH264Postprocessor * self, const guint8 * nal, guint length, gboolean * pps_changed)
{
  guint id = get_pps_id (nal, length);
  GList *l;

  for (l = self->pps_list; l; l = l->next) {
    GByteArray *unit = l->data;
    if (get_pps_id (unit->data, unit->len) != id)
      continue;
    if (unit->len == length && memcmp (unit->data, nal, length) == 0) {
      *pps_changed = FALSE;
      return FALSE;
    }
    g_byte_array_set_size (unit, 0);
    g_byte_array_append (unit, nal, length);
    break;
  }
  self->need_parameter_sets = TRUE;
  *pps_changed = TRUE;
  return TRUE;
}

/* Rewrites one input buffer; returns the list of output buffers. */
static GList *
gst_h264_postprocessor_convert_avc_au_to_byte_stream (GstH264Postprocessor * self, GstBuffer * buffer)
{
  static const guint8 aud[2] = { 0x09, 0xF0 };
  const gint nls = self->nal_length_size;
  GList *cuts = NULL;
  GByteArray *out = g_byte_array_new ();
  gboolean key = FALSE, slice_seen = FALSE, first_of_unit = TRUE, pps_changed = FALSE;
  GstClockTime pts = GST_BUFFER_PTS (buffer);
  GstMapInfo map;
  gsize pos = 0;
  GstBuffer *first;

  gst_h264_postprocessor_write_data (self, out, aud, 2, TRUE);
  if (gst_buffer_map (buffer, &map, GST_MAP_READ)) {
    while (map.size > (gsize) nls && pos < map.size - nls) {
      guint length = read_nal_length (map.data + pos, nls);
      const guint8 *nal = map.data + pos + nls;
      guint type;
      gboolean keep = TRUE;

      if (length > map.size - pos - nls)
        length = map.size - pos - nls;
      pos += nls + length;
      if (length == 0)
        continue;
      type = nal[0] & 0x1F;

      if (type == 9) {
        if (!slice_seen)
          continue;
        cuts = g_list_append (cuts, buffer_from_bytes (out));
        out = g_byte_array_new ();
        first_of_unit = TRUE;
        slice_seen = FALSE;
      }
      if (type == 7)
        replace_changed_sps (self, nal, length);
      if (type == 8) {
        if (!handle_pps (self, nal, length, &pps_changed))
          continue;
      } else {
        pps_changed = FALSE;
      }
      key = key || ((nal[0] & 0x1D) == 5);
      if (self->byte_stream_output && ((type >= 1 && type <= 5) || type == 7)
          && (self->need_parameter_sets || key))
        write_parameter_sets (self, out, pts);
      if (type >= 1 && type <= 5)
        slice_seen = TRUE;
      if (type == 7 && stored_sps_id_known (self, get_sps_id (nal, length)))
        keep = FALSE;
      if (keep) {
        gst_h264_postprocessor_write_data (self, out, nal, length, type == 7 || pps_changed || first_of_unit);
        first_of_unit = FALSE;
      }
    }
    gst_buffer_unmap (buffer, &map);
  }
  cuts = g_list_append (cuts, buffer_from_bytes (out));

  first = cuts->data;
  /* The duration is kept too: a muxer cannot tell how long the last
   * access unit lasts without it. */
  gst_buffer_copy_into (first, buffer, GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS | GST_BUFFER_COPY_META,
      0, -1);
  if (key)
    GST_BUFFER_FLAG_UNSET (first, GST_BUFFER_FLAG_DELTA_UNIT);
  else
    GST_BUFFER_FLAG_SET (first, GST_BUFFER_FLAG_DELTA_UNIT);
  gst_buffer_unref (buffer);
  return cuts;
}

/* Marks key frames from the NAL unit types; the bytes pass unchanged. */
static GstBuffer *
gst_h264_postprocessor_mark_key_frame (GstH264Postprocessor * self, GstBuffer * buffer)
{
  const gsize nls = self->nal_length_size;
  gboolean key = FALSE;
  GstMapInfo map;
  gsize size = gst_buffer_get_size (buffer);
  gsize pos = 0;

  if (size < nls)
    return buffer;
  if (size > nls + 1 && gst_buffer_map (buffer, &map, GST_MAP_READ)) {
    for (;;) {
      guint length = read_nal_length (map.data + pos, nls);

      if (length > size - pos - nls)
        length = size - pos - nls;
      if ((map.data[pos + nls] & 0x1D) == 5)
        key = TRUE;
      pos += nls + length;
      if (pos >= size || size - pos < nls + 2)
        break;
    }
    gst_buffer_unmap (buffer, &map);
  }
  buffer = gst_buffer_make_writable (buffer);
  if (key)
    GST_BUFFER_FLAG_UNSET (buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  else
    GST_BUFFER_FLAG_SET (buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  return buffer;
}

/* ---- output ---- */

static GstFlowReturn
send_segment_if_needed (GstH264Postprocessor * self)
{
  GstEvent *event;
  const GstSegment *segment;
  GstSegment copy;

  if (!self->need_segment)
    return GST_FLOW_OK;
  event = gst_pad_get_sticky_event (self->sinkpad, GST_EVENT_SEGMENT, 0);
  if (!event)
    return GST_FLOW_OK;
  gst_event_parse_segment (event, &segment);
  gst_segment_copy_into (segment, &copy);
  if (GST_CLOCK_TIME_IS_VALID (self->pts_offset)) {
    copy.start += self->pts_offset;
    if (GST_CLOCK_TIME_IS_VALID (copy.stop))
      copy.stop += self->pts_offset;
  }
  gst_event_unref (event);
  gst_pad_push_event (self->srcpad, gst_event_new_segment (&copy));
  self->need_segment = FALSE;
  return GST_FLOW_OK;
}

static GstFlowReturn
push_buffer (GstH264Postprocessor * self, GstBuffer * buffer)
{
  send_segment_if_needed (self);
  return gst_pad_push (self->srcpad, buffer);
}

static gint
compare_timestamps (gconstpointer a, gconstpointer b)
{
  GstClockTime x = *(const GstClockTime *) a, y = *(const GstClockTime *) b;

  return x < y ? -1 : (x > y ? 1 : 0);
}

/* Prepends values to the DTS list until no queued access unit would leave
 * with its DTS above its PTS. Each value lies one step before the first;
 * the shift stops at 0 and after a bounded number of values. */
static void
shift_dts (GstH264Postprocessor * self, GArray * d, const GstClockTime * p, guint entries)
{
  guint prepended = 0;
  guint i = 0;

  while (i < entries) {
    GstClockTime step, value;

    if (!(p[i] < g_array_index (d, GstClockTime, i))) {
      i++;
      continue;
    }
    if (prepended > entries || self->pending_dts->len >= MAX_PENDING_DTS)
      break;
    step = DEFAULT_DTS_STEP;
    if (d->len >= 2) {
      GstClockTime d0 = g_array_index (d, GstClockTime, 0), d1 = g_array_index (d, GstClockTime, 1);
      step = MIN (d1 - d0, MAX_DTS_STEP);
      /* equal first values would repeat the same value for ever */
      if (d1 <= d0 || step == 0)
        step = DEFAULT_DTS_STEP;
    }
    value = g_array_index (d, GstClockTime, 0);
    if (!GST_CLOCK_TIME_IS_VALID (value) || value == 0)
      break;
    value = value > step ? value - step : 0;
    if (GST_CLOCK_TIME_IS_VALID (self->last_dts) && value < self->last_dts
        && self->last_dts < g_array_index (d, GstClockTime, 0))
      value = (self->last_dts + g_array_index (d, GstClockTime, 0)) / 2;
    g_array_prepend_val (d, value);
    g_array_prepend_val (self->pending_dts, value);
    prepended++;
    i = 0;
  }
}

static GstFlowReturn
gst_h264_postprocessor_push_one_buffer (GstH264Postprocessor * self)
{
  H264PostprocessorQueueEntry *entry;
  guint entries = g_list_length (self->queue);
  GArray *d, *sorted;
  GstClockTime *p;
  GstClockTime own_dts;
  GstFlowReturn ret = GST_FLOW_OK;
  GstEvent *event;
  GstBuffer *first;
  GList *l;
  guint i;

  if (!self->queue)
    return GST_FLOW_OK;

  d = g_array_sized_new (FALSE, FALSE, sizeof (GstClockTime), self->pending_dts->len + entries + 8);
  g_array_append_vals (d, self->pending_dts->data, self->pending_dts->len);

  sorted = g_array_sized_new (FALSE, FALSE, sizeof (GstClockTime), entries);
  for (l = self->queue; l; l = l->next) {
    entry = l->data;
    GstClockTime ts = GST_CLOCK_TIME_IS_VALID (entry->dts) ? entry->dts : entry->pts;
    g_array_append_val (sorted, ts);
  }
  g_array_sort (sorted, compare_timestamps);
  p = g_new (GstClockTime, entries);
  for (l = self->queue, i = 0; l; l = l->next, i++) {
    entry = l->data;
    entry->dts = g_array_index (sorted, GstClockTime, i);
    if (!GST_CLOCK_TIME_IS_VALID (self->min_pts) || entry->pts < self->min_pts)
      self->min_pts = entry->pts;
    p[i] = entry->pts;
    g_array_append_val (d, entry->dts);
  }
  g_array_unref (sorted);

  shift_dts (self, d, p, entries);
  g_free (p);

  entry = self->queue->data;
  own_dts = entry->dts;
  g_array_append_val (self->pending_dts, own_dts);
  g_array_remove_index (self->pending_dts, 0);
  entry->dts = g_array_index (d, GstClockTime, 0);
  g_array_unref (d);

  self->queue = g_list_delete_link (self->queue, self->queue);
  first = entry->buffers->data;
  GST_BUFFER_PTS (first) = entry->pts;
  GST_BUFFER_DTS (first) = entry->dts;
  self->last_dts = entry->dts;

  event = gst_pad_get_sticky_event (self->sinkpad, GST_EVENT_SEGMENT, 0);
  if (event) {
    const GstSegment *segment;
    GstClockTime start, limit, pts = GST_BUFFER_PTS (first), dts = GST_BUFFER_DTS (first);

    gst_event_parse_segment (event, &segment);
    start = segment->start;
    limit = start + (GST_CLOCK_TIME_IS_VALID (self->pts_offset) ? self->pts_offset : 0);
    if (GST_CLOCK_TIME_IS_VALID (pts) && GST_CLOCK_TIME_IS_VALID (dts)
        && ((GST_CLOCK_TIME_IS_VALID (self->last_output_dts) && dts < self->last_output_dts) || pts < limit)) {
      GstClockTime lag = 0;

      /* squeezed behind the segment start, keeping the order */
      if (dts < self->min_pts) {
        lag = self->min_pts - dts;
        dts = self->min_pts;
      }
      pts = start + (pts - self->min_pts) / 200;
      dts = start + (dts - self->min_pts) / 200;
      dts = dts > lag ? dts - lag : 0;
      GST_BUFFER_PTS (first) = pts;
      GST_BUFFER_DTS (first) = dts;
      GST_BUFFER_DURATION (first) = GST_CLOCK_TIME_NONE;
    }
    gst_event_unref (event);
  }
  self->last_output_dts = GST_BUFFER_DTS (first);

  for (l = entry->buffers; l; l = l->next) {
    GstBuffer *buffer = l->data;

    if (l != entry->buffers) {
      GST_BUFFER_PTS (buffer) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DTS (buffer) = GST_CLOCK_TIME_NONE;
    }
    ret = push_buffer (self, buffer);
  }
  g_list_free (entry->buffers);
  entry->buffers = NULL;
  queue_entry_free (entry);
  return ret;
}

static GstFlowReturn
gst_h264_postprocessor_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  GstH264Postprocessor *self = GST_H264_POSTPROCESSOR (parent);
  GList *outputs;
  GstBuffer *first;
  GstFlowReturn ret = GST_FLOW_OK;
  GList *l;

  if (self->need_reconfigure && !gst_h264_postprocessor_negotiate (self)) {
    GST_ERROR_OBJECT (self, "Reconfigure failed");
    gst_buffer_unref (buffer);
    return GST_FLOW_ERROR;
  }

  if (!self->no_queue) {
    buffer = gst_buffer_make_writable (buffer);
    GST_BUFFER_DTS (buffer) = GST_CLOCK_TIME_NONE;
    if (GST_BUFFER_PTS_IS_VALID (buffer)) {
      if (!GST_CLOCK_TIME_IS_VALID (self->pts_offset))
        self->pts_offset = GST_BUFFER_PTS (buffer) < ONE_SECOND ? ONE_SECOND - GST_BUFFER_PTS (buffer) : 0;
      GST_BUFFER_PTS (buffer) += self->pts_offset;
    }
  }

  if (GST_CLOCK_TIME_IS_VALID (self->last_parameter_sets_pts) && GST_BUFFER_PTS_IS_VALID (buffer)
      && GST_BUFFER_PTS (buffer) - self->last_parameter_sets_pts > ONE_SECOND)
    self->need_parameter_sets = TRUE;

  if (self->nal_length_size < 1 || self->nal_length_size > 4) {
    /* no caps yet: nothing to walk */
    outputs = g_list_append (NULL, buffer);
  } else if (!self->byte_stream_output && !self->force) {
    outputs = g_list_append (NULL, gst_h264_postprocessor_mark_key_frame (self, buffer));
  } else if (gst_buffer_get_size (buffer) < (gsize) self->nal_length_size) {
    outputs = g_list_append (NULL, buffer);
  } else {
    outputs = gst_h264_postprocessor_convert_avc_au_to_byte_stream (self, buffer);
  }

  first = outputs->data;
  if (!self->no_queue) {
    H264PostprocessorQueueEntry *entry = g_new0 (H264PostprocessorQueueEntry, 1);
    guint bound = self->num_ref_frames ? self->num_ref_frames + 2 : 10;

    entry->pts = GST_BUFFER_PTS (first);
    entry->dts = GST_BUFFER_DTS (first);
    entry->buffers = outputs;
    self->queue = g_list_append (self->queue, entry);
    if (g_list_length (self->queue) > bound)
      return gst_h264_postprocessor_push_one_buffer (self);
    return GST_FLOW_OK;
  }

  {
    GstEvent *event = gst_pad_get_sticky_event (self->sinkpad, GST_EVENT_SEGMENT, 0);

    if (event && GST_BUFFER_PTS_IS_VALID (first)) {
      const GstSegment *segment;
      GstClockTime end = GST_BUFFER_PTS (first);

      gst_event_parse_segment (event, &segment);
      if (GST_BUFFER_DURATION_IS_VALID (first))
        end += GST_BUFFER_DURATION (first);
      if (end < segment->start) {
        gst_event_unref (event);
        g_list_free_full (outputs, (GDestroyNotify) gst_buffer_unref);
        self->need_parameter_sets = TRUE;
        return GST_FLOW_OK;
      }
    }
    if (event)
      gst_event_unref (event);
  }
  for (l = outputs; l; l = l->next)
    ret = push_buffer (self, l->data);
  g_list_free (outputs);
  return ret;
}

static gboolean
gst_h264_postprocessor_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  GstH264Postprocessor *self = GST_H264_POSTPROCESSOR (parent);

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_CAPS:{
      GstCaps *caps;

      gst_event_parse_caps (event, &caps);
      self->need_reconfigure = TRUE;
      gst_h264_postprocessor_get_nal_length (self, caps);
      /* The output caps depend on what downstream takes; they go out with
       * the next buffer. */
      gst_event_unref (event);
      return TRUE;
    }
    case GST_EVENT_SEGMENT:{
      gboolean reconfigure = self->need_reconfigure;

      gst_h264_postprocessor_reset (self);
      self->need_reconfigure = reconfigure;
      self->need_segment = TRUE;
      gst_event_unref (event);
      return TRUE;
    }
    case GST_EVENT_GAP:
      if (self->need_segment) {
        gst_event_unref (event);
        return TRUE;
      }
      break;
    case GST_EVENT_FLUSH_STOP:
      drop_queue (self);
      gst_h264_postprocessor_reset (self);
      break;
    case GST_EVENT_EOS:
      while (self->queue)
        gst_h264_postprocessor_push_one_buffer (self);
      send_segment_if_needed (self);
      break;
    default:
      break;
  }
  return gst_pad_event_default (pad, parent, event);
}

static gboolean
gst_h264_postprocessor_src_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  GstH264Postprocessor *self = GST_H264_POSTPROCESSOR (parent);

  if (GST_EVENT_TYPE (event) == GST_EVENT_RECONFIGURE)
    self->need_reconfigure = TRUE;
  return gst_pad_event_default (pad, parent, event);
}

static GstStateChangeReturn
gst_h264_postprocessor_change_state (GstElement * element, GstStateChange transition)
{
  GstH264Postprocessor *self = GST_H264_POSTPROCESSOR (element);

  if (transition == GST_STATE_CHANGE_READY_TO_NULL)
    drop_queue (self);
  return GST_ELEMENT_CLASS (gst_h264_postprocessor_parent_class)->change_state (element, transition);
}

gboolean
h264_parser_init (GstPlugin * plugin)
{
  if (!h264_postprocessor_debug)
    GST_DEBUG_CATEGORY_INIT (h264_postprocessor_debug, "h264postprocessor", 0, "H264 postprocessor");
  return gst_element_register (plugin, "h264postprocessor", GST_RANK_NONE, GST_TYPE_H264_POSTPROCESSOR);
}
