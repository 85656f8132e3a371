/* mpeg4postprocessor: only the caps change; DivX 3 is a different codec
 * that an MP4 file cannot carry, so it is refused. */
#include "mpeg4postprocessor.h"

GST_DEBUG_CATEGORY_STATIC (mpeg4_postprocessor_debug);
#define GST_CAT_DEFAULT mpeg4_postprocessor_debug

enum
{
  PROP_0,
  PROP_SILENT
};

/* Takes any caps at link time; what is acceptable is decided later, when the caps event reaches
   mpeg4_postprocessor_sink_event. */
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS_ANY);

/* The fixed fields here have to agree with those the sink event handler writes into the caps, or
   the source pad would announce one format and send another. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/mpeg,mpegversion=(int)4,systemstream=(bool)false"));

/* Generates mpeg4_postprocessor_get_type and binds mpeg4_postprocessor_class_init and
   mpeg4_postprocessor_init by their name prefix, so those two cannot be renamed alone. */
G_DEFINE_TYPE (Mpeg4Postprocessor, mpeg4_postprocessor, GST_TYPE_ELEMENT);

static void mpeg4_postprocessor_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void mpeg4_postprocessor_get_property (GObject * object, guint prop_id, GValue * value,
    GParamSpec * pspec);
static GstFlowReturn mpeg4_postprocessor_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);
static gboolean mpeg4_postprocessor_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);

static void
mpeg4_postprocessor_class_init (Mpeg4PostprocessorClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->set_property = mpeg4_postprocessor_set_property;
  gobject_class->get_property = mpeg4_postprocessor_get_property;
  /* G_PARAM_CONSTRUCT makes GObject set the default FALSE through set_property while the object is
     being built, so the field needs no assignment in init. */
  g_object_class_install_property (gobject_class, PROP_SILENT,
      g_param_spec_boolean ("silent", "Silent", "Whether the element shouldn't log anything", FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class, "Mpeg4Postprocessor", "Parser",
      "Process MPEG4 video for passthrough", "Quillon");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
}

/* Runs once per instance. The chain and event functions are set before the sink pad is added to
   the element, so the pad is never exposed without them. */
static void
mpeg4_postprocessor_init (Mpeg4Postprocessor * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (mpeg4_postprocessor_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (mpeg4_postprocessor_sink_event));
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);
  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);
}

static void
mpeg4_postprocessor_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  Mpeg4Postprocessor *self = MPEG4_POSTPROCESSOR (object);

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
mpeg4_postprocessor_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  Mpeg4Postprocessor *self = MPEG4_POSTPROCESSOR (object);

  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean (value, self->silent);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* Forwards the same buffer without touching data or timestamps. gst_pad_push takes over the
   reference, so nothing is released here, and its flow result goes straight back upstream. */
static GstFlowReturn
mpeg4_postprocessor_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  return gst_pad_push (MPEG4_POSTPROCESSOR (parent)->srcpad, buffer);
}

/* Rewrites the first caps structure and keeps its remaining fields: video/x-divx with divxversion
   5 and width 640 leaves as video/mpeg with mpegversion 4, systemstream false and width 640.
   Events other than caps take the default path. */
static gboolean
mpeg4_postprocessor_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  Mpeg4Postprocessor *self = MPEG4_POSTPROCESSOR (parent);
  GstCaps *caps;
  GstStructure *s;
  gint divx_version;

  if (GST_EVENT_TYPE (event) != GST_EVENT_CAPS)
    return gst_pad_event_default (pad, parent, event);

  gst_event_parse_caps (event, &caps);
  /* The parsed caps still belong to the event, so the copy must be made before the event is
     released; it also gives a structure that may be changed. */
  caps = gst_caps_copy (caps);
  gst_event_unref (event);
  /* Empty caps, and ANY caps too, hold no structure, so there would be nothing to rename below. */
  if (gst_caps_get_size (caps) == 0) {
    gst_caps_unref (caps);
    return FALSE;
  }
  s = gst_caps_get_structure (caps, 0);
  gst_structure_set_name (s, "video/mpeg");
  gst_structure_set (s, "mpegversion", G_TYPE_INT, 4, "systemstream", G_TYPE_BOOLEAN, FALSE, NULL);
  if (gst_structure_get_int (s, "divxversion", &divx_version)) {
    /* The incoming event is already released at this point, so only the copy has to be freed
       before refusing. */
    if (divx_version == 3) {
      GST_ERROR_OBJECT (self, "DivX 3 can not be remuxed in an MP4 file");
      gst_caps_unref (caps);
      return FALSE;
    }
    gst_structure_remove_field (s, "divxversion");
  }
  /* The new event holds its own reference to the caps, which is why the local one is dropped right
     after. */
  event = gst_event_new_caps (caps);
  gst_caps_unref (caps);
  return gst_pad_push_event (self->srcpad, event);
}

gboolean
mpeg4_postprocessor_plugin_init (GstPlugin * plugin)
{
  /* The category must exist before the first GST_ERROR_OBJECT of this file; the test keeps a
     repeated init from setting it up again. */
  if (!mpeg4_postprocessor_debug)
    GST_DEBUG_CATEGORY_INIT (mpeg4_postprocessor_debug, "mpeg4postprocessor", 0,
        "Process MPEG4 video for passthrough");
  /* With GST_RANK_NONE autoplugging passes the element over, so a pipeline has to ask for it by
     name. */
  return gst_element_register (plugin, "mpeg4postprocessor", GST_RANK_NONE, MPEG4_TYPE_POSTPROCESSOR);
}
