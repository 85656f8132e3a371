/* H264Processor: puts the codec data's parameter sets in front of the first
 * frame of parsed AVC H.264, fixes key-frame flags, joins separately coded
 * fields and tells downstream whether the stream has IDR frames. */
#ifndef QUILLON_H264_PROCESSOR_H
#define QUILLON_H264_PROCESSOR_H

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/codecparsers/gsth264parser.h>

G_BEGIN_DECLS

#define H264_TYPE_PROCESSOR (h264_processor_get_type ())
#define H264_PROCESSOR(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), H264_TYPE_PROCESSOR, H264Processor))

/* The stream tag sent at the second IDR frame. */
#define H264_PROCESSOR_TAG_IDR_FRAME_PRESENT "H264IDRFramePresent"

typedef struct _H264Processor H264Processor;
typedef struct _H264ProcessorClass H264ProcessorClass;

struct _H264Processor
{
  GstElement element;

  GstPad *sinkpad, *srcpad;
  gboolean silent;
  gboolean codec_data_sent;
  gint nal_length_size;
  gint idr_count;
  gint max_queued_frames;
  GQueue queue;                 /* of GstBuffer */
  GstBuffer *pending;
  GstH264NalParser *nal_parser;
  gboolean started;
};

struct _H264ProcessorClass
{
  GstElementClass parent_class;
};

GType h264_processor_get_type (void);
gboolean h264_processor_plugin_init (GstPlugin * plugin);
/* registers the static plug-in "H264Processor" (H264Registration.cpp) */
void h264_processor_register (void);

G_END_DECLS

#endif
