/* buffermerge: gathers "amount" buffers and pushes them as one new buffer
 * with the first one's PTS; a partial group goes out only at EOS. */
#include "buffermerge.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (buffer_merge_debug);
#define GST_CAT_DEFAULT buffer_merge_debug

enum
{
  PROP_0,
  PROP_AMOUNT
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS_ANY);

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS_ANY);

#define buffer_merge_parent_class parent_class
G_DEFINE_TYPE (BufferMerge, buffer_merge, GST_TYPE_ELEMENT);

static void buffer_merge_finalize (GObject * object);
static void buffer_merge_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec);
static void buffer_merge_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static GstStateChangeReturn buffer_merge_change_state (GstElement * element, GstStateChange transition);
static gboolean buffer_merge_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstFlowReturn buffer_merge_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);

static void
buffer_merge_class_init (BufferMergeClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->set_property = buffer_merge_set_property;
  gobject_class->get_property = buffer_merge_get_property;
  gobject_class->finalize = buffer_merge_finalize;

  g_object_class_install_property (gobject_class, PROP_AMOUNT,
      g_param_spec_int ("amount", "Amount", "Number of subsequent buffers to merge", 0, G_MAXINT, 0,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class, "BufferMerge", "Parser", "Merges subsequent buffers",
      "Quillon developers");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);

  element_class->change_state = GST_DEBUG_FUNCPTR (buffer_merge_change_state);
}

static void
buffer_merge_init (BufferMerge * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  GST_PAD_SET_PROXY_CAPS (self->sinkpad);
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (buffer_merge_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (buffer_merge_sink_event));
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  GST_PAD_SET_PROXY_CAPS (self->srcpad);
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);
}

static void
release_pending (BufferMerge * self)
{
  g_slist_free_full (self->pending, (GDestroyNotify) gst_buffer_unref);
  self->pending = NULL;
}

static void
buffer_merge_finalize (GObject * object)
{
  release_pending (GST_BUFFER_MERGE (object));
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
buffer_merge_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  BufferMerge *self = GST_BUFFER_MERGE (object);

  switch (prop_id) {
    case PROP_AMOUNT:
      self->amount = g_value_get_int (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
buffer_merge_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  BufferMerge *self = GST_BUFFER_MERGE (object);

  switch (prop_id) {
    case PROP_AMOUNT:
      g_value_set_int (value, self->amount);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static GstFlowReturn
merge_and_push (BufferMerge * self)
{
  GstBuffer *merged;
  GstMapInfo map;
  GSList *item;
  gsize size = 0, offset = 0;

  for (item = self->pending; item; item = item->next)
    size += gst_buffer_get_size (GST_BUFFER (item->data));
  merged = gst_buffer_new_allocate (NULL, size, NULL);
  gst_buffer_map (merged, &map, GST_MAP_WRITE);
  for (item = self->pending; item; item = item->next)
    offset += gst_buffer_extract (GST_BUFFER (item->data), 0, map.data + offset, size - offset);
  gst_buffer_unmap (merged, &map);
  GST_BUFFER_PTS (merged) = GST_BUFFER_PTS (GST_BUFFER (self->pending->data));
  release_pending (self);
  return gst_pad_push (self->srcpad, merged);
}

static GstFlowReturn
buffer_merge_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  BufferMerge *self = GST_BUFFER_MERGE (parent);

  self->pending = g_slist_append (self->pending, buffer);
  if ((gint) g_slist_length (self->pending) >= self->amount)
    return merge_and_push (self);
  return GST_FLOW_OK;
}

static gboolean
buffer_merge_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  BufferMerge *self = GST_BUFFER_MERGE (parent);

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_EOS:
      if (self->pending)
        merge_and_push (self);
      break;
    case GST_EVENT_FLUSH_STOP:
      release_pending (self);
      break;
    default:
      break;
  }
  return gst_pad_event_default (pad, parent, event);
}

static GstStateChangeReturn
buffer_merge_change_state (GstElement * element, GstStateChange transition)
{
  const GstStateChangeReturn result = GST_ELEMENT_CLASS (parent_class)->change_state (element, transition);

  if (transition == GST_STATE_CHANGE_READY_TO_NULL)
    release_pending (GST_BUFFER_MERGE (element));
  return result;
}

gboolean
buffer_merge_plugin_init (GstPlugin * plugin)
{
  GST_DEBUG_CATEGORY_INIT (buffer_merge_debug, "buffermerge", 0, "Merges subsequent buffers");
  return gst_element_register (plugin, "buffermerge", GST_RANK_NONE, GST_TYPE_BUFFER_MERGE);
}
