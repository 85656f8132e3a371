/* yv12converter: YV12 to I420 in place by swapping the chroma planes. */
#ifndef QUILLON_YV12_CONVERTER_H
#define QUILLON_YV12_CONVERTER_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define YV12_TYPE_CONVERTER (yv12_converter_get_type ())
#define YV12_CONVERTER(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), YV12_TYPE_CONVERTER, YV12Converter))

typedef struct _YV12Converter YV12Converter;
typedef struct _YV12ConverterClass YV12ConverterClass;

struct _YV12Converter
{
  GstElement element;

  GstPad *sinkpad, *srcpad;
  gboolean silent;
  gboolean convert;
};

struct _YV12ConverterClass
{
  GstElementClass parent_class;
};

GType yv12_converter_get_type (void);
gboolean yv12_converter_plugin_init (GstPlugin * plugin);
/* registers the static plug-in "yv12converter" (YV12Registration.cpp) */
void yv12_converter_register (void);

G_END_DECLS

#endif
