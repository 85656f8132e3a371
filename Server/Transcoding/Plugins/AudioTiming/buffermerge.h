/* buffermerge: concatenates a number of consecutive buffers into one that
 * keeps only the data and the first PTS. */
#ifndef QUILLON_BUFFERMERGE_H
#define QUILLON_BUFFERMERGE_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_BUFFER_MERGE (buffer_merge_get_type ())
#define GST_BUFFER_MERGE(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_BUFFER_MERGE, BufferMerge))

typedef struct _BufferMerge BufferMerge;
typedef struct _BufferMergeClass BufferMergeClass;

struct _BufferMerge
{
  GstElement element;

  GstPad *sinkpad, *srcpad;

  gint amount;
  GSList *pending;          /* in arrival order, owned */
};

struct _BufferMergeClass
{
  GstElementClass parent_class;
};

GType buffer_merge_get_type (void);

gboolean buffer_merge_plugin_init (GstPlugin * plugin);

/* registers the static plug-in "buffermerge" (AudioTimingRegistration.cpp) */
void buffer_merge_register (void);

G_END_DECLS

#endif
