/* mpeg4postprocessor: MPEG-4 Part 2 video (DivX 4/5 and the like) with
 * caps an MP4 muxer takes, for pass-through. */
#ifndef QUILLON_MPEG4_POSTPROCESSOR_H
#define QUILLON_MPEG4_POSTPROCESSOR_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define MPEG4_TYPE_POSTPROCESSOR (mpeg4_postprocessor_get_type ())
#define MPEG4_POSTPROCESSOR(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), MPEG4_TYPE_POSTPROCESSOR, Mpeg4Postprocessor))

typedef struct _Mpeg4Postprocessor Mpeg4Postprocessor;
typedef struct _Mpeg4PostprocessorClass Mpeg4PostprocessorClass;

struct _Mpeg4Postprocessor
{
  GstElement element;

  GstPad *sinkpad, *srcpad;
  gboolean silent;
};

struct _Mpeg4PostprocessorClass
{
  GstElementClass parent_class;
};

GType mpeg4_postprocessor_get_type (void);
gboolean mpeg4_postprocessor_plugin_init (GstPlugin * plugin);
/* registers the static plug-in "mpeg4postprocessor" (MpegVideoRegistration.cpp) */
void mpeg4_postprocessor_register (void);

G_END_DECLS

#endif
