/* h264postprocessor: turns AVC H.264 into a byte stream (or cleaned AVC)
 * for pass-through, with the caps' aspect ratio written into the SPS and
 * decoding timestamps computed from the presentation timestamps. */
#ifndef QUILLON_H264_POSTPROCESSOR_H
#define QUILLON_H264_POSTPROCESSOR_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_H264_POSTPROCESSOR (gst_h264_postprocessor_get_type ())
#define GST_H264_POSTPROCESSOR(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_H264_POSTPROCESSOR, GstH264Postprocessor))

typedef struct _GstH264Postprocessor GstH264Postprocessor;
typedef struct _GstH264PostprocessorClass GstH264PostprocessorClass;

struct _GstH264Postprocessor
{
  GstElement element;

  GstPad *sinkpad, *srcpad;
  gboolean need_reconfigure;
  gboolean byte_stream_output;
  gboolean need_segment;
  GList *queue;                 /* of H264PostprocessorQueueEntry */
  gint nal_length_size;
  gboolean need_parameter_sets;
  GstClockTime last_dts;
  GstClockTime last_output_dts;
  GstClockTime last_parameter_sets_pts;
  GList *sps_list;              /* of GByteArray */
  GList *pps_list;              /* of GByteArray */
  guint num_ref_frames;
  GstClockTime min_pts;
  gboolean no_queue;
  GstClockTime pts_offset;
  GArray *pending_dts;          /* of GstClockTime */
  gboolean force;
};

struct _GstH264PostprocessorClass
{
  GstElementClass parent_class;
};

GType gst_h264_postprocessor_get_type (void);
gboolean h264_parser_init (GstPlugin * plugin);
/* registers the static plug-in "h264postprocessor" (H264Registration.cpp) */
void gst_h264_postprocessor_register (void);

G_END_DECLS

#endif
