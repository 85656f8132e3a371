/* aactransform: hands AAC downstream in the carriage its peer takes. The
 * carriage is decided at the first buffer after new caps or a reconfigure
 * request, from a caps query of the peer; the segment is held back until
 * then so that it always follows the caps. */
#include "aactransform.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (aac_transform_debug);
#define GST_CAT_DEFAULT aac_transform_debug

/* GObject property ids start at 1, so PROP_0 only fills the reserved zero slot. */
enum
{
  PROP_0,
  PROP_SILENT
};

/* framed=true means one access unit per buffer. The timestamp step in the chain function, 1024
   samples for each buffer, relies on that. */
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/mpeg, mpegversion=(int){2,4}, stream-format=(string){adts, raw, loas}, framed=true"));

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("audio/mpeg, mpegversion=(int){2,4}, stream-format=(string){adts, raw}, framed=true"));

/* G_DEFINE_TYPE creates a static pointer to the parent class under the long name; this alias lets
   finalize and change_state chain up through the short one. */
#define aac_transform_parent_class parent_class
G_DEFINE_TYPE (AACTransform, aac_transform, GST_TYPE_ELEMENT);

static void aac_transform_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec);
static void aac_transform_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static void aac_transform_finalize (GObject * object);
static GstStateChangeReturn aac_transform_change_state (GstElement * element, GstStateChange transition);
static gboolean aac_transform_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static gboolean aac_transform_src_event (GstPad * pad, GstObject * parent, GstEvent * event);
static GstFlowReturn aac_transform_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer);

static void
aac_transform_class_init (AACTransformClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gobject_class->set_property = aac_transform_set_property;
  gobject_class->get_property = aac_transform_get_property;
  gobject_class->finalize = aac_transform_finalize;

  g_object_class_install_property (gobject_class, PROP_SILENT,
      g_param_spec_boolean ("silent", "Silent", "Whether the element shouldn't log anything", FALSE,
          G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

  gst_element_class_set_static_metadata (element_class, "AAC Transform", "Parser/Depayloader",
      "Transforms RAW AAC to ADTS", "Quillon developers");
  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);

  element_class->change_state = GST_DEBUG_FUNCPTR (aac_transform_change_state);
}

/* GObject zero-fills the instance, so reconfigure, segment_pending, rate and channels start at
   zero and need no line here. next_ts does, because "no time" is not the value 0, which would be a
   valid timestamp. */
static void
aac_transform_init (AACTransform * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_event_function (self->sinkpad, GST_DEBUG_FUNCPTR (aac_transform_sink_event));
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (aac_transform_chain));
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);

  self->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  gst_pad_set_event_function (self->srcpad, GST_DEBUG_FUNCPTR (aac_transform_src_event));
  gst_element_add_pad (GST_ELEMENT (self), self->srcpad);

  self->mode = AAC_TRANSFORM_PASSTHROUGH;
  self->next_ts = GST_CLOCK_TIME_NONE;
}

static void
aac_transform_finalize (GObject * object)
{
  AACTransform *self = GST_AAC_TRANSFORM (object);

  gst_buffer_replace (&self->codec_data, NULL);
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
aac_transform_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  AACTransform *self = GST_AAC_TRANSFORM (object);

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
aac_transform_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  AACTransform *self = GST_AAC_TRANSFORM (object);

  switch (prop_id) {
    case PROP_SILENT:
      g_value_set_boolean (value, self->silent);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* The stored codec_data is released when the element goes to NULL; finalize repeats the release
   for an element that is disposed of with a buffer still held. gst_buffer_replace accepts an
   already empty field, so doing both is harmless. */
static GstStateChangeReturn
aac_transform_change_state (GstElement * element, GstStateChange transition)
{
  AACTransform *self = GST_AAC_TRANSFORM (element);

  if (transition == GST_STATE_CHANGE_READY_TO_NULL)
    gst_buffer_replace (&self->codec_data, NULL);
  return GST_ELEMENT_CLASS (parent_class)->change_state (element, transition);
}

/* Sends the segment withheld by the sink event handler, at most once per segment received. It
   reads the event back from the sink pad's sticky store, which returns a new reference that
   gst_pad_push_event then consumes. */
static void
push_pending_segment (AACTransform * self)
{
  GstEvent *segment;

  if (!self->segment_pending)
    return;
  segment = gst_pad_get_sticky_event (self->sinkpad, GST_EVENT_SEGMENT, 0);
  if (segment)
    gst_pad_push_event (self->srcpad, segment);
  self->segment_pending = FALSE;
}

/* Caps and segment events only leave notes for the streaming path here: the chain function later
   turns them into output caps and a forwarded segment. Other events take the default route. */
static gboolean
aac_transform_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  AACTransform *self = GST_AAC_TRANSFORM (parent);

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_CAPS:{
      GstCaps *caps;
      GstStructure *s;

      gst_event_parse_caps (event, &caps);
      s = gst_caps_get_structure (caps, 0);
      if (!gst_structure_get_int (s, "rate", &self->rate))
        self->rate = 0;
      if (!gst_structure_get_int (s, "channels", &self->channels))
        self->channels = 0;
      /* The input caps do not go downstream as they are, since the default handler does not
         forward a caps event on a pad without the proxy-caps flag. The flag set here makes the
         next buffer compute and push the output caps. */
      self->reconfigure = TRUE;
      break;
    }
    /* The event is dropped here but not lost: returning TRUE lets GStreamer keep it as a sticky
       event on the sink pad, where push_pending_segment finds it. next_ts is cleared because a
       time extrapolated in the old segment has no meaning in the new one. */
    case GST_EVENT_SEGMENT:
      self->segment_pending = TRUE;
      self->next_ts = GST_CLOCK_TIME_NONE;
      gst_event_unref (event);
      return TRUE;
    case GST_EVENT_EOS:
    case GST_EVENT_GAP:
      /* A stream without buffers still gets its segment before these. */
      push_pending_segment (self);
      break;
    default:
      break;
  }
  return gst_pad_event_default (pad, parent, event);
}

static gboolean
aac_transform_src_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  AACTransform *self = GST_AAC_TRANSFORM (parent);

  /* Downstream asks for a new negotiation, for example after a relink. The work is left to the
     next buffer, since choosing a mode may need that buffer's contents. */
  if (GST_EVENT_TYPE (event) == GST_EVENT_RECONFIGURE)
    self->reconfigure = TRUE;
  return gst_pad_event_default (pad, parent, event);
}

/* Takes ownership of filter and returns caps the caller must unref. Empty and ANY answers become
   NULL, because neither has a structure from which a format could be read; the caller then tries
   its next choice. */
static GstCaps *
query_peer (AACTransform * self, GstCaps * filter)
{
  GstCaps *result = gst_pad_peer_query_caps (self->srcpad, filter);

  gst_caps_unref (filter);
  if (result && (gst_caps_is_empty (result) || gst_caps_is_any (result))) {
    gst_caps_unref (result);
    result = NULL;
  }
  return result;
}

/* What downstream takes, with "stream-format" always set. */
static GstCaps *
downstream_caps (AACTransform * self, const GstStructure * input)
{
  GstCaps *result = NULL;
  GstStructure *s;
  gint mpegversion;
  const gboolean linked = gst_pad_is_linked (self->srcpad);

  /* The query is first limited to the input's own mpegversion, so that version wins if the peer
     takes it. With version 4 input and a peer that takes only 2, this gives NULL and the wider
     query below finds version 2. */
  if (linked && gst_structure_get_int (input, "mpegversion", &mpegversion))
    result = query_peer (self, gst_caps_new_simple ("audio/mpeg", "mpegversion", G_TYPE_INT, mpegversion, NULL));
  if (!result && linked)
    result = query_peer (self, gst_caps_from_string ("audio/mpeg,mpegversion={2,4}"));
  if (!result)
    result = gst_caps_new_simple ("audio/mpeg", "stream-format", G_TYPE_STRING, "raw", NULL);

  /* The query result may be shared with others, so it must be made writable before the structure
     is edited. The structure has to be fetched after this call, which can return a different caps
     object. */
  result = gst_caps_make_writable (result);
  s = gst_caps_get_structure (result, 0);
  /* A list is not a string, so this also returns NULL for a peer offering {adts, raw}, and the
     field is then narrowed to raw. Only the first structure is looked at. */
  if (!gst_structure_get_string (s, "stream-format"))
    gst_structure_set (s, "stream-format", G_TYPE_STRING, "raw", NULL);
  return result;
}

/* Fails with not-negotiated: ADTS cannot be made without a usable config. */
static GstFlowReturn
not_negotiated (AACTransform * self, const gchar * why)
{
  GST_ELEMENT_ERROR (self, STREAM, FORMAT, ("%s", why), (NULL));
  return GST_FLOW_NOT_NEGOTIATED;
}

/* Fills adts_config, which transform_raw_to_adts later uses for each header. A failed map and a
   config that ADTS cannot carry both give FALSE, so the caller refuses the stream in either case. */
static gboolean
set_adts_config (AACTransform * self, GstBuffer * codec_data)
{
  GstMapInfo map;
  gboolean ok;

  if (!gst_buffer_map (codec_data, &map, GST_MAP_READ))
    return FALSE;
  ok = aac_parse_config_for_adts (map.data, map.size, &self->adts_config);
  gst_buffer_unmap (codec_data, &map);
  return ok;
}

/* The LOAS configuration of the buffer, or NULL (the buffer is then
 * dropped and the next one tried). */
static GstBuffer *
loas_config (AACTransform * self, GstBuffer * buffer, GstFlowReturn * flow)
{
  GstMapInfo map;
  GstBuffer *config = NULL;
  const gchar *message = NULL;
  AacLoasResult result;

  *flow = GST_FLOW_OK;
  if (!gst_buffer_map (buffer, &map, GST_MAP_READ))
    return NULL;
  /* Only the configuration is asked for, so the payload argument is NULL. The parser state in
     self->loas is the same one transform_loas_to_raw passes later, so what is learned here is
     available when this same buffer is parsed again for its payload. */
  result = aac_parse_loas_frame (&self->loas, map.data, map.size, NULL, &config, &message);
  gst_buffer_unmap (buffer, &map);
  if (result == AAC_LOAS_NOT_SUPPORTED)
    GST_ELEMENT_ERROR (self, STREAM, NOT_IMPLEMENTED, ("%s", message), (NULL));
  else if (result == AAC_LOAS_FAILED)
    GST_WARNING_OBJECT (self, "%s", message);
  return config;
}

/* Chooses the mode and pushes the output caps. If consumed comes back TRUE, the buffer has been
   unreffed and the caller must return the flow value at once; if FALSE, the caller still owns the
   buffer and converts it in the new mode. The reconfigure flag is cleared only on success, so a
   dropped buffer makes the next one start the negotiation again. */
static GstFlowReturn
aac_transform_do_reconfigure (AACTransform * self, GstBuffer * buffer, gboolean * consumed)
{
  GstCaps *input, *caps, *peer;
  GstStructure *s;
  const GstStructure *out_s;
  const gchar *in_format, *out_format;
  const GValue *value;
  gint mpegversion;
  GstFlowReturn flow = GST_FLOW_OK;

  *consumed = FALSE;
  input = gst_pad_get_current_caps (self->sinkpad);
  if (!input) {
    gst_buffer_unref (buffer);
    *consumed = TRUE;
    return not_negotiated (self, "No caps before the first buffer");
  }
  /* The current caps are shared with the pad, so the edits below go to a copy. s points into that
     copy and stays valid until caps is unreffed. */
  caps = gst_caps_copy (input);
  gst_caps_unref (input);
  s = gst_caps_get_structure (caps, 0);
  gst_buffer_replace (&self->codec_data, NULL);

  peer = downstream_caps (self, s);
  /* The output takes the peer's mpegversion before the subset test, so a difference in version
     alone, such as 4 in and 2 out, does not rule out passthrough. A list of versions is not an int
     and leaves the input's value in place. */
  if (gst_structure_get_int (gst_caps_get_structure (peer, 0), "mpegversion", &mpegversion))
    gst_caps_set_simple (caps, "mpegversion", G_TYPE_INT, mpegversion, NULL);

  if (gst_caps_is_subset (caps, peer)) {
    self->mode = AAC_TRANSFORM_PASSTHROUGH;
  } else {
    /* Fixating consumes the old reference and reduces the peer caps to one structure with single
       values. out_format points into the result, so peer has to live until the output caps are
       built. */
    peer = gst_caps_fixate (peer);
    out_s = gst_caps_get_structure (peer, 0);
    in_format = gst_structure_get_string (s, "stream-format");
    out_format = gst_structure_get_string (out_s, "stream-format");
    if (!in_format || !out_format) {
      GST_DEBUG_OBJECT (self, "Working in unknown mode (neither raw->adts or adts->raw)");
    } else if (!strcmp (in_format, "raw") && !strcmp (out_format, "adts")) {
      value = gst_structure_get_value (s, "codec_data");
      if (!value || !GST_VALUE_HOLDS_BUFFER (value)) {
        flow = not_negotiated (self, "Raw AAC without codec_data cannot be carried as ADTS");
        goto refuse;
      }
      /* An own reference is needed: the field is removed from the caps a few lines down, which
         drops the reference held there. */
      self->codec_data = gst_buffer_ref (gst_value_get_buffer (value));
      if (!set_adts_config (self, self->codec_data)) {
        flow = not_negotiated (self, "The AAC codec_data cannot be carried as ADTS");
        goto refuse;
      }
      /* In ADTS the configuration travels in the header of each frame, so the output caps must not
         carry codec_data as well. */
      gst_structure_remove_field (s, "codec_data");
      self->mode = AAC_TRANSFORM_RAW_TO_ADTS;
    } else if (!strcmp (in_format, "adts") && !strcmp (out_format, "raw")) {
      AacAdtsHeader header;
      GstMapInfo map;
      guint8 config[2];

      if (!gst_buffer_map (buffer, &map, GST_MAP_READ))
        goto drop;
      /* ADTS input has no codec_data to copy, so the two config bytes for the raw output are
         derived from the first frame's header. The buffer is only read here; if all goes well, the
         chain function still strips and pushes it. */
      aac_parse_adts_header (map.data, map.size, &header);
      gst_buffer_unmap (buffer, &map);
      if (!header.header_length) {
        GST_WARNING_OBJECT (self, "ADTS buffer without ADTS header, waiting for the next one");
        goto drop;
      }
      aac_codec_data_from_adts (&header, config);
      self->codec_data = gst_buffer_new_memdup (config, sizeof (config));
      gst_caps_set_simple (caps, "codec_data", GST_TYPE_BUFFER, self->codec_data, NULL);
      self->mode = AAC_TRANSFORM_ADTS_TO_RAW;
    } else if (!strcmp (in_format, "loas") && (!strcmp (out_format, "raw") || !strcmp (out_format, "adts"))) {
      self->codec_data = loas_config (self, buffer, &flow);
      /* A LOAS frame need not contain a configuration. Such a buffer is dropped with flow still
         OK, and reconfigure stays set until a frame brings one. */
      if (!self->codec_data)
        goto drop;
      if (!strcmp (out_format, "raw")) {
        gst_caps_set_simple (caps, "codec_data", GST_TYPE_BUFFER, self->codec_data, NULL);
        self->mode = AAC_TRANSFORM_LOAS_TO_RAW;
      } else {
        if (!set_adts_config (self, self->codec_data)) {
          flow = not_negotiated (self, "The LOAS stream's configuration cannot be carried as ADTS");
          goto refuse;
        }
        self->mode = AAC_TRANSFORM_LOAS_TO_ADTS;
      }
    } else {
      GST_DEBUG_OBJECT (self, "Working in unknown mode (neither raw->adts or adts->raw)");
    }
    if (out_format)
      gst_caps_set_simple (caps, "stream-format", G_TYPE_STRING, out_format, NULL);
  }

  /* Applies to codec_data from the input as well as that added above. A 4-byte config at 24000 Hz
     announces 48000, while the 2-byte config made from ADTS leaves the rate alone. self->rate
     keeps the input's value, which the timestamp step needs. */
  value = gst_structure_get_value (s, "codec_data");
  if (value && GST_VALUE_HOLDS_BUFFER (value) && self->rate > 0 && self->rate <= 24000) {
    const gsize size = gst_buffer_get_size (gst_value_get_buffer (value));
    /* An HE-AAC config: the decoded rate is twice the core rate. */
    if (size == 4 || size == 5)
      gst_caps_set_simple (caps, "rate", G_TYPE_INT, self->rate * 2, NULL);
  }

  GST_DEBUG_OBJECT (self, "mode %d, output caps %" GST_PTR_FORMAT, self->mode, caps);
  if (!gst_pad_push_event (self->srcpad, gst_event_new_caps (caps)))
    GST_WARNING_OBJECT (self, "Couldn't push transformed caps");
  gst_caps_unref (caps);
  gst_caps_unref (peer);
  self->reconfigure = FALSE;
  return GST_FLOW_OK;

/* Refusals fall through into the drop path after releasing codec_data. They carry a not-negotiated
   flow, whereas a direct jump to drop normally returns OK and just waits for the next buffer. */
refuse:
  gst_buffer_replace (&self->codec_data, NULL);
drop:
  gst_caps_unref (caps);
  gst_caps_unref (peer);
  gst_buffer_unref (buffer);
  *consumed = TRUE;
  return flow;
}

/* Consumes buffer and returns a new one with the header in front, or NULL if the frame is too
   long. A 300-byte access unit becomes 307 bytes; with the 8191-byte frame limit the largest
   payload is 8184. Also serves as the second step of LOAS to ADTS. */
static GstBuffer *
transform_raw_to_adts (AACTransform * self, GstBuffer * buffer)
{
  const gsize size = gst_buffer_get_size (buffer);
  guint8 header[AAC_ADTS_HEADER_SIZE];
  GstBuffer *out;
  GstMapInfo map;

  if (!aac_write_adts_header (&self->adts_config, size, header)) {
    GST_WARNING_OBJECT (self, "AAC frame of %" G_GSIZE_FORMAT " bytes is too large for ADTS, dropped", size);
    gst_buffer_unref (buffer);
    return NULL;
  }
  out = gst_buffer_new_allocate (NULL, size + AAC_ADTS_HEADER_SIZE, NULL);
  /* The memory flag is left out on purpose: out already has its own block, and copying memory
     would append the payload after it. */
  gst_buffer_copy_into (out, buffer, GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS | GST_BUFFER_COPY_META, 0,
      -1);
  gst_buffer_map (out, &map, GST_MAP_WRITE);
  memcpy (map.data, header, sizeof (header));
  gst_buffer_extract (buffer, 0, map.data + AAC_ADTS_HEADER_SIZE, size);
  gst_buffer_unmap (out, &map);
  gst_buffer_unref (buffer);
  return out;
}

/* Needed because gst_buffer_copy_region keeps timestamps only for a region starting at offset 0,
   and because a payload taken from a LOAS frame is a separate buffer. */
static void
copy_times (GstBuffer * to, GstBuffer * from)
{
  GST_BUFFER_PTS (to) = GST_BUFFER_PTS (from);
  GST_BUFFER_DTS (to) = GST_BUFFER_DTS (from);
  GST_BUFFER_DURATION (to) = GST_BUFFER_DURATION (from);
}

/* Consumes buffer and returns a region sharing its memory. A 300-byte frame gives 293 bytes after
   a 7-byte header, or 291 after a 9-byte one. With no header found the length is 0 and the whole
   buffer goes on. */
static GstBuffer *
transform_adts_to_raw (AACTransform * self, GstBuffer * buffer)
{
  AacAdtsHeader header;
  GstMapInfo map;
  GstBuffer *out = NULL;

  if (gst_buffer_map (buffer, &map, GST_MAP_READ)) {
    aac_parse_adts_header (map.data, map.size, &header);
    /* The strict comparison means a buffer holding nothing but a header yields no output instead
       of an empty buffer. */
    if (header.header_length < map.size) {
      out = gst_buffer_copy_region (buffer, GST_BUFFER_COPY_ALL, header.header_length,
          map.size - header.header_length);
      copy_times (out, buffer);
    }
    gst_buffer_unmap (buffer, &map);
  }
  gst_buffer_unref (buffer);
  return out;
}

/* Consumes buffer and returns the access unit, or NULL when parsing failed or the frame had no
   payload. result starts as failed so that a buffer that cannot be mapped is reported too; message
   is still NULL then, hence the fallback text. */
static GstBuffer *
transform_loas_to_raw (AACTransform * self, GstBuffer * buffer)
{
  GstMapInfo map;
  GstBuffer *payload = NULL;
  const gchar *message = NULL;
  AacLoasResult result = AAC_LOAS_FAILED;

  if (gst_buffer_map (buffer, &map, GST_MAP_READ)) {
    result = aac_parse_loas_frame (&self->loas, map.data, map.size, &payload, NULL, &message);
    gst_buffer_unmap (buffer, &map);
  }
  if (result == AAC_LOAS_NOT_SUPPORTED)
    GST_ELEMENT_ERROR (self, STREAM, NOT_IMPLEMENTED, ("%s", message), (NULL));
  else if (result == AAC_LOAS_FAILED)
    GST_WARNING_OBJECT (self, "%s", message ? message : "Bad LOAS frame");
  else if (message)
    GST_DEBUG_OBJECT (self, "%s", message);
  if (payload)
    copy_times (payload, buffer);
  gst_buffer_unref (buffer);
  return payload;
}

static GstFlowReturn
aac_transform_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  AACTransform *self = GST_AAC_TRANSFORM (parent);
  GstBuffer *out = NULL;

  /* A buffer without PTS gets the time predicted from the one before. Right after a new segment
     there is no prediction, so it stays without a time. */
  if (!GST_BUFFER_PTS_IS_VALID (buffer)) {
    buffer = gst_buffer_make_writable (buffer);
    GST_BUFFER_PTS (buffer) = self->next_ts;
  }
  /* One AAC frame is taken as 1024 samples: at 48000 Hz the next buffer is expected 21333333 ns
     later. This runs before negotiation, so a buffer dropped there still advances the prediction. */
  if (GST_BUFFER_PTS_IS_VALID (buffer) && self->rate > 0 && self->channels > 0)
    self->next_ts = GST_BUFFER_PTS (buffer) + gst_util_uint64_scale (1024, GST_SECOND, self->rate);

  if (self->reconfigure) {
    gboolean consumed = FALSE;
    const GstFlowReturn flow = aac_transform_do_reconfigure (self, buffer, &consumed);
    if (consumed)
      return flow;
  }
  /* Must come after the reconfigure step, which pushes the caps: downstream has to see caps, then
     segment, then data. */
  push_pending_segment (self);

  switch (self->mode) {
    case AAC_TRANSFORM_PASSTHROUGH:
      out = buffer;
      break;
    case AAC_TRANSFORM_RAW_TO_ADTS:
      out = transform_raw_to_adts (self, buffer);
      break;
    case AAC_TRANSFORM_ADTS_TO_RAW:
      out = transform_adts_to_raw (self, buffer);
      break;
    case AAC_TRANSFORM_LOAS_TO_ADTS:
      out = transform_loas_to_raw (self, buffer);
      if (out)
        out = transform_raw_to_adts (self, out);
      break;
    case AAC_TRANSFORM_LOAS_TO_RAW:
      out = transform_loas_to_raw (self, buffer);
      break;
  }

  /* The input has already been released by the conversion. One frame without output is not a
     stream error, so OK keeps upstream sending. */
  if (!out) {
    GST_DEBUG_OBJECT (self, "AAC Transform doesn't have output buffer");
    return GST_FLOW_OK;
  }
  return gst_pad_push (self->srcpad, out);
}

/* The debug category has to exist before any element logs to it, so it is set up before
   registration. The marginal rank puts the element behind higher-ranked ones in autoplugging. */
gboolean
aac_transform_plugin_init (GstPlugin * plugin)
{
  GST_DEBUG_CATEGORY_INIT (aac_transform_debug, "aactransform", 0, "Transforms RAW AAC to ADTS");
  return gst_element_register (plugin, "aactransform", GST_RANK_MARGINAL, GST_TYPE_AAC_TRANSFORM);
}
