/* Transport-stream demuxer base: reading, PSI tracking and seek plumbing. */
#include "mpegtsbase.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (mpegts_base_debug);
#define GST_CAT_DEFAULT mpegts_base_debug

#define SCAN_BLOCK 65536
#define SCAN_MAX_BLOCKS 100
/* The scan for a start ends when more than this many PCRs were seen, so at the fifth, or after 100
   blocks of 65536 bytes (6553600 bytes). */
#define SCAN_MIN_PCRS 4

enum
{
  PROP_0,
  PROP_PARSE_PRIVATE_SECTIONS
};

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/mpegts, systemstream = (boolean) true "));

static void mpegts_base_dispose (GObject * object);
static void mpegts_base_finalize (GObject * object);
static void mpegts_base_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec);
static void mpegts_base_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec);
static GstStateChangeReturn mpegts_base_change_state (GstElement * element, GstStateChange transition);
static gboolean mpegts_base_sink_activate (GstPad * pad, GstObject * parent);
static gboolean mpegts_base_sink_activate_mode (GstPad * pad, GstObject * parent, GstPadMode mode, gboolean active);
static GstFlowReturn mpegts_base_chain (GstPad * pad, GstObject * parent, GstBuffer * buf);
static gboolean mpegts_base_sink_event (GstPad * pad, GstObject * parent, GstEvent * event);
static void mpegts_base_loop (MpegTSBase * base);

#define parent_class vx_mpegts_base_parent_class
G_DEFINE_ABSTRACT_TYPE (VxMpegTSBase, vx_mpegts_base, GST_TYPE_ELEMENT);

static void
vx_mpegts_base_class_init (MpegTSBaseClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  element_class->change_state = mpegts_base_change_state;
  gst_element_class_add_static_pad_template (element_class, &sink_template);

  gobject_class->dispose = mpegts_base_dispose;
  gobject_class->finalize = mpegts_base_finalize;
  gobject_class->set_property = mpegts_base_set_property;
  gobject_class->get_property = mpegts_base_get_property;

  g_object_class_install_property (gobject_class, PROP_PARSE_PRIVATE_SECTIONS,
      g_param_spec_boolean ("parse-private-sections", "Parse private sections", "Parse private sections", FALSE,
          G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

static void
mpegts_base_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  MpegTSBase *base = GST_MPEGTS_BASE (object);

  switch (prop_id) {
    case PROP_PARSE_PRIVATE_SECTIONS:
      /* Read when a stream is added and when its program stops; a change does not revisit streams
         that are already there. */
      base->parse_private_sections = g_value_get_boolean (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
  }
}

static void
mpegts_base_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  MpegTSBase *base = GST_MPEGTS_BASE (object);

  switch (prop_id) {
    case PROP_PARSE_PRIVATE_SECTIONS:
      g_value_set_boolean (value, base->parse_private_sections);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
  }
}

static void mpegts_base_free_program (MpegTSBase * base, TSProgram * program);
static void mpegts_base_deactivate_program (MpegTSBase * base, TSProgram * program);

/* Deactivates and drops every program and the PAT. */
static void
mpegts_base_remove_programs (MpegTSBase * base)
{
  GHashTableIter iter;
  gpointer value;
  GList *list = NULL, *l;

  /* The programs move to a list and the table is emptied before any callback runs. Callbacks may
     then touch the table without breaking the iteration, and pid_used_elsewhere finds no other
     user, so the PID bits get cleared. */
  g_hash_table_iter_init (&iter, base->programs);
  while (g_hash_table_iter_next (&iter, NULL, &value))
    list = g_list_prepend (list, value);
  g_hash_table_steal_all (base->programs);
  for (l = list; l; l = l->next) {
    mpegts_base_deactivate_program (base, l->data);
    mpegts_base_free_program (base, l->data);
  }
  g_list_free (list);
  if (base->pat) {
    g_ptr_array_unref (base->pat);
    base->pat = NULL;
  }
}

static void
mpegts_base_reset_own_state (MpegTSBase * base)
{
  static const guint16 psi_pids[] = { 0x0000, 0x0002, 0x0003, 0x0014, 0x0015, 0x1ffb };
  guint i;

  vx_mpegts_packetizer_clear (base->packetizer);
  /* Both maps hold one bit per 13-bit PID: 8192 / 8 = 1024 bytes. The listed PIDs are collected as
     sections from the start; PMT PIDs join when a PAT names them. */
  memset (base->is_pes, 0, 1024);
  memset (base->known_psi, 0, 1024);
  for (i = 0; i < G_N_ELEMENTS (psi_pids); i++)
    MPEGTS_BIT_SET (base->known_psi, psi_pids[i]);
  gst_segment_init (&base->segment, GST_FORMAT_UNDEFINED);
  /* No seek event carries the invalid number, so the first seek is never taken for a repeat. */
  g_atomic_int_set (&base->last_seek_seqnum, GST_SEQNUM_INVALID);
  g_atomic_int_set (&base->mode, BASE_MODE_STREAMING);
  g_atomic_int_set (&base->push_seek_pending, FALSE);
  base->seen_pat = FALSE;
  /* -1 means that no packet start is known yet. The scan puts the offset of the first packets
     here, and the pull loop reads -1 as 0. */
  base->seek_offset = -1;
  g_atomic_int_set (&base->upstream_live, FALSE);
  base->queried_latency = FALSE;
}

static void
mpegts_base_reset (MpegTSBase * base)
{
  MpegTSBaseClass *klass = GST_MPEGTS_BASE_GET_CLASS (base);

  mpegts_base_reset_own_state (base);

  mpegts_base_remove_programs (base);

  /* Runs last, after stream_removed and program_stopped have been called for the active programs,
     so the subclass can drop what those callbacks still needed. */
  if (klass->reset)
    klass->reset (base);
}

static void
vx_mpegts_base_init (MpegTSBase * base)
{
  base->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_activate_function (base->sinkpad, mpegts_base_sink_activate);
  gst_pad_set_activatemode_function (base->sinkpad, mpegts_base_sink_activate_mode);
  gst_pad_set_chain_function (base->sinkpad, mpegts_base_chain);
  gst_pad_set_event_function (base->sinkpad, mpegts_base_sink_event);
  gst_element_add_pad (GST_ELEMENT (base), base->sinkpad);

  base->packetizer = vx_mpegts_packetizer_new ();
  base->known_psi = g_malloc0 (1024);
  base->is_pes = g_malloc0 (1024);
  /* Keys are program numbers stored as pointers, and there are no destroy functions: whoever
     removes or replaces an entry has to free the program. */
  base->programs = g_hash_table_new (g_direct_hash, g_direct_equal);
  base->parse_private_sections = FALSE;
  base->push_data = TRUE;
  base->push_section = TRUE;
  /* Programs and streams are allocated with these sizes, so a subclass may set larger ones for
     structs that begin with the base struct. */
  base->program_size = sizeof (TSProgram);
  base->stream_size = sizeof (TSBaseStream);
  /* 0 stands for unknown; the pull loop then reckons with the normal packet size. */
  base->packetsize = 0;
  pthread_mutex_init (&base->seek_lock, NULL);
  /* the subclass's reset is not reachable yet: reset only our own state */
  mpegts_base_reset_own_state (base);
}

static void
mpegts_base_dispose (GObject * object)
{
  MpegTSBase *base = GST_MPEGTS_BASE (object);

  /* Dispose can run more than once. The packetizer pointer guards all three members, which are
     freed and cleared together. */
  if (base->packetizer) {
    g_object_unref (base->packetizer);
    base->packetizer = NULL;
    g_free (base->known_psi);
    base->known_psi = NULL;
    g_free (base->is_pes);
    base->is_pes = NULL;
  }
  G_OBJECT_CLASS (parent_class)->dispose (object);
}

static void
mpegts_base_finalize (GObject * object)
{
  MpegTSBase *base = GST_MPEGTS_BASE (object);
  GHashTableIter iter;
  gpointer value;

  if (base->pat) {
    g_ptr_array_unref (base->pat);
    base->pat = NULL;
  }
  /* Programs are freed here without deactivating them, so the subclass gets no callbacks while the
     object is being taken apart. */
  g_hash_table_iter_init (&iter, base->programs);
  while (g_hash_table_iter_next (&iter, NULL, &value))
    mpegts_base_free_program (base, value);
  g_hash_table_destroy (base->programs);
  pthread_mutex_destroy (&base->seek_lock);
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

/* ---- descriptors ---- */

GstMpegtsDescriptor *
vx_mpegts_get_descriptor_from_stream (TSBaseStream * stream, guint8 tag)
{
  /* A stream made just for the PCR has no PMT entry and so no descriptors. */
  if (!stream->stream)
    return NULL;
  /* The descriptor belongs to the PMT section that the stream holds: callers must not free it, nor
     use it once the stream is gone. */
  return (GstMpegtsDescriptor *) gst_mpegts_find_descriptor (stream->stream->descriptors, tag);
}

GstMpegtsDescriptor *
vx_mpegts_get_descriptor_from_program (TSProgram * program, guint8 tag)
{
  if (!program->pmt)
    return NULL;
  return (GstMpegtsDescriptor *) gst_mpegts_find_descriptor (program->pmt->descriptors, tag);
}

static guint32
get_registration_from_descriptors (GPtrArray * descriptors)
{
  const GstMpegtsDescriptor *desc;

  if (!descriptors)
    return 0;
  desc = gst_mpegts_find_descriptor (descriptors, GST_MTS_DESC_REGISTRATION);
  if (!desc)
    return 0;
  /* The identifier takes four bytes; a shorter descriptor counts as having none, which is 0. */
  if (desc->length < 4) {
    GST_WARNING ("Registration descriptor with length < 4. (Corrupted ?)");
    return 0;
  }
  /* data starts with the tag and length bytes, so the identifier begins at index 2: 05 04 48 44 4D
     56 gives 0x48444D56. */
  return VX_READ_UINT32_BE (desc->data + 2);
}

/* ---- programs and streams ---- */

TSProgram *
vx_mpegts_base_get_program (MpegTSBase * base, gint program_number)
{
  return g_hash_table_lookup (base->programs, GINT_TO_POINTER (program_number));
}

static TSProgram *
mpegts_base_new_program (MpegTSBase * base, gint program_number, guint16 pmt_pid)
{
  TSProgram *program = g_malloc0 (base->program_size);

  program->program_number = program_number;
  program->pmt_pid = pmt_pid;
  /* Lies outside the 13-bit PID range, so no real PCR PID equals it. The first PMT therefore
     always differs from this record and gets activated. */
  program->pcr_pid = G_MAXUINT16;
  /* One slot for each 13-bit PID. Callers mask PIDs with 0x1fff before using them as an index. */
  program->streams = g_new0 (TSBaseStream *, 0x2000);
  program->patcount = 0;
  return program;
}

static TSProgram *
mpegts_base_add_program (MpegTSBase * base, gint program_number, guint16 pmt_pid)
{
  TSProgram *program = mpegts_base_new_program (base, program_number, pmt_pid);
  /* Lets mpegts_base_chain collect sections on this PID; otherwise the PMT would never arrive. */
  MPEGTS_BIT_SET (base->known_psi, pmt_pid);
  g_hash_table_insert (base->programs, GINT_TO_POINTER (program_number), program);
  return program;
}

static void
mpegts_base_free_stream (TSBaseStream * stream)
{
  if (stream->section)
    gst_mpegts_section_unref (stream->section);
  g_free (stream);
}

static void
mpegts_base_free_program (MpegTSBase * base, TSProgram * program)
{
  GList *l;

  (void) base;
  /* Releases what the program still owns, without callbacks. If the subclass is to hear of the
     streams, the program must be deactivated first; if it was in the table, the caller takes it
     out. */
  if (program->section)
    gst_mpegts_section_unref (program->section);
  for (l = program->stream_list; l; l = l->next)
    mpegts_base_free_stream (l->data);
  g_list_free (program->stream_list);
  g_free (program->streams);
  g_free (program);
}

/* pmt_stream lies in section's PMT: the stream keeps the section alive for
 * as long as it lives, and no longer. */
static TSBaseStream *
mpegts_base_program_add_stream (MpegTSBase * base, TSProgram * program, guint16 pid, guint8 stream_type,
    GstMpegtsPMTStream * pmt_stream, GstMpegtsSection * section)
{
  MpegTSBaseClass *klass = GST_MPEGTS_BASE_GET_CLASS (base);
  TSBaseStream *stream;

  /* The first stream on a PID wins, and a second gets NULL. Type 0xff marks the stream made for
     the PCR alone, for which a taken PID is no cause for a warning. */
  if (program->streams[pid]) {
    if (stream_type != 0xff)
      GST_WARNING ("Stream already present !");
    return NULL;
  }
  stream = g_malloc0 (base->stream_size);
  stream->pid = pid;
  stream->stream_type = stream_type;
  stream->stream = pmt_stream;
  if (pmt_stream)
    stream->section = gst_mpegts_section_ref (section);
  if (pmt_stream)
    stream->registration_id = get_registration_from_descriptors (pmt_stream->descriptors);
  /* The array finds a stream by PID, the list keeps the order of arrival. Both must hold it before
     stream_added runs, so that the subclass sees a complete program. */
  program->streams[pid] = stream;
  program->stream_list = g_list_append (program->stream_list, stream);
  if (klass->stream_added)
    klass->stream_added (base, stream, program);
  return stream;
}

static void
mpegts_base_program_remove_stream (MpegTSBase * base, TSProgram * program, guint16 pid)
{
  MpegTSBaseClass *klass = GST_MPEGTS_BASE_GET_CLASS (base);
  TSBaseStream *stream = program->streams[pid];

  if (!stream)
    return;
  /* The subclass is called while the stream is still linked and valid. It is freed below, so no
     pointer to it may outlive this call. */
  if (klass->stream_removed)
    klass->stream_removed (base, stream);
  program->streams[pid] = NULL;
  program->stream_list = g_list_remove (program->stream_list, stream);
  mpegts_base_free_stream (stream);
}

static gboolean
is_private_section_type (guint8 stream_type)
{
  /* Stream types whose PID is handled as sections and not as PES data. */
  switch (stream_type) {
    case 0x05:
    case 0x07:
    case 0x08:
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x13:
    case 0x16:
      return TRUE;
    default:
      return FALSE;
  }
}

static void
mpegts_base_set_flags_for_stream (MpegTSBase * base, guint16 pid, guint8 stream_type)
{
  if (is_private_section_type (stream_type)) {
    /* Without the property the PID gets no bit in either map, and mpegts_base_chain drops its
       packets. */
    if (base->parse_private_sections)
      MPEGTS_BIT_SET (base->known_psi, pid);
  } else {
    MPEGTS_BIT_SET (base->is_pes, pid);
    /* A PID may have been known for sections before. As elementary data it leaves that map, so its
       packets are not collected as tables. */
    MPEGTS_BIT_UNSET (base->known_psi, pid);
  }
}

/* Whether another active program than the given one has a stream on the PID. */
static gboolean
pid_used_elsewhere (MpegTSBase * base, TSProgram * program, guint16 pid)
{
  GHashTableIter iter;
  gpointer value;

  g_hash_table_iter_init (&iter, base->programs);
  while (g_hash_table_iter_next (&iter, NULL, &value)) {
    TSProgram *other = value;
    /* Inactive programs do not count: a replacement that is not activated yet must not keep the
       bits of the record it replaces. */
    if (other != program && other->active && other->streams[pid])
      return TRUE;
  }
  return FALSE;
}

static void
mpegts_base_deactivate_program (MpegTSBase * base, TSProgram * program)
{
  MpegTSBaseClass *klass = GST_MPEGTS_BASE_GET_CLASS (base);
  GList *streams, *l;

  if (!program->active)
    return;
  program->active = FALSE;

  /* Works on a copy, because removing a stream edits stream_list. PID and type are read first,
     because the stream is freed by the removal. */
  streams = g_list_copy (program->stream_list);
  for (l = streams; l; l = l->next) {
    TSBaseStream *stream = l->data;
    guint16 pid = stream->pid;
    guint8 type = stream->stream_type;
    mpegts_base_program_remove_stream (base, program, pid);
    /* Two programs may share a PID, for example one PCR PID for both. Clearing its bit now would
       cut off the one that still runs. */
    if (pid_used_elsewhere (base, program, pid))
      continue;
    if (type != 0xff && is_private_section_type (type)) {
      if (base->parse_private_sections)
        MPEGTS_BIT_UNSET (base->known_psi, pid);
    } else {
      MPEGTS_BIT_UNSET (base->is_pes, pid);
    }
  }
  g_list_free (streams);
  /* Called when all streams are gone but the program record still exists; freeing it is up to the
     caller. */
  if (klass->program_stopped)
    klass->program_stopped (base, program);
}

static void
mpegts_base_activate_program (MpegTSBase * base, TSProgram * program, guint16 pmt_pid,
    GstMpegtsSection * section, const GstMpegtsPMT * pmt, gboolean initial)
{
  MpegTSBaseClass *klass = GST_MPEGTS_BASE_GET_CLASS (base);
  guint i;

  /* known to stream_added already */
  program->initial_program = initial;
  if (program->section)
    gst_mpegts_section_unref (program->section);
  /* The PMT lies inside the section, so this reference is what keeps program->pmt valid. */
  program->section = gst_mpegts_section_ref (section);
  program->pmt = pmt;
  program->pmt_pid = pmt_pid;
  program->pcr_pid = pmt->pcr_pid & 0x1fff;
  program->registration_id = get_registration_from_descriptors (pmt->descriptors);

  for (i = 0; i < pmt->streams->len; i++) {
    GstMpegtsPMTStream *s = g_ptr_array_index (pmt->streams, i);
    guint16 pid = s->pid & 0x1fff;
    /* The flags come before the stream, so the PID maps are already right when stream_added is
       called. */
    mpegts_base_set_flags_for_stream (base, pid, s->stream_type);
    mpegts_base_program_add_stream (base, program, pid, s->stream_type, s, section);
  }
  /* The PCR may have a PID of its own. With streams on 0x100 and 0x101 and the PCR on 0x1FF, a
     third stream of type 0xff is made for it. */
  if (!program->streams[program->pcr_pid])
    mpegts_base_program_add_stream (base, program, program->pcr_pid, 0xff, NULL, NULL);
  /* Set in any case, so that packets with the PCR reach the subclass's push even when the PID
     belongs to a section type. */
  MPEGTS_BIT_SET (base->is_pes, program->pcr_pid);

  /* Becomes active after its streams are in place: stream_added still sees FALSE, program_started
     sees the full set. */
  program->active = TRUE;
  if (klass->program_started)
    klass->program_started (base, program);
}

static gboolean
mpegts_base_is_same_program (MpegTSBase * base, TSProgram * program, GstMpegtsSection * section,
    const GstMpegtsPMT * pmt)
{
  guint16 pmt_pid = section->pid;
  guint i, nbstreams = 0;

  /* A changed PMT or PCR PID means a new program. Before its first PMT a program has PCR PID
     0xFFFF, which no masked value equals, so it always fails here and goes on to activation. */
  if (program->pmt_pid != pmt_pid || program->pcr_pid != (pmt->pcr_pid & 0x1fff))
    return FALSE;

  /* streams the program does not have yet are added, nothing else changes */
  for (i = 0; i < pmt->streams->len; i++) {
    GstMpegtsPMTStream *s = g_ptr_array_index (pmt->streams, i);
    guint16 pid = s->pid & 0x1fff;
    /* Streams that the new PMT leaves out stay as they are; a PID already in use keeps its old
       stream type. */
    if (!program->streams[pid]) {
      mpegts_base_set_flags_for_stream (base, pid, s->stream_type);
      mpegts_base_program_add_stream (base, program, pid, s->stream_type, s, section);
      nbstreams++;
    }
  }
  if (nbstreams)
    GST_DEBUG ("Added %u streams to program %d", nbstreams, program->program_number);
  return TRUE;
}

static gboolean
mpegts_base_apply_pmt (MpegTSBase * base, GstMpegtsSection * section)
{
  const GstMpegtsPMT *pmt;
  TSProgram *program, *old_program;
  gint program_number;
  gboolean initial = TRUE;

  pmt = gst_mpegts_section_get_pmt (section);
  if (G_UNLIKELY (pmt == NULL)) {
    GST_ERROR ("Could not get PMT (corrupted ?)");
    return FALSE;
  }
  /* Without a PAT there is no program to attach to. Dropping the packetizer's state for this PID
     lets the same PMT count again when it repeats after the PAT. */
  if (G_UNLIKELY (base->seen_pat == FALSE)) {
    GST_WARNING ("Got pmt without pat first. Returning");
    vx_mpegts_packetizer_remove_stream (base->packetizer, section->pid);
    return TRUE;
  }

  /* In a PMT section this field carries the program number, the key of the table. */
  program_number = section->subtable_extension;
  old_program = vx_mpegts_base_get_program (base, program_number);
  if (G_UNLIKELY (old_program == NULL)) {
    GST_DEBUG ("Attempted to apply a PMT on a program that wasn't created");
    return TRUE;
  }

  if (mpegts_base_is_same_program (base, old_program, section, pmt)) {
    GST_DEBUG ("Not applying identical program");
    return TRUE;
  }

  if (old_program->active) {
    /* replace: a new record takes the place of the old one */
    program = mpegts_base_new_program (base, program_number, section->pid);
    /* The count must move along. Starting from 0, the next PAT would raise it to 1 and then lower
       it to 0 for the old PAT, and a running program would be removed. */
    program->patcount = old_program->patcount;
    /* Takes the old record's place in the table without freeing it, so old_program must be
       deactivated and freed here. */
    g_hash_table_insert (base->programs, GINT_TO_POINTER (program_number), program);
    /* Lets the callbacks made during deactivation see that a successor follows and the program
       does not simply end. */
    base->replacing_program = TRUE;
    mpegts_base_deactivate_program (base, old_program);
    base->replacing_program = FALSE;
    mpegts_base_free_program (base, old_program);
    initial = FALSE;
  } else {
    program = old_program;
  }
  mpegts_base_activate_program (base, program, section->pid, section, pmt, initial);
  return TRUE;
}

static gboolean
mpegts_base_apply_pat (MpegTSBase * base, GstMpegtsSection * section)
{
  GPtrArray *pat = gst_mpegts_section_get_pat (section);
  GPtrArray *old_pat;
  guint i;

  if (G_UNLIKELY (pat == NULL))
    return FALSE;

  /* The old PAT is kept for the comparison below. Entries of the new one count up first, then
     entries of the old one count down: a program in both goes 1, 2, 1 and stays, one in the old
     PAT alone goes 1, 0 and is removed. */
  old_pat = base->pat;
  base->pat = pat;

  for (i = 0; i < pat->len; i++) {
    GstMpegtsPatProgram *patp = g_ptr_array_index (pat, i);
    TSProgram *program = vx_mpegts_base_get_program (base, patp->program_number);
    guint16 pmt_pid = patp->network_or_program_map_PID & 0x1fff;
    if (program) {
      /* The PMT moved to another PID: its bit moves with it, so sections are looked for in the new
         place. */
      if (program->pmt_pid != pmt_pid) {
        if (program->pmt_pid != G_MAXUINT16)
          MPEGTS_BIT_UNSET (base->known_psi, program->pmt_pid);
        program->pmt_pid = pmt_pid;
        MPEGTS_BIT_SET (base->known_psi, pmt_pid);
      }
    } else {
      program = mpegts_base_add_program (base, patp->program_number, pmt_pid);
    }
    program->patcount += 1;
  }

  if (old_pat) {
    for (i = 0; i < old_pat->len; i++) {
      GstMpegtsPatProgram *patp = g_ptr_array_index (old_pat, i);
      TSProgram *program = vx_mpegts_base_get_program (base, patp->program_number);
      /* An earlier entry with the same number has already removed the program. */
      if (!program) {
        GST_WARNING ("broken PAT, duplicated entry for program %d", patp->program_number);
        continue;
      }
      if (--program->patcount > 0)
        continue;
      GST_INFO ("PAT removing program 0x%04x 0x%04x", patp->program_number, patp->network_or_program_map_PID);
      /* Deactivation needs the program intact, so it comes first and freeing comes last. */
      mpegts_base_deactivate_program (base, program);
      g_hash_table_remove (base->programs, GINT_TO_POINTER (patp->program_number));
      MPEGTS_BIT_SET (base->known_psi, patp->network_or_program_map_PID & 0x1fff);
      vx_mpegts_packetizer_remove_stream (base->packetizer, patp->network_or_program_map_PID & 0x1fff);
      mpegts_base_free_program (base, program);
    }
    g_ptr_array_unref (old_pat);
  }
  return TRUE;
}

static void
mpegts_base_handle_psi (MpegTSBase * base, GstMpegtsSection * section)
{
  gboolean post = TRUE;

  switch (GST_MPEGTS_SECTION_TYPE (section)) {
    case GST_MPEGTS_SECTION_PAT:
      /* Takes over the caller's reference to the section and drops it at the end. The programs are
         updated before the message goes out, and a PAT or PMT that could not be read is not
         announced. */
      post = mpegts_base_apply_pat (base, section);
      /* From the first PAT on, PMTs are accepted. Its byte offset becomes the packetizer's
         reference. */
      if (base->seen_pat == FALSE) {
        base->seen_pat = TRUE;
        vx_mpegts_packetizer_set_reference_offset (base->packetizer, section->offset);
      }
      break;
    case GST_MPEGTS_SECTION_PMT:
      post = mpegts_base_apply_pmt (base, section);
      break;
    default:
      break;
  }
  if (post) {
    gst_element_post_message (GST_ELEMENT_CAST (base),
        gst_message_new_mpegts_section (GST_OBJECT (base), section));
  }
  gst_mpegts_section_unref (section);
}

/* ---- data ---- */

static void
query_latency_once (MpegTSBase * base)
{
  GstQuery *query;
  gboolean live = FALSE;

  /* Set before the query, so upstream is asked once per reset even if it gives no answer. */
  base->queried_latency = TRUE;
  query = gst_query_new_latency ();
  if (gst_pad_peer_query (base->sinkpad, query)) {
    gst_query_parse_latency (query, &live, NULL, NULL);
    /* Atomic because latency queries read it from other threads than the streaming one. */
    g_atomic_int_set (&base->upstream_live, live);
    GST_DEBUG_OBJECT (base, "upstream live: %d", live);
  }
  gst_query_unref (query);
}

static GstFlowReturn
mpegts_base_chain (GstPad * pad, GstObject * parent, GstBuffer * buf)
{
  MpegTSBase *base = GST_MPEGTS_BASE (parent);
  MpegTSBaseClass *klass = GST_MPEGTS_BASE_GET_CLASS (base);
  MpegTSPacketizer2 *packetizer = base->packetizer;
  GstFlowReturn res = GST_FLOW_OK;
  MpegTSPacketizerPacketReturn pret;
  TSPacket packet;
  GstBuffer *kept = NULL;

  (void) pad;
  if (G_UNLIKELY (!base->queried_latency))
    query_latency_once (base);

  /* The packetizer takes over buf, so a reference of our own is needed to hand the whole input to
     input_done afterwards. */
  if (klass->input_done)
    kept = gst_buffer_ref (buf);
  vx_mpegts_packetizer_push (packetizer, buf);

  /* The result is tested before a packet is fetched: after a failed push no further packet is
     taken out of the packetizer. */
  while (res == GST_FLOW_OK && (pret = vx_mpegts_packetizer_next_packet (packetizer, &packet)) != PACKET_NEED_MORE) {
    if (G_UNLIKELY (pret == PACKET_BAD)) {
      GST_DEBUG_OBJECT (base, "bad packet, skipping");
      goto next;
    }
    /* This map is tested first, so a PID that is in both is treated as stream data. */
    if (MPEGTS_BIT_IS_SET (base->is_pes, packet.pid)) {
      if (base->push_data)
        res = klass->push (base, &packet, NULL);
    } else if (packet.payload && MPEGTS_BIT_IS_SET (base->known_psi, packet.pid)) {
      GList *others = NULL, *l;
      /* One packet can complete several sections: the first is returned, the rest come in others.
         NULL means that the table still needs more packets. */
      GstMpegtsSection *section = vx_mpegts_packetizer_push_section (packetizer, &packet, &others);
      /* the first section stays valid until push returns */
      if (section) {
        /* handle_psi drops one reference; this second one covers the push below. */
        gst_mpegts_section_ref (section);
        mpegts_base_handle_psi (base, section);
      }
      for (l = others; l; l = l->next)
        mpegts_base_handle_psi (base, l->data);
      g_list_free (others);
      /* The subclass gets the packet even when no section was completed, with NULL as section. */
      if (base->push_section)
        res = klass->push (base, &packet, section);
      if (section)
        gst_mpegts_section_unref (section);
    } else if (packet.pid != 0x1fff && packet.payload) {
      GST_LOG ("PID 0x%04x Saw packet on a pid we don't handle", packet.pid);
    }
  next:
    /* Runs for every packet fetched, also a bad one or one whose push failed, before the next is
       read. */
    vx_mpegts_packetizer_clear_packet (packetizer, &packet);
  }

  /* input_done gets the reference when all went well; after a failure it has to be dropped here. */
  if (kept) {
    if (res == GST_FLOW_OK)
      res = klass->input_done (base, kept);
    else
      gst_buffer_unref (kept);
  }
  return res;
}

/* ---- pull mode ---- */

static GstFlowReturn
mpegts_base_scan (MpegTSBase * base)
{
  GstFlowReturn ret = GST_FLOW_OK;
  GstBuffer *buf = NULL;
  guint i;
  gboolean done = FALSE;
  MpegTSPacketizerPacketReturn pret;
  gint64 tmpval;
  gint64 upstream_size, seek_pos, reverse_limit;
  GstFormat format;
  guint initial_pcr_seen;

  GST_DEBUG ("Scanning for initial sync point");

  for (i = 0; i < SCAN_MAX_BLOCKS && !done; i++) {
    /* Blocks follow each other without a gap from offset 0. End of stream on the first block means
       empty input and goes back to the loop as EOS. */
    ret = gst_pad_pull_range (base->sinkpad, (guint64) i * SCAN_BLOCK, SCAN_BLOCK, &buf);
    /* A short file may end before SCAN_MIN_PCRS: what was seen will do. */
    if (G_UNLIKELY (ret == GST_FLOW_EOS && i > 0)) {
      ret = GST_FLOW_OK;
      break;
    }
    if (G_UNLIKELY (ret != GST_FLOW_OK))
      goto beach;
    vx_mpegts_packetizer_push (base->packetizer, buf);
    buf = NULL;

    if (vx_mpegts_packetizer_has_packets (base->packetizer)) {
      /* Remembers where the first packets begin and how long they are. Streaming starts at this
         offset after the scan. */
      if (base->seek_offset == -1) {
        base->seek_offset = base->packetizer->offset;
        base->packetsize = base->packetizer->packet_size;
      }
      /* Packets are only processed inside the packetizer, which counts PCRs; nothing is pushed
         downstream during the scan. */
      while ((pret = vx_mpegts_packetizer_process_next_packet (base->packetizer)) != PACKET_NEED_MORE) {
        if (vx_mpegts_packetizer_get_seen_pcr (base->packetizer) > SCAN_MIN_PCRS) {
          done = TRUE;
          break;
        }
      }
    }
  }

  initial_pcr_seen = vx_mpegts_packetizer_get_seen_pcr (base->packetizer);
  if (G_UNLIKELY (initial_pcr_seen == 0))
    goto no_initial_pcr;
  GST_DEBUG ("Seen %d initial PCR", initial_pcr_seen);

  /* the end of the input: backwards from its last block */
  format = GST_FORMAT_BYTES;
  /* Without a known size the end cannot be scanned. That is no error: streaming starts all the
     same. */
  if (!gst_pad_peer_query_duration (base->sinkpad, format, &tmpval) || tmpval <= 0)
    goto beach;
  upstream_size = tmpval;
  if (upstream_size <= SCAN_BLOCK || base->packetsize == 0)
    goto beach;
  /* Steps back by a little less than a block, so neighbouring blocks overlap by ten packets and
     one cut at a border is whole in the other block. With 188-byte packets the step is 65536 -
     1880 = 63656. */
  reverse_limit = SCAN_BLOCK - 10 * (gint64) base->packetsize;

  done = FALSE;
  /* For 1000000 bytes the first block starts at 934464 and the next at 870808. Near the front the
     position is held at 0, which is then the last block tried. */
  for (seek_pos = upstream_size - SCAN_BLOCK; !done; seek_pos -= reverse_limit) {
    if (seek_pos < 0)
      seek_pos = 0;
    /* These blocks are read backwards, so leftover bytes of one must not be joined to the next. */
    vx_mpegts_packetizer_clear (base->packetizer);
    ret = gst_pad_pull_range (base->sinkpad, seek_pos, SCAN_BLOCK, &buf);
    if (G_UNLIKELY (ret == GST_FLOW_EOS)) {
      ret = GST_FLOW_OK;
      break;
    }
    if (G_UNLIKELY (ret != GST_FLOW_OK))
      goto beach;
    /* Ties the PCRs of this block to their true place in the input. */
    GST_BUFFER_OFFSET (buf) = seek_pos;
    vx_mpegts_packetizer_push (base->packetizer, buf);
    buf = NULL;
    if (vx_mpegts_packetizer_has_packets (base->packetizer)) {
      while ((pret = vx_mpegts_packetizer_process_next_packet (base->packetizer)) != PACKET_NEED_MORE) {
        /* No break here: the rest of the block is processed too, so that the last PCR of the input
           is among those seen. */
        if (vx_mpegts_packetizer_get_seen_pcr (base->packetizer) > initial_pcr_seen)
          done = TRUE;
      }
    }
    if (seek_pos == 0)
      break;
  }

beach:
  /* Drops the scanned bytes; streaming reads them again from seek_offset. */
  vx_mpegts_packetizer_clear (base->packetizer);
  if (ret == GST_FLOW_OK)
    g_atomic_int_set (&base->mode, BASE_MODE_STREAMING);
  GST_DEBUG ("Changing to Streaming");
  return ret;

no_initial_pcr:
  vx_mpegts_packetizer_clear (base->packetizer);
  GST_WARNING_OBJECT (base, "Couldn't find any PCR within the first %d bytes", SCAN_BLOCK * SCAN_MAX_BLOCKS);
  GST_ELEMENT_ERROR (base, STREAM, DEMUX, (NULL),
      ("Couldn't find any PCR within the first %d bytes", SCAN_BLOCK * SCAN_MAX_BLOCKS));
  return GST_FLOW_ERROR;
}

static void
mpegts_base_loop (MpegTSBase * base)
{
  GstFlowReturn ret = GST_FLOW_ERROR;

  /* Does one step per call; the pad's task calls it again until it is paused. */
  switch (mpegts_base_mode (base)) {
    case BASE_MODE_SCANNING:
      ret = mpegts_base_scan (base);
      break;
    case BASE_MODE_SEEKING:
      /* The seek held the stream lock and has finished when this runs, so all that is left is to
         read from the new seek_offset. */
      g_atomic_int_set (&base->mode, BASE_MODE_STREAMING);
      ret = GST_FLOW_OK;
      break;
    case BASE_MODE_STREAMING:
    {
      GstBuffer *buf = NULL;
      /* Reads 100 packets at once: 18800 bytes for 188-byte packets. */
      guint size = (base->packetsize ? base->packetsize : MPEGTS_NORMAL_PACKETSIZE) * 100;
      if (base->seek_offset < 0)
        base->seek_offset = 0;
      ret = gst_pad_pull_range (base->sinkpad, base->seek_offset, size, &buf);
      if (G_UNLIKELY (ret != GST_FLOW_OK))
        break;
      /* The packetizer needs byte positions; upstream may leave them out. */
      if (GST_BUFFER_OFFSET (buf) == GST_BUFFER_OFFSET_NONE)
        GST_BUFFER_OFFSET (buf) = base->seek_offset;
      /* Must come before the chain call, which takes over the buffer. */
      base->seek_offset += gst_buffer_get_size (buf);
      ret = mpegts_base_chain (base->sinkpad, GST_OBJECT_CAST (base), buf);
      break;
    }
    case BASE_MODE_PUSHING:
      GST_WARNING ("wrong BASE_MODE_PUSHING mode in pull loop");
      ret = GST_FLOW_ERROR;
      break;
  }
  if (ret == GST_FLOW_OK)
    return;

  /* Any result but OK stops the task. For FLUSHING that is all: a seek or a shutdown is under way,
     and the seek starts the task again. */
  GST_DEBUG_OBJECT (base, "Pausing task, reason %s", gst_flow_get_name (ret));
  gst_pad_pause_task (base->sinkpad);
  if (ret == GST_FLOW_EOS) {
    if (!GST_MPEGTS_BASE_GET_CLASS (base)->push_event (base, gst_event_new_eos ()))
      GST_ELEMENT_ERROR (base, STREAM, FAILED, ("Internal data stream error."), ("No program activated before EOS"));
  } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
    GST_ELEMENT_ERROR (base, STREAM, FAILED, ("Internal data stream error."),
        ("stream stopped, reason %s", gst_flow_get_name (ret)));
    /* Sent after the error as well, so that elements downstream do not wait for more data. */
    GST_MPEGTS_BASE_GET_CLASS (base)->push_event (base, gst_event_new_eos ());
  }
}

static gboolean
mpegts_base_sink_activate (GstPad * sinkpad, GstObject * parent)
{
  GstQuery *query;
  gboolean pull_mode;

  (void) parent;
  query = gst_query_new_scheduling ();
  if (!gst_pad_peer_query (sinkpad, query)) {
    gst_query_unref (query);
    goto activate_push;
  }
  /* Pull mode also needs random access, because the scan reads the end of the input and seeks
     jump. Otherwise push mode is used. */
  pull_mode = gst_query_has_scheduling_mode_with_flags (query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref (query);
  if (!pull_mode)
    goto activate_push;
  GST_DEBUG_OBJECT (sinkpad, "activating pull");
  return gst_pad_activate_mode (sinkpad, GST_PAD_MODE_PULL, TRUE);

activate_push:
  GST_DEBUG_OBJECT (sinkpad, "activating push");
  return gst_pad_activate_mode (sinkpad, GST_PAD_MODE_PUSH, TRUE);
}

static gboolean
mpegts_base_sink_activate_mode (GstPad * pad, GstObject * parent, GstPadMode mode, gboolean active)
{
  MpegTSBase *base = GST_MPEGTS_BASE (parent);

  switch (mode) {
    case GST_PAD_MODE_PUSH:
      g_atomic_int_set (&base->mode, BASE_MODE_PUSHING);
      vx_mpegts_packetizer_set_mode (base->packetizer, FALSE, FALSE);
      return TRUE;
    case GST_PAD_MODE_PULL:
      if (active) {
        /* The mode must be set before the task starts, since its first call acts on it. */
        g_atomic_int_set (&base->mode, BASE_MODE_SCANNING);
        vx_mpegts_packetizer_set_mode (base->packetizer, FALSE, TRUE);
        gst_segment_init (&base->segment, GST_FORMAT_BYTES);
        return gst_pad_start_task (pad, (GstTaskFunction) mpegts_base_loop, base, NULL);
      }
      /* Also waits until the loop function has returned, so nothing runs on this pad afterwards. */
      return gst_pad_stop_task (pad);
    default:
      return FALSE;
  }
}

/* ---- events ---- */

static gboolean
mpegts_base_sink_event (GstPad * pad, GstObject * parent, GstEvent * event)
{
  MpegTSBase *base = GST_MPEGTS_BASE (parent);
  MpegTSBaseClass *klass = GST_MPEGTS_BASE_GET_CLASS (base);
  gboolean res = TRUE;
  gboolean hard;

  switch (GST_EVENT_TYPE (event)) {
    case GST_EVENT_SEGMENT:
      gst_event_copy_segment (event, &base->segment);
      vx_mpegts_packetizer_set_mode (base->packetizer, base->segment.format == GST_FORMAT_TIME,
          base->segment.format != GST_FORMAT_TIME);
      /* the first segment after a byte seek that came without a flush */
      if (g_atomic_int_compare_and_exchange (&base->push_seek_pending, TRUE, FALSE)) {
        vx_mpegts_packetizer_flush (base->packetizer, FALSE);
        if (klass->flush)
          klass->flush (base, FALSE);
      }
      res = klass->push_event (base, event);
      break;
    case GST_EVENT_FLUSH_START:
      /* comes beside the streaming thread: the element's pads, not the
       * program's streams, which that thread changes */
      res = gst_pad_event_default (pad, parent, event);
      break;
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
      /* Not passed on, as they describe the transport stream and not what comes out of it. The pad
         keeps the stream-start, from which vx_mpegts_base_group_id reads the group. */
      gst_event_unref (event);
      break;
    case GST_EVENT_EOS:
      /* as in pull mode: input without any program is an error, else
       * nothing downstream would ever end */
      if (!klass->push_event (base, event))
        GST_ELEMENT_ERROR (base, STREAM, FAILED, ("Internal data stream error."),
            ("No program activated before EOS"));
      /* After the event, because the programs' streams have to be there to carry it downstream. */
      mpegts_base_remove_programs (base);
      res = TRUE;
      break;
    case GST_EVENT_FLUSH_STOP:
      res = klass->push_event (base, event);
      /* soft when it ends a seek: the seek's segment and PCRs stay */
      hard = !g_atomic_int_compare_and_exchange (&base->push_seek_pending, TRUE, FALSE)
          && mpegts_base_mode (base) != BASE_MODE_SEEKING;
      vx_mpegts_packetizer_flush (base->packetizer, hard);
      if (klass->flush)
        klass->flush (base, hard);
      gst_segment_init (&base->segment, GST_FORMAT_UNDEFINED);
      base->seen_pat = FALSE;
      /* the PAT must count again when it repeats unchanged: every PMT waits
       * for it */
      vx_mpegts_packetizer_remove_stream (base->packetizer, 0x0000);
      break;
    default:
      res = klass->push_event (base, event);
      break;
  }
  return res;
}

/* Push mode: upstream has its own streaming thread running through us. */
static gboolean
mpegts_base_handle_push_seek (MpegTSBase * base, GstEvent * event)
{
  MpegTSBaseClass *klass = GST_MPEGTS_BASE_GET_CLASS (base);
  GstFlowReturn ret;
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  GstEvent *byte_seek;
  gboolean accepted;
  guint previous_seqnum = (guint) g_atomic_int_get (&base->last_seek_seqnum);

  /* The same seek can arrive through several source pads. It is carried out once and reported as
     done to the others. */
  if (GST_EVENT_SEQNUM (event) == previous_seqnum)
    return TRUE;
  /* upstream may handle TIME itself */
  if (gst_pad_push_event (base->sinkpad, gst_event_ref (event)))
    return TRUE;
  if (!klass->seek)
    return FALSE;

  gst_event_parse_seek (event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  /* The subclass turns the time into a byte position and leaves it in seek_offset, which the byte
     seek below sends upstream. */
  ret = klass->seek (base, event);
  if (ret != GST_FLOW_OK) {
    GST_WARNING ("seeking failed %s", gst_flow_get_name (ret));
    return FALSE;
  }
  byte_seek = gst_event_new_seek (rate, GST_FORMAT_BYTES, flags, GST_SEEK_TYPE_SET, base->seek_offset,
      GST_SEEK_TYPE_NONE, -1);
  gst_event_set_seqnum (byte_seek, GST_EVENT_SEQNUM (event));
  /* upstream's flush-stop or new segment, on its own thread, now or later,
   * ends the seek with a soft flush that takes the seek's segment; the
   * segments that follow carry the seek's sequence number */
  g_atomic_int_set (&base->last_seek_seqnum, GST_EVENT_SEQNUM (event));
  g_atomic_int_set (&base->push_seek_pending, TRUE);
  accepted = gst_pad_push_event (base->sinkpad, byte_seek);
  if (!accepted) {
    /* Undoes the preparation when upstream refuses. The exchange changes nothing if the streaming
       thread took the mark in the meantime. */
    g_atomic_int_compare_and_exchange (&base->push_seek_pending, TRUE, FALSE);
    g_atomic_int_set (&base->last_seek_seqnum, previous_seqnum);
  }
  return accepted;
}

static gboolean
mpegts_base_handle_pull_seek (MpegTSBase * base, GstEvent * event)
{
  MpegTSBaseClass *klass = GST_MPEGTS_BASE_GET_CLASS (base);
  GstFlowReturn ret = GST_FLOW_ERROR;
  gdouble rate;
  gboolean flush;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;

  gst_event_parse_seek (event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
  /* Set before the task is stopped, so the loop's next pass does not read on from the old
     position. */
  g_atomic_int_set (&base->mode, BASE_MODE_SEEKING);
  /* A flush makes blocked pushes and pulls return at once, so the stream lock comes free quickly.
     Without one, the task finishes its current pass first. */
  if (flush) {
    GstEvent *e = gst_event_new_flush_start ();
    gst_event_set_seqnum (e, GST_EVENT_SEQNUM (event));
    /* One reference goes upstream; the other is used up by the default handler just below. */
    gst_pad_push_event (base->sinkpad, gst_event_ref (e));
    /* the task still runs: to the element's pads, not the program's */
    gst_pad_event_default (base->sinkpad, GST_OBJECT_CAST (base), e);
  } else {
    gst_pad_pause_task (base->sinkpad);
  }

  /* Waits for the task's current pass to end and keeps it out until the new position is set. */
  GST_PAD_STREAM_LOCK (base->sinkpad);
  if (flush) {
    GstEvent *e = gst_event_new_flush_stop (TRUE);
    gst_event_set_seqnum (e, GST_EVENT_SEQNUM (event));
    /* Upstream must leave the flushing state before data can be pulled from it again. */
    gst_pad_push_event (base->sinkpad, e);
    if (klass->flush)
      klass->flush (base, FALSE);
    /* A soft flush: the PCRs learned so far stay usable for finding the new position. */
    vx_mpegts_packetizer_flush (base->packetizer, FALSE);
  }

  if (flags & (GST_SEEK_FLAG_SEGMENT | GST_SEEK_FLAG_SKIP)) {
    GST_WARNING ("seek flags 0x%x are not supported", (int) flags);
    ret = GST_FLOW_ERROR;
  } else if (!klass->seek) {
    GST_WARNING ("subclass has no seek implementation");
    ret = GST_FLOW_ERROR;
  } else {
    ret = klass->seek (base, event);
    if (ret == GST_FLOW_OK)
      g_atomic_int_set (&base->last_seek_seqnum, GST_EVENT_SEQNUM (event));
    else
      GST_WARNING ("seeking failed %s", gst_flow_get_name (ret));
  }

  if (flush) {
    /* Sent even if the seek failed, since downstream would otherwise stay in the flushing state
       and refuse all data. */
    GstEvent *e = gst_event_new_flush_stop (TRUE);
    gst_event_set_seqnum (e, GST_EVENT_SEQNUM (event));
    klass->push_event (base, e);
  }
  /* Also runs after a failed seek: playback then goes on from seek_offset. The loop cannot begin
     before the lock is released. */
  gst_pad_start_task (base->sinkpad, (GstTaskFunction) mpegts_base_loop, base, NULL);
  GST_PAD_STREAM_UNLOCK (base->sinkpad);
  return ret == GST_FLOW_OK;
}

gboolean
vx_mpegts_base_handle_seek_event (MpegTSBase * base, GstPad * pad, GstEvent * event)
{
  GstFormat format;
  gboolean res;

  (void) pad;
  /* The event stays with the caller; it is not released here. Formats other than TIME are refused. */
  gst_event_parse_seek (event, NULL, &format, NULL, NULL, NULL, NULL, NULL);
  if (format != GST_FORMAT_TIME)
    return FALSE;
  if (GST_EVENT_SEQNUM (event) == (guint) g_atomic_int_get (&base->last_seek_seqnum)) {
    GST_DEBUG_OBJECT (base, "Skipping already handled seek");
    return TRUE;
  }
  /* pull mode: the sink pad's stream lock orders seeks and the task */
  if (mpegts_base_mode (base) != BASE_MODE_PUSHING)
    return mpegts_base_handle_pull_seek (base, event);

  /* push mode: one seek at a time, whichever thread sends it */
  pthread_mutex_lock (&base->seek_lock);
  /* Under the lock, the sequence number is compared again, so a copy of the same seek that waited
     here finds it already handled. */
  res = mpegts_base_handle_push_seek (base, event);
  pthread_mutex_unlock (&base->seek_lock);
  return res;
}

static GstStateChangeReturn
mpegts_base_change_state (GstElement * element, GstStateChange transition)
{
  MpegTSBase *base = GST_MPEGTS_BASE (element);
  GstStateChangeReturn ret;

  /* Before the parent call, which activates the pads: that sets the mode and may start the loop,
     and a later reset would overwrite it. */
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
    mpegts_base_reset (base);

  ret = GST_ELEMENT_CLASS (parent_class)->change_state (element, transition);

  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    /* After the parent call, when the pads are inactive and no streaming thread uses the programs
       any more. */
    mpegts_base_reset (base);
    if (mpegts_base_mode (base) != BASE_MODE_PUSHING)
      g_atomic_int_set (&base->mode, BASE_MODE_SCANNING);
  }
  return ret;
}

void
vx_mpegts_base_group_id (MpegTSBase * base, gboolean * have_group_id, guint * group_id)
{
  GstEvent *start;

  /* Once chosen, the id stays, so that all streams that ask with the same variables end up in one
     group. */
  if (*have_group_id)
    return;
  start = gst_pad_get_sticky_event (base->sinkpad, GST_EVENT_STREAM_START, 0);
  if (start) {
    *have_group_id = gst_event_parse_group_id (start, group_id);
    gst_event_unref (start);
  }
  /* Upstream sent no stream-start, or one without a group id, so a new one is made. */
  if (!*have_group_id) {
    *have_group_id = TRUE;
    *group_id = gst_util_group_id_next ();
  }
}

gboolean
vx_mpegts_base_query_latency (MpegTSBase * base, GstQuery * query)
{
  gboolean live;
  GstClockTime min, max;

  if (!gst_pad_peer_query (base->sinkpad, query))
    return FALSE;
  gst_query_parse_latency (query, &live, &min, &max);
  /* Delay is added for live input alone. An unlimited maximum stays unlimited, as adding to that
     special value would wrap round to a small number. */
  if (g_atomic_int_get (&base->upstream_live)) {
    min += MPEGTS_LIVE_LATENCY;
    if (GST_CLOCK_TIME_IS_VALID (max))
      max += MPEGTS_LIVE_LATENCY;
    gst_query_set_latency (query, live, min, max);
  }
  return TRUE;
}

gboolean
vx_gst_mpegtsbase_plugin_init (GstPlugin * plugin)
{
  (void) plugin;
  /* Must run before anything in this base class writes to the log, since the debug macros use this
     category. */
  GST_DEBUG_CATEGORY_INIT (mpegts_base_debug, "mpegtsbase", 0, "MPEG transport stream base class");
  return TRUE;
}
