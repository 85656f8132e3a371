/* bufferskip: drops, cuts off and retimes a stream's buffers on their way
 * to an encoder or a muxer; every job is a property of its own. */
#ifndef QUILLON_BUFFERSKIP_H
#define QUILLON_BUFFERSKIP_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_BUFFER_SKIP (gst_buffer_skip_get_type ())
#define GST_BUFFER_SKIP(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_BUFFER_SKIP, GstBufferSkip))

typedef struct _GstBufferSkip GstBufferSkip;
typedef struct _GstBufferSkipClass GstBufferSkipClass;

struct _GstBufferSkip
{
  GstElement element;

  GstPad *sinkpad, *srcpad;

  gint amount;              /* buffers still to drop */
  gint pass;                /* buffers still to pass; -1 no limit, -2 limit reached */
  guint64 duration;         /* time still to drop; GST_CLOCK_TIME_NONE nothing */
  gint64 delay;
  gboolean force_monotone;
  gboolean reset_segment_stop;
  gboolean align_first_buffer;
  gboolean clip;
  gboolean keep_original_segment;
  gint par_n, par_d;
  gint framerate_n, framerate_d;

  GstClockTime last_end;
  gint buffer_count;
  GstSegment segment;
  GstSegment original_segment;
};

struct _GstBufferSkipClass
{
  GstElementClass parent_class;
};

GType gst_buffer_skip_get_type (void);

gboolean gst_buffer_skip_plugin_init (GstPlugin * plugin);

/* registers the static plug-in "bufferskip" (BufferSkipRegistration.cpp) */
void gst_buffer_skip_register (void);

G_END_DECLS

#endif
