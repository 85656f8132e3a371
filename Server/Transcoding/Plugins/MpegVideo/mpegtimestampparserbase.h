/* The shared base of the MPEG video timestamp parsers (mpegtimestampparser,
 * mpeg4timestampparser): the element type made from a parser's
 * VxMpegTimestampParserInfo, one sink and one source pad of its caps, the
 * "silent" property, the held group (an anchor and the B frames after it)
 * and the decoding timestamps of what leaves the element. A parser gives
 * chain, flush (lets the held group go), reset (its own fields) and, if it
 * wants, sink_event. */
#ifndef QUILLON_MPEG_TIMESTAMP_PARSER_BASE_H
#define QUILLON_MPEG_TIMESTAMP_PARSER_BASE_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define VX_TYPE_MPEG_TIMESTAMP_PARSER_BASE (vx_mpeg_timestamp_parser_base_get_type ())
#define VX_MPEG_TIMESTAMP_PARSER_BASE(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST ((obj), VX_TYPE_MPEG_TIMESTAMP_PARSER_BASE, VxMpegTimestampParserBase))
#define VX_MPEG_TIMESTAMP_PARSER_BASE_CLASS(klass) \
    (G_TYPE_CHECK_CLASS_CAST ((klass), VX_TYPE_MPEG_TIMESTAMP_PARSER_BASE, VxMpegTimestampParserBaseClass))
#define VX_MPEG_TIMESTAMP_PARSER_BASE_GET_CLASS(obj) \
    (G_TYPE_INSTANCE_GET_CLASS ((obj), VX_TYPE_MPEG_TIMESTAMP_PARSER_BASE, VxMpegTimestampParserBaseClass))

typedef struct _VxMpegTimestampParserBase VxMpegTimestampParserBase;
typedef struct _VxMpegTimestampParserBaseClass VxMpegTimestampParserBaseClass;

struct _VxMpegTimestampParserBase
{
  GstElement element;

  GstPad *sinkpad, *srcpad;
  gboolean silent;
  GstBuffer *held_anchor;
  GList *b_frames;              /* of GstBuffer */
  GstClockTime last_dts;        /* of the last buffer pushed */
  GstClockTime next_dts;        /* for the next buffer pushed */
};

struct _VxMpegTimestampParserBaseClass
{
  GstElementClass parent_class;

  /* Takes the buffer. */
  GstFlowReturn (*chain) (VxMpegTimestampParserBase * self, GstBuffer * buffer);
  /* Lets the held group go, at the latest through push_group. */
  GstFlowReturn (*flush) (VxMpegTimestampParserBase * self);
  /* Clears the subclass's fields; the base has cleared its own. */
  void (*reset) (VxMpegTimestampParserBase * self);
  /* Sees each sink event first; TRUE when it took the event. Optional. */
  gboolean (*sink_event) (VxMpegTimestampParserBase * self, GstEvent * event);
};

/* One parser element: its names, what gst-inspect-1.0 shows of it, the
 * caps of both its pads, its debug category (named after the element) and
 * its functions (sink_event may be NULL). Lives as long as the program. */
typedef struct _VxMpegTimestampParserInfo
{
  const gchar *element_name;
  guint rank;
  const gchar *type_name;
  gsize instance_size;          /* of the parser's struct, which starts with the base */
  const gchar *longname;
  const gchar *classification;
  const gchar *description;     /* of the element and its debug category */
  const gchar *caps;
  GstDebugCategory **debug_category;
  GstFlowReturn (*chain) (VxMpegTimestampParserBase * self, GstBuffer * buffer);
  GstFlowReturn (*flush) (VxMpegTimestampParserBase * self);
  void (*reset) (VxMpegTimestampParserBase * self);
  gboolean (*sink_event) (VxMpegTimestampParserBase * self, GstEvent * event);
} VxMpegTimestampParserInfo;

GType vx_mpeg_timestamp_parser_base_get_type (void);

/* The plugin_init of a parser: makes its debug category and its type (once
 * each) and registers the element with plugin. */
gboolean vx_mpeg_timestamp_parser_base_register (GstPlugin * plugin, const VxMpegTimestampParserInfo * info);

/* Gives the buffer its decoding timestamp and pushes it. */
GstFlowReturn vx_mpeg_timestamp_parser_base_push (VxMpegTimestampParserBase * self, GstBuffer * buffer);

/* Gives the buffers of group (in output order) their decoding timestamps,
 * pushes them all and frees group; the flow of the last push. */
GstFlowReturn vx_mpeg_timestamp_parser_base_push_group (VxMpegTimestampParserBase * self, GPtrArray * group);

/* Drops the held group and the timestamp state, then the subclass's. */
void vx_mpeg_timestamp_parser_base_reset (VxMpegTimestampParserBase * self);

G_END_DECLS

#endif
