/* ac3_stream_transform: turns the AC-3 of DVD program streams (payloads
 * that still begin with the two-byte first-access pointer) into a plain
 * AC-3 elementary stream. */
#ifndef QUILLON_AC3STREAMTRANSFORM_H
#define QUILLON_AC3STREAMTRANSFORM_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_AC3_STREAM_TRANSFORM (gst_ac3_stream_transform_get_type ())
#define GST_AC3_STREAM_TRANSFORM(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_AC3_STREAM_TRANSFORM, GstAC3StreamTransform))

typedef struct _GstAC3StreamTransform GstAC3StreamTransform;
typedef struct _GstAC3StreamTransformClass GstAC3StreamTransformClass;

struct _GstAC3StreamTransform
{
  GstElement element;

  GstPad *sinkpad, *srcpad;
};

struct _GstAC3StreamTransformClass
{
  GstElementClass parent_class;
};

GType gst_ac3_stream_transform_get_type (void);

gboolean gst_ac3_stream_transform_plugin_init (GstPlugin * plugin);

/* registers the static plug-in "ac3_stream_transform" (Ac3StreamTransformRegistration.cpp) */
void gst_ac3_transform_register (void);

G_END_DECLS

#endif
