/* The pads, the property, the events and the state changes that both MPEG
 * video timestamp parsers handle alike. */
#include "mpegtimestampparserbase.h"

#include "Common/padpair.h"
#include "mpegvideotimestamps.h"

/* Abstract GStreamer element on which concrete parser types, built from an info record, share
   pads, held frames and DTS assignment. Registration hands the record to the new type as class
   data, class init copies its functions into the class, and instance init makes the pads from that
   class's templates. Each buffer goes to the class's chain function; the push functions stamp what
   leaves and both advance the same last_dts and next_dts. Flush-stop, the NULL/READY transitions
   and finalize clear that state, while EOS lets the held group out first. */
enum
{
  PROP_0,
  PROP_SILENT
};

static GstElementClass *parent_class = NULL;

static void vx_mpeg_timestamp_parser_base_class_init (VxMpegTimestampParserBaseClass * klass);
static void vx_mpeg_timestamp_parser_base_init (VxMpegTimestampParserBase * self, gpointer g_class);
static void reset_for_class (VxMpegTimestampParserBase * self, VxMpegTimestampParserBaseClass * klass);

/* Written out rather than G_DEFINE_ABSTRACT_TYPE: the instance init needs
 * the final class, whose pad templates the pads are made from. */
GType
vx_mpeg_timestamp_parser_base_get_type (void)
{
  static gsize type = 0;

  if (g_once_init_enter (&type)) {
    static const GTypeInfo info = {
      sizeof (VxMpegTimestampParserBaseClass), NULL, NULL,
      (GClassInitFunc) (void (*) (void)) vx_mpeg_timestamp_parser_base_class_init, NULL, NULL,
      sizeof (VxMpegTimestampParserBase), 0, (GInstanceInitFunc) vx_mpeg_timestamp_parser_base_init, NULL
    };
    GType registered = g_type_register_static (GST_TYPE_ELEMENT, "VxMpegTimestampParserBase", &info,
        G_TYPE_FLAG_ABSTRACT);

    g_once_init_leave (&type, registered);
  }
  return type;
}

static void vx_mpeg_timestamp_parser_base_finalize (GObject * object);
static void vx_mpeg_timestamp_parser_base_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec);
static void vx_mpeg_timestamp_parser_base_get_property (GObject * object, guint prop_id, GValue * value,
    GParamSpec * pspec);
static GstFlowReturn vx_mpeg_timestamp_parser_base_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);
static gboolean vx_mpeg_timestamp_parser_base_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstIterator *vx_mpeg_timestamp_parser_base_iterate_internal_links (GstPad * pad, GstObject * parent);
static GstStateChangeReturn vx_mpeg_timestamp_parser_base_change_state (GstElement * element,
    GstStateChange transition);

static void
vx_mpeg_timestamp_parser_base_class_init (VxMpegTimestampParserBaseClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  /* Runs for the base class alone, as concrete types have their own class_init, so this is
     GstElement's class and finalize and change_state chain straight to it. */
  parent_class = g_type_class_peek_parent (klass);

  gobject_class->finalize = vx_mpeg_timestamp_parser_base_finalize;
  gobject_class->set_property = vx_mpeg_timestamp_parser_base_set_property;
  gobject_class->get_property = vx_mpeg_timestamp_parser_base_get_property;
  g_object_class_install_property (gobject_class, PROP_SILENT,
      g_param_spec_boolean ("silent", "Silent", "Whether the element shouldn't log anything", FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));
  element_class->change_state = GST_DEBUG_FUNCPTR (vx_mpeg_timestamp_parser_base_change_state);
}

/* The class_init of every parser type, with its info as class data. */
static void
vx_mpeg_timestamp_parser_class_init (gpointer g_class, gpointer class_data)
{
  const VxMpegTimestampParserInfo *info = class_data;
  GstElementClass *element_class = GST_ELEMENT_CLASS (g_class);
  VxMpegTimestampParserBaseClass *klass = VX_MPEG_TIMESTAMP_PARSER_BASE_CLASS (g_class);
  /* Each template takes its own reference, so the one from parsing is dropped after the second.
     The templates must be called "sink" and "src", the names that instance init looks up. */
  GstCaps *caps = gst_caps_from_string (info->caps);

  gst_element_class_set_static_metadata (element_class, info->longname, info->classification, info->description,
      "Quillon");
  gst_element_class_add_pad_template (element_class, gst_pad_template_new ("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template (element_class, gst_pad_template_new ("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref (caps);
  /* chain and flush are called unchecked and must be set; reset and sink_event may be NULL. */
  klass->chain = info->chain;
  klass->flush = info->flush;
  klass->reset = info->reset;
  klass->sink_event = info->sink_event;
}

gboolean
vx_mpeg_timestamp_parser_base_register (GstPlugin * plugin, const VxMpegTimestampParserInfo * info)
{
  /* (a static plug-in may be registered from more than one thread) */
  static GMutex lock;
  GType type;

  g_mutex_lock (&lock);
  GST_DEBUG_CATEGORY_INIT (*info->debug_category, info->element_name, 0, info->description);
  /* Type names are global to the process: a repeated call finds the type here and reuses it, as
     registering the name twice would fail. The lock makes lookup and registration one step. */
  type = g_type_from_name (info->type_name);
  if (!type) {
    /* GType copies this struct, so it may sit on the stack, but it keeps the info pointer for
       class init, which runs when the class is first needed. */
    const GTypeInfo type_info = {
      sizeof (VxMpegTimestampParserBaseClass), NULL, NULL, vx_mpeg_timestamp_parser_class_init, NULL, info,
      info->instance_size, 0, NULL, NULL
    };
    type = g_type_register_static (VX_TYPE_MPEG_TIMESTAMP_PARSER_BASE, info->type_name, &type_info, 0);
  }
  g_mutex_unlock (&lock);
  return gst_element_register (plugin, info->element_name, info->rank, type);
}

static void
vx_mpeg_timestamp_parser_base_init (VxMpegTimestampParserBase * self, gpointer g_class)
{
  /* The pad templates belong to the final class passed in; the base class has none of its own. */
  GstElementClass *element_class = GST_ELEMENT_CLASS (g_class);

  self->sinkpad = gst_pad_new_from_template (gst_element_class_get_pad_template (element_class, "sink"), "sink");
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (vx_mpeg_timestamp_parser_base_chain));
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (vx_mpeg_timestamp_parser_base_sink_event));
  gst_pad_set_iterate_internal_links_function (self->sinkpad,
      GST_DEBUG_FUNCPTR (vx_mpeg_timestamp_parser_base_iterate_internal_links));
  /* Caps queries are passed on to the opposite pad, which GStreamer finds through the internal
     links function set above. Default event forwarding finds it the same way. */
  GST_PAD_SET_PROXY_CAPS (self->sinkpad);
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_template (gst_element_class_get_pad_template (element_class, "src"), "src");
  gst_pad_set_iterate_internal_links_function (self->srcpad,
      GST_DEBUG_FUNCPTR (vx_mpeg_timestamp_parser_base_iterate_internal_links));
  GST_PAD_SET_PROXY_CAPS (self->srcpad);
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);

  /* (the instance's class is still this one while it is made) */
  reset_for_class (self, (VxMpegTimestampParserBaseClass *) g_class);
}

/* Takes the class as an argument so that instance init can name the final one; the base class has
   no reset, and the subclass's fields would stay uncleared. On a new object the held fields are
   zero-filled, so there is nothing to drop. */
static void
reset_for_class (VxMpegTimestampParserBase * self, VxMpegTimestampParserBaseClass * klass)
{
  gst_buffer_replace (&self->held_anchor, NULL);
  g_list_free_full (self->b_frames, (GDestroyNotify) gst_buffer_unref);
  self->b_frames = NULL;
  /* NONE makes the next buffer start from its own DTS or PTS. Kept across a seek back from 60 s to
     10 s, last_dts would raise the first new DTS to 60 s, above its PTS. */
  self->last_dts = GST_CLOCK_TIME_NONE;
  self->next_dts = GST_CLOCK_TIME_NONE;
  if (klass->reset)
    klass->reset (self);
}

void
vx_mpeg_timestamp_parser_base_reset (VxMpegTimestampParserBase * self)
{
  reset_for_class (self, VX_MPEG_TIMESTAMP_PARSER_BASE_GET_CLASS (self));
}

static void
vx_mpeg_timestamp_parser_base_finalize (GObject * object)
{
  vx_mpeg_timestamp_parser_base_reset (VX_MPEG_TIMESTAMP_PARSER_BASE (object));
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
vx_mpeg_timestamp_parser_base_set_property (GObject * object, guint prop_id, const GValue * value,
    GParamSpec * pspec)
{
  VxMpegTimestampParserBase *self = VX_MPEG_TIMESTAMP_PARSER_BASE (object);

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
vx_mpeg_timestamp_parser_base_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  VxMpegTimestampParserBase *self = VX_MPEG_TIMESTAMP_PARSER_BASE (object);

  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean (value, self->silent);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static GstIterator *
vx_mpeg_timestamp_parser_base_iterate_internal_links (GstPad * pad, GstObject * parent)
{
  VxMpegTimestampParserBase *self = VX_MPEG_TIMESTAMP_PARSER_BASE (parent);

  return vx_pad_pair_iterate_other (pad, self->sinkpad, self->srcpad);
}

GstFlowReturn
vx_mpeg_timestamp_parser_base_push (VxMpegTimestampParserBase * self, GstBuffer * buffer)
{
  /* A group of one: with next_dts 40 ms, PTS 100 ms and a duration of 40 ms the buffer gets DTS 40
     ms and next_dts becomes 80 ms. */
  mpeg_video_assign_dts (&buffer, 1, &self->next_dts, &self->last_dts);
  return gst_pad_push (self->srcpad, buffer);
}

GstFlowReturn
vx_mpeg_timestamp_parser_base_push_group (VxMpegTimestampParserBase * self, GPtrArray * group)
{
  GstFlowReturn ret = GST_FLOW_OK;
  guint i;

  /* All DTS are set before the first push, because an early buffer's DTS depends on later PTS.
     With next_dts 40 ms, durations of 40 ms and PTS 120, 40, 80 ms, the forward pass gives 40, 80,
     120 and the backward pass lowers them to 20, 40, 80. */
  mpeg_video_assign_dts ((GstBuffer **) group->pdata, group->len, &self->next_dts, &self->last_dts);
  /* Goes on after a failed push, since the push is what gives up each buffer's reference. */
  for (i = 0; i < group->len; i++)
    ret = gst_pad_push (self->srcpad, g_ptr_array_index (group, i));
  /* Frees the array alone: the pushes took the buffers, so the group must not have a free function
     for its elements. */
  g_ptr_array_unref (group);
  return ret;
}

static GstFlowReturn
vx_mpeg_timestamp_parser_base_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  VxMpegTimestampParserBase *self = VX_MPEG_TIMESTAMP_PARSER_BASE (parent);

  return VX_MPEG_TIMESTAMP_PARSER_BASE_GET_CLASS (self)->chain (self, buffer);
}

static gboolean
vx_mpeg_timestamp_parser_base_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  VxMpegTimestampParserBase *self = VX_MPEG_TIMESTAMP_PARSER_BASE (parent);
  VxMpegTimestampParserBaseClass *klass = VX_MPEG_TIMESTAMP_PARSER_BASE_GET_CLASS (self);

  /* TRUE ends the handling here: the hook then owns the event, and the reset or flush below does
     not happen for it. */
  if (klass->sink_event && klass->sink_event (self, event))
    return TRUE;
  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_FLUSH_STOP:
      /* Frames from before the flush are dropped, not pushed. */
      vx_mpeg_timestamp_parser_base_reset (self);
      break;
    case GST_EVENT_EOS:
      /* Has to come before the event is forwarded, as downstream takes no buffers after EOS. */
      klass->flush (self);
      break;
    default:
      break;
  }
  return gst_pad_event_default (pad, parent, event);
}

static GstStateChangeReturn
vx_mpeg_timestamp_parser_base_change_state (GstElement * element, GstStateChange transition)
{
  /* On the way down the pads were already deactivated in PAUSED to READY, so no chain call is
     using the held group. */
  if (transition == GST_STATE_CHANGE_NULL_TO_READY || transition == GST_STATE_CHANGE_READY_TO_NULL)
    vx_mpeg_timestamp_parser_base_reset (VX_MPEG_TIMESTAMP_PARSER_BASE (element));
  return parent_class->change_state (element, transition);
}
