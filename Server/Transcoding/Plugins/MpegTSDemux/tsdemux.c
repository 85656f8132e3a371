/* tsdemux: PES assembly, timestamps, pads, segments, events and queries of
 * the transport-stream demuxer. The seek lives in tsdemuxseek.c. */
#include "tsdemux.h"
#include "mpegtsparse.h"

#include <gst/pbutils/pbutils.h>
#include <gst/tag/tag.h>
#include <string.h>

/* Turns the packets of one program into timestamped elementary-stream buffers, with a source pad
   for each stream whose type maps to caps. A packet enters through gst_ts_demux_push and is
   collected in its stream's state; a complete unit, the next unit start or EOS sends the unit out,
   after the pad is added and its segment sent where needed. When a program replaces another, the
   old streams leave their pads in old_pads, the new streams may take them over, and
   program_started settles the rest. Queries read the segment and PCR PID from other threads, so
   updates take state_lock. */
GST_DEBUG_CATEGORY (vx_ts_demux_debug);
#define GST_CAT_DEFAULT vx_ts_demux_debug

/* With -1 the first program that starts is taken. */
#define DEFAULT_PROP_PROGRAM_NUMBER -1
#define DEFAULT_PROP_EMIT_STATS FALSE
/* First buffer size for a unit that does not announce its length; gst_ts_demux_queue_data doubles
   it as data arrives. */
#define UNBOUNDED_PES_SIZE 8192
#define MAX_PES_SIZE (64 * 1024 * 1024)
/* How far a sparse stream may stay behind the others before send_gaps moves it on. */
#define SPARSE_LAG GST_SECOND

enum
{
  /* GObject reserves property id 0, so the real ids start at 1. */
  PROP_0,
  PROP_PROGRAM_NUMBER,
  PROP_EMIT_STATS
};

/* The number in a pad name is the stream's PID in four hex digits: a video stream on PID 256 gets
   video_0100. */
static GstStaticPadTemplate video_template = GST_STATIC_PAD_TEMPLATE ("video_%04x",
    GST_PAD_SRC,
    GST_PAD_SOMETIMES,
    GST_STATIC_CAPS ("video/mpeg, mpegversion = (int) { 1, 2, 4 }, systemstream = (boolean) FALSE; "
        "video/x-h264,stream-format=(string)byte-stream,alignment=(string)nal;"
        "video/x-dirac;video/x-wmv,wmvversion = (int) 3, format = (string) WVC1"));

static GstStaticPadTemplate audio_template = GST_STATIC_PAD_TEMPLATE ("audio_%04x",
    GST_PAD_SRC,
    GST_PAD_SOMETIMES,
    GST_STATIC_CAPS ("audio/mpeg, mpegversion = (int) 1;"
        "audio/mpeg, mpegversion = (int) 2, stream-format = (string) adts; "
        "audio/mpeg, mpegversion = (int) 4, stream-format = (string) loas; "
        "audio/x-lpcm, width = (int) { 16, 20, 24 }, rate = (int) { 48000, 96000 }, channels = (int) [ 1, 8 ], "
        "dynamic_range = (int) [ 0, 255 ], emphasis = (boolean) { FALSE, TRUE }, mute = (boolean) { FALSE, TRUE }; "
        "audio/x-ac3; audio/x-eac3;audio/x-dts;audio/x-private-ts-lpcm"));

static GstStaticPadTemplate subpicture_template = GST_STATIC_PAD_TEMPLATE ("subpicture_%04x",
    GST_PAD_SRC,
    GST_PAD_SOMETIMES,
    GST_STATIC_CAPS ("subpicture/x-pgs; subpicture/x-dvd"));

static GstStaticPadTemplate private_template = GST_STATIC_PAD_TEMPLATE ("private_%04x",
    GST_PAD_SRC,
    GST_PAD_SOMETIMES,
    GST_STATIC_CAPS_ANY);

/* Packs four characters with the first in the top byte, the order in which a registration id is
   compared here: 'A','C','-','3' gives 0x41432D33. The first operand is cast before its shift so
   that the top bit cannot overflow an int. */
#define REG(a,b,c,d) ((guint32) (((guint32) (a) << 24) | ((b) << 16) | ((c) << 8) | (d)))
#define DRF_ID_HDMV REG ('H','D','M','V')
#define DRF_ID_TSHV REG ('T','S','H','V')
#define DRF_ID_AC3 REG ('A','C','-','3')
#define DRF_ID_GA94 REG ('G','A','9','4')
#define DRF_ID_BSSD REG ('B','S','S','D')
/* DTS1 and DTS3 are the ends of a range of three consecutive ids, which caps_for_private_data
   tests with two comparisons. */
#define DRF_ID_DTS1 0x44545331
#define DRF_ID_DTS3 0x44545333
#define DRF_ID_DRAC REG ('d','r','a','c')
#define DRF_ID_VC1 REG ('V','C','-','1')

static void gst_ts_demux_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec);
static void gst_ts_demux_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static void gst_ts_demux_dispose (GObject * object);
static void gst_ts_demux_finalize (GObject * object);
static void gst_ts_demux_reset (MpegTSBase * base);
static GstFlowReturn gst_ts_demux_push (MpegTSBase * base, TSPacket * packet, GstMpegtsSection * section);
static gboolean push_event (MpegTSBase * base, GstEvent * event);
static void gst_ts_demux_program_started (MpegTSBase * base, TSProgram * program);
static void gst_ts_demux_program_stopped (MpegTSBase * base, TSProgram * program);
static void gst_ts_demux_stream_added (MpegTSBase * base, TSBaseStream * stream, TSProgram * program);
static void gst_ts_demux_stream_removed (MpegTSBase * base, TSBaseStream * stream);
static void gst_ts_demux_flush (MpegTSBase * base, gboolean hard);
static GstFlowReturn gst_ts_demux_push_pending_data (GstTSDemux * demux, TSDemuxStream * stream);
static void push_segment_for_stream (GstTSDemux * demux, TSDemuxStream * stream);
static void activate_pad_for_stream (GstTSDemux * demux, TSDemuxStream * stream);
static gboolean gst_ts_demux_srcpad_event (GstPad * pad, GstObject * parent, GstEvent * event);
static gboolean gst_ts_demux_srcpad_query (GstPad * pad, GstObject * parent, GstQuery * query);

#define parent_class vx_ts_demux_parent_class
G_DEFINE_TYPE (VxTSDemux, vx_ts_demux, GST_TYPE_MPEGTS_BASE);

static void
vx_ts_demux_class_init (GstTSDemuxClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  MpegTSBaseClass *ts_class = GST_MPEGTS_BASE_CLASS (klass);

  gobject_class->set_property = gst_ts_demux_set_property;
  gobject_class->get_property = gst_ts_demux_get_property;
  gobject_class->dispose = gst_ts_demux_dispose;
  gobject_class->finalize = gst_ts_demux_finalize;

  g_object_class_install_property (gobject_class, PROP_PROGRAM_NUMBER,
      g_param_spec_int ("program-number", "Program number", "Program Number to demux for (-1 to ignore)", -1,
          G_MAXINT, DEFAULT_PROP_PROGRAM_NUMBER, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_property (gobject_class, PROP_EMIT_STATS,
      g_param_spec_boolean ("emit-stats", "Emit statistics", "Emit messages for every pcr/opcr/pts/dts",
          DEFAULT_PROP_EMIT_STATS, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));

  gst_element_class_add_static_pad_template (element_class, &video_template);
  gst_element_class_add_static_pad_template (element_class, &audio_template);
  gst_element_class_add_static_pad_template (element_class, &subpicture_template);
  gst_element_class_add_static_pad_template (element_class, &private_template);
  gst_element_class_set_static_metadata (element_class, "MPEG transport stream demuxer", "Codec/Demuxer",
      "Demuxes MPEG2 transport streams", "Quillon developers");

  /* The base class drives the element through these hooks. Their order matters for a replacement:
     streams of the old program are removed, those of the new one are added, and then the new
     program is started. */
  ts_class->reset = gst_ts_demux_reset;
  ts_class->push = gst_ts_demux_push;
  ts_class->push_event = push_event;
  ts_class->program_started = gst_ts_demux_program_started;
  ts_class->program_stopped = gst_ts_demux_program_stopped;
  ts_class->stream_added = gst_ts_demux_stream_added;
  ts_class->stream_removed = gst_ts_demux_stream_removed;
  ts_class->seek = GST_DEBUG_FUNCPTR (vx_gst_ts_demux_do_seek);
  ts_class->flush = gst_ts_demux_flush;
}

/* Ends a pad that was added: EOS, then off the element. */
static void
end_pad (GstTSDemux * demux, GstPad * pad)
{
  /* EOS has to go first, because a deactivated pad no longer sends events. Removing the pad drops
     only the element's reference; callers release their own. */
  gst_pad_push_event (pad, gst_event_new_eos ());
  gst_pad_set_active (pad, FALSE);
  gst_element_remove_pad (GST_ELEMENT_CAST (demux), pad);
}

static void
remove_old_pads (GstTSDemux * demux)
{
  GList *pads = demux->old_pads, *l;

  /* The list is detached before its pads are ended, so demux->old_pads does not refer to pads that
     are on their way out. */
  demux->old_pads = NULL;
  for (l = pads; l; l = l->next) {
    end_pad (demux, l->data);
    gst_object_unref (l->data);
  }
  g_list_free (pads);
}

/* The pad of the replaced program with that name, or NULL. */
static GList *
find_old_pad (GstTSDemux * demux, TSProgram * program, const gchar * name)
{
  GList *l;

  /* A name holds only the kind and the PID, and a different program may use the same PID for
     something else. Pads are therefore handed on only within the same program number. */
  if (program->program_number != demux->old_pads_program)
    return NULL;
  for (l = demux->old_pads; l; l = l->next) {
    if (g_strcmp0 (GST_PAD_NAME (l->data), name) == 0)
      return l;
  }
  return NULL;
}

static void
gst_ts_demux_reset (MpegTSBase * base)
{
  GstTSDemux *demux = GST_TS_DEMUX (base);

  remove_old_pads (demux);

  demux->calculate_update_segment = FALSE;
  demux->pads_complete = FALSE;
  demux->old_pads_program = -1;
  demux->rate = 1.0;
  pthread_mutex_lock (&demux->state_lock);
  /* The undefined format is the sign by which push_segment_for_stream knows that it still has to
     work out a segment. */
  gst_segment_init (&demux->segment, GST_FORMAT_UNDEFINED);
  demux->have_pending_seek = FALSE;
  pthread_mutex_unlock (&demux->state_lock);
  gst_event_replace (&demux->segment_event, NULL);
  gst_event_replace (&demux->update_segment, NULL);
  demux->have_group_id = FALSE;
  demux->group_id = G_MAXUINT;
}

static void
vx_ts_demux_init (GstTSDemux * demux)
{
  MpegTSBase *base = GST_MPEGTS_BASE (demux);

  /* The casts from TSBaseStream to TSDemuxStream in this file rely on streams having this size. */
  base->stream_size = sizeof (TSDemuxStream);
  base->parse_private_sections = TRUE;
  base->push_section = FALSE;
  base->push_data = TRUE;

  /* The lock must exist before gst_ts_demux_reset below, which takes it. */
  pthread_mutex_init (&demux->state_lock, NULL);
  demux->shared_pcr_pid = -1;
  demux->shared_first_pts = GST_CLOCK_TIME_NONE;
  demux->requested_program_number = DEFAULT_PROP_PROGRAM_NUMBER;
  demux->program_number = -1;
  demux->emit_statistics = DEFAULT_PROP_EMIT_STATS;
  gst_ts_demux_reset (base);
}

static void
gst_ts_demux_dispose (GObject * object)
{
  GstTSDemux *demux = GST_TS_DEMUX (object);

  /* Dispose can run more than once, so each pointer is cleared as its reference is dropped. The
     old pads are only released here, without the EOS that remove_old_pads sends. */
  gst_event_replace (&demux->segment_event, NULL);
  gst_event_replace (&demux->update_segment, NULL);
  g_list_free_full (demux->old_pads, gst_object_unref);
  demux->old_pads = NULL;
  G_OBJECT_CLASS (parent_class)->dispose (object);
}

static void
gst_ts_demux_finalize (GObject * object)
{
  GstTSDemux *demux = GST_TS_DEMUX (object);

  pthread_mutex_destroy (&demux->state_lock);
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
gst_ts_demux_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  GstTSDemux *demux = GST_TS_DEMUX (object);

  switch (prop_id) {
    case PROP_PROGRAM_NUMBER:
      /* Read when a program starts, so a change does not by itself switch away from the program
         now playing. */
      demux->requested_program_number = g_value_get_int (value);
      break;
    case PROP_EMIT_STATS:
      demux->emit_statistics = g_value_get_boolean (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
  }
}

static void
gst_ts_demux_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  GstTSDemux *demux = GST_TS_DEMUX (object);

  switch (prop_id) {
    case PROP_PROGRAM_NUMBER:
      g_value_set_int (value, demux->requested_program_number);
      break;
    case PROP_EMIT_STATS:
      g_value_set_boolean (value, demux->emit_statistics);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
  }
}

/* ---- queries and events on the source pads ---- */

static gboolean
gst_ts_demux_srcpad_query (GstPad * pad, GstObject * parent, GstQuery * query)
{
  GstTSDemux *demux = GST_TS_DEMUX (parent);
  MpegTSBase *base = GST_MPEGTS_BASE (demux);
  gboolean res = TRUE;
  GstFormat format;

  switch (GST_QUERY_TYPE (query)) {
    case GST_QUERY_DURATION:
    {
      gint64 bytes;
      gint pcr_pid;
      GstClockTime val;
      gst_query_parse_duration (query, &format, NULL);
      if (format != GST_FORMAT_TIME)
        return FALSE;
      /* An answer from upstream wins. Otherwise the duration is worked out from the stream's size
         in bytes and the PCRs seen so far. */
      if (gst_pad_peer_query (base->sinkpad, query))
        return TRUE;
      /* the streaming thread may free the program meanwhile: only its PCR PID */
      pthread_mutex_lock (&demux->state_lock);
      pcr_pid = demux->shared_pcr_pid;
      pthread_mutex_unlock (&demux->state_lock);
      if (pcr_pid < 0 || !gst_pad_peer_query_duration (base->sinkpad, GST_FORMAT_BYTES, &bytes) || bytes <= 0)
        return FALSE;
      /* The time that belongs to the offset at the very end of the stream serves as its duration.
         An invalid time means that no estimate is possible and the query fails. */
      val = vx_mpegts_packetizer_offset_to_ts (base->packetizer, bytes, (guint16) pcr_pid);
      if (!GST_CLOCK_TIME_IS_VALID (val))
        return FALSE;
      gst_query_set_duration (query, GST_FORMAT_TIME, val);
      break;
    }
    case GST_QUERY_LATENCY:
      return vx_mpegts_base_query_latency (base, query);
    case GST_QUERY_SEEKING:
    {
      gboolean seekable = FALSE;
      gst_query_parse_seeking (query, &format, NULL, NULL, NULL);
      if (format != GST_FORMAT_TIME)
        return FALSE;
      if (gst_pad_peer_query (base->sinkpad, query))
        gst_query_parse_seeking (query, NULL, &seekable, NULL, NULL);
      /* If upstream does not report that it can seek in time, the element answers for itself:
         seekable from 0 to the segment's duration, which is -1 while unknown. */
      if (!seekable) {
        gint64 duration;
        pthread_mutex_lock (&demux->state_lock);
        duration = demux->segment.duration;
        pthread_mutex_unlock (&demux->state_lock);
        gst_query_set_seeking (query, GST_FORMAT_TIME, TRUE, 0, duration);
      }
      break;
    }
    case GST_QUERY_SEGMENT:
    {
      GstSegment seg;
      gint64 start, stop;
      pthread_mutex_lock (&demux->state_lock);
      /* The copy gives start and stop from one moment, and the conversions below run without
         holding the lock. */
      gst_segment_copy_into (&demux->segment, &seg);
      pthread_mutex_unlock (&demux->state_lock);
      start = gst_segment_to_stream_time (&seg, seg.format, seg.start);
      /* An open-ended segment reports its duration as the stop, or -1 when that is unknown too. */
      stop = GST_CLOCK_TIME_IS_VALID (seg.stop) ? (gint64) gst_segment_to_stream_time (&seg, seg.format, seg.stop)
          : (gint64) seg.duration;
      gst_query_set_segment (query, seg.rate, seg.format, start, stop);
      break;
    }
    default:
      res = gst_pad_query_default (pad, parent, query);
  }
  return res;
}

static gboolean
gst_ts_demux_srcpad_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  GstTSDemux *demux = GST_TS_DEMUX (parent);
  gboolean res;

  /* An event function owns its event. The seek path therefore drops the reference itself, while
     gst_pad_event_default takes it over for other events. */
  if (GST_EVENT_TYPE (event) == GST_EVENT_SEEK) {
    res = vx_mpegts_base_handle_seek_event (GST_MPEGTS_BASE (demux), pad, event);
    if (!res)
      GST_WARNING ("seeking failed");
    gst_event_unref (event);
    return res;
  }
  return gst_pad_event_default (pad, parent, event);
}

/* ---- streams ---- */

static void
add_iso639_language_to_tags (TSDemuxStream * stream, const guint8 * code)
{
  gchar lang[4];
  const gchar *iso639_1;

  /* The descriptor holds three letters without a terminator. A two-letter code is preferred, so
     "eng" becomes "en"; a language without one keeps its three letters. */
  memcpy (lang, code, 3);
  lang[3] = 0;
  iso639_1 = gst_tag_get_language_code_iso_639_1 (lang);
  if (!stream->taglist)
    stream->taglist = gst_tag_list_new_empty ();
  /* Replacing means that the last language entry of a descriptor wins. */
  gst_tag_list_add (stream->taglist, GST_TAG_MERGE_REPLACE, GST_TAG_LANGUAGE_CODE, iso639_1 ? iso639_1 : lang, NULL);
}

static void
gst_ts_demux_create_tags (TSDemuxStream * stream)
{
  GstMpegtsDescriptor *desc;
  /* An ISO 639 entry has 4 bytes, the language and an audio type; a DVB subtitling entry has 8,
     also starting with the language. The subtitling descriptor is tried only when the first is
     absent. */
  guint entry_size = 4;
  guint i, count;

  desc = vx_mpegts_get_descriptor_from_stream ((TSBaseStream *) stream, GST_MTS_DESC_ISO_639_LANGUAGE);
  if (!desc) {
    desc = vx_mpegts_get_descriptor_from_stream ((TSBaseStream *) stream, GST_MTS_DESC_DVB_SUBTITLING);
    entry_size = 8;
  }
  if (!desc)
    return;
  /* The division drops an incomplete entry at the end, so reads stay within the descriptor.
     Entries start after the tag and length bytes: an ISO 639 descriptor of length 8 has two, at
     offsets 2 and 6. */
  count = desc->length / entry_size;
  for (i = 0; i < count; i++) {
    const guint8 *entry = desc->data + 2 + i * entry_size;
    if (entry[0] && entry[1])
      add_iso639_language_to_tags (stream, entry);
  }
}

static GstCaps *
caps_for_hdmv (TSBaseStream * bstream, GstStaticPadTemplate ** template, const gchar ** prefix, gboolean * sparse)
{
  GstMpegtsDescriptor *desc;

  /* In HDMV programs these stream types have meanings of their own. NULL sends the caller on to
     the general table, and the outputs are then left untouched. */
  switch (bstream->stream_type) {
    case 0x80:
      *template = &audio_template;
      *prefix = "audio";
      return gst_caps_new_empty_simple ("audio/x-private-ts-lpcm");
    case 0x81:
      *template = &audio_template;
      *prefix = "audio";
      desc = vx_mpegts_get_descriptor_from_stream (bstream, 0x81);
      /* Plain AC-3 needs a descriptor that says so; with none, or an empty one, the stream is
         announced as E-AC-3. */
      if (desc && desc->length >= 1 && (desc->data[2] & 0x1f) != 16)
        return gst_caps_new_empty_simple ("audio/x-ac3");
      return gst_caps_new_empty_simple ("audio/x-eac3");
    case 0x82:
    case 0x85:
    case 0x86:
      *template = &audio_template;
      *prefix = "audio";
      return gst_caps_new_empty_simple ("audio/x-dts");
    case 0x83:
      *template = &audio_template;
      *prefix = "audio";
      return gst_caps_new_empty_simple ("audio/x-true-hd");
    case 0x87:
      *template = &audio_template;
      *prefix = "audio";
      return gst_caps_new_empty_simple ("audio/x-eac3");
    case 0x90:
      *template = &subpicture_template;
      *prefix = "subpicture";
      *sparse = TRUE;
      return gst_caps_new_empty_simple ("subpicture/x-pgs");
    default:
      return NULL;
  }
}

static GstCaps *
caps_for_private_data (TSBaseStream * bstream, TSProgram * program, GstStaticPadTemplate ** template,
    const gchar ** prefix, gboolean * sparse)
{
  /* Stream type 0x06 says only that the data is private, so descriptors decide first and the
     registration id after them. NULL means that nothing identified the content and the stream gets
     no pad. */
  if (vx_mpegts_get_descriptor_from_stream (bstream, GST_MTS_DESC_DVB_AC3)) {
    *template = &audio_template;
    *prefix = "audio";
    return gst_caps_new_empty_simple ("audio/x-ac3");
  }
  if (vx_mpegts_get_descriptor_from_stream (bstream, GST_MTS_DESC_DVB_ENHANCED_AC3)) {
    *template = &audio_template;
    *prefix = "audio";
    return gst_caps_new_empty_simple ("audio/x-eac3");
  }
  if (vx_mpegts_get_descriptor_from_stream (bstream, GST_MTS_DESC_DVB_SUBTITLING)) {
    *template = &private_template;
    *prefix = "private";
    *sparse = TRUE;
    return gst_caps_new_empty_simple ("subpicture/x-dvb");
  }
  if (bstream->registration_id == DRF_ID_BSSD) {
    *template = &audio_template;
    *prefix = "audio";
    return gst_caps_new_empty_simple ("audio/x-smpte-302m");
  }
  if (bstream->registration_id >= DRF_ID_DTS1 && bstream->registration_id <= DRF_ID_DTS3) {
    *template = &private_template;
    *prefix = "private";
    return gst_caps_new_empty_simple ("audio/x-dts");
  }
  if (program->program_number == 10510 && bstream->pid == 3401) {
    *template = &video_template;
    *prefix = "video";
    return gst_caps_new_simple ("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
        G_TYPE_STRING, "nal", NULL);
  }
  return NULL;
}

static GstCaps *
caps_for_stream (TSBaseStream * bstream, TSProgram * program, GstStaticPadTemplate ** template,
    const gchar ** prefix, gboolean * sparse)
{
  GstCaps *caps = NULL;

  /* This has to come before the general table because the numbers overlap: 0x80 is LPCM audio in
     an HDMV program but MPEG-2 video below. */
  if (program->registration_id == DRF_ID_HDMV) {
    caps = caps_for_hdmv (bstream, template, prefix, sparse);
    if (caps)
      return caps;
  }

  switch (bstream->stream_type) {
    case 0x01:
    case 0x02:
    case 0x80:
      *template = &video_template;
      *prefix = "video";
      return gst_caps_new_simple ("video/mpeg", "mpegversion", G_TYPE_INT, bstream->stream_type == 0x01 ? 1 : 2,
          "systemstream", G_TYPE_BOOLEAN, FALSE, NULL);
    case 0x03:
    case 0x04:
      *template = &audio_template;
      *prefix = "audio";
      caps = gst_caps_new_simple ("audio/mpeg", "mpegversion", G_TYPE_INT, 1, NULL);
      if (program->registration_id == DRF_ID_TSHV)
        gst_caps_set_simple (caps, "layer", G_TYPE_INT, 2, NULL);
      return caps;
    case 0x06:
      return caps_for_private_data (bstream, program, template, prefix, sparse);
    case 0x0f:
      *template = &audio_template;
      *prefix = "audio";
      return gst_caps_new_simple ("audio/mpeg", "mpegversion", G_TYPE_INT, 2, "stream-format", G_TYPE_STRING, "adts",
          NULL);
    case 0x10:
      *template = &video_template;
      *prefix = "video";
      return gst_caps_new_simple ("video/mpeg", "mpegversion", G_TYPE_INT, 4, "systemstream", G_TYPE_BOOLEAN, FALSE,
          NULL);
    case 0x11:
      *template = &audio_template;
      *prefix = "audio";
      return gst_caps_new_simple ("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format", G_TYPE_STRING, "loas",
          NULL);
    case 0x1b:
      *template = &video_template;
      *prefix = "video";
      return gst_caps_new_simple ("video/x-h264", "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
          G_TYPE_STRING, "nal", NULL);
    case 0x81:
      *template = &audio_template;
      *prefix = "audio";
      if (vx_mpegts_get_descriptor_from_stream (bstream, GST_MTS_DESC_DVB_ENHANCED_AC3))
        return gst_caps_new_empty_simple ("audio/x-eac3");
      /* The missing evidence only causes a warning; the stream is exposed as AC-3 either way. */
      if (bstream->registration_id != DRF_ID_AC3 && program->registration_id != DRF_ID_GA94
          && !vx_mpegts_get_descriptor_from_stream (bstream, GST_MTS_DESC_DVB_AC3))
        GST_WARNING ("AC3 stream type found but no guaranteed way found to differentiate between AC3 and EAC3. "
            "Assuming plain AC3.");
      return gst_caps_new_empty_simple ("audio/x-ac3");
    case 0x8a:
      *template = &audio_template;
      *prefix = "audio";
      return gst_caps_new_empty_simple ("audio/x-dts");
    case 0x8b:
      *template = &audio_template;
      *prefix = "audio";
      return gst_caps_new_empty_simple ("audio/x-lpcm");
    case 0xa0:
    case 0xa1:
      return NULL;
    /* This type is exposed only with the matching registration id, unlike 0xea below, which is
       accepted with a warning. */
    case 0xd1:
      if (bstream->registration_id != DRF_ID_DRAC)
        return NULL;
      *template = &video_template;
      *prefix = "video";
      return gst_caps_new_empty_simple ("video/x-dirac");
    case 0xea:
      if (bstream->registration_id != DRF_ID_VC1)
        GST_WARNING ("0xea private stream type found but no descriptor for VC1. Assuming plain VC1.");
      *template = &video_template;
      *prefix = "video";
      return gst_caps_new_simple ("video/x-wmv", "wmvversion", G_TYPE_INT, 3, "format", G_TYPE_STRING, "WVC1", NULL);
    default:
      GST_WARNING ("Non-media stream (stream_type:0x%x). Not creating pad", bstream->stream_type);
      return NULL;
  }
}

/* Holds what is needed to create or compare a pad before one exists. The name and caps are owned
   and released by pad_plan_clear; the template is static and prefix strings are not kept. */
typedef struct
{
  GstStaticPadTemplate *template;
  gchar *name;
  GstCaps *caps;
  gboolean sparse;
} PadPlan;

/* What the stream's pad would be; FALSE when it gets none. Sets the
 * stream's language tags. */
static gboolean
describe_pad (TSDemuxStream * stream, TSProgram * program, PadPlan * plan)
{
  TSBaseStream *bstream = (TSBaseStream *) stream;
  const gchar *prefix = NULL;

  /* Zeroing first makes the plan well defined on failure, where nothing in it needs releasing. */
  memset (plan, 0, sizeof (*plan));
  gst_ts_demux_create_tags (stream);
  plan->caps = caps_for_stream (bstream, program, &plan->template, &prefix, &plan->sparse);
  if (!plan->caps || !plan->template || !prefix) {
    if (plan->caps)
      gst_caps_unref (plan->caps);
    plan->caps = NULL;
    return FALSE;
  }
  plan->name = g_strdup_printf ("%s_%04x", prefix, bstream->pid);
  return TRUE;
}

static void
pad_plan_clear (PadPlan * plan)
{
  g_free (plan->name);
  if (plan->caps)
    gst_caps_unref (plan->caps);
  memset (plan, 0, sizeof (*plan));
}

/* A new pad, with its stream-start and caps; added to the element later. */
static GstPad *
make_pad (GstTSDemux * demux, TSDemuxStream * stream, const PadPlan * plan)
{
  GstPad *pad;
  gchar *stream_id;
  GstEvent *event;

  stream->sparse = plan->sparse;
  /* The new pad is floating, and sinking it gives the stream its own reference.
     gst_element_add_pad takes another one later, so the pad outlives its removal from the element
     until the stream lets go. */
  pad = gst_object_ref_sink (gst_pad_new_from_static_template (plan->template, plan->name));
  /* An inactive pad refuses events, so it is activated before stream-start and caps are pushed.
     Both are sticky and stay on the pad for a peer that is linked after the pad is added. */
  gst_pad_set_active (pad, TRUE);
  gst_pad_use_fixed_caps (pad);

  stream_id = gst_pad_create_stream_id_printf (pad, GST_ELEMENT_CAST (demux), "%08x", stream->stream.pid);
  event = gst_event_new_stream_start (stream_id);
  g_free (stream_id);
  /* Pads that share a group id belong together downstream. The id is kept in the demuxer, so the
     streams of a program use the same one until a reset asks for another. */
  vx_mpegts_base_group_id (GST_MPEGTS_BASE (demux), &demux->have_group_id, &demux->group_id);
  if (demux->have_group_id)
    gst_event_set_group_id (event, demux->group_id);
  if (plan->sparse)
    gst_event_set_stream_flags (event, GST_STREAM_FLAG_SPARSE);
  /* Stream-start must come before caps, and caps before the segment, which push_segment_for_stream
     sends just ahead of the first buffer. */
  gst_pad_push_event (pad, event);
  gst_pad_set_caps (pad, plan->caps);

  if (!stream->taglist)
    stream->taglist = gst_tag_list_new_empty ();
  gst_pb_utils_add_codec_description_to_tag_list (stream->taglist, NULL, plan->caps);

  gst_pad_set_query_function (pad, gst_ts_demux_srcpad_query);
  gst_pad_set_event_function (pad, gst_ts_demux_srcpad_event);
  return pad;
}

/* The pad of a stream of a program that replaces another one: the old
 * program's pad of that name and caps goes on (downstream sees no change),
 * else a new pad, the old one of that name ending now. */
static GstPad *
pad_for_replacing_stream (GstTSDemux * demux, TSDemuxStream * stream, TSProgram * program, const PadPlan * plan)
{
  GList *old = find_old_pad (demux, program, plan->name);
  GstPad *pad;

  if (old) {
    GstPad *old_pad = old->data;
    GstCaps *current = gst_pad_get_current_caps (old_pad);
    gboolean same = current && gst_caps_is_equal (current, plan->caps);
    if (current)
      gst_caps_unref (current);
    /* Taking the link out leaves its reference with this function: it passes to the stream when
       the pad is kept and is dropped below when the caps differ. */
    demux->old_pads = g_list_delete_link (demux->old_pads, old);
    if (same) {
      stream->sparse = plan->sparse;
      /* Marks the pad as one that is already on the element, which stream_added turns into active
         and finish_replacement looks at later. */
      stream->reused = TRUE;
      if (!stream->taglist)
        stream->taglist = gst_tag_list_new_empty ();
      gst_pb_utils_add_codec_description_to_tag_list (stream->taglist, NULL, plan->caps);
      return old_pad;
    }
    /* The old pad is ended before its successor is made, since both carry the same name and an
       element cannot hold two pads of one name. */
    end_pad (demux, old_pad);
    gst_object_unref (old_pad);
  }
  pad = make_pad (demux, stream, plan);
  return pad;
}

static void
gst_ts_demux_stream_added (MpegTSBase * base, TSBaseStream * bstream, TSProgram * program)
{
  GstTSDemux *demux = GST_TS_DEMUX (base);
  TSDemuxStream *stream = (TSDemuxStream *) bstream;
  PadPlan plan;

  /* A stream that already has its pad keeps all its state; only its last flow result is cleared so
     that data is tried again. */
  if (stream->pad) {
    stream->flow_return = GST_FLOW_OK;
    return;
  }
  stream->reused = FALSE;
  if (bstream->stream_type == 0xff) {
    /* the PCR pseudo-stream has no pad */
  } else if (program->active && program == demux->program && demux->pads_complete) {
    /* A later PMT version adds a stream to the program whose pads were all
     * announced: decodebin would take a new pad for a new group that never
     * comes and wait for it with full queues. */
    GST_WARNING_OBJECT (demux, "stream on pid 0x%04x added after no-more-pads: not exposed", bstream->pid);
  } else if (describe_pad (stream, program, &plan)) {
    /* Old pads are offered only to a replacing program that has not become active yet. The initial
       program, and streams that join a running one, get new pads. */
    if (!program->active && !program->initial_program && demux->old_pads)
      stream->pad = pad_for_replacing_stream (demux, stream, program, &plan);
    else
      stream->pad = make_pad (demux, stream, &plan);
    pad_plan_clear (&plan);
  }

  /* A reused pad is already on the element; a new one is added by activate_pad_for_stream when its
     first unit is ready. A reused pad still gets a new segment, since need_newsegment is set for
     both. */
  stream->active = stream->reused;
  stream->need_newsegment = TRUE;
  stream->pts = GST_CLOCK_TIME_NONE;
  stream->dts = GST_CLOCK_TIME_NONE;
  stream->first_pts = GST_CLOCK_TIME_NONE;
  stream->gap_ts = GST_CLOCK_TIME_NONE;
  /* Real counters have four bits, 0 to 15, so 255 means that none was seen and the next packet is
     accepted whatever its counter. */
  stream->continuity_counter = 255;
  stream->flow_return = GST_FLOW_OK;
  stream->state = PENDING_PACKET_EMPTY;
}

/* A replacing program that became the current one. When every stream took
 * over an old pad, those pads go on and the old streams without a
 * successor end. Else the program's pads are a new group for decodebin,
 * which shows it only once every pad of the old group has ended: no old
 * pad may carry over into it. */
static void
finish_replacement (GstTSDemux * demux, TSProgram * program)
{
  gboolean fresh = FALSE, reused = FALSE;
  GList *l;

  for (l = program->stream_list; l; l = l->next) {
    TSDemuxStream *s = l->data;
    if (s->pad && s->reused)
      reused = TRUE;
    else if (s->pad)
      fresh = TRUE;
  }
  /* New and reused pads together would mix two groups. The reused pads are ended and made again
     from the same description, and with active cleared they wait for data like the new ones. */
  if (fresh && reused) {
    for (l = program->stream_list; l; l = l->next) {
      TSDemuxStream *s = l->data;
      PadPlan plan;
      if (!s->pad || !s->reused)
        continue;
      end_pad (demux, s->pad);
      gst_object_unref (s->pad);
      s->pad = NULL;
      s->active = FALSE;
      if (describe_pad (s, program, &plan)) {
        s->pad = make_pad (demux, s, &plan);
        pad_plan_clear (&plan);
      }
    }
  }
  for (l = program->stream_list; l; l = l->next)
    ((TSDemuxStream *) l->data)->reused = FALSE;
  /* With new pads, no-more-pads has to be sent again, and the old pads stay until
     activate_pad_for_stream has done so. With none, the old pads that nobody took over end at
     once. */
  if (fresh)
    demux->pads_complete = FALSE;
  else
    remove_old_pads (demux);
}

static void
gst_ts_demux_stream_flush (TSDemuxStream * stream)
{
  /* Drops the unit being collected and its timestamps. first_pts is kept, as it records the lowest
     time seen and not the current position. */
  g_free (stream->data);
  stream->data = NULL;
  stream->state = PENDING_PACKET_EMPTY;
  stream->expected_size = 0;
  stream->allocated_size = 0;
  stream->current_size = 0;
  /* A flush also discards the segment downstream, so the next buffer has to be preceded by one. */
  stream->need_newsegment = TRUE;
  stream->pts = GST_CLOCK_TIME_NONE;
  stream->dts = GST_CLOCK_TIME_NONE;
  /* FLUSHING no longer applies after the flush, and combine_flows could otherwise return it on
     behalf of a stream that is not linked. */
  if (stream->flow_return == GST_FLOW_FLUSHING)
    stream->flow_return = GST_FLOW_OK;
  stream->continuity_counter = 255;
}

static void
gst_ts_demux_stream_removed (MpegTSBase * base, TSBaseStream * bstream)
{
  GstTSDemux *demux = GST_TS_DEMUX (base);
  TSDemuxStream *stream = (TSDemuxStream *) bstream;

  if (stream->pad) {
    /* During a replacement the pad gets its last data but no EOS and moves to old_pads with a
       reference of its own, because a stream of the new program may continue on it. */
    if (stream->active && gst_pad_is_active (stream->pad) && base->replacing_program) {
      gst_ts_demux_push_pending_data (demux, stream);
      demux->old_pads = g_list_append (demux->old_pads, gst_object_ref (stream->pad));
      /* Needs the number of the program being replaced, so the streams must be removed before
         program_stopped sets it to -1; find_old_pad would match nothing otherwise. */
      demux->old_pads_program = demux->program_number;
      stream->active = FALSE;
    } else if (stream->active && gst_pad_is_active (stream->pad)) {
      gst_ts_demux_push_pending_data (demux, stream);
      end_pad (demux, stream->pad);
      stream->active = FALSE;
    }
    /* Drops the stream's own reference. A pad that was not yet added has no other and is freed by
       this. */
    gst_object_unref (stream->pad);
    stream->pad = NULL;
  }
  if (stream->taglist) {
    gst_tag_list_unref (stream->taglist);
    stream->taglist = NULL;
  }
  gst_ts_demux_stream_flush (stream);
  stream->flow_return = GST_FLOW_NOT_LINKED;
}

static void
gst_ts_demux_flush (MpegTSBase * base, gboolean hard)
{
  GstTSDemux *demux = GST_TS_DEMUX (base);
  GList *l;

  if (demux->program) {
    for (l = demux->program->stream_list; l; l = l->next)
      gst_ts_demux_stream_flush (l->data);
  }
  /* Without the cached event, the next unit builds one from the segment that is chosen below. */
  gst_event_replace (&demux->segment_event, NULL);
  demux->calculate_update_segment = FALSE;
  pthread_mutex_lock (&demux->state_lock);
  /* A hard flush forgets the segment, so the next one is worked out from the data. A soft flush
     keeps it, or takes over the segment and rate that a seek left in the pending fields. */
  if (hard) {
    demux->rate = 1.0;
    gst_segment_init (&demux->segment, GST_FORMAT_UNDEFINED);
  } else if (demux->have_pending_seek) {
    /* the end of a push-mode seek: its segment now applies */
    GST_DEBUG_OBJECT (demux, "applying the seek's segment");
    gst_segment_copy_into (&demux->pending_segment, &demux->segment);
    demux->rate = demux->pending_rate;
    demux->have_pending_seek = FALSE;
  }
  pthread_mutex_unlock (&demux->state_lock);
}

static void
gst_ts_demux_program_started (MpegTSBase * base, TSProgram * program)
{
  GstTSDemux *demux = GST_TS_DEMUX (base);

  /* Takes the program that was asked for, or with -1 the first to start while none is selected.
     Further programs of the same stream are ignored until program_stopped clears program_number. */
  if (demux->requested_program_number == program->program_number
      || (demux->requested_program_number == -1 && demux->program_number == -1)) {
    GstClockTime first = GST_CLOCK_TIME_NONE;
    GList *l;
    GST_LOG ("program %d started", program->program_number);
    demux->program_number = program->program_number;
    demux->program = program;
    /* A replacing program makes the next segment push close the previous program's segment first. */
    demux->calculate_update_segment = !program->initial_program;
    /* Looks for the lowest time recorded by the streams so far. It stays NONE when there is none,
       and gst_ts_demux_record_ts fills it in later. */
    for (l = program->stream_list; l; l = l->next) {
      TSDemuxStream *s = l->data;
      if (GST_CLOCK_TIME_IS_VALID (s->first_pts) && (!GST_CLOCK_TIME_IS_VALID (first) || s->first_pts < first))
        first = s->first_pts;
    }
    pthread_mutex_lock (&demux->state_lock);
    demux->shared_pcr_pid = program->pcr_pid;
    demux->shared_first_pts = first;
    pthread_mutex_unlock (&demux->state_lock);
    /* The initial program has to announce its pads from the start; a replacing one first sorts out
       which old pads go on. */
    if (program->initial_program)
      demux->pads_complete = FALSE;
    else
      finish_replacement (demux, program);
  }
}

static void
gst_ts_demux_program_stopped (MpegTSBase * base, TSProgram * program)
{
  GstTSDemux *demux = GST_TS_DEMUX (base);

  /* Another program's stop must not deselect the current one. Clearing the number lets the next
     program be selected when none was asked for. */
  if (demux->program == program) {
    demux->program = NULL;
    demux->program_number = -1;
    pthread_mutex_lock (&demux->state_lock);
    demux->shared_pcr_pid = -1;
    demux->shared_first_pts = GST_CLOCK_TIME_NONE;
    pthread_mutex_unlock (&demux->state_lock);
  }
}

/* ---- events downstream ---- */

static gboolean
push_event (MpegTSBase * base, GstEvent * event)
{
  GstTSDemux *demux = GST_TS_DEMUX (base);
  GList *l;

  if (GST_EVENT_TYPE (event) == GST_EVENT_SEGMENT) {
    /* Upstream's segment is not passed through. Pads get one built by push_segment_for_stream,
       ahead of their first data. */
    GST_DEBUG_OBJECT (demux, "Ignoring segment event (recreated later)");
    gst_event_unref (event);
    return TRUE;
  }
  /* Pads that wait for a successor are not in any stream list, so the loop below would not reach
     them with the EOS. This also works when no program is selected. */
  if (GST_EVENT_TYPE (event) == GST_EVENT_EOS)
    remove_old_pads (demux);
  if (!demux->program) {
    gst_event_unref (event);
    return FALSE;
  }
  for (l = demux->program->stream_list; l; l = l->next) {
    TSDemuxStream *stream = l->data;
    if (!stream->pad)
      continue;
    /* A stream that ends before its first whole packet is still added, so
     * that downstream sees it end: a pad never added hears of no end. */
    if (GST_EVENT_TYPE (event) == GST_EVENT_EOS && !stream->active)
      activate_pad_for_stream (demux, stream);
    if (GST_EVENT_TYPE (event) == GST_EVENT_EOS && stream->active && gst_pad_is_active (stream->pad)) {
      gst_ts_demux_push_pending_data (demux, stream);
      /* An end with no data since a seek (one past the last packet) still
       * follows a segment: downstream waits for one to finish the seek. */
      if (stream->need_newsegment)
        push_segment_for_stream (demux, stream);
    }
    /* Each push consumes a reference, so one is taken per pad and the original is released after
       the loop. */
    gst_event_ref (event);
    gst_pad_push_event (stream->pad, event);
  }
  gst_event_unref (event);
  return TRUE;
}

/* ---- PES assembly ---- */

static void
gst_ts_demux_record_ts (GstTSDemux * demux, TSDemuxStream * stream, guint64 value, GstClockTime * target)
{
  MpegTSBase *base = GST_MPEGTS_BASE (demux);

  if (value == GST_CLOCK_TIME_NONE) {
    *target = GST_CLOCK_TIME_NONE;
    return;
  }
  *target = vx_mpegts_packetizer_pts_to_ts (base->packetizer, MPEGTIME_TO_GSTTIME (value), demux->program->pcr_pid);
  /* Keeps the lowest time and not the earliest arrival, since reordered pictures can bring a
     smaller PTS later. The shared value is the minimum over the streams and is guarded for readers
     on other threads. */
  if (GST_CLOCK_TIME_IS_VALID (*target)
      && (!GST_CLOCK_TIME_IS_VALID (stream->first_pts) || *target < stream->first_pts)) {
    stream->first_pts = *target;
    pthread_mutex_lock (&demux->state_lock);
    if (!GST_CLOCK_TIME_IS_VALID (demux->shared_first_pts) || *target < demux->shared_first_pts)
      demux->shared_first_pts = *target;
    pthread_mutex_unlock (&demux->state_lock);
  }
}

static void
post_statistics (GstTSDemux * demux, TSDemuxStream * stream, const gchar * field, guint64 value)
{
  /* Reports the value as it stands in the header, in 90 kHz units, together with the offset of the
     packet in which the unit started. */
  GstStructure *st = gst_structure_new ("tsdemux", "pid", G_TYPE_UINT, (guint) stream->stream.pid, "offset",
      G_TYPE_UINT64, stream->offset, field, G_TYPE_UINT64, value, NULL);
  gst_element_post_message (GST_ELEMENT_CAST (demux), gst_message_new_element (GST_OBJECT (demux), st));
}

static void
gst_ts_demux_parse_pes_header (GstTSDemux * demux, TSDemuxStream * stream, guint8 * data, guint32 length,
    guint64 bufferoffset)
{
  PESHeader header;
  PESParsingResult res;

  memset (&header, 0, sizeof (header));
  res = vx_mpegts_parse_pes_header (data, length, &header);
  /* The whole header must fit in the unit's first packet: a header that needs more bytes is
     treated like a broken one. The unit is dropped, and collecting resumes at the next unit start. */
  if (G_UNLIKELY (res != PES_PARSING_OK)) {
    GST_WARNING ("Error parsing PES header. pid: 0x%x stream_type: 0x%x", stream->stream.pid,
        stream->stream.stream_type);
    stream->state = PENDING_PACKET_DISCONT;
    return;
  }
  stream->offset = bufferoffset;
  if (demux->emit_statistics) {
    if (header.DTS != GST_CLOCK_TIME_NONE)
      post_statistics (demux, stream, "dts", header.DTS);
    if (header.PTS != GST_CLOCK_TIME_NONE)
      post_statistics (demux, stream, "pts", header.PTS);
  }
  gst_ts_demux_record_ts (demux, stream, header.DTS, &stream->dts);
  gst_ts_demux_record_ts (demux, stream, header.PTS, &stream->pts);
  /* A unit cannot be presented before it is decoded, so the DTS is given up and the PTS kept. */
  if (GST_CLOCK_TIME_IS_VALID (stream->pts) && GST_CLOCK_TIME_IS_VALID (stream->dts) && stream->pts < stream->dts)
    stream->dts = GST_CLOCK_TIME_NONE;

  if (header.packet_length) {
    /* The announced size includes the header, while only the payload is collected: a length field
       of 1000 is 1006 in packet_length, and a header of 14 leaves 992 bytes. Zero means that the
       next unit start ends the unit. */
    if (header.packet_length > header.header_size) {
      stream->expected_size = header.packet_length - header.header_size;
    } else {
      GST_WARNING ("invalid header and packet size combination");
      stream->expected_size = 0;
    }
  } else {
    stream->expected_size = 0;
  }

  data += header.header_size;
  length -= header.header_size;
  g_free (stream->data);
  /* The larger value is used because the first packet may hold more bytes than the header
     announced, and all of them are copied below. */
  stream->allocated_size = MAX (stream->expected_size ? stream->expected_size : UNBOUNDED_PES_SIZE, length);
  stream->data = g_malloc (stream->allocated_size);
  memcpy (stream->data, data, length);
  stream->current_size = length;
  stream->state = PENDING_PACKET_BUFFER;
}

static void
gst_ts_demux_queue_data (GstTSDemux * demux, TSDemuxStream * stream, TSPacket * packet)
{
  guint8 *data = packet->payload;
  guint32 size = packet->data_end - packet->payload;
  guint8 cc = FLAGS_CONTINUITY_COUNTER (packet->scram_afc_cc);

  /* Counters run modulo 16, so 0 follows 15. A mismatch means lost packets, and the unit being
     collected is dropped because it would have a hole. */
  if (stream->continuity_counter != 255 && cc != ((stream->continuity_counter + 1) & 0xf)) {
    GST_LOG ("CONTINUITY: Mismatch packet %d, stream %d", cc, stream->continuity_counter);
    stream->state = PENDING_PACKET_DISCONT;
  }
  stream->continuity_counter = cc;

  /* A unit can only begin at a packet marked as a unit start. Data before it, such as after tuning
     in, is skipped by way of the discontinuity state. */
  if (stream->state == PENDING_PACKET_EMPTY) {
    if (packet->payload_unit_start_indicator) {
      stream->state = PENDING_PACKET_HEADER;
      g_free (stream->data);
      stream->data = NULL;
      stream->current_size = 0;
    } else {
      stream->state = PENDING_PACKET_DISCONT;
    }
  }

  switch (stream->state) {
    case PENDING_PACKET_HEADER:
      gst_ts_demux_parse_pes_header (demux, stream, data, size, packet->offset);
      break;
    case PENDING_PACKET_BUFFER:
      if (stream->current_size + size > MAX_PES_SIZE) {
        /* no real PES is this large: a stream that never starts a new
         * unit must not take all memory */
        GST_WARNING ("PES on pid 0x%04x larger than %u bytes, dropped", stream->stream.pid, MAX_PES_SIZE);
        stream->state = PENDING_PACKET_DISCONT;
        break;
      }
      /* Doubling keeps the number of reallocations low for long units: with 8192 bytes allocated
         and 8100 used, 184 more make it 16384. The size check above keeps the doubling far from
         overflowing 32 bits. */
      if (stream->current_size + size > stream->allocated_size) {
        guint32 alloc = MAX (stream->allocated_size, 1);
        while (alloc < stream->current_size + size)
          alloc *= 2;
        stream->data = g_realloc (stream->data, alloc);
        stream->allocated_size = alloc;
      }
      memcpy (stream->data + stream->current_size, data, size);
      stream->current_size += size;
      break;
    default:
      break;
  }
  /* Later packets of the damaged unit fall through the switch unused. The state returns to empty
     in gst_ts_demux_push_pending_data, which runs at the next unit start. */
  if (stream->state == PENDING_PACKET_DISCONT) {
    g_free (stream->data);
    stream->data = NULL;
    stream->current_size = 0;
    stream->continuity_counter = 255;
  }
}

static gboolean
all_non_sparse_active (TSProgram * program)
{
  GList *l;
  for (l = program->stream_list; l; l = l->next) {
    TSDemuxStream *s = l->data;
    /* Streams without a pad cannot become active, and sparse ones may have no data for a long
       time, so neither may hold up no-more-pads. */
    if (s->pad && !s->sparse && !s->active)
      return FALSE;
  }
  return TRUE;
}

static void
activate_pad_for_stream (GstTSDemux * demux, TSDemuxStream * stream)
{
  GList *l;
  gboolean added = FALSE;

  if (!stream->pad) {
    GST_WARNING ("stream %p (pid 0x%04x, type:0x%03x) has no pad", stream, stream->stream.pid,
        stream->stream.stream_type);
    return;
  }
  if (stream->active)
    return;

  GST_DEBUG_OBJECT (demux, "Activating pad %s:%s", GST_DEBUG_PAD_NAME (stream->pad));
  /* Adding the pad may link it downstream at once, which works because its stream-start and caps
     were set in make_pad. */
  gst_element_add_pad (GST_ELEMENT_CAST (demux), stream->pad);
  stream->active = TRUE;
  added = TRUE;

  /* Once the last regular pad is there, the sparse pads are added without waiting for data:
     downstream then knows all pads before no-more-pads is sent. */
  if (demux->program && all_non_sparse_active (demux->program)) {
    for (l = demux->program->stream_list; l; l = l->next) {
      TSDemuxStream *s = l->data;
      if (s->pad && s->sparse && !s->active) {
        gst_element_add_pad (GST_ELEMENT_CAST (demux), s->pad);
        s->active = TRUE;
      }
    }
    if (added) {
      /* decodebin exposes its pads on this; pads of streams that start
       * later are still added */
      GST_DEBUG_OBJECT (demux, "All pads were activated, emit no-more-pads");
      gst_element_no_more_pads (GST_ELEMENT_CAST (demux));
      demux->pads_complete = TRUE;
      /* Only now may the replaced program's pads end, so that the new group is complete before the
         old one goes away. */
      remove_old_pads (demux);
    }
  }
}

static void
push_segment_for_stream (GstTSDemux * demux, TSDemuxStream * stream)
{
  MpegTSBase *base = GST_MPEGTS_BASE (demux);
  GList *l;

  /* The segment is worked out once and its event cached; further streams get the same one. A
     program change needs a second look even with an event in the cache. */
  if (demux->calculate_update_segment || !demux->segment_event) {
    GstClockTime lowest = GST_CLOCK_TIME_NONE, firsttime;
    for (l = demux->program->stream_list; l; l = l->next) {
      TSDemuxStream *s = l->data;
      if (GST_CLOCK_TIME_IS_VALID (s->pts) && (!GST_CLOCK_TIME_IS_VALID (lowest) || s->pts < lowest))
        lowest = s->pts;
      if (GST_CLOCK_TIME_IS_VALID (s->dts) && (!GST_CLOCK_TIME_IS_VALID (lowest) || s->dts < lowest))
        lowest = s->dts;
    }
    /* Zero is used when no stream has a timestamp, for example when EOS comes before any data. */
    firsttime = GST_CLOCK_TIME_IS_VALID (lowest) ? lowest : 0;

    if (demux->calculate_update_segment) {
      /* Closes the running segment where the new program begins: with a start of 10 s and a first
         time of 60 s, the update covers 10 s to 60 s. Only this copy gets the stop; demux->segment
         stays open. */
      if (demux->segment.format == GST_FORMAT_TIME) {
        GstSegment update;
        gst_segment_copy_into (&demux->segment, &update);
        update.stop = firsttime;
        gst_event_replace (&demux->update_segment, NULL);
        demux->update_segment = gst_event_new_segment (&update);
      }
      demux->calculate_update_segment = FALSE;
    }
    /* A segment left by a seek is already in time format and is kept. Otherwise upstream's time
       segment is used, or one that starts at the lowest timestamp. */
    if (demux->segment.format != GST_FORMAT_TIME) {
      pthread_mutex_lock (&demux->state_lock);
      if (base->segment.format == GST_FORMAT_TIME) {
        gst_segment_copy_into (&base->segment, &demux->segment);
      } else {
        gst_segment_init (&demux->segment, GST_FORMAT_TIME);
        /* Start and stream time are set alike, so a first timestamp of 10 s plays at once, at
           running time 0, and is reported as position 10 s. */
        demux->segment.start = firsttime;
        demux->segment.stop = GST_CLOCK_TIME_NONE;
        demux->segment.position = firsttime;
        demux->segment.time = firsttime;
        demux->segment.rate = demux->rate;
      }
      pthread_mutex_unlock (&demux->state_lock);
    }
  }
  if (!demux->segment_event) {
    /* Carrying the seek's sequence number lets downstream match this segment to the seek that
       caused it. */
    guint seqnum = g_atomic_int_get (&base->last_seek_seqnum);
    demux->segment_event = gst_event_new_segment (&demux->segment);
    if (seqnum != GST_SEQNUM_INVALID)
      gst_event_set_seqnum (demux->segment_event, seqnum);
  }

  /* The closing segment goes before the current one. Both events are shared between streams, so
     each push gets its own reference. */
  if (demux->update_segment)
    gst_pad_push_event (stream->pad, gst_event_ref (demux->update_segment));
  gst_pad_push_event (stream->pad, gst_event_ref (demux->segment_event));
  /* Gaps for a sparse stream are counted from the start of the segment until it has data of its
     own. */
  stream->gap_ts = demux->segment.start;

  if (stream->taglist) {
    /* The event takes over the tag list, so the pointer is cleared to keep
       gst_ts_demux_stream_removed from releasing it again. Tags follow the segment and go out
       once. */
    gst_pad_push_event (stream->pad, gst_event_new_tag (stream->taglist));
    stream->taglist = NULL;
  }
  stream->need_newsegment = FALSE;
}

static void
calculate_and_push_newsegment (GstTSDemux * demux, TSDemuxStream * stream)
{
  GList *l;

  /* The stream with data gets its segment at once. Sparse streams follow when no active regular
     stream is still waiting, since they may have no data that would trigger it. */
  push_segment_for_stream (demux, stream);
  for (l = demux->program->stream_list; l; l = l->next) {
    TSDemuxStream *s = l->data;
    if (s->pad && s->active && !s->sparse && s->need_newsegment)
      return;
  }
  for (l = demux->program->stream_list; l; l = l->next) {
    TSDemuxStream *s = l->data;
    if (s->pad && s->active && s->sparse && s->need_newsegment)
      push_segment_for_stream (demux, s);
  }
}

static void
send_gaps (GstTSDemux * demux, TSDemuxStream * stream, GstClockTime pts)
{
  GList *l;

  for (l = demux->program->stream_list; l; l = l->next) {
    TSDemuxStream *s = l->data;
    if (s == stream || !s->pad || !s->active || !s->sparse || !GST_CLOCK_TIME_IS_VALID (s->gap_ts))
      continue;
    /* Leaves the sparse stream one second behind. With gap_ts at 0 and a pts of 2.5 s, it sends a
       gap of 1 s and one of 0.5 s and stops at 1.5 s. A stream without a valid gap_ts is skipped
       above. */
    while (s->gap_ts + SPARSE_LAG < pts) {
      GstClockTime duration = MIN (pts - SPARSE_LAG - s->gap_ts, SPARSE_LAG);
      gst_pad_push_event (s->pad, gst_event_new_gap (s->gap_ts, duration));
      s->gap_ts += duration;
    }
  }
}

static GstFlowReturn
combine_flows (GstTSDemux * demux, TSDemuxStream * stream, GstFlowReturn ret)
{
  GList *l;

  stream->flow_return = ret;
  /* Any other result, errors included, goes straight upstream. A pad that is not linked matters
     only if none of the others is linked either, so unused streams do not stop the rest. */
  if (ret != GST_FLOW_NOT_LINKED)
    return ret;
  for (l = demux->program->stream_list; l; l = l->next) {
    TSDemuxStream *s = l->data;
    if (s->pad && s->flow_return != GST_FLOW_NOT_LINKED)
      return s->flow_return;
  }
  return GST_FLOW_NOT_LINKED;
}

static GstFlowReturn
gst_ts_demux_push_pending_data (GstTSDemux * demux, TSDemuxStream * stream)
{
  GstFlowReturn res = GST_FLOW_OK;
  GstBuffer *buffer;

  /* Nothing is pushed while no header was parsed or after a discontinuity, but the clean-up at the
     end still runs and makes the stream ready for a new unit. */
  if (!stream->data || stream->state != PENDING_PACKET_BUFFER)
    goto beach;

  activate_pad_for_stream (demux, stream);
  if (!stream->pad || !demux->program)
    goto beach;
  /* Units are dropped until the stream has had its first timestamp. After that a unit without one
     is pushed with its times unset. */
  if (!GST_CLOCK_TIME_IS_VALID (stream->pts) && !GST_CLOCK_TIME_IS_VALID (stream->dts)
      && !GST_CLOCK_TIME_IS_VALID (stream->first_pts))
    goto beach;

  if (stream->need_newsegment)
    calculate_and_push_newsegment (demux, stream);

  /* The buffer takes over the memory without a copy and frees it later. Its visible size is
     current_size, so the unused rest of the allocation is not passed on. Clearing the pointer
     keeps the clean-up below from freeing it as well. */
  buffer = gst_buffer_new_wrapped_full (0, stream->data, stream->allocated_size, 0, stream->current_size,
      stream->data, g_free);
  stream->data = NULL;
  if (GST_CLOCK_TIME_IS_VALID (stream->pts))
    GST_BUFFER_PTS (buffer) = stream->pts;
  if (GST_CLOCK_TIME_IS_VALID (stream->dts))
    GST_BUFFER_DTS (buffer) = stream->dts;

  /* Sparse streams are moved on before this buffer is pushed, because the push may block
     downstream until they have made progress. */
  stream->gap_ts = GST_BUFFER_PTS (buffer);
  if (GST_CLOCK_TIME_IS_VALID (stream->gap_ts))
    send_gaps (demux, stream, stream->gap_ts);

  res = gst_pad_push (stream->pad, buffer);
  res = combine_flows (demux, stream, res);

beach:
  /* Reached after a push as well as after a drop; a pushed unit has left data at NULL, where
     g_free does nothing. */
  g_free (stream->data);
  stream->data = NULL;
  stream->state = PENDING_PACKET_EMPTY;
  stream->allocated_size = 0;
  stream->current_size = 0;
  stream->expected_size = 0;
  return res;
}

static GstFlowReturn
gst_ts_demux_handle_packet (GstTSDemux * demux, TSDemuxStream * stream, TSPacket * packet)
{
  GstFlowReturn res = GST_FLOW_OK;

  /* A unit of unknown length ends only when the next one begins, so the old unit goes out before
     the new packet is queued. */
  if (packet->payload_unit_start_indicator && FLAGS_HAS_PAYLOAD (packet->scram_afc_cc))
    res = gst_ts_demux_push_pending_data (demux, stream);

  /* A result of not linked does not stop collecting, as the pad may be linked later. Packets
     without a payload, such as those that carry only a PCR, end here. */
  if (!packet->payload || (res != GST_FLOW_OK && res != GST_FLOW_NOT_LINKED) || !stream->pad)
    return res;

  gst_ts_demux_queue_data (demux, stream, packet);

  /* A unit of known length is pushed with its last byte rather than at the next unit start, which
     saves the wait on streams with rare packets. */
  if (stream->expected_size && stream->current_size == stream->expected_size)
    res = gst_ts_demux_push_pending_data (demux, stream);
  return res;
}

static GstFlowReturn
gst_ts_demux_push (MpegTSBase * base, TSPacket * packet, GstMpegtsSection * section)
{
  GstTSDemux *demux = GST_TS_DEMUX (base);
  TSDemuxStream *stream;

  (void) section;
  /* Packets that arrive while no program is selected are dropped without an error, as are those
     below whose PID is not part of the program. */
  if (!demux->program)
    return GST_FLOW_OK;
  stream = (TSDemuxStream *) demux->program->streams[packet->pid];
  if (!stream)
    return GST_FLOW_OK;
  return gst_ts_demux_handle_packet (demux, stream, packet);
}

/* ---- registration ---- */

gboolean
vx_gst_ts_demux_plugin_init (GstPlugin * plugin)
{
  /* The categories must exist before the first element logs, so they are set up ahead of the
     registration. */
  GST_DEBUG_CATEGORY_INIT (vx_ts_demux_debug, "tsdemux", 0, "MPEG transport stream demuxer");
  vx_init_pes_parser ();
  return gst_element_register (plugin, "tsdemux", GST_RANK_PRIMARY, GST_TYPE_TS_DEMUX);
}

gboolean
vx_mpegtsdemux_plugin_init (GstPlugin * plugin)
{
  /* Stops at the first part that fails to register, and the plug-in then reports failure as a
     whole. */
  return vx_gst_mpegtsbase_plugin_init (plugin) && vx_gst_mpegtsparse_plugin_init (plugin)
      && vx_gst_ts_demux_plugin_init (plugin);
}
