/* mpegtsmux2: the element around the transport-stream writer. Each buffer's
 * decode-time offset moves into a DTS-offset meta on arrival; the PES DTS is
 * made from the PTS minus that offset when the buffer is written. */
#include "mpegtsmux.h"

#include <gst/tag/tag.h>
#include <gst/video/video.h>
#include <stdio.h>
#include <string.h>

GST_DEBUG_CATEGORY_STATIC (mpegtsmux_debug);
#define GST_CAT_DEFAULT mpegtsmux_debug

/* An M2TS packet is a 188-byte transport packet behind a 4-byte header that carries its arrival
   stamp, hence 192. */
#define TS_PACKET_SIZE 188
#define M2TS_PACKET_SIZE 192

enum
{
  PROP_0,
  PROP_PROG_MAP,
  PROP_M2TS_MODE,
  PROP_PAT_INTERVAL,
  PROP_PMT_INTERVAL,
  PROP_ALIGNMENT,
  PROP_SI_INTERVAL
};

#define DEFAULT_M2TS_MODE FALSE
/* In ticks of the 90 kHz clock: 9000 / 90000 is a table every 100 ms. */
#define DEFAULT_INTERVAL 9000
#define DEFAULT_ALIGNMENT -1

/* The number in a pad's name is the PID of its stream: mpegtsmux_request_new_pad reads it back
   from the name, or fills it in when the caller leaves the choice open. */
static GstStaticPadTemplate mpegtsmux_sink_factory = GST_STATIC_PAD_TEMPLATE ("sink_%d",
    GST_PAD_SINK,
    GST_PAD_REQUEST,
    GST_STATIC_CAPS ("video/mpeg, parsed = (boolean) TRUE, mpegversion = (int) { 1, 2, 4 }, "
        "systemstream = (boolean) false; video/x-dirac;"
        "video/x-h264,stream-format=(string)byte-stream,alignment=(string){au, nal}; "
        "audio/mpeg, parsed = (boolean) TRUE, mpegversion = (int) { 1, 2 };"
        "audio/mpeg, framed = (boolean) TRUE, mpegversion = (int) 4, stream-format = (string) { raw, adts };"
        "audio/x-lpcm, width = (int) { 16, 20, 24 }, rate = (int) { 48000, 96000 }, channels = (int) [ 1, 8 ], "
        "dynamic_range = (int) [ 0, 255 ], emphasis = (boolean) { FALSE, TRUE }, mute = (boolean) { FALSE, TRUE }; "
        "audio/x-ac3, framed = (boolean) TRUE;audio/x-dts, framed = (boolean) TRUE;"
        "subpicture/x-dvb;application/x-teletext"));

static GstStaticPadTemplate mpegtsmux_src_factory = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/mpegts, systemstream = (boolean) true, packetsize = (int) { 188, 192} "));

/* ---- DTS-offset meta ---- */

GType
gst_dts_offset_meta_api_get_type (void)
{
  /* The guarded static makes the registration run once even when several threads get here first;
     later calls return the stored type. */
  static GType type = 0;
  static const gchar *tags[] = { NULL };

  if (g_once_init_enter (&type)) {
    GType t = gst_meta_api_type_register ("QuillonDtsOffsetMetaAPI", tags);
    g_once_init_leave (&type, t);
  }
  return type;
}

/* -1 stands for "offset unknown", since 0 is a real offset: a buffer whose DTS equals its PTS.
   Readers test for -1 before they use the value. */
static gboolean
dts_offset_meta_init (GstMeta * meta, gpointer params, GstBuffer * buffer)
{
  ((GstDtsOffsetMeta *) meta)->offset = -1;
  return TRUE;
}

static const GstMetaInfo *
dts_offset_meta_get_info (void)
{
  static const GstMetaInfo *info = NULL;

  if (g_once_init_enter ((GstMetaInfo **) & info)) {
    /* The two NULLs are the free and transform functions. Without a transform, a copy of the
       buffer does not carry the meta, so code that replaces a buffer has to add the offset again
       or it is lost. */
    const GstMetaInfo *mi = gst_meta_register (gst_dts_offset_meta_api_get_type (), "QuillonDtsOffsetMeta",
        sizeof (GstDtsOffsetMeta), dts_offset_meta_init, NULL, NULL);
    g_once_init_leave ((GstMetaInfo **) & info, (GstMetaInfo *) mi);
  }
  return info;
}

/* Attaches the offset in nanoseconds, or -1 for unknown. The buffer must be writable, because
   adding a meta changes it; otherwise the call gives a critical warning and returns NULL. */
GstDtsOffsetMeta *
gst_buffer_add_dts_offset_meta (GstBuffer * buffer, gint64 offset)
{
  GstDtsOffsetMeta *meta;

  g_return_val_if_fail (gst_buffer_is_writable (buffer), NULL);
  meta = (GstDtsOffsetMeta *) gst_buffer_add_meta (buffer, dts_offset_meta_get_info (), NULL);
  meta->offset = offset;
  return meta;
}

/* ---- element ---- */

typedef struct
{
  /* Keeps an input buffer referenced and mapped while the writer works from its bytes. It is made
     in mpegtsmux_collected_buffer and taken apart in release_buffer_cb. */
  GstBuffer *buffer;
  GstMapInfo map;
} StreamData;

/* G_DEFINE_TYPE names its variable mpegtsmux2_parent_class; the alias lets the dispose, finalize
   and state code chain up through plain parent_class. */
#define mpegtsmux2_parent_class parent_class
G_DEFINE_TYPE (MpegTsMux2, mpegtsmux2, GST_TYPE_ELEMENT);

static void mpegtsmux_finalize (GObject * object);
static void mpegtsmux_dispose (GObject * object);
static void gst_mpegtsmux_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec);
static void gst_mpegtsmux_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static GstPad *mpegtsmux_request_new_pad (GstElement * element, GstPadTemplate * templ, const gchar * name,
    const GstCaps * caps);
static void mpegtsmux_release_pad (GstElement * element, GstPad * pad);
static GstStateChangeReturn mpegtsmux_change_state (GstElement * element, GstStateChange transition);
static gboolean mpegtsmux_send_event (GstElement * element, GstEvent * event);
static GstFlowReturn mpegtsmux_collected (GstCollectPads * pads, GstCollectData * data, GstBuffer * buf,
    MpegTsMux2 * mux);
static GstFlowReturn mpegtsmux_clip_inc_running_time (GstCollectPads * pads, GstCollectData * cdata,
    GstBuffer * buf, GstBuffer ** outbuf, gpointer user_data);
static gboolean mpegtsmux_sink_event (GstCollectPads * pads, GstCollectData * data, GstEvent * event,
    gpointer user_data);
static gboolean mpegtsmux_src_event (GstPad * pad, GstObject * parent, GstEvent * event);
static gboolean new_packet_cb (GstBuffer * buf, gpointer user_data, gint64 new_pcr);
static void alloc_packet_cb (GstBuffer ** buf, gpointer user_data);
static void mpegtsmux_reset (MpegTsMux2 * mux, gboolean alloc);
static GstFlowReturn mpegtsmux_push_packets (MpegTsMux2 * mux, gboolean force);

static void
mpegtsmux2_class_init (MpegTsMux2Class * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *gstelement_class = GST_ELEMENT_CLASS (klass);

  gst_element_class_add_static_pad_template (gstelement_class, &mpegtsmux_sink_factory);
  gst_element_class_add_static_pad_template (gstelement_class, &mpegtsmux_src_factory);
  gst_element_class_set_static_metadata (gstelement_class, "MPEG Transport Stream Muxer", "Codec/Muxer",
      "Multiplexes media streams into an MPEG Transport Stream", "Quillon developers");

  gobject_class->set_property = gst_mpegtsmux_set_property;
  gobject_class->get_property = gst_mpegtsmux_get_property;
  gobject_class->dispose = mpegtsmux_dispose;
  gobject_class->finalize = mpegtsmux_finalize;

  gstelement_class->request_new_pad = mpegtsmux_request_new_pad;
  gstelement_class->release_pad = mpegtsmux_release_pad;
  gstelement_class->change_state = mpegtsmux_change_state;
  gstelement_class->send_event = mpegtsmux_send_event;

  g_object_class_install_property (gobject_class, PROP_PROG_MAP,
      g_param_spec_boxed ("prog-map", "Program map",
          "A GstStructure specifies the mapping from elementary streams to programs",
          GST_TYPE_STRUCTURE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_M2TS_MODE,
      g_param_spec_boolean ("m2ts-mode", "M2TS(192 bytes) Mode",
          "Set to TRUE to output Blu-Ray disc format with 192 byte packets. "
          "FALSE for standard TS format with 188 byte packets.",
          DEFAULT_M2TS_MODE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_PAT_INTERVAL,
      g_param_spec_uint ("pat-interval", "PAT interval",
          "Set the interval (in ticks of the 90kHz clock) for writing out the PAT table",
          1, G_MAXUINT, DEFAULT_INTERVAL, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_PMT_INTERVAL,
      g_param_spec_uint ("pmt-interval", "PMT interval",
          "Set the interval (in ticks of the 90kHz clock) for writing out the PMT table",
          1, G_MAXUINT, DEFAULT_INTERVAL, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_ALIGNMENT,
      g_param_spec_int ("alignment", "packet alignment",
          "Number of packets per buffer (padded with dummy packets on EOS) "
          "(-1 = auto, 0 = all available packets)",
          -1, G_MAXINT, DEFAULT_ALIGNMENT, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_SI_INTERVAL,
      g_param_spec_uint ("si-interval", "SI interval",
          "Set the interval (in ticks of the 90kHz clock) for writing out the ServiceInformation tables",
          1, G_MAXUINT, DEFAULT_INTERVAL, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

static void
mpegtsmux2_init (MpegTsMux2 * mux)
{
  /* The source pad announces one fixed format: its caps are set when the streams are created, and
     once more when the stream headers are known. */
  mux->srcpad = gst_pad_new_from_static_template (&mpegtsmux_src_factory, "src");
  gst_pad_use_fixed_caps (mux->srcpad);
  gst_pad_set_event_function (mux->srcpad, GST_DEBUG_FUNCPTR (mpegtsmux_src_event));
  gst_element_add_pad (GST_ELEMENT (mux), mux->srcpad);

  /* All inputs go through the collect pads. A buffer first passes the clip function as it arrives
     on its pad; the buffer function runs once the waiting pads have data or are at end of stream,
     and gets one buffer at a time to write. */
  mux->collect = gst_collect_pads_new ();
  gst_collect_pads_set_buffer_function (mux->collect,
      (GstCollectPadsBufferFunction) GST_DEBUG_FUNCPTR (mpegtsmux_collected), mux);
  gst_collect_pads_set_event_function (mux->collect,
      (GstCollectPadsEventFunction) GST_DEBUG_FUNCPTR (mpegtsmux_sink_event), mux);
  gst_collect_pads_set_clip_function (mux->collect,
      (GstCollectPadsClipFunction) GST_DEBUG_FUNCPTR (mpegtsmux_clip_inc_running_time), mux);

  /* adapter holds M2TS packets that still wait for a PCR to be stamped by; out_adapter holds
     finished packets of either size until mpegtsmux_push_packets sends them. */
  mux->adapter = gst_adapter_new ();
  mux->out_adapter = gst_adapter_new ();

  mux->m2ts_mode = DEFAULT_M2TS_MODE;
  mux->pat_interval = DEFAULT_INTERVAL;
  mux->pmt_interval = DEFAULT_INTERVAL;
  mux->si_interval = DEFAULT_INTERVAL;
  mux->alignment = DEFAULT_ALIGNMENT;
  mux->prog_map = NULL;

  /* Must come last: the reset clears both adapters, walks the collect pads and hands the intervals
     set above to the new writer. */
  mpegtsmux_reset (mux, TRUE);
}

/* Returns a pad to the state before its stream was created. It serves as the destroy function of
   the collect data too, so whatever the pad data owns must be released here. The PID is left
   alone: it belongs to the pad's name and outlives a restart. */
static void
mpegtsmux_pad_reset (MpegTsPadData * pad_data)
{
  pad_data->min_pts = GST_CLOCK_TIME_NONE;
  /* -1 means not yet mapped, so the next mpegtsmux_create_streams looks the pad up in the program
     map again. */
  pad_data->prog_id = -1;
  if (pad_data->free_func && pad_data->prepare_data)
    pad_data->free_func (pad_data->prepare_data);
  pad_data->prepare_data = NULL;
  pad_data->prepare_func = NULL;
  pad_data->free_func = NULL;
  gst_buffer_replace (&pad_data->codec_data, NULL);
  /* Only borrowed pointers: nothing is freed here, but they must not outlive the writer that made
     them. */
  pad_data->stream = NULL;
  pad_data->prog = NULL;
  g_free (pad_data->language);
  pad_data->language = NULL;
}

/* Brings the element back to its state before the first buffer. With alloc a fresh writer is made
   at once, since pads may be requested before data flows and need it for their PIDs; dispose
   passes FALSE and leaves none behind. */
static void
mpegtsmux_reset (MpegTsMux2 * mux, gboolean alloc)
{
  GSList *walk;

  /* Makes the next collect create programs and streams again and resend stream-start, caps and
     segment. */
  mux->first = TRUE;
  mux->last_flow_ret = GST_FLOW_OK;
  /* -1 means no PCR seen yet; new_packet_m2ts then has nothing to stamp from and holds packets
     back. */
  mux->previous_pcr = -1;
  mux->previous_offset = 0;
  mux->pcr_rate_num = mux->pcr_rate_den = 1;
  mux->ts_correction = 0;
  mux->last_ts = 0;
  /* Packets count as delta units until mpegtsmux_collected_buffer meets a key frame. */
  mux->is_delta = TRUE;
  mux->streamheader_sent = FALSE;
  mux->pending_key_unit_ts = GST_CLOCK_TIME_NONE;
  gst_event_replace (&mux->force_key_unit_event, NULL);

  gst_adapter_clear (mux->adapter);
  gst_adapter_clear (mux->out_adapter);

  if (mux->tsmux) {
    tsmux_free (mux->tsmux);
    mux->tsmux = NULL;
  }
  /* The program pointers lead into the writer just freed. If they stayed, mpegtsmux_create_streams
     would take them for existing programs. */
  memset (mux->programs, 0, sizeof (mux->programs));

  if (mux->streamheader) {
    g_list_free_full (mux->streamheader, (GDestroyNotify) gst_buffer_unref);
    mux->streamheader = NULL;
  }

  if (mux->collect) {
    /* The stream lock keeps a streaming thread out of the pad data while its stream, program and
       preparation are cleared. */
    GST_COLLECT_PADS_STREAM_LOCK (mux->collect);
    for (walk = mux->collect->data; walk; walk = g_slist_next (walk))
      mpegtsmux_pad_reset ((MpegTsPadData *) walk->data);
    GST_COLLECT_PADS_STREAM_UNLOCK (mux->collect);
  }

  if (alloc) {
    mux->tsmux = tsmux_new ();
    tsmux_set_write_func (mux->tsmux, new_packet_cb, mux);
    tsmux_set_alloc_func (mux->tsmux, alloc_packet_cb, mux);
    /* The PMT interval is not set here because it belongs to a program; mpegtsmux_create_streams
       passes it on for each program it makes. */
    tsmux_set_pat_interval (mux->tsmux, mux->pat_interval);
    tsmux_set_si_interval (mux->tsmux, mux->si_interval);
  }
}

static void
mpegtsmux_dispose (GObject * object)
{
  MpegTsMux2 *mux = GST_MPEG_TSMUX2 (object);

  /* Runs before the members go, as it still uses the adapters and the collect pads. */
  mpegtsmux_reset (mux, FALSE);
  if (mux->adapter) {
    g_object_unref (mux->adapter);
    mux->adapter = NULL;
  }
  if (mux->out_adapter) {
    g_object_unref (mux->out_adapter);
    mux->out_adapter = NULL;
  }
  if (mux->collect) {
    gst_object_unref (mux->collect);
    mux->collect = NULL;
  }
  if (mux->prog_map) {
    gst_structure_free (mux->prog_map);
    mux->prog_map = NULL;
  }
  G_OBJECT_CLASS (parent_class)->dispose (object);
}

static void
mpegtsmux_finalize (GObject * object)
{
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
gst_mpegtsmux_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  MpegTsMux2 *mux = GST_MPEG_TSMUX2 (object);
  GSList *walk;

  switch (prop_id) {
    case PROP_PROG_MAP:{
      /* The element keeps its own copy; a NULL structure removes the map. Pads that already have a
         program keep it, as the map is read only for pads whose prog_id is -1. */
      const GstStructure *s = gst_value_get_structure (value);
      if (mux->prog_map)
        gst_structure_free (mux->prog_map);
      mux->prog_map = s ? gst_structure_copy (s) : NULL;
      break;
    }
    case PROP_M2TS_MODE:
      /* To be set before data flows: the packet size in the caps is announced once, when the
         streams are created, while each packet is sized from this field as it is made. */
      mux->m2ts_mode = g_value_get_boolean (value);
      break;
    case PROP_PAT_INTERVAL:
      mux->pat_interval = g_value_get_uint (value);
      if (mux->tsmux)
        tsmux_set_pat_interval (mux->tsmux, mux->pat_interval);
      break;
    case PROP_PMT_INTERVAL:
      mux->pmt_interval = g_value_get_uint (value);
      GST_OBJECT_LOCK (mux);
      /* The interval is stored per program, so it is passed on through the pads. Several pads may
         share a program, which then just gets the same value again; pads without a program get it
         on creation. */
      for (walk = mux->collect->data; walk; walk = g_slist_next (walk)) {
        MpegTsPadData *ts_data = (MpegTsPadData *) walk->data;
        if (ts_data->prog)
          tsmux_set_pmt_interval (ts_data->prog, mux->pmt_interval);
      }
      GST_OBJECT_UNLOCK (mux);
      break;
    case PROP_ALIGNMENT:
      mux->alignment = g_value_get_int (value);
      break;
    case PROP_SI_INTERVAL:
      mux->si_interval = g_value_get_uint (value);
      if (mux->tsmux)
        tsmux_set_si_interval (mux->tsmux, mux->si_interval);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
gst_mpegtsmux_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  MpegTsMux2 *mux = GST_MPEG_TSMUX2 (object);

  switch (prop_id) {
    case PROP_PROG_MAP:
      gst_value_set_structure (value, mux->prog_map);
      break;
    case PROP_M2TS_MODE:
      g_value_set_boolean (value, mux->m2ts_mode);
      break;
    case PROP_PAT_INTERVAL:
      g_value_set_uint (value, mux->pat_interval);
      break;
    case PROP_PMT_INTERVAL:
      g_value_set_uint (value, mux->pmt_interval);
      break;
    case PROP_ALIGNMENT:
      g_value_set_int (value, mux->alignment);
      break;
    case PROP_SI_INTERVAL:
      g_value_set_uint (value, mux->si_interval);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* Called by the writer when it is done with a piece of stream data. It undoes what
   mpegtsmux_collected_buffer set up: the mapping has to go before the reference that keeps the
   buffer alive. */
static void
release_buffer_cb (guint8 * data, void *user_data)
{
  StreamData *stream_data = (StreamData *) user_data;

  (void) data;
  gst_buffer_unmap (stream_data->buffer, &stream_data->map);
  gst_buffer_unref (stream_data->buffer);
  g_slice_free (StreamData, stream_data);
}

/* AAC with codec data gets ADTS headers, teletext its stuffing. */
static void
install_preparation (MpegTsPadData * ts_data, const GstStructure * s)
{
  /* Called from the clip function for the first buffers and again from mpegtsmux_create_stream.
     The second call does no harm: it sets the same function, and gst_buffer_replace drops the old
     codec data reference as it takes the new one. */
  gint mpegversion = 0;

  if (gst_structure_has_name (s, "audio/mpeg") && gst_structure_get_int (s, "mpegversion", &mpegversion)
      && mpegversion == 4) {
    const GValue *value = gst_structure_get_value (s, "codec_data");
    /* AAC without codec data gets no prepare function, so its buffers pass through as they are. */
    if (value && G_VALUE_HOLDS (value, GST_TYPE_BUFFER)) {
      gst_buffer_replace (&ts_data->codec_data, gst_value_get_buffer (value));
      ts_data->prepare_func = mpegtsmux_prepare_aac;
    }
  } else if (gst_structure_has_name (s, "application/x-teletext")) {
    ts_data->prepare_func = mpegtsmux_prepare_teletext;
  }
}

/* Chooses the stream type from the pad's caps, creates the stream under the pad's PID and adds it
   to ts_data->prog, which the caller must have set. Missing caps or an unusable mpegversion give
   NOT_NEGOTIATED; an unknown format, or a stream the writer refuses, gives ERROR. */
static GstFlowReturn
mpegtsmux_create_stream (MpegTsMux2 * mux, MpegTsPadData * ts_data)
{
  GstFlowReturn ret = GST_FLOW_ERROR;
  GstCaps *caps;
  GstStructure *s;
  GstPad *pad = ts_data->collect.pad;
  TsMuxStreamType st = (TsMuxStreamType) 0;
  gint mpegversion = 0;
  gboolean known = TRUE;

  caps = gst_pad_get_current_caps (pad);
  if (caps == NULL) {
    GST_DEBUG_OBJECT (pad, "Sink pad caps were not set before pushing");
    return GST_FLOW_NOT_NEGOTIATED;
  }
  /* The structure belongs to the caps, so the caps reference is kept until the last field is read
     and is dropped on both ways out. */
  s = gst_caps_get_structure (caps, 0);

  if (gst_structure_has_name (s, "video/x-dirac")) {
    st = TSMUX_ST_VIDEO_DIRAC;
  } else if (gst_structure_has_name (s, "audio/x-ac3")) {
    st = TSMUX_ST_PS_AUDIO_AC3;
  } else if (gst_structure_has_name (s, "audio/x-dts")) {
    st = TSMUX_ST_PS_AUDIO_DTS;
  } else if (gst_structure_has_name (s, "audio/x-lpcm")) {
    st = TSMUX_ST_PS_AUDIO_LPCM;
  } else if (gst_structure_has_name (s, "video/x-h264")) {
    st = TSMUX_ST_VIDEO_H264;
  } else if (gst_structure_has_name (s, "audio/mpeg") || gst_structure_has_name (s, "video/mpeg")) {
    /* Audio and video share the mpegversion field but not its meaning: version 4 is AAC for audio
       and MPEG-4 for video. */
    gboolean audio = gst_structure_has_name (s, "audio/mpeg");
    if (!gst_structure_get_int (s, "mpegversion", &mpegversion)) {
      GST_DEBUG_OBJECT (pad, "caps missing mpegversion");
      ret = GST_FLOW_NOT_NEGOTIATED;
      goto not_negotiated;
    }
    if (audio) {
      switch (mpegversion) {
        case 1:
          st = TSMUX_ST_AUDIO_MPEG1;
          break;
        case 2:
          st = TSMUX_ST_AUDIO_MPEG2;
          break;
        case 4:
          st = TSMUX_ST_AUDIO_AAC;
          install_preparation (ts_data, s);
          break;
        default:
          GST_DEBUG_OBJECT (pad, "unsupported mpegversion %d", mpegversion);
          ret = GST_FLOW_NOT_NEGOTIATED;
          goto not_negotiated;
      }
    } else {
      switch (mpegversion) {
        case 1:
          st = TSMUX_ST_VIDEO_MPEG1;
          break;
        case 2:
          st = TSMUX_ST_VIDEO_MPEG2;
          break;
        case 4:
          st = TSMUX_ST_VIDEO_MPEG4;
          break;
        default:
          GST_DEBUG_OBJECT (pad, "unsupported mpegversion %d", mpegversion);
          ret = GST_FLOW_NOT_NEGOTIATED;
          goto not_negotiated;
      }
    }
  } else if (gst_structure_has_name (s, "subpicture/x-dvb")) {
    st = TSMUX_ST_PS_DVB_SUBPICTURE;
  } else if (gst_structure_has_name (s, "application/x-teletext")) {
    st = TSMUX_ST_PS_TELETEXT;
    install_preparation (ts_data, s);
  } else {
    known = FALSE;
  }

  if (!known) {
    GST_ERROR_OBJECT (pad, "Failed to determine stream type");
    goto not_negotiated;
  }

  /* The language is taken here, so a language tag has to arrive before the first collect to reach
     the stream. */
  ts_data->stream = tsmux_create_stream (mux->tsmux, st, ts_data->pid, ts_data->language);
  if (ts_data->stream == NULL)
    goto not_negotiated;
  {
    gint v;
    /* These fields are optional in the caps; a missing one leaves the stream's own value as it
       was. */
    if (gst_structure_get_int (s, "rate", &v))
      ts_data->stream->audio_sampling = v;
    if (gst_structure_get_int (s, "channels", &v))
      ts_data->stream->audio_channels = v;
    if (gst_structure_get_int (s, "bitrate", &v))
      ts_data->stream->audio_bitrate = v;
  }
  tsmux_stream_set_buffer_release_func (ts_data->stream, release_buffer_cb);
  tsmux_program_add_stream (ts_data->prog, ts_data->stream);
  gst_caps_unref (caps);
  return GST_FLOW_OK;

not_negotiated:
  gst_caps_unref (caps);
  return ret;
}

/* Runs on the first collect, when the pads have data and so should have caps. It gives each pad a
   program and a stream, then opens the source pad. On an error mux->first stays TRUE, so the next
   collect tries again and skips the pads that already have a stream. */
static GstFlowReturn
mpegtsmux_create_streams (MpegTsMux2 * mux)
{
  GstFlowReturn ret = GST_FLOW_OK;
  GSList *walk;

  for (walk = mux->collect->data; walk; walk = g_slist_next (walk)) {
    MpegTsPadData *ts_data = (MpegTsPadData *) walk->data;
    gchar *name;

    if (ts_data->prog_id == -1) {
      name = GST_PAD_NAME (ts_data->collect.pad);
      /* The map's fields are pad names and its values program numbers. With sink_65 = 2, the pad
         sink_65 goes to program 2; a pad that is not listed goes to DEFAULT_PROG_ID. */
      if (mux->prog_map != NULL && gst_structure_has_field (mux->prog_map, name)) {
        gint idx;
        if (gst_structure_get_int (mux->prog_map, name, &idx)) {
          /* The number indexes mux->programs, so it must lie in 0 to MAX_PROG_NUMBER - 1. */
          if (idx < 0 || idx >= MAX_PROG_NUMBER) {
            GST_DEBUG_OBJECT (mux, "Program number %d associate with pad %s out of range (max = %d); "
                "DEFAULT_PROGRAM = %d is used instead", idx, name, MAX_PROG_NUMBER, DEFAULT_PROG_ID);
            idx = DEFAULT_PROG_ID;
          }
          ts_data->prog_id = idx;
        } else {
          GST_ELEMENT_ERROR (mux, STREAM, MUX, ("Reading program map failed. Assuming default"), (NULL));
          ts_data->prog_id = DEFAULT_PROG_ID;
        }
      } else {
        ts_data->prog_id = DEFAULT_PROG_ID;
      }
    }

    /* Pads with the same number share one program: the first creates it and stores it in the
       array, the others find it there. */
    ts_data->prog = mux->programs[ts_data->prog_id];
    if (ts_data->prog == NULL) {
      ts_data->prog = tsmux_program_new (mux->tsmux, ts_data->prog_id);
      if (ts_data->prog == NULL) {
        GST_ELEMENT_ERROR (mux, STREAM, MUX, ("Could not create new program"), (NULL));
        return GST_FLOW_ERROR;
      }
      tsmux_set_pmt_interval (ts_data->prog, mux->pmt_interval);
      mux->programs[ts_data->prog_id] = ts_data->prog;
    }

    if (ts_data->stream == NULL) {
      ret = mpegtsmux_create_stream (mux, ts_data);
      if (ret != GST_FLOW_OK) {
        GST_ELEMENT_ERROR (mux, STREAM, MUX, ("Could not create handler for stream"), (NULL));
        return ret;
      }
    }
  }

  {
    gchar *stream_id = g_strdup_printf ("mpegtsmux-%08x", g_random_int ());
    GstCaps *caps;
    GstSegment seg;

    /* GStreamer requires this order on a pad: stream-start, caps, segment, and only then buffers.
       The plain TIME segment starts at 0, and the packets carry times made by
       mpegtsmux_collected_buffer. */
    gst_pad_push_event (mux->srcpad, gst_event_new_stream_start (stream_id));
    g_free (stream_id);
    caps = gst_caps_new_simple ("video/mpegts", "systemstream", G_TYPE_BOOLEAN, TRUE,
        "packetsize", G_TYPE_INT, mux->m2ts_mode ? M2TS_PACKET_SIZE : TS_PACKET_SIZE, NULL);
    gst_pad_set_caps (mux->srcpad, caps);
    gst_caps_unref (caps);
    gst_segment_init (&seg, GST_FORMAT_TIME);
    if (!gst_pad_push_event (mux->srcpad, gst_event_new_segment (&seg)))
      GST_WARNING_OBJECT (mux, "New segment event was not handled downstream");
  }
  mux->first = FALSE;
  return GST_FLOW_OK;
}

static void
new_packet_m2ts (MpegTsMux2 * mux, GstBuffer * buf, gint64 new_pcr);

/* Stamps all held packets along the line through previous_pcr at previous_offset, with
   pcr_rate_num / pcr_rate_den ticks per byte, and moves them to out_adapter in order. previous_pcr
   must be valid. */
static void
mpegtsmux_stamp_held (MpegTsMux2 * mux)
{
  gsize avail = gst_adapter_available (mux->adapter);
  gsize offset;
  /* Read before the loop, since taking packets out changes what the adapter reports; the whole
     batch gets this one PTS. */
  GstClockTime ts = gst_adapter_prev_pts (mux->adapter, NULL);

  for (offset = 0; offset + M2TS_PACKET_SIZE <= avail; offset += M2TS_PACKET_SIZE) {
    GstBuffer *out = gst_adapter_take_buffer (mux->adapter, M2TS_PACKET_SIZE);
    gint64 o = (gint64) offset;
    guint64 stamp;
    guint32 header;

    /* The scale function takes unsigned values, so each branch keeps the distance positive. With
       the PCR at offset 384 and 2 ticks per byte, the packet at offset 0 gets the PCR less 768 and
       the one at offset 576 the PCR plus 384. */
    if (o < mux->previous_offset)
      stamp = mux->previous_pcr - gst_util_uint64_scale (mux->previous_offset - o, mux->pcr_rate_num,
          mux->pcr_rate_den);
    else
      stamp = mux->previous_pcr + gst_util_uint64_scale (o - mux->previous_offset, mux->pcr_rate_num,
          mux->pcr_rate_den);
    /* The adapter may hand out a buffer that shares its memory, so it is made writable before the
       header goes in. */
    out = gst_buffer_make_writable (out);
    /* The stamp has 30 bits and wraps; the two bits above it in the header stay zero. */
    header = GUINT32_TO_BE ((guint32) (stamp & 0x3FFFFFFF));
    gst_buffer_fill (out, 0, &header, 4);
    GST_BUFFER_PTS (out) = ts;
    gst_adapter_push (mux->out_adapter, out);
  }
}

/* Gives M2TS packets their arrival stamps. Packets without a PCR wait in adapter until the next
   PCR shows how fast the clock runs per byte; then mpegtsmux_stamp_held stamps them and the PCR
   packet follows with its own PCR as stamp. A NULL buf, sent at end of stream, stamps what is held
   at the last known rate. Takes ownership of buf. */
static void
new_packet_m2ts (MpegTsMux2 * mux, GstBuffer * buf, gint64 new_pcr)
{
  gsize avail = gst_adapter_available (mux->adapter);

  if (buf && new_pcr < 0) {
    gst_adapter_push (mux->adapter, buf);
    return;
  }
  /* The first PCR, with packets already waiting: one PCR gives no rate yet, so this packet waits
     as well and its position is noted. Behind two held packets that position is 384; the next PCR
     then allows stamps on both sides of it. */
  if (buf && mux->previous_pcr == -1 && avail > 0) {
    mux->previous_pcr = new_pcr;
    mux->previous_offset = (gint64) avail;
    gst_adapter_push (mux->adapter, buf);
    return;
  }

  if (avail > 0 && mux->previous_pcr != new_pcr) {
    if (new_pcr > 0) {
      /* The rate is the PCR difference over the bytes between the two PCR packets. With the last
         PCR at offset 384 and 1152 bytes held now, it is spread over 768 bytes, four packets. */
      mux->pcr_rate_num = new_pcr - mux->previous_pcr;
      mux->pcr_rate_den = (gint64) avail - mux->previous_offset;
      /* The fraction becomes a divisor in mpegtsmux_stamp_held, so a span of zero or less falls
         back to 1/1. */
      if (mux->pcr_rate_den <= 0) {
        mux->pcr_rate_num = 1;
        mux->pcr_rate_den = 1;
      }
    }
    if (mux->previous_pcr != -1)
      mpegtsmux_stamp_held (mux);
    else
      gst_adapter_clear (mux->adapter);
  }

  if (buf) {
    guint32 header = GUINT32_TO_BE ((guint32) (new_pcr & 0x3FFFFFFF));
    buf = gst_buffer_make_writable (buf);
    gst_buffer_fill (buf, 0, &header, 4);
    gst_adapter_push (mux->out_adapter, buf);
    /* The PCR packet has gone to out_adapter, so it lies one packet in front of whatever is held
       next. With -192 as its position, the packet at offset 0 is stamped 192 bytes after the PCR. */
    if (new_pcr != mux->previous_pcr) {
      mux->previous_pcr = new_pcr;
      mux->previous_offset = -M2TS_PACKET_SIZE;
    }
  }
}

/* Sends finished packets downstream in multiples of the alignment and keeps the rest for the next
   call. With force, used at end of stream, the rest goes out too, filled up to a full unit with
   null packets. */
static GstFlowReturn
mpegtsmux_push_packets (MpegTsMux2 * mux, gboolean force)
{
  gint align = mux->alignment;
  gint packet_size = mux->m2ts_mode ? M2TS_PACKET_SIZE : TS_PACKET_SIZE;
  gsize av, avail;
  GstFlowReturn ret = GST_FLOW_OK;
  GstClockTime ts;

  /* Automatic alignment is 32 packets, 6144 bytes, for M2TS and "whatever is there" for plain TS. */
  if (align < 0)
    align = mux->m2ts_mode ? 32 : 0;
  av = gst_adapter_available (mux->out_adapter);
  avail = align == 0 ? av : (gsize) align * packet_size;

  /* With an alignment of 0, avail equals av, so the test for av > 0 also keeps the division below
     from a zero divisor. */
  if (av >= avail && av > 0) {
    /* Rounds down to whole units: 70 M2TS packets at an alignment of 32 give 64 to send now and
       leave 6. */
    gsize take = (av / avail) * avail;
    GstBuffer *buf;

    ts = gst_adapter_prev_pts (mux->out_adapter, NULL);
    buf = gst_adapter_take_buffer (mux->out_adapter, take);
    GST_BUFFER_PTS (buf) = ts;
    ret = gst_pad_push (mux->srcpad, buf);
    av = gst_adapter_available (mux->out_adapter);
  }

  /* Reached only with an alignment above 0, as an alignment of 0 has already emptied the adapter.
     Here av is less than one unit, so it fits into the new buffer of avail bytes. */
  if (force && av > 0) {
    GstBuffer *buf;
    GstMapInfo map;
    guint32 stamp = 0;
    gsize pos;

    ts = gst_adapter_prev_pts (mux->out_adapter, NULL);
    buf = gst_buffer_new_allocate (NULL, avail, NULL);
    gst_buffer_map (buf, &map, GST_MAP_WRITE);
    gst_adapter_copy (mux->out_adapter, map.data, 0, av);
    gst_adapter_flush (mux->out_adapter, av);
    if (mux->m2ts_mode) {
      /* Padding carries on from the stamp of the last real packet, which stands big-endian in that
         packet's first four bytes. */
      const guint8 *h = map.data + av - M2TS_PACKET_SIZE;
      stamp = ((guint32) h[0] << 24) | ((guint32) h[1] << 16) | ((guint32) h[2] << 8) | h[3];
    }
    for (pos = av; pos + packet_size <= avail; pos += packet_size) {
      guint8 *p = map.data + pos;
      if (mux->m2ts_mode) {
        p[0] = (guint8) (stamp >> 24);
        p[1] = (guint8) (stamp >> 16);
        p[2] = (guint8) (stamp >> 8);
        p[3] = (guint8) stamp;
        stamp++;
        p += 4;
      }
      /* A null packet: sync byte 0x47, PID 0x1FFF, payload only. Receivers discard packets of this
         PID, so padding does not disturb the streams. */
      p[0] = 0x47;
      p[1] = 0x1F;
      p[2] = 0xFF;
      p[3] = 0x10;
      memset (p + 4, 0, TS_PACKET_SIZE - 4);
    }
    gst_buffer_unmap (buf, &map);
    GST_BUFFER_PTS (buf) = ts;
    ret = gst_pad_push (mux->srcpad, buf);
  }
  return ret;
}

/* Receives each packet from the writer. It makes room for the M2TS header if needed, sets the time
   and delta flag, collects the first tables as stream headers and queues the packet. new_pcr is
   below 0 for a packet without a PCR. */
static gboolean
new_packet_cb (GstBuffer * buf, gpointer user_data, gint64 new_pcr)
{
  MpegTsMux2 *mux = (MpegTsMux2 *) user_data;
  GstMapInfo map;
  guint16 pid;

  if (mux->m2ts_mode) {
    /* alloc_packet_cb allocated 192 bytes and showed the writer 188. The hidden four come back
       here, and the packet moves up to leave the header space in front, zeroed until the stamp is
       known. */
    gst_buffer_set_size (buf, M2TS_PACKET_SIZE);
    gst_buffer_map (buf, &map, GST_MAP_READWRITE);
    memmove (map.data + 4, map.data, TS_PACKET_SIZE);
    memset (map.data, 0, 4);
    /* The PID is 13 bits across the second and third packet bytes, which the move has shifted to 5
       and 6. */
    pid = (guint16) (((map.data[5] & 0x1F) << 8) | map.data[6]);
    gst_buffer_unmap (buf, &map);
  } else {
    gst_buffer_map (buf, &map, GST_MAP_READ);
    pid = (guint16) (((map.data[1] & 0x1F) << 8) | map.data[2]);
    gst_buffer_unmap (buf, &map);
  }
  /* last_ts is set before the writer is called, so all packets cut from one input buffer share its
     time. */
  GST_BUFFER_PTS (buf) = mux->last_ts;

  if (!mux->streamheader_sent) {
    /* PID 0 is the PAT, and PIDs 0x20 to 0x3F are counted as tables too. Copies are kept because
       the packet itself goes on downstream. The first packet with another PID ends the collection,
       and the caps are set again with the tables as "streamheader"; this happens once per run. */
    if (pid == 0 || (pid >= 0x20 && pid <= 0x3F)) {
      mux->streamheader = g_list_append (mux->streamheader, gst_buffer_copy (buf));
    } else if (mux->streamheader) {
      GstCaps *caps = gst_pad_get_current_caps (mux->srcpad);
      GValue array = G_VALUE_INIT;
      GList *sh;

      if (caps) {
        caps = gst_caps_make_writable (caps);
        g_value_init (&array, GST_TYPE_ARRAY);
        for (sh = mux->streamheader; sh; sh = sh->next) {
          GValue value = G_VALUE_INIT;
          g_value_init (&value, GST_TYPE_BUFFER);
          gst_value_set_buffer (&value, (GstBuffer *) sh->data);
          gst_value_array_append_value (&array, &value);
          g_value_unset (&value);
        }
        gst_structure_set_value (gst_caps_get_structure (caps, 0), "streamheader", &array);
        g_value_unset (&array);
        gst_pad_set_caps (mux->srcpad, caps);
        gst_caps_unref (caps);
      }
      mux->streamheader_sent = TRUE;
    }
  }

  /* A key frame clears is_delta before it is written, and the first packet that follows uses it
     up. So one packet marks the point where a receiver can start, and the rest are delta units. */
  if (mux->is_delta)
    GST_BUFFER_FLAG_SET (buf, GST_BUFFER_FLAG_DELTA_UNIT);
  else
    mux->is_delta = TRUE;

  if (mux->m2ts_mode)
    new_packet_m2ts (mux, buf, new_pcr);
  else
    gst_adapter_push (mux->out_adapter, buf);
  return TRUE;
}

/* Supplies the writer with packet buffers that always look 188 bytes long. In M2TS mode four more
   bytes are allocated behind them, so that new_packet_cb can insert the header without a new
   allocation. */
static void
alloc_packet_cb (GstBuffer ** buf, gpointer user_data)
{
  MpegTsMux2 *mux = (MpegTsMux2 *) user_data;

  *buf = gst_buffer_new_allocate (NULL, mux->m2ts_mode ? M2TS_PACKET_SIZE : TS_PACKET_SIZE, NULL);
  gst_buffer_set_size (*buf, TS_PACKET_SIZE);
}

static gboolean
is_video (GstPad * pad)
{
  GstCaps *caps = gst_pad_get_current_caps (pad);
  gboolean video = FALSE;

  if (caps) {
    video = g_str_has_prefix (gst_structure_get_name (gst_caps_get_structure (caps, 0)), "video/");
    gst_caps_unref (caps);
  }
  return video;
}

/* Answers a queued force-key-unit request once its key frame has arrived: sends the event
   downstream, makes the tables due again and frees the choice of PCR stream. Until then each call
   returns early and the request stays queued. */
static void
check_pending_key_unit_event (MpegTsMux2 * mux, MpegTsPadData * ts_data, GstBuffer * buf)
{
  GstClockTime running_time, stream_time;
  gboolean all_headers;
  guint count;
  GstEvent *event;
  GstSegment *segment = &ts_data->collect.segment;
  GList *cur;

  if (mux->force_key_unit_event == NULL || !is_video (ts_data->collect.pad))
    return;
  /* A request for a certain time cannot be compared with a buffer that has no PTS, so it waits. A
     request without a time is met by the next video key frame. */
  if (GST_CLOCK_TIME_IS_VALID (mux->pending_key_unit_ts) && !GST_BUFFER_PTS_IS_VALID (buf))
    return;
  if (segment->format != GST_FORMAT_TIME) {
    running_time = stream_time = GST_BUFFER_PTS (buf);
  } else {
    running_time = gst_segment_to_running_time (segment, GST_FORMAT_TIME, GST_BUFFER_PTS (buf));
    stream_time = gst_segment_to_stream_time (segment, GST_FORMAT_TIME, GST_BUFFER_PTS (buf));
  }
  if (GST_CLOCK_TIME_IS_VALID (mux->pending_key_unit_ts) && running_time < mux->pending_key_unit_ts)
    return;
  if (GST_BUFFER_FLAG_IS_SET (buf, GST_BUFFER_FLAG_DELTA_UNIT)) {
    GST_INFO_OBJECT (mux, "pending force key unit, waiting for keyframe");
    return;
  }

  if (GST_EVENT_TYPE (mux->force_key_unit_event) == GST_EVENT_CUSTOM_UPSTREAM)
    gst_video_event_parse_upstream_force_key_unit (mux->force_key_unit_event, NULL, &all_headers, &count);
  else
    gst_video_event_parse_downstream_force_key_unit (mux->force_key_unit_event, NULL, NULL, NULL,
        &all_headers, &count);
  event = gst_video_event_new_downstream_force_key_unit (GST_BUFFER_PTS (buf), stream_time, running_time,
      all_headers, count);
  /* The new event keeps the sequence number of the request, so that the sender can match the two. */
  gst_event_set_seqnum (event, gst_event_get_seqnum (mux->force_key_unit_event));
  mux->pending_key_unit_ts = GST_CLOCK_TIME_NONE;
  gst_event_replace (&mux->force_key_unit_event, NULL);
  gst_pad_push_event (mux->srcpad, event);

  /* repeat the tables in front of the key frame */
  mux->tsmux->last_pat_ts = -1;
  /* -1 marks a table as never written, so the writer sends the PMT of every program again, not
     just of this one. */
  for (cur = mux->tsmux->programs; cur; cur = cur->next) {
    TsMuxProgram *program = (TsMuxProgram *) cur->data;
    program->last_pmt_ts = -1;
  }
  /* With no PCR stream set, mpegtsmux_collected picks the stream of the buffer in hand right
     afterwards, which is the one with the key frame. */
  if (ts_data->prog)
    tsmux_program_set_pcr_stream (ts_data->prog, NULL);
}

/* Writes one buffer of a pad as transport packets. It converts the times to 90 kHz, hands the
   bytes to the stream, works out the output time when this stream carries the PCR, and then drains
   the stream through the writer. Takes ownership of buf. */
static GstFlowReturn
mpegtsmux_collected_buffer (MpegTsMux2 * mux, MpegTsPadData * best, GstBuffer * buf)
{
  TsMuxProgram *prog = best->prog;
  gint64 pts = TSMUX_INVALID_TIME;
  gint64 dts_offset = TSMUX_INVALID_TIME;
  GstDtsOffsetMeta *meta;
  gboolean delta;
  StreamData *stream_data;

  g_return_val_if_fail (buf != NULL, GST_FLOW_ERROR);

  if (GST_BUFFER_PTS_IS_VALID (buf))
    pts = (gint64) gst_util_uint64_scale (GST_BUFFER_PTS (buf), 9, 100000);
  meta = (GstDtsOffsetMeta *) gst_buffer_get_meta (buf, gst_dts_offset_meta_api_get_type ());
  if (meta && meta->offset != -1)
    dts_offset = (gint64) gst_util_uint64_scale (meta->offset, 9, 100000);

  /* Audio and other non-video buffers count as delta units, so only a video key frame is marked as
     a point to start from. */
  delta = !best->stream->is_video_stream || GST_BUFFER_FLAG_IS_SET (buf, GST_BUFFER_FLAG_DELTA_UNIT);

  stream_data = g_slice_new (StreamData);
  /* The reference passes to stream_data, and the buffer stays mapped until release_buffer_cb,
     because the stream is given a pointer to the bytes. */
  stream_data->buffer = buf;
  gst_buffer_map (buf, &stream_data->map, GST_MAP_READ);
  tsmux_stream_add_data (best->stream, stream_data->map.data, (guint) stream_data->map.size, stream_data,
      pts, dts_offset, !delta);

  if (prog->pcr_stream == best->stream && GST_BUFFER_PTS_IS_VALID (buf)) {
    gint64 candidate;
    /* A key frame's decoding time trails its presentation by the encoder's
     * reordering delay; from there on decoding time plus that delay gives
     * the pictures' presentation times in their order, and the key frame
     * its own, so that a segment cut at that time begins with it. */
    if (!delta && meta && meta->offset >= 0)
      mux->ts_correction = meta->offset;
    /* Decoding time plus the key frame's delay. A key frame with PTS 1000 ms and an offset of 80
       sets the correction to 80 and gets 1000; the next picture in decoding order, PTS 1120 and
       offset 160, gets 1040, and one with PTS 1040 and offset 40 gets 1080. */
    candidate = (gint64) GST_BUFFER_PTS (buf) - ((meta && meta->offset != -1) ? meta->offset : 0)
        + mux->ts_correction;
    /* The output time must not fall below the pad's smallest PTS. With min_pts at 500 ms and a
       candidate of 420, the correction grows by 80, which also shifts the buffers that follow. */
    if (GST_CLOCK_TIME_IS_VALID (best->min_pts) && (gint64) best->min_pts > candidate) {
      mux->ts_correction += (gint64) best->min_pts - candidate;
      mux->last_ts = best->min_pts;
    } else {
      /* a smaller delay than the start's never takes the times back */
      mux->last_ts = MAX (mux->last_ts, (GstClockTime) candidate);
    }
  }
  /* Set before the write loop, because new_packet_cb reads it for the first packet the writer
     hands out. */
  mux->is_delta = delta;

  /* Drains the stream completely, so that no bytes of this buffer are left to be written under the
     time of a later one. */
  while (tsmux_stream_bytes_in_buffer (best->stream) > 0) {
    if (!tsmux_write_stream_packet (mux->tsmux, best->stream)) {
      GST_DEBUG_OBJECT (mux, "Failed to write data packet");
      GST_ELEMENT_ERROR (mux, STREAM, MUX,
          ("Failed writing output data to stream %04x", best->stream->id), (NULL));
      /* upstream must learn of the failure */
      return GST_FLOW_ERROR;
    }
  }
  return mpegtsmux_push_packets (mux, FALSE);
}

/* Called by the collect pads with the next buffer to write, or without one when all inputs have
   ended. The first call creates the streams; every way out either passes buf on or releases it. */
static GstFlowReturn
mpegtsmux_collected (GstCollectPads * pads, GstCollectData * data, GstBuffer * buf, MpegTsMux2 * mux)
{
  GstFlowReturn ret = GST_FLOW_OK;
  MpegTsPadData *best = (MpegTsPadData *) data;

  if (mux->first) {
    ret = mpegtsmux_create_streams (mux);
    if (ret != GST_FLOW_OK) {
      if (buf)
        gst_buffer_unref (buf);
      return ret;
    }
  }

  /* End of stream. The order matters: held M2TS packets are stamped first so that they reach
     out_adapter, then everything is pushed with padding, and EOS follows the last data. */
  if (best == NULL || buf == NULL) {
    if (mux->m2ts_mode)
      new_packet_m2ts (mux, NULL, -1);
    mpegtsmux_push_packets (mux, TRUE);
    gst_pad_push_event (mux->srcpad, gst_event_new_eos ());
    if (buf)
      gst_buffer_unref (buf);
    return GST_FLOW_OK;
  }

  if (best->prog == NULL || best->stream == NULL) {
    GST_ELEMENT_ERROR (mux, STREAM, MUX, ("Stream on pad %" GST_PTR_FORMAT " is not associated with any program",
            best->collect.pad), (NULL));
    gst_buffer_unref (buf);
    return GST_FLOW_ERROR;
  }

  /* Must come before the PCR stream is chosen, as it may clear that choice, and before the buffer
     is written, so that the event precedes the key frame's packets. */
  check_pending_key_unit_event (mux, best, buf);
  if (best->prog->pcr_stream == NULL)
    tsmux_program_set_pcr_stream (best->prog, best->stream);

  return mpegtsmux_collected_buffer (mux, best, buf);
}

/* Prepares each buffer as it arrives on its pad, before it is queued. It saves PTS minus DTS in
   the meta, turns the PTS into stream time, records the pad's smallest PTS and runs the format's
   preparation. A buffer outside the segment is dropped by returning OK with no output. */
static GstFlowReturn
mpegtsmux_clip_inc_running_time (GstCollectPads * pads, GstCollectData * cdata, GstBuffer * buf,
    GstBuffer ** outbuf, gpointer user_data)
{
  MpegTsPadData *pad_data = (MpegTsPadData *) cdata;
  MpegTsMux2 *mux = (MpegTsMux2 *) user_data;
  GstClockTime pts, dts;
  gint64 offset = -1;

  buf = gst_buffer_make_writable (buf);
  pts = GST_BUFFER_PTS (buf);
  dts = GST_BUFFER_DTS (buf);
  /* Taken from the original times, before the PTS is rewritten below: PTS 120 ms and DTS 40 ms
     give 80 ms. If a time is missing, or the DTS is later than the PTS, the offset stays -1 and no
     DTS offset is passed on. */
  if (GST_CLOCK_TIME_IS_VALID (pts) && GST_CLOCK_TIME_IS_VALID (dts) && pts >= dts)
    offset = (gint64) (pts - dts);
  gst_buffer_add_dts_offset_meta (buf, offset);

  if (GST_CLOCK_TIME_IS_VALID (pts)) {
    /* before any TIME segment the times are taken as they come */
    GstClockTime time = cdata->segment.format == GST_FORMAT_TIME ?
        gst_segment_to_stream_time (&cdata->segment, GST_FORMAT_TIME, pts) : pts;
    if (!GST_CLOCK_TIME_IS_VALID (time)) {
      GST_DEBUG_OBJECT (cdata->pad, "clipping buffer on pad outside segment");
      gst_buffer_unref (buf);
      *outbuf = NULL;
      return GST_FLOW_OK;
    }
    GST_BUFFER_PTS (buf) = time;
    if (!GST_CLOCK_TIME_IS_VALID (pad_data->min_pts) || time < pad_data->min_pts)
      pad_data->min_pts = time;
  }
  /* From here on the offset in the meta is the only source of the decoding time. */
  GST_BUFFER_DTS (buf) = GST_CLOCK_TIME_NONE;

  /* The first buffers arrive before the first collect creates the
   * stream: they need their preparation all the same. */
  if (pad_data->prepare_func == NULL && pad_data->stream == NULL) {
    GstCaps *caps = gst_pad_get_current_caps (cdata->pad);
    if (caps) {
      install_preparation (pad_data, gst_caps_get_structure (caps, 0));
      gst_caps_unref (caps);
    }
  }
  if (pad_data->prepare_func) {
    /* The function takes the buffer and may return another one, so only its result may be used
       from here on. */
    buf = pad_data->prepare_func (buf, pad_data, mux);
    g_assert (buf != NULL);
  }
  *outbuf = buf;
  return GST_FLOW_OK;
}

/* Handles events from the inputs: language tags are noted for the stream, and downstream
   force-key-unit events are queued for the next fitting key frame. Everything else goes to the
   collect pads' default handling, which takes the event over; an event kept back is released here. */
static gboolean
mpegtsmux_sink_event (GstCollectPads * pads, GstCollectData * data, GstEvent * event, gpointer user_data)
{
  MpegTsMux2 *mux = GST_MPEG_TSMUX2 (user_data);
  MpegTsPadData *ts_data = (MpegTsPadData *) data;
  gboolean res = FALSE;
  gboolean forward = TRUE;

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_TAG:{
      GstTagList *list;
      gchar *lang = NULL;

      gst_event_parse_tag (event, &list);
      if (gst_tag_list_get_string (list, GST_TAG_LANGUAGE_CODE, &lang)) {
        const gchar *lang_code = gst_tag_get_language_code_iso_639_2B (lang);
        if (lang_code) {
          GST_DEBUG_OBJECT (data->pad, "Setting language to '%s'", lang_code);
          g_free (ts_data->language);
          ts_data->language = g_strdup (lang_code);
        } else if (strcmp (lang, "und") != 0) {
          GST_WARNING_OBJECT (data->pad, "Did not get language code for '%s'", lang);
        }
        g_free (lang);
      }
      /* Tags of stream scope describe one input and would be wrong for the whole output, so only
         global ones travel on. */
      if (gst_tag_list_get_scope (list) != GST_TAG_SCOPE_GLOBAL) {
        forward = FALSE;
        res = TRUE;
      }
      break;
    }
    case GST_EVENT_CUSTOM_DOWNSTREAM:{
      GstClockTime running_time;
      gboolean all_headers;
      guint count;

      if (!gst_video_event_is_force_key_unit (event))
        break;
      forward = FALSE;
      res = TRUE;
      /* One request is held at a time, and the one already queued wins, whichever direction it
         came from. */
      if (mux->force_key_unit_event != NULL) {
        GST_INFO_OBJECT (mux, "skipping downstream force key unit event as an upstream force key unit is "
            "already queued");
        break;
      }
      gst_video_event_parse_downstream_force_key_unit (event, NULL, NULL, &running_time, &all_headers, &count);
      if (!all_headers)
        break;
      mux->pending_key_unit_ts = running_time;
      /* gst_event_replace takes its own reference, so the release at the end of the function
         leaves the queued event alive. */
      gst_event_replace (&mux->force_key_unit_event, event);
      break;
    }
    default:
      break;
  }

  if (forward)
    return gst_collect_pads_event_default (pads, data, event, FALSE);
  gst_event_unref (event);
  return res;
}

/* An upstream force-key-unit request that asks for all headers is queued, replacing an older one,
   and passed to each sink pad so that the encoders can act on it. mpegtsmux_collected_buffer's
   caller answers it when the key frame comes. Other events take the default path. */
static gboolean
mpegtsmux_src_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  MpegTsMux2 *mux = GST_MPEG_TSMUX2 (parent);

  if (GST_EVENT_TYPE (event) == GST_EVENT_CUSTOM_UPSTREAM && gst_video_event_is_force_key_unit (event)) {
    GstIterator *iter;
    GValue sinkpad_value = G_VALUE_INIT;
    GstClockTime running_time;
    gboolean all_headers, done = FALSE;
    guint count;

    gst_video_event_parse_upstream_force_key_unit (event, &running_time, &all_headers, &count);
    if (!all_headers) {
      gst_event_unref (event);
      return TRUE;
    }
    mux->pending_key_unit_ts = running_time;
    gst_event_replace (&mux->force_key_unit_event, event);

    iter = gst_element_iterate_sink_pads (GST_ELEMENT (mux));
    while (!done) {
      switch (gst_iterator_next (iter, &sinkpad_value)) {
        case GST_ITERATOR_OK:{
          GstPad *sinkpad = GST_PAD (g_value_get_object (&sinkpad_value));
          /* Pushing consumes a reference, so each pad gets one of its own; the original is
             released after the loop. */
          gst_pad_push_event (sinkpad, gst_event_ref (event));
          g_value_reset (&sinkpad_value);
          break;
        }
        /* The pad list changed during the walk, so the iterator starts over from the first pad. */
        case GST_ITERATOR_RESYNC:
          gst_iterator_resync (iter);
          break;
        default:
          done = TRUE;
          break;
      }
    }
    g_value_unset (&sinkpad_value);
    gst_iterator_free (iter);
    gst_event_unref (event);
    return TRUE;
  }
  return gst_pad_event_default (pad, parent, event);
}

/* Creates a sink pad whose name and PID agree: "sink_65" asks for PID 65, and any other name, or
   none, gets a free PID from the writer. A PID that already has a stream is refused with NULL. */
static GstPad *
mpegtsmux_request_new_pad (GstElement * element, GstPadTemplate * templ, const gchar * name,
    const GstCaps * caps)
{
  MpegTsMux2 *mux = GST_MPEG_TSMUX2 (element);
  gint pid = -1;
  gchar *pad_name;
  GstPad *pad;
  MpegTsPadData *pad_data;

  if (name != NULL && sscanf (name, "sink_%d", &pid) == 1) {
    if (tsmux_find_stream (mux->tsmux, (guint16) pid)) {
      GST_ELEMENT_ERROR (element, STREAM, MUX, ("Duplicate PID requested"), (NULL));
      return NULL;
    }
  } else {
    pid = tsmux_get_new_pid (mux->tsmux);
  }

  pad_name = g_strdup_printf ("sink_%d", pid);
  pad = gst_pad_new_from_template (templ, pad_name);
  g_free (pad_name);

  pad_data = (MpegTsPadData *) gst_collect_pads_add_pad (mux->collect, pad, sizeof (MpegTsPadData),
      (GstCollectDataDestroyNotify) mpegtsmux_pad_reset, TRUE);
  if (pad_data == NULL) {
    GST_ELEMENT_ERROR (element, STREAM, FAILED, ("Internal data stream error."),
        ("Could not add pad to collectpads"));
    gst_object_unref (pad);
    return NULL;
  }
  /* Puts the markers in place that are not zero, such as prog_id -1 and an invalid min_pts, before
     data can arrive; the PID is set afterwards. */
  mpegtsmux_pad_reset (pad_data);
  pad_data->pid = (guint16) pid;

  if (!gst_element_add_pad (element, pad)) {
    GST_ELEMENT_ERROR (element, STREAM, FAILED, ("Internal data stream error."),
        ("Could not add pad to element"));
    /* Undoes the registration with the collect pads, which would otherwise keep waiting for data
       on a pad the element does not have. */
    gst_collect_pads_remove_pad (mux->collect, pad);
    return NULL;
  }
  return pad;
}

static void
mpegtsmux_release_pad (GstElement * element, GstPad * pad)
{
  MpegTsMux2 *mux = GST_MPEG_TSMUX2 (element);

  if (mux->collect)
    gst_collect_pads_remove_pad (mux->collect, pad);
  gst_element_remove_pad (element, pad);
}

/* Accepts only events that carry an MPEG-TS section, which goes to the writer's service
   information tables. Any other event is released and refused with FALSE instead of going to the
   parent class. */
static gboolean
mpegtsmux_send_event (GstElement * element, GstEvent * event)
{
  MpegTsMux2 *mux = GST_MPEG_TSMUX2 (element);
  GstMpegtsSection *section;

  g_return_val_if_fail (event != NULL, FALSE);
  /* Parsed before the event is released, since the section comes out of the event. */
  section = gst_event_parse_mpegts_section (event);
  gst_event_unref (event);
  if (section) {
    tsmux_add_mpegts_si_section (mux->tsmux, section);
    return TRUE;
  }
  return FALSE;
}

static GstStateChangeReturn
mpegtsmux_change_state (GstElement * element, GstStateChange transition)
{
  MpegTsMux2 *mux = GST_MPEG_TSMUX2 (element);
  GstStateChangeReturn ret;

  switch (transition) {
    /* Both calls go before the parent's state change: the collect pads must accept data by the
       time the pads are activated, and on the way down stopping them wakes streaming threads that
       wait there, so that the pads can be deactivated. */
    case GST_STATE_CHANGE_READY_TO_PAUSED:
      gst_collect_pads_start (mux->collect);
      break;
    case GST_STATE_CHANGE_PAUSED_TO_READY:
      gst_collect_pads_stop (mux->collect);
      break;
    default:
      break;
  }

  ret = GST_ELEMENT_CLASS (parent_class)->change_state (element, transition);

  /* Only after the parent has stopped the pads, so that no streaming thread still uses the writer
     that is freed here. A new one is made at once for the next run. */
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
    mpegtsmux_reset (mux, TRUE);
  return ret;
}

gboolean
mpegtsmux_plugin_init (GstPlugin * plugin)
{
  /* Registers the types of the MPEG-TS library, which the section handling in mpegtsmux_send_event
     relies on. */
  gst_mpegts_initialize ();
  GST_DEBUG_CATEGORY_INIT (mpegtsmux_debug, "mpegtsmux", 0, "MPEG Transport Stream muxer");
  return gst_element_register (plugin, "mpegtsmux2", GST_RANK_PRIMARY, mpegtsmux2_get_type ());
}

