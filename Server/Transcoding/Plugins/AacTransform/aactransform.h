/* aactransform: converts framed AAC between raw access units (with
 * codec_data), ADTS and LOAS/LATM, to what downstream takes. */
#ifndef QUILLON_AACTRANSFORM_H
#define QUILLON_AACTRANSFORM_H

#include "aacframing.h"

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_AAC_TRANSFORM (aac_transform_get_type ())
#define GST_AAC_TRANSFORM(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_AAC_TRANSFORM, AACTransform))

typedef enum
{
  AAC_TRANSFORM_PASSTHROUGH = 0,
  AAC_TRANSFORM_RAW_TO_ADTS = 1,
  AAC_TRANSFORM_ADTS_TO_RAW = 2,
  AAC_TRANSFORM_LOAS_TO_ADTS = 3,
  AAC_TRANSFORM_LOAS_TO_RAW = 4
} AacTransformMode;

typedef struct _AACTransform AACTransform;
typedef struct _AACTransformClass AACTransformClass;

struct _AACTransform
{
  GstElement element;

  GstPad *sinkpad, *srcpad;

  gboolean silent;
  gboolean reconfigure;
  gboolean segment_pending;
  AacTransformMode mode;
  GstBuffer *codec_data;
  AacConfig adts_config;    /* what the ADTS headers say, from codec_data */
  gint rate, channels;
  GstClockTime next_ts;
  AacLoasState loas;
};

struct _AACTransformClass
{
  GstElementClass parent_class;
};

GType aac_transform_get_type (void);

gboolean aac_transform_plugin_init (GstPlugin * plugin);

/* registers the static plug-in "aactransform" (AacTransformRegistration.cpp) */
void aac_transform_register (void);

G_END_DECLS

#endif
