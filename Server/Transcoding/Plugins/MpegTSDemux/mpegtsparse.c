/* tsparse: pass-through on "src", per-program transport streams on the
 * request pads "program_%u". */
#include "mpegtsparse.h"

#include <stdlib.h>
#include <string.h>

GST_DEBUG_CATEGORY_STATIC (mpegts_parse_debug);
#define GST_CAT_DEFAULT mpegts_parse_debug

#define PROGRAM_PREFIX "program_"
/* Bound on input held back while the packet size, and so the caps, is still unknown. At least the
   newest buffer is kept, even when it alone is larger than this. */
#define MAX_PENDING_BYTES (1024 * 1024)

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/mpegts, systemstream = (boolean) true "));

static GstStaticPadTemplate program_template = GST_STATIC_PAD_TEMPLATE ("program_%u",
    GST_PAD_SRC,
    GST_PAD_REQUEST,
    GST_STATIC_CAPS ("video/mpegts, systemstream = (boolean) true "));

static GstPad *mpegts_parse_request_new_pad (GstElement * element, GstPadTemplate * templ, const gchar * name,
    const GstCaps * caps);
static void mpegts_parse_release_pad (GstElement * element, GstPad * pad);
static void mpegts_parse_pad_removed (GstElement * element, GstPad * pad);
static GstFlowReturn mpegts_parse_push (MpegTSBase * base, TSPacket * packet, GstMpegtsSection * section);
static gboolean push_event (MpegTSBase * base, GstEvent * event);
static void mpegts_parse_program_started (MpegTSBase * base, TSProgram * program);
static void mpegts_parse_program_stopped (MpegTSBase * base, TSProgram * program);
static void mpegts_parse_reset (MpegTSBase * base);
static GstFlowReturn mpegts_parse_input_done (MpegTSBase * base, GstBuffer * buffer);
static gboolean mpegts_parse_src_pad_query (GstPad * pad, GstObject * parent, GstQuery * query);

/* G_DEFINE_TYPE generates vx_mpegts_parse_parent_class; this alias lets pad_removed chain up under
   the shorter name. */
#define parent_class vx_mpegts_parse_parent_class
G_DEFINE_TYPE (VxMpegTSParse2, vx_mpegts_parse, GST_TYPE_MPEGTS_BASE);

static void
vx_mpegts_parse_class_init (MpegTSParse2Class * klass)
{
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  MpegTSBaseClass *ts_class = GST_MPEGTS_BASE_CLASS (klass);

  element_class->pad_removed = mpegts_parse_pad_removed;
  element_class->request_new_pad = mpegts_parse_request_new_pad;
  element_class->release_pad = mpegts_parse_release_pad;

  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_add_static_pad_template (element_class, &program_template);
  gst_element_class_set_static_metadata (element_class, "MPEG transport stream parser", "Codec/Parser",
      "Parses MPEG2 transport streams", "Quillon developers");

  /* Two paths leave the element: input_done forwards whole input buffers on "src", while push
     hands single packets to the program pads. The program hooks keep the links between pads and
     programs current. */
  ts_class->push = mpegts_parse_push;
  ts_class->push_event = push_event;
  ts_class->program_started = mpegts_parse_program_started;
  ts_class->program_stopped = mpegts_parse_program_stopped;
  ts_class->reset = mpegts_parse_reset;
  ts_class->input_done = mpegts_parse_input_done;
}

static void
vx_mpegts_parse_init (MpegTSParse2 * parse)
{
  MpegTSBase *base = GST_MPEGTS_BASE (parse);

  /* The hooks cast TSProgram to MpegTSParseProgram and use its tspad field, so programs must be
     allocated at this larger size. */
  base->program_size = sizeof (MpegTSParseProgram);
  /* Off until a program pad is requested: "src" is fed from input_done and needs no single packets
     or sections. */
  base->push_data = FALSE;
  base->push_section = FALSE;

  parse->srcpad = gst_pad_new_from_static_template (&src_template, "src");
  parse->first = TRUE;
  g_queue_init (&parse->pending);
  gst_element_add_pad (GST_ELEMENT (parse), parse->srcpad);
  parse->have_group_id = FALSE;
  parse->group_id = G_MAXUINT;
}

/* Puts the output back to its starting state. With first set again, the next data sends
   stream-start, caps and segment anew, and input still held back is dropped. */
static void
mpegts_parse_reset (MpegTSBase * base)
{
  MpegTSParse2 *parse = GST_MPEGTS_PARSE (base);
  static const guint16 pids[] = { 0x0001, 0x0010, 0x0011, 0x0012, 0x0013, 0x0016, 0x001C, 0x001D, 0x001E, 0x001F };
  guint i;

  for (i = 0; i < G_N_ELEMENTS (pids); i++)
    MPEGTS_BIT_SET (base->known_psi, pids[i]);
  parse->first = TRUE;
  g_queue_clear_full (&parse->pending, (GDestroyNotify) gst_buffer_unref);
  parse->pending_bytes = 0;
  parse->have_group_id = FALSE;
  parse->group_id = G_MAXUINT;
}

/* Copy function for g_list_copy_deep: each copied entry owns a reference, so a pad released
   meanwhile stays valid until the list is freed. */
static gpointer
ref_pad (gconstpointer pad, gpointer unused)
{
  (void) unused;
  return gst_object_ref ((gpointer) pad);
}

/* Program pads follow the segment of the input, also in pull mode where
 * no segment event comes from upstream. */
static void
push_segment_to_program_pads (MpegTSParse2 * parse, const GstSegment * segment)
{
  GList *pads, *l;

  /* The object lock covers only the copying. Pushing an event runs downstream code, which may come
     back for this lock, so it happens on the referenced copy. */
  GST_OBJECT_LOCK (parse);
  pads = g_list_copy_deep (parse->srcpads, ref_pad, NULL);
  GST_OBJECT_UNLOCK (parse);
  for (l = pads; l; l = l->next)
    gst_pad_push_event (l->data, gst_event_new_segment (segment));
  g_list_free_full (pads, gst_object_unref);
}

/* Sends the events that must precede data on "src", in the order GStreamer demands: stream-start,
   caps, segment. With the packet size unknown it returns with first still TRUE, so callers test
   first again and retry on later input. */
static void
prepare_src_pad (MpegTSBase * base, MpegTSParse2 * parse)
{
  GstEvent *event;
  GstCaps *caps;

  if (!base->packetizer->packet_size)
    return;
  /* The "src" pad and the program pads put the same group id in their stream-start, which marks
     their streams as belonging together. */
  vx_mpegts_base_group_id (GST_MPEGTS_BASE (parse), &parse->have_group_id, &parse->group_id);
  event = gst_event_new_stream_start ("multi-program");
  gst_event_set_group_id (event, parse->group_id);
  gst_pad_push_event (parse->srcpad, event);

  caps = gst_caps_new_simple ("video/mpegts", "systemstream", G_TYPE_BOOLEAN, TRUE, "packetsize", G_TYPE_INT,
      (gint) base->packetizer->packet_size, NULL);
  gst_pad_set_caps (parse->srcpad, caps);
  gst_caps_unref (caps);

  gst_pad_push_event (parse->srcpad, gst_event_new_segment (&base->segment));
  /* From here on new program pads fetch the segment themselves in request_new_pad; those already
     listed get it from the next call. */
  parse->first = FALSE;
  push_segment_to_program_pads (parse, &base->segment);
}

/* "program_<number>" only; anything else gives no number. */
static gboolean
program_number_from_name (const gchar * name, gint * number)
{
  const gchar *digits;
  gchar *end = NULL;
  gint64 value;

  if (!g_str_has_prefix (name, PROGRAM_PREFIX))
    return FALSE;
  digits = name + strlen (PROGRAM_PREFIX);
  /* g_ascii_strtoll would accept leading spaces and a sign, so the first character must be a
     digit. "program_12" gives 12, while "program_", "program_-1" and "program_12a" are refused. */
  if (!g_ascii_isdigit (*digits))
    return FALSE;
  value = g_ascii_strtoll (digits, &end, 10);
  /* A number too long for 64 bits comes back as G_MAXINT64, so the range test catches overflow as
     well. */
  if (!end || *end != '\0' || value > G_MAXINT)
    return FALSE;
  *number = (gint) value;
  return TRUE;
}

/* Creates the pad for one program number. The program need not exist yet: without it the pad stays
   unlinked and gets no packets until program_started finds it by number. */
static GstPad *
mpegts_parse_request_new_pad (GstElement * element, GstPadTemplate * template, const gchar * padname,
    const GstCaps * caps)
{
  MpegTSParse2 *parse = GST_MPEGTS_PARSE (element);
  MpegTSBase *base = GST_MPEGTS_BASE (element);
  MpegTSParsePad *tspad;
  MpegTSParseProgram *program;
  GstPad *pad;
  GstEvent *event;
  gchar *stream_id;
  gint number = -1;

  (void) caps;
  if (template == NULL || padname == NULL) {
    g_critical ("tsparse: a program pad needs a template and a name");
    return NULL;
  }
  if (!program_number_from_name (padname, &number)) {
    GST_ELEMENT_WARNING (parse, CORE, PAD, (NULL),
        ("Pad name \"%s\" is not \"program_<number>\": no pad", padname));
    return NULL;
  }

  pad = gst_pad_new_from_template (template, padname);
  gst_pad_set_query_function (pad, mpegts_parse_src_pad_query);

  tspad = g_new0 (MpegTSParsePad, 1);
  tspad->pad = pad;
  tspad->program_number = number;
  tspad->flow_return = GST_FLOW_NOT_LINKED;
  /* Must come before the pad enters srcpads, since mpegts_parse_push relies on a listed pad having
     its MpegTSParsePad. */
  gst_pad_set_element_private (pad, tspad);

  GST_OBJECT_LOCK (parse);
  program = (MpegTSParseProgram *) vx_mpegts_base_get_program (base, number);
  /* A program feeds one pad at most. "program_1" and "program_01" both give 1; the second one
     requested finds tspad taken and stays unlinked. */
  if (program && !program->tspad) {
    tspad->program = program;
    program->tspad = tspad;
  }
  parse->srcpads = g_list_append (parse->srcpads, pad);
  /* Switched on under the same lock as the list change, so the flags agree with whether srcpads is
     empty; pad_removed does the reverse. */
  base->push_data = TRUE;
  base->push_section = TRUE;
  GST_OBJECT_UNLOCK (parse);

  /* An inactive pad refuses events, so activation comes first. Stream-start and segment are
     sticky: the pad stores them and delivers them once it is linked. */
  gst_pad_set_active (pad, TRUE);
  stream_id = gst_pad_create_stream_id (pad, element, padname + strlen (PROGRAM_PREFIX));
  event = gst_event_new_stream_start (stream_id);
  g_free (stream_id);
  vx_mpegts_base_group_id (GST_MPEGTS_BASE (parse), &parse->have_group_id, &parse->group_id);
  gst_event_set_group_id (event, parse->group_id);
  gst_pad_push_event (pad, event);
  /* While first is set no segment has gone out yet; prepare_src_pad will then send it to this pad
     along with the others. */
  if (!parse->first)
    gst_pad_push_event (pad, gst_event_new_segment (&base->segment));

  gst_element_add_pad (element, pad);
  return pad;
}

/* Only detaches the pad. Removing it from the element leads to mpegts_parse_pad_removed, which
   unlinks the program and frees the pad's private data. */
static void
mpegts_parse_release_pad (GstElement * element, GstPad * pad)
{
  gst_pad_set_active (pad, FALSE);
  gst_element_remove_pad (element, pad);
}

static void
mpegts_parse_pad_removed (GstElement * element, GstPad * pad)
{
  MpegTSParse2 *parse = GST_MPEGTS_PARSE (element);
  MpegTSBase *base = GST_MPEGTS_BASE (element);
  MpegTSParsePad *tspad;

  /* The "src" pad has no MpegTSParsePad and is not in srcpads, so it skips the cleanup. */
  if (gst_pad_get_direction (pad) == GST_PAD_SRC && pad != parse->srcpad) {
    GST_OBJECT_LOCK (parse);
    tspad = gst_pad_get_element_private (pad);
    if (tspad) {
      /* The program can outlive the pad, so its back pointer is cleared before tspad is freed. */
      if (tspad->program)
        tspad->program->tspad = NULL;
      gst_pad_set_element_private (pad, NULL);
      g_free (tspad);
    }
    parse->srcpads = g_list_remove (parse->srcpads, pad);
    if (!parse->srcpads) {
      base->push_data = FALSE;
      base->push_section = FALSE;
    }
    GST_OBJECT_UNLOCK (parse);
  }
  if (GST_ELEMENT_CLASS (parent_class)->pad_removed)
    GST_ELEMENT_CLASS (parent_class)->pad_removed (element, pad);
}

/* Counterpart of the lookup in request_new_pad, for a pad requested before its program appeared.
   The first unlinked pad with the number gets the program. */
static void
mpegts_parse_program_started (MpegTSBase * base, TSProgram * program)
{
  MpegTSParse2 *parse = GST_MPEGTS_PARSE (base);
  MpegTSParseProgram *parseprogram = (MpegTSParseProgram *) program;
  GList *l;

  GST_OBJECT_LOCK (parse);
  for (l = parse->srcpads; l; l = l->next) {
    MpegTSParsePad *tspad = gst_pad_get_element_private (l->data);
    if (tspad && tspad->program_number == program->program_number && !tspad->program) {
      tspad->program = parseprogram;
      parseprogram->tspad = tspad;
      break;
    }
  }
  GST_OBJECT_UNLOCK (parse);
}

/* Breaks the link from both sides. The pad stays and keeps its number, so program_started can link
   it again if the program returns. */
static void
mpegts_parse_program_stopped (MpegTSBase * base, TSProgram * program)
{
  MpegTSParse2 *parse = GST_MPEGTS_PARSE (base);
  MpegTSParseProgram *parseprogram = (MpegTSParseProgram *) program;

  GST_OBJECT_LOCK (parse);
  if (parseprogram->tspad) {
    parseprogram->tspad->program = NULL;
    parseprogram->tspad = NULL;
  }
  GST_OBJECT_UNLOCK (parse);
}

/* Decides whether a packet belongs in the pad's output. A pad without a linked program gets
   nothing. */
static gboolean
pad_wants_packet (MpegTSParsePad * tspad, TSPacket * packet, GstMpegtsSection * section)
{
  if (tspad->program_number == -1)
    return TRUE;
  if (!tspad->program)
    return FALSE;
  if (section) {
    /* A section of table 0x02 carries its program number as subtable_extension, so the pad for
       program 5 takes extension 5 and not 6. Sections of other tables go to every linked pad. */
    return section->table_id != 0x02 || section->subtable_extension == tspad->program_number;
  }
  /* A packet without a section passes only if its PID is one of the program's streams. */
  return tspad->program->program.streams[packet->pid] != NULL;
}

/* CRC-32 as MPEG sections use it: most significant bit first, starting from all ones, with no
   final inversion. Empty input gives 0xffffffff. */
static guint32
crc32_mpeg (const guint8 * data, gsize size)
{
  guint32 crc = 0xffffffff;
  gsize i;
  gint bit;

  for (i = 0; i < size; i++) {
    crc ^= (guint32) data[i] << 24;
    for (bit = 0; bit < 8; bit++)
      crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04c11db7 : crc << 1;
  }
  return crc;
}

/* One transport packet on PID 0 with a PAT that names the pad's program
 * alone: the input's PAT names every program, and a reader of the
 * program's output would look for the others. */
static GstBuffer *
program_pat_packet (MpegTSParsePad * tspad)
{
  guint8 *p = g_malloc (MPEGTS_NORMAL_PACKETSIZE);
  /* The section starts after the 4 header bytes and the pointer field p[4], whose 0 means that it
     follows at once. */
  guint8 *s = p + 5;
  /* The caller must have checked that the pad is linked to a program. */
  guint16 pmt_pid = tspad->program->program.pmt_pid;

  /* The section fills bytes 5 to 20; the 0xff left in bytes 21 to 187 is stuffing that readers
     skip. */
  memset (p, 0xff, MPEGTS_NORMAL_PACKETSIZE);
  p[0] = 0x47;
  p[1] = 0x40;
  p[2] = 0x00;
  /* The continuity counter is the pad's own, as these packets replace the input's. It counts
     inserted PATs and wraps from 15 to 0. */
  p[3] = 0x10 | (tspad->pat_cc++ & 0x0f);
  p[4] = 0;
  s[0] = 0x00;
  s[1] = 0xb0;
  /* Bytes after this field: 5 of remaining header, 4 for the single program entry and 4 of CRC
     make 13, so the section has 16 bytes in all. */
  s[2] = 13;
  VX_WRITE_UINT16_BE (s + 3, tspad->transport_stream_id);
  /* The input's version is kept, so a reader notices when the PAT changes. Version 3 gives 0xc1 |
     6 = 0xc7, where the lowest bit marks the table as current. */
  s[5] = 0xc1 | ((tspad->pat_version & 0x1f) << 1);
  s[6] = 0;
  s[7] = 0;
  VX_WRITE_UINT16_BE (s + 8, (guint16) tspad->program_number);
  /* The top three bits are reserved and set to 1; PID 0x0100 is written as 0xe100. */
  VX_WRITE_UINT16_BE (s + 10, 0xe000 | pmt_pid);
  /* Covers the 12 bytes before it, so it has to be written last. */
  VX_WRITE_UINT32_BE (s + 12, crc32_mpeg (s, 12));
  return gst_buffer_new_wrapped (p, MPEGTS_NORMAL_PACKETSIZE);
}

/* Sends one packet to one pad, called without the object lock. Packets the pad does not want count
   as GST_FLOW_OK, so they do not make the pad look unlinked. */
static GstFlowReturn
mpegts_parse_tspad_push (MpegTSParse2 * parse, MpegTSParsePad * tspad, TSPacket * packet,
    GstMpegtsSection * section)
{
  GstBuffer *buf;

  (void) parse;
  /* The input's PAT is not forwarded. Its id and version are noted, and the replacement goes out
     just before the next packet the pad wants, as the pad may have no program yet. Several PATs
     before that packet yield one replacement. */
  if (section && section->table_id == 0x00 && tspad->program_number != -1) {
    tspad->pat_pending = TRUE;
    tspad->transport_stream_id = section->subtable_extension;
    tspad->pat_version = section->version_number;
    return GST_FLOW_OK;
  }
  if (!pad_wants_packet (tspad, packet, section))
    return GST_FLOW_OK;
  if (tspad->pat_pending && tspad->program) {
    GstFlowReturn ret = gst_pad_push (tspad->pad, program_pat_packet (tspad));
    tspad->pat_pending = FALSE;
    if (ret != GST_FLOW_OK)
      return ret;
  }
  /* Copied because the bytes belong to the packetizer's data. Only 188 bytes from the sync byte on
     are taken, so a 192-byte input packet leaves without its 4 extra bytes. */
  buf = gst_buffer_new_memdup (packet->data_start, MPEGTS_NORMAL_PACKETSIZE);
  return gst_pad_push (tspad->pad, buf);
}

/* Offers the packet to each program pad once. The lock is dropped around each push, so the list
   may change underneath; the pushed flags and pads_cookie allow a restart without sending a packet
   twice. */
static GstFlowReturn
mpegts_parse_push (MpegTSBase * base, TSPacket * packet, GstMpegtsSection * section)
{
  MpegTSParse2 *parse = GST_MPEGTS_PARSE (base);
  GstFlowReturn ret;
  guint32 cookie;
  GList *l;

  /* program pads need their segment before the first packet */
  if (G_UNLIKELY (parse->first))
    prepare_src_pad (base, parse);

  GST_OBJECT_LOCK (parse);
  cookie = GST_ELEMENT_CAST (parse)->pads_cookie;
  for (l = parse->srcpads; l; l = l->next) {
    MpegTSParsePad *tspad = gst_pad_get_element_private (l->data);
    tspad->pushed = FALSE;
    tspad->flow_return = GST_FLOW_NOT_LINKED;
  }
  /* Starting from NOT_LINKED, one pad returning OK makes the result OK, and NOT_LINKED remains
     only if every pad reports it. Without program pads there is nothing to fail. */
  ret = parse->srcpads ? GST_FLOW_NOT_LINKED : GST_FLOW_OK;
  l = parse->srcpads;

  while (l) {
    /* The reference keeps the pad alive while the lock is released for the push. */
    GstPad *pad = gst_object_ref (l->data);
    MpegTSParsePad *tspad = gst_pad_get_element_private (pad);

    if (tspad && !tspad->pushed) {
      GstFlowReturn flow;
      GST_OBJECT_UNLOCK (parse);
      flow = mpegts_parse_tspad_push (parse, tspad, packet, section);
      GST_OBJECT_LOCK (parse);
      /* the pad may have been released while we pushed */
      tspad = gst_pad_get_element_private (pad);
      if (tspad) {
        tspad->flow_return = flow;
        tspad->pushed = TRUE;
      }
      /* Any other result, such as flushing, end of stream or an error, ends the loop and goes to
         the caller at once. */
      if (flow != GST_FLOW_OK && flow != GST_FLOW_NOT_LINKED) {
        gst_object_unref (pad);
        ret = flow;
        break;
      }
      if (ret == GST_FLOW_NOT_LINKED)
        ret = flow;
    }
    gst_object_unref (pad);

    /* Pads were added or removed, so l may point to a freed list node. The walk restarts at the
       head; pads already served are skipped, and a new one, whose pushed is still FALSE, gets this
       packet too. */
    if (G_UNLIKELY (cookie != GST_ELEMENT_CAST (parse)->pads_cookie)) {
      GST_DEBUG ("resync");
      cookie = GST_ELEMENT_CAST (parse)->pads_cookie;
      l = parse->srcpads;
    } else {
      l = l->next;
    }
  }
  GST_OBJECT_UNLOCK (parse);
  return ret;
}

/* Passes the input buffer unchanged to "src". It owns the buffer, so each path queues, pushes or
   unrefs it. */
static GstFlowReturn
mpegts_parse_input_done (MpegTSBase * base, GstBuffer * buffer)
{
  MpegTSParse2 *parse = GST_MPEGTS_PARSE (base);

  GstFlowReturn ret = GST_FLOW_OK;

  if (G_UNLIKELY (parse->first))
    prepare_src_pad (base, parse);
  if (G_UNLIKELY (parse->first)) {
    /* packet size still unknown: the caps can't be told yet; input that
     * shows no packets for long is not kept whole */
    g_queue_push_tail (&parse->pending, buffer);
    parse->pending_bytes += gst_buffer_get_size (buffer);
    /* Oldest input goes first: two buffers of 600 KiB exceed the 1024 KiB limit, so the first is
       dropped and 600 KiB remain. */
    while (parse->pending_bytes > MAX_PENDING_BYTES && g_queue_get_length (&parse->pending) > 1) {
      GstBuffer *old = g_queue_pop_head (&parse->pending);
      GST_DEBUG_OBJECT (parse, "no packets found yet, dropping %" G_GSIZE_FORMAT " bytes", gst_buffer_get_size (old));
      parse->pending_bytes -= gst_buffer_get_size (old);
      gst_buffer_unref (old);
    }
    return GST_FLOW_OK;
  }
  /* Held-back input precedes the current buffer to keep the stream in order. After a failed push
     the rest of the queue and the current buffer are dropped. */
  while (ret == GST_FLOW_OK && !g_queue_is_empty (&parse->pending))
    ret = gst_pad_push (parse->srcpad, g_queue_pop_head (&parse->pending));
  g_queue_clear_full (&parse->pending, (GDestroyNotify) gst_buffer_unref);
  parse->pending_bytes = 0;
  if (ret != GST_FLOW_OK) {
    gst_buffer_unref (buffer);
    return ret;
  }
  return gst_pad_push (parse->srcpad, buffer);
}

/* Sends an event to all program pads and then to "src". It takes over the caller's reference and
   always reports TRUE, whatever the pads return. */
static gboolean
push_event (MpegTSBase * base, GstEvent * event)
{
  MpegTSParse2 *parse = GST_MPEGTS_PARSE (base);
  GList *pads, *l;

  if (G_UNLIKELY (parse->first)) {
    /* Dropped because prepare_src_pad will send base->segment itself, after stream-start and caps;
       forwarding it now would put a segment ahead of them. */
    if (GST_EVENT_TYPE (event) == GST_EVENT_SEGMENT) {
      gst_event_unref (event);
      return TRUE;
    }
    prepare_src_pad (base, parse);
  }

  GST_OBJECT_LOCK (parse);
  pads = g_list_copy_deep (parse->srcpads, ref_pad, NULL);
  GST_OBJECT_UNLOCK (parse);
  /* gst_pad_push_event consumes a reference, hence one more per program pad; the push to "src"
     uses up the original. */
  for (l = pads; l; l = l->next)
    gst_pad_push_event (l->data, gst_event_ref (event));
  g_list_free_full (pads, gst_object_unref);
  gst_pad_push_event (parse->srcpad, event);
  return TRUE;
}

/* Latency is answered by the base class, while other queries get GStreamer's default handling. */
static gboolean
mpegts_parse_src_pad_query (GstPad * pad, GstObject * parent, GstQuery * query)
{
  MpegTSBase *base = GST_MPEGTS_BASE (parent);

  if (GST_QUERY_TYPE (query) == GST_QUERY_LATENCY)
    return vx_mpegts_base_query_latency (base, query);
  return gst_pad_query_default (pad, parent, query);
}

gboolean
vx_gst_mpegtsparse_plugin_init (GstPlugin * plugin)
{
  GST_DEBUG_CATEGORY_INIT (mpegts_parse_debug, "tsparse", 0, "MPEG transport stream parser");
  /* GST_RANK_NONE keeps automatic plugging from choosing the element; a pipeline has to name
     "tsparse". */
  return gst_element_register (plugin, "tsparse", GST_RANK_NONE, GST_TYPE_MPEGTS_PARSE);
}
