/* ReorderingVideoDecoder: frames wait in a bounded queue before the
 * subclass decodes them, so that a decoder that emits frames in decode
 * order can have them released in presentation order. */
#include "reorderingvideodecoder.h"

GST_DEBUG_CATEGORY_STATIC (reordering_video_decoder_debug);
#define GST_CAT_DEFAULT reordering_video_decoder_debug

#define DEFAULT_QUEUE_SIZE 10

static void reordering_video_decoder_finalize (GObject * object);
static GstFlowReturn reordering_video_decoder_handle_frame (GstVideoDecoder * decoder,
    GstVideoCodecFrame * frame);
static gboolean reordering_video_decoder_flush (GstVideoDecoder * decoder);
static GstFlowReturn reordering_video_decoder_finish (GstVideoDecoder * decoder);

#define reordering_video_decoder_parent_class parent_class
G_DEFINE_ABSTRACT_TYPE_WITH_CODE (ReorderingVideoDecoder, reordering_video_decoder, GST_TYPE_VIDEO_DECODER,
    GST_DEBUG_CATEGORY_INIT (reordering_video_decoder_debug, "reorderingvideodec", 0,
        "Reordering Video Decoder"));

static void
reordering_video_decoder_class_init (ReorderingVideoDecoderClass * klass)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstVideoDecoderClass *decoder_class = GST_VIDEO_DECODER_CLASS (klass);

  gobject_class->finalize = reordering_video_decoder_finalize;
  decoder_class->handle_frame = GST_DEBUG_FUNCPTR (reordering_video_decoder_handle_frame);
  decoder_class->flush = GST_DEBUG_FUNCPTR (reordering_video_decoder_flush);
  decoder_class->finish = GST_DEBUG_FUNCPTR (reordering_video_decoder_finish);
}

static void
reordering_video_decoder_init (ReorderingVideoDecoder * self)
{
  self->frame_queue = g_queue_new ();
  self->next_to_process = NULL;
  self->pending_output = NULL;
  self->queue_size = DEFAULT_QUEUE_SIZE;
}

void
reordering_video_decoder_set_queue_size (ReorderingVideoDecoder * decoder, gint32 size)
{
  g_return_if_fail (decoder != NULL);
  decoder->queue_size = size;
}

/* Unlinks the frame from the queue, keeping the next-to-process position
 * on a live link. */
static void
take_out_of_queue (ReorderingVideoDecoder * self, GstVideoCodecFrame * frame)
{
  GList *link = g_queue_find (self->frame_queue, frame);
  if (!link)
    return;
  if (link == self->next_to_process)
    self->next_to_process = link->next;
  g_queue_delete_link (self->frame_queue, link);
}

static GstFlowReturn
process_one (ReorderingVideoDecoder * self)
{
  ReorderingVideoDecoderClass *klass = REORDERING_VIDEO_DECODER_GET_CLASS (self);
  GList *link = self->next_to_process;
  if (!link)
    return GST_FLOW_OK;
  self->next_to_process = link->next;
  return klass->handle_frame (self, (GstVideoCodecFrame *) link->data);
}

static GstFlowReturn
reordering_video_decoder_handle_frame (GstVideoDecoder * decoder, GstVideoCodecFrame * frame)
{
  ReorderingVideoDecoder *self = REORDERING_VIDEO_DECODER (decoder);
  ReorderingVideoDecoderClass *klass = REORDERING_VIDEO_DECODER_GET_CLASS (self);

  if (!GST_CLOCK_TIME_IS_VALID (frame->pts) && GST_CLOCK_TIME_IS_VALID (frame->dts))
    frame->pts = frame->dts;

  if (!klass->handle_frame) {
    GST_ERROR_OBJECT (self, "You need to implement ReordingVideoDecoderClass::handle_frame");
    gst_video_codec_frame_unref (frame);
    return GST_FLOW_ERROR;
  }

  g_queue_push_tail (self->frame_queue, frame);
  if (!self->next_to_process)
    self->next_to_process = self->frame_queue->tail;

  if (self->frame_queue->length > REORDERING_VIDEO_DECODER_MAX_QUEUE) {
    GList *oldest = self->frame_queue->head;
    gboolean unprocessed = oldest == self->next_to_process;
    GstVideoCodecFrame *old_frame = (GstVideoCodecFrame *) oldest->data;

    GST_WARNING_OBJECT (self, "ReorderingVideoDecoder queue got too big (%i). This shouldn't happen unless "
        "the timestamps are really jumpy.", (gint) self->frame_queue->length);
    /* With a queue size of 30 or more the oldest frame may not have been
     * processed yet: the position moves on before its link goes. */
    if (unprocessed)
      self->next_to_process = oldest->next;
    g_queue_delete_link (self->frame_queue, oldest);
    /* The subclass never saw it, so the reference handed in is still ours;
     * the frame itself stays with the base class. */
    if (unprocessed)
      gst_video_codec_frame_unref (old_frame);
  }

  if ((gint64) self->frame_queue->length > (gint64) self->queue_size)
    return process_one (self);
  return GST_FLOW_OK;
}

static gboolean
queue_has_earlier_frame (ReorderingVideoDecoder * self, GstClockTime pts)
{
  GList *l;
  for (l = self->frame_queue->head; l; l = l->next) {
    GstVideoCodecFrame *queued = (GstVideoCodecFrame *) l->data;
    if (GST_CLOCK_TIME_IS_VALID (queued->pts) && queued->pts < pts)
      return TRUE;
  }
  return FALSE;
}

static gint
compare_pts (gconstpointer a, gconstpointer b)
{
  const GstVideoCodecFrame *fa = (const GstVideoCodecFrame *) a;
  const GstVideoCodecFrame *fb = (const GstVideoCodecFrame *) b;
  /* Ties go in front of the frames already waiting. */
  return fa->pts > fb->pts ? 1 : -1;
}

GstFlowReturn
reordering_video_decoder_finish_frame (ReorderingVideoDecoder * self, GstVideoCodecFrame * frame)
{
  GstVideoDecoder *decoder = GST_VIDEO_DECODER (self);

  if (!frame->output_buffer || !GST_CLOCK_TIME_IS_VALID (frame->pts)) {
    take_out_of_queue (self, frame);
    return gst_video_decoder_finish_frame (decoder, frame);
  }

  self->pending_output = g_slist_insert_sorted (self->pending_output, frame, compare_pts);

  while (self->pending_output) {
    GstVideoCodecFrame *first = (GstVideoCodecFrame *) self->pending_output->data;
    GstFlowReturn ret;

    if (queue_has_earlier_frame (self, first->pts))
      return GST_FLOW_OK;
    take_out_of_queue (self, first);
    self->pending_output = g_slist_delete_link (self->pending_output, self->pending_output);
    ret = gst_video_decoder_finish_frame (decoder, first);
    if (ret != GST_FLOW_OK)
      return ret;
  }
  return GST_FLOW_OK;
}

GstFlowReturn
reordering_video_decoder_drop_frame (ReorderingVideoDecoder * self, GstVideoCodecFrame * frame)
{
  GstVideoDecoder *decoder = GST_VIDEO_DECODER (self);

  take_out_of_queue (self, frame);
  if (decoder->output_segment.format == GST_FORMAT_TIME)
    return gst_video_decoder_drop_frame (decoder, frame);
  gst_video_codec_frame_unref (frame);
  return GST_FLOW_OK;
}

static gboolean
flush_queues (ReorderingVideoDecoder * self)
{
  ReorderingVideoDecoderClass *klass = REORDERING_VIDEO_DECODER_GET_CLASS (self);
  gboolean ret = klass->flush ? klass->flush (self) : TRUE;
  GSList *l;

  for (l = self->pending_output; l; l = l->next)
    take_out_of_queue (self, (GstVideoCodecFrame *) l->data);
  g_queue_clear_full (self->frame_queue, (GDestroyNotify) gst_video_codec_frame_unref);
  self->next_to_process = NULL;
  g_slist_free_full (self->pending_output, (GDestroyNotify) gst_video_codec_frame_unref);
  self->pending_output = NULL;
  return ret;
}

static gboolean
reordering_video_decoder_flush (GstVideoDecoder * decoder)
{
  return flush_queues (REORDERING_VIDEO_DECODER (decoder));
}

static GstFlowReturn
reordering_video_decoder_finish (GstVideoDecoder * decoder)
{
  ReorderingVideoDecoder *self = REORDERING_VIDEO_DECODER (decoder);
  ReorderingVideoDecoderClass *klass = REORDERING_VIDEO_DECODER_GET_CLASS (self);
  GstFlowReturn last = GST_FLOW_OK;

  while (self->next_to_process) {
    GstFlowReturn ret = process_one (self);
    if (ret != GST_FLOW_OK)
      last = ret;
  }
  if (klass->finish)
    return klass->finish (self);
  return last;
}

static void
reordering_video_decoder_finalize (GObject * object)
{
  ReorderingVideoDecoder *self = REORDERING_VIDEO_DECODER (object);

  flush_queues (self);
  g_queue_free (self->frame_queue);
  self->frame_queue = NULL;
  G_OBJECT_CLASS (parent_class)->finalize (object);
}
