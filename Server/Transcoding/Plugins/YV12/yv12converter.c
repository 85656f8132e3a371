/* yv12converter: YV12 and I420 differ only in the order of the two chroma
 * planes, so the planes' rows are exchanged in place and the caps say I420. */
#include "yv12converter.h"

#include <gst/video/video.h>
#include <string.h>

GST_DEBUG_CATEGORY_STATIC (yv12_converter_debug);
#define GST_CAT_DEFAULT yv12_converter_debug

enum
{
  PROP_0,
  PROP_SILENT
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS ("video/x-raw"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS ("video/x-raw"));

G_DEFINE_TYPE (YV12Converter, yv12_converter, GST_TYPE_ELEMENT);

static void yv12_converter_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void yv12_converter_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static GstFlowReturn yv12_converter_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);
static gboolean yv12_converter_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);

static void
yv12_converter_class_init (YV12ConverterClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->set_property = yv12_converter_set_property;
  gobject_class->get_property = yv12_converter_get_property;
  g_object_class_install_property (gobject_class, PROP_SILENT,
      g_param_spec_boolean ("silent", "Silent", "Whether the element shouldn't log anything", FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class, "YV12Converter", "Converter", "Converts YV12 to I420",
      "Quillon");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
}

static void
yv12_converter_init (YV12Converter * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (yv12_converter_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (yv12_converter_sink_event));
  GST_PAD_SET_PROXY_ALLOCATION (self->sinkpad);
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  GST_PAD_SET_PROXY_ALLOCATION (self->srcpad);
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);
}

static void
yv12_converter_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  YV12Converter *self = YV12_CONVERTER (object);

  switch (prop_id) {
    case PROP_SILENT:
      self->silent = g_value_get_boolean (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
yv12_converter_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  YV12Converter *self = YV12_CONVERTER (object);

  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean (value, self->silent);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static gboolean
yv12_converter_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  YV12Converter *self = YV12_CONVERTER (parent);
  GstCaps *caps;

  if (GST_EVENT_TYPE (event) != GST_EVENT_CAPS)
    return gst_pad_event_default (pad, parent, event);

  gst_event_parse_caps (event, &caps);
  /* Only YV12 buffers have the planes to exchange. */
  self->convert = FALSE;
  if (gst_caps_get_size (caps) > 0
      && g_strcmp0 (gst_structure_get_string (gst_caps_get_structure (caps, 0), "format"), "YV12") == 0) {
    GstCaps *i420 = gst_caps_copy (caps);

    gst_caps_set_simple (i420, "format", G_TYPE_STRING, "I420", NULL);
    gst_event_unref (event);
    event = gst_event_new_caps (i420);
    gst_caps_unref (i420);
    self->convert = TRUE;
  }
  return gst_pad_push_event (self->srcpad, event);
}

/* Exchanges the two chroma planes row by row through one row buffer. */
static GstBuffer *
swap_chroma_planes (YV12Converter * self, GstBuffer * buffer)
{
  GstCaps *caps = gst_pad_get_current_caps (self->sinkpad);
  GstVideoInfo info;
  GstVideoFrame frame;
  guint8 *row;
  gint stride, stride3, rows, r;

  if (!caps)
    return buffer;
  if (!gst_video_info_from_caps (&info, caps) || GST_VIDEO_INFO_N_PLANES (&info) < 3) {
    gst_caps_unref (caps);
    return buffer;
  }
  gst_caps_unref (caps);
  buffer = gst_buffer_make_writable (buffer);
  if (!gst_video_frame_map (&frame, &info, buffer, GST_MAP_READWRITE)) {
    GST_WARNING_OBJECT (self, "buffer does not hold a frame of the current caps");
    return buffer;
  }
  stride = GST_VIDEO_FRAME_PLANE_STRIDE (&frame, 1);
  stride3 = GST_VIDEO_FRAME_PLANE_STRIDE (&frame, 2);
  rows = (GST_VIDEO_FRAME_HEIGHT (&frame) + 1) / 2;
  row = g_malloc (stride);
  for (r = 0; r < rows; r++) {
    guint8 *a = (guint8 *) GST_VIDEO_FRAME_PLANE_DATA (&frame, 1) + r * stride;
    guint8 *b = (guint8 *) GST_VIDEO_FRAME_PLANE_DATA (&frame, 2) + r * stride3;
    gint length = MIN (stride, stride3);

    memcpy (row, a, length);
    memcpy (a, b, length);
    memcpy (b, row, length);
  }
  g_free (row);
  gst_video_frame_unmap (&frame);
  return buffer;
}

static GstFlowReturn
yv12_converter_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  YV12Converter *self = YV12_CONVERTER (parent);

  if (self->convert)
    buffer = swap_chroma_planes (self, buffer);
  return gst_pad_push (self->srcpad, buffer);
}

gboolean
yv12_converter_plugin_init (GstPlugin * plugin)
{
  if (!yv12_converter_debug)
    GST_DEBUG_CATEGORY_INIT (yv12_converter_debug, "yv12converter", 0, "Converts YV12 to I420");
  return gst_element_register (plugin, "yv12converter", GST_RANK_NONE, YV12_TYPE_CONVERTER);
}
