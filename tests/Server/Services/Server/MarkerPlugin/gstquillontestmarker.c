/* A plug-in for tests only: files that begin with "QUILLON-TEST-CRASH" or
 * "QUILLON-TEST-HANG" are claimed by a demuxer that ends the process or
 * never returns from its first buffer, as a damaged file might. */

#include <gst/gst.h>

#include <stdlib.h>
#include <string.h>

/* A type finder and a demuxer work as a pair here. The finder compares a file's first bytes with
   the two markers and suggests one of two private caps; the demuxer's sink pad takes just those
   caps, so marked files are led to it. No source pad is ever added, because the chain function
   does not get as far as passing data on. It looks at the marker again to choose between ending
   the process and sleeping forever. */
GST_DEBUG_CATEGORY_STATIC (quillon_marker_debug);
#define GST_CAT_DEFAULT quillon_marker_debug

#define CRASH_MARKER "QUILLON-TEST-CRASH"
#define HANG_MARKER "QUILLON-TEST-HANG"
#define CRASH_CAPS "application/x-quillon-test-crash"
#define HANG_CAPS "application/x-quillon-test-hang"

typedef struct _QuillonMarkerDemux
{
  GstElement parent;
  GstPad *sinkpad;
} QuillonMarkerDemux;

typedef struct _QuillonMarkerDemuxClass
{
  GstElementClass parent_class;
} QuillonMarkerDemuxClass;

GType quillon_marker_demux_get_type (void);
#define QUILLON_TYPE_MARKER_DEMUX (quillon_marker_demux_get_type ())
G_DEFINE_TYPE (QuillonMarkerDemux, quillon_marker_demux, GST_TYPE_ELEMENT);


static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS (CRASH_CAPS "; " HANG_CAPS));

static GstFlowReturn
quillon_marker_demux_chain (GstPad * pad, GstObject * parent, GstBuffer * buffer)
{
  GstMapInfo map;
  gboolean crash = FALSE;

  if (gst_buffer_map (buffer, &map, GST_MAP_READ)) {
    /* The size is compared first, so that memcmp cannot read past a buffer shorter than the
       marker's 18 bytes. A buffer that is short, cannot be mapped or starts otherwise leaves crash
       FALSE and therefore hangs. */
    crash = map.size >= strlen (CRASH_MARKER)
        && memcmp (map.data, CRASH_MARKER, strlen (CRASH_MARKER)) == 0;
    gst_buffer_unmap (buffer, &map);
  }
  /* A chain function owns its buffer. It is released here because neither path below comes back to
     do it. */
  gst_buffer_unref (buffer);
  if (crash) {
    GST_ERROR_OBJECT (parent, "crash marker: ending the process");
    abort ();
  }
  GST_ERROR_OBJECT (parent, "hang marker: never returning");
  /* Sleeping a second at a time blocks the streaming thread without loading a processor. */
  for (;;)
    g_usleep (G_USEC_PER_SEC);
  return GST_FLOW_OK;
}

static void
quillon_marker_demux_class_init (QuillonMarkerDemuxClass * klass)
{
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_set_static_metadata (element_class, "Quillon test marker demuxer",
      "Codec/Demuxer", "Ends the process or hangs on marked test files", "Quillon tests");
}

static void
quillon_marker_demux_init (QuillonMarkerDemux * self)
{
  self->sinkpad = gst_pad_new_from_static_template (&sink_template, "sink");
  gst_pad_set_chain_function (self->sinkpad, GST_DEBUG_FUNCPTR (quillon_marker_demux_chain));
  gst_element_add_pad (GST_ELEMENT (self), self->sinkpad);
}

static void
quillon_marker_type_find (GstTypeFind * tf, gpointer unused)
{
  const guint8 *data = gst_type_find_peek (tf, 0, strlen (HANG_MARKER));

  /* The peek gives NULL when the file has fewer bytes than asked for, so very short files get no
     suggestion. */
  if (data && memcmp (data, HANG_MARKER, strlen (HANG_MARKER)) == 0) {
    gst_type_find_suggest_empty_simple (tf, GST_TYPE_FIND_MAXIMUM, HANG_CAPS);
    return;
  }
  data = gst_type_find_peek (tf, 0, strlen (CRASH_MARKER));
  if (data && memcmp (data, CRASH_MARKER, strlen (CRASH_MARKER)) == 0)
    gst_type_find_suggest_empty_simple (tf, GST_TYPE_FIND_MAXIMUM, CRASH_CAPS);
}

static gboolean
plugin_init (GstPlugin * plugin)
{
  GST_DEBUG_CATEGORY_INIT (quillon_marker_debug, "quillontestmarker", 0, "test marker demuxer");
  /* The finder must be registered as well as the element: without its caps nothing would link to
     the demuxer. */
  if (!gst_type_find_register (plugin, "quillontestmarker", GST_RANK_PRIMARY + 100,
          quillon_marker_type_find, NULL, NULL, NULL, NULL))
    return FALSE;
  return gst_element_register (plugin, "quillonmarkerdemux", GST_RANK_PRIMARY + 100,
      QUILLON_TYPE_MARKER_DEMUX);
}

#define PACKAGE "quillon-tests"
GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, quillontestmarker,
    "Marker files for crash and hang tests", plugin_init, "1.0", "LGPL", PACKAGE, "https://quillon.invalid/")
