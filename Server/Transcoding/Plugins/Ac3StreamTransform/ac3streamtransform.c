/* ac3_stream_transform: strips the first-access pointer of each DVD private
 * stream payload and splits the payload where its first frame starts, so
 * that the packet's PTS lands on the buffer that begins with that frame.
 * The output shares the input's memory. */
#include "ac3streamtransform.h"

GST_DEBUG_CATEGORY_STATIC (ac3_stream_transform_debug);
#define GST_CAT_DEFAULT ac3_stream_transform_debug

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/x-private1-ac3"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/x-ac3"));

#define gst_ac3_stream_transform_parent_class parent_class
G_DEFINE_TYPE (GstAC3StreamTransform, gst_ac3_stream_transform, GST_TYPE_ELEMENT);

static void gst_ac3_stream_transform_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void gst_ac3_stream_transform_get_property (GObject * object, guint prop_id, GValue * value,
    GParamSpec * pspec);
static gboolean gst_ac3_stream_transform_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstFlowReturn gst_ac3_stream_transform_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);

static void
gst_ac3_stream_transform_class_init (GstAC3StreamTransformClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->set_property = gst_ac3_stream_transform_set_property;
  gobject_class->get_property = gst_ac3_stream_transform_get_property;

  gst_element_class_set_static_metadata (element_class, "AC3StreamTransform", "Depayloader",
      "Converts private AC3 stream to regular AC3", "Quillon developers");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
}

static void
gst_ac3_stream_transform_init (GstAC3StreamTransform * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (gst_ac3_stream_transform_sink_event));
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (gst_ac3_stream_transform_chain));
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);
}

/* The element installs no properties, so whatever id arrives here is unknown and only produces a
   warning. */
static void
gst_ac3_stream_transform_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
}

static void
gst_ac3_stream_transform_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
}

/* Caps are renamed to audio/x-ac3 with their other fields, such as rate or channels, kept.
   Everything else, including the segment, takes the default route, so downstream receives events
   in the order they came. */
static gboolean
gst_ac3_stream_transform_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  GstAC3StreamTransform *self = GST_AC3_STREAM_TRANSFORM (parent);
  GstCaps *caps, *out;

  if (GST_EVENT_TYPE (event) != GST_EVENT_CAPS)
    return gst_pad_event_default (pad, parent, event);

  gst_event_parse_caps (event, &caps);
  /* Only the first structure is renamed below, which is enough because fixed caps have exactly
     one. */
  if (!gst_caps_is_fixed (caps) || gst_caps_is_empty (caps)) {
    GST_WARNING_OBJECT (self, "refusing caps that are not fixed: %" GST_PTR_FORMAT, caps);
    gst_event_unref (event);
    return FALSE;
  }
  /* gst_event_parse_caps lends the caps without a reference, so they must be copied before the
     event is released. */
  out = gst_caps_copy (caps);
  gst_event_unref (event);
  gst_structure_set_name (gst_caps_get_structure (out, 0), "audio/x-ac3");
  event = gst_event_new_caps (out);
  gst_caps_unref (out);
  return gst_pad_push_event (self->srcpad, event);
}

/* Pushes a part that shares the input's memory; the caller keeps its own reference to buffer. The
   PTS is set explicitly because a region that starts past offset 0 gets no timestamps from the
   copy. */
static GstFlowReturn
push_region (GstAC3StreamTransform * self, GstBuffer * buffer, gsize offset, gsize size, GstClockTime pts)
{
  GstBuffer *part = gst_buffer_copy_region (buffer, GST_BUFFER_COPY_ALL, offset, size);

  GST_BUFFER_PTS (part) = pts;
  return gst_pad_push (self->srcpad, part);
}

/* first_access counts from 1 at the first byte after the pointer, so the frame starts at index
   first_access + 1. For a 2000-byte payload with pointer 300, bytes 2 to 300 (299 bytes) go out
   without PTS and bytes 301 to 1999 (1699 bytes) with it. */
static GstFlowReturn
gst_ac3_stream_transform_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  GstAC3StreamTransform *self = GST_AC3_STREAM_TRANSFORM (parent);
  const gsize size = gst_buffer_get_size (buffer);
  const GstClockTime pts = GST_BUFFER_PTS (buffer);
  guint8 pointer[2];
  guint first_access;
  GstFlowReturn flow;

  /* The two pointer bytes must be present before they are read; a shorter buffer ends the stream
     with an error. */
  if (size < 2) {
    GST_ELEMENT_ERROR (self, STREAM, DECODE, (NULL), ("Insufficient data in buffer. Can't determine first_acess"));
    gst_buffer_unref (buffer);
    return GST_FLOW_ERROR;
  }
  gst_buffer_extract (buffer, 0, pointer, 2);
  /* The pointer is big-endian: bytes 0x01 0x2C give 300. */
  first_access = ((guint) pointer[0] << 8) | pointer[1];

  if (first_access < 2) {
    /* A frame starts right after the pointer (or the payload is empty). */
    flow = size > 2 ? push_region (self, buffer, 2, size - 2, pts) : GST_FLOW_OK;
  } else if (first_access < size) {
    /* The tail of the frame begun in the previous packet, then the frames
     * that start here. */
    flow = push_region (self, buffer, 2, first_access - 1, GST_CLOCK_TIME_NONE);
    /* The second push is skipped if the first did not return OK, so a flushing or failed peer is
       reported upstream at once. It is also skipped when first_access is size - 1, as the first
       part then already reached the end of the payload. */
    if (flow == GST_FLOW_OK && size > first_access + 1)
      flow = push_region (self, buffer, first_access + 1, size - first_access - 1, pts);
  } else {
    /* A pointer at or past the payload size would put the split outside the buffer. In a 100-byte
       payload, 99 is the highest value accepted. */
    GST_ELEMENT_ERROR (self, STREAM, DECODE, (NULL), ("Bad first_access parameter(%u) in buffer", first_access));
    flow = GST_FLOW_ERROR;
  }
  /* The pushed parts hold their own references to the memory, so the input can be released here
     whatever downstream still keeps. */
  gst_buffer_unref (buffer);
  return flow;
}

/* Sets up the debug category before registering the element that logs to it. Primary rank lets
   autoplugging pick this element for its private AC-3 caps. */
gboolean
gst_ac3_stream_transform_plugin_init (GstPlugin * plugin)
{
  GST_DEBUG_CATEGORY_INIT (ac3_stream_transform_debug, "ac3_stream_transform", 0, "Converts private AC3 stream to regular AC3");
  return gst_element_register (plugin, "ac3_stream_transform", GST_RANK_PRIMARY, GST_TYPE_AC3_STREAM_TRANSFORM);
}
