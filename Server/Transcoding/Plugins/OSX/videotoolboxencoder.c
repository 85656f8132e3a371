/* vtenc_h264 and vtenc_h264_hw. The session hands encoded samples to an
 * output callback that only queues them; the streaming thread drains the
 * queue and gives each frame the decode time of the frame a few places
 * earlier, so that decode times never pass presentation times. */
#include "videotoolboxencoder.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (videotoolboxenc_debug);
#define GST_CAT_DEFAULT videotoolboxenc_debug

/* The cast comes before the shift so that a character moved into the top byte cannot reach a sign
   bit. The first character ends up highest: 'a','v','c','1' gives 0x61766331. */
#define FOURCC(a, b, c, d) (((guint32) (a) << 24) | ((guint32) (b) << 16) | ((guint32) (c) << 8) | (guint32) (d))
/* Spacing for primed decode times when the first two known ones do not increase. */
#define DEFAULT_STEP (40 * GST_MSECOND)
/* Samples to collect before the decode delay is worked out. Too few could hide the reordering that
   the delay has to cover. */
#define PRIMING_SAMPLES 4

/* GObject reserves property id 0, so the real ids start at 1. */
enum
{
  PROP_0,
  PROP_BITRATE,
  PROP_FRAME_REORDERING,
  PROP_KEY_INT_MAX,
  PROP_KEY_INT_MAX_DURATION,
  PROP_CABAC,
  PROP_REAL_TIME,
  PROP_FUGLY_WORKAROUND
};

/* One result of the session, carried from the output callback to the streaming thread. It owns its
   buffer and its avcc bytes, and free_sample releases both. */
typedef struct
{
  GstBuffer *data;              /* NULL when the session dropped the frame */
  /* Nanoseconds; a negative value means the time is unknown, and each use tests for that. */
  gint64 pts, dts, duration;
  gboolean depends_on_others;
  /* Codec data for the output caps, or NULL when the session sent none with this sample. */
  GBytes *avcc;
  /* The system_frame_number given to the session with the picture. It leads back to the pending
     GstVideoCodecFrame, which matters because samples may come out in another order than pictures
     went in. */
  guint32 frame_number;
} VideoToolboxEncodedSample;

/* I420 fixes the three planes that handle_frame passes on. A frame rate of 0 is accepted, and
   set_format then gives the session no expected rate. */
static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-raw, format = (string) { I420 }, width = (int) [ 1, max ], "
        "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]"));

static GstElementClass *parent_class = NULL;

gboolean osx_system_version_below (const gchar * const *prefixes);

/* Picks the size the session encodes at. Widths from 512 to 639 are raised to 640 and the height
   follows the aspect ratio; other sizes are kept, apart from rounding odd values up to even. For
   example, 576x320 has ratio 1.8, so the height becomes 355 after truncation and then 356, while
   853x480 becomes 854x480. */
void
video_toolbox_encoder_encoded_size (gint width, gint height, gint * encoded_width, gint * encoded_height)
{
  gint w = width, h = height;

  /* The height test keeps a zero height out of the ratio below. */
  if (width >= 512 && width <= 639 && height > 0) {
    w = 640;
    h = (gint) (640.0f / ((gfloat) width / (gfloat) height));
  } else if (w % 2) {
    w++;
  }
  if (h % 2)
    h++;
  *encoded_width = w;
  *encoded_height = h;
}

/* Finds how many places decode times must be delayed so that none passes its frame's presentation
   time, and returns the invented times that fill those places. Both inputs are in output order.
   With pts 0, 120, 40, 80 ms and dts 0, 40, 80, 120 ms, the third frame fails (40 < 80), so -40 is
   put in front; the frames are then matched with -40, 0, 40, 80 and all pass. The result holds
   just -40. With no samples, or no reordering, it is empty. The caller owns the array. */
GArray *
video_toolbox_encoder_prime_dts (const gint64 * pts, const gint64 * dts, guint count)
{
  GArray *d = g_array_new (FALSE, FALSE, sizeof (gint64));
  GArray *queue = g_array_new (FALSE, FALSE, sizeof (gint64));
  guint i, k = 0;
  gboolean again = TRUE;

  g_array_append_vals (d, dts, count);
  /* Each insertion moves every decode time one place later; count of them
   * is bounded so that odd times cannot keep it going. */
  while (again && k <= count) {
    again = FALSE;
    for (i = 0; i < count; i++) {
      /* Entry i of d is the decode time frame i would get after k insertions. The array never gets
         shorter than count, so the index stays valid. */
      if (pts[i] < g_array_index (d, gint64, i)) {
        gint64 first = g_array_index (d, gint64, 0), step = DEFAULT_STEP, value;

        /* Continue backwards at the spacing of the first two entries, so the invented times keep
           the stream's own rhythm: 1000 and 1040 ms lead to 960 ms. Equal or falling entries would
           give a step that does not go back in time, hence the default. */
        if (d->len >= 2 && g_array_index (d, gint64, 1) - first > 0)
          step = g_array_index (d, gint64, 1) - first;
        value = first - step;
        g_array_prepend_val (d, value);
        k++;
        again = TRUE;
        /* The insertion changed the time matched with every frame, so the scan must start again
           from the first one. */
        break;
      }
    }
  }
  /* The k invented times sit at the front. The real ones are left out because the caller appends
     each of them itself as its frame is finished. */
  g_array_append_vals (queue, d->data, k);
  g_array_free (d, TRUE);
  return queue;
}

static void
free_sample (VideoToolboxEncodedSample * sample)
{
  if (sample->data)
    gst_buffer_unref (sample->data);
  if (sample->avcc)
    g_bytes_unref (sample->avcc);
  g_free (sample);
}

/* Runs when the session delivers a sample or drops a frame; context is the queue given at session
   creation. The payload and codec data are copied, so the queued sample does not depend on the
   session's memory after the return. GAsyncQueue does its own locking, which lets this run on a
   different thread from the one that drains it. */
static void
output_callback (void *context, uint32_t frame_number, const VxEncodedSample * encoded)
{
  GAsyncQueue *queue = context;
  VideoToolboxEncodedSample *sample = g_new0 (VideoToolboxEncodedSample, 1);

  sample->frame_number = frame_number;
  /* For a dropped frame the sample is queued with data left NULL, so that the streaming thread can
     still release the matching codec frame. */
  if (encoded) {
    sample->data = gst_buffer_new_memdup (encoded->data, encoded->size);
    sample->pts = encoded->pts;
    sample->dts = encoded->dts;
    sample->duration = encoded->duration;
    sample->depends_on_others = encoded->depends_on_others;
    if (encoded->avcc_size)
      sample->avcc = g_bytes_new (encoded->avcc, encoded->avcc_size);
  }
  g_async_queue_push (queue, sample);
}

/* Finishes all frames whose samples have arrived. The first call after a start or flush also
   builds dts_queue from the batch at hand; from then on that queue is a delay line of constant
   length, with one decode time going in and one coming out per encoded frame. */
static GstFlowReturn
video_toolbox_encoder_push_pending_frames (VideoToolboxEncoder * self)
{
  VideoToolboxEncoderClass *klass = (VideoToolboxEncoderClass *) G_OBJECT_GET_CLASS (self);
  GstVideoEncoder *encoder = GST_VIDEO_ENCODER (self);
  GstFlowReturn ret = GST_FLOW_OK;
  GQueue records = G_QUEUE_INIT;
  VideoToolboxEncodedSample *sample;

  /* Take the whole batch first: priming has to look at all of it before the first frame is
     finished. Samples that arrive later wait for the next call. */
  while ((sample = g_async_queue_try_pop (self->output_queue)))
    g_queue_push_tail (&records, sample);

  if (!self->dts_queue) {
    GArray *pts = g_array_new (FALSE, FALSE, sizeof (gint64));
    GArray *dts = g_array_new (FALSE, FALSE, sizeof (gint64));
    GList *l;

    for (l = records.head; l; l = l->next) {
      VideoToolboxEncodedSample *s = l->data;
      if (!s->data)
        continue;
      /* A sample lacking either time is left out of both arrays, so that equal indexes still refer
         to the same sample. */
      if (s->pts >= 0 && s->dts >= 0) {
        g_array_append_val (pts, s->pts);
        g_array_append_val (dts, s->dts);
      } else {
        GST_WARNING_OBJECT (self, "Encoder outputs invalid PTS or DTS");
      }
    }
    self->dts_queue = video_toolbox_encoder_prime_dts ((gint64 *) pts->data, (gint64 *) dts->data, pts->len);
    g_array_free (pts, TRUE);
    g_array_free (dts, TRUE);
  }

  while ((sample = g_queue_pop_head (&records))) {
    /* Returns a new reference, which gst_video_encoder_finish_frame takes over below. It is NULL
       when the base class no longer has that frame, and then the sample is just freed. */
    GstVideoCodecFrame *frame = gst_video_encoder_get_frame (encoder, sample->frame_number);

    /* The output caps wait for the first sample with data after set_format because the codec data
       comes with the samples. They must be set before that frame is finished, since finishing
       pushes it downstream. */
    if (sample->data && self->output_state_flag) {
      GstCaps *caps = gst_caps_from_string (klass->entry->caps);
      GstVideoCodecState *state = gst_video_encoder_set_output_state (encoder, caps, NULL);

      if (sample->avcc) {
        gsize size;
        gconstpointer bytes = g_bytes_get_data (sample->avcc, &size);
        gst_buffer_replace (&state->codec_data, NULL);
        state->codec_data = gst_buffer_new_memdup (bytes, size);
      }
      /* Describe the encoded size, which may differ from the input size; aspect ratio and frame
         rate are those of the input. */
      state->info.width = self->encoded_width;
      state->info.height = self->encoded_height;
      state->info.par_n = self->input_info.par_n;
      state->info.par_d = self->input_info.par_d;
      state->info.fps_n = self->input_info.fps_n;
      state->info.fps_d = self->input_info.fps_d;
      gst_video_codec_state_unref (state);
      self->output_state_flag = FALSE;
    }
    if (sample->data && frame) {
      gint64 dts;

      if (!sample->depends_on_others)
        GST_VIDEO_CODEC_FRAME_SET_SYNC_POINT (frame);
      frame->output_buffer = gst_buffer_ref (sample->data);
      if (sample->pts >= 0)
        frame->pts = sample->pts;
      /* Without a valid decode time the frame is decoded when presented. */
      dts = sample->dts >= 0 ? sample->dts : sample->pts;
      /* Append before taking the front, so that an empty delay line simply returns this frame's
         own time. With -40 primed and times 0, 40, 80 arriving, the frames get -40, 0, 40. */
      g_array_append_val (self->dts_queue, dts);
      dts = g_array_index (self->dts_queue, gint64, 0);
      g_array_remove_index (self->dts_queue, 0);
      /* A primed time can lie before zero, which the unsigned GstClockTime cannot hold. The
         minimum PTS set in start leaves a second of room for priming. */
      frame->dts = dts >= 0 ? (GstClockTime) dts : GST_CLOCK_TIME_NONE;
      if (sample->duration >= 0)
        frame->duration = sample->duration;
      ret = gst_video_encoder_finish_frame (encoder, frame);
    } else if (frame) {
      /* Finishing a frame without an output buffer makes the base class drop it, so it does not
         stay in the pending list. */
      ret = gst_video_encoder_finish_frame (encoder, frame);
    }
    free_sample (sample);
  }
  return ret;
}

/* Passes one setting to the running session. Without a session nothing is lost: the setters have
   already stored the value, and set_format applies the stored values to each new session. A
   refused setting is logged and encoding goes on. */
static void
apply_property (VideoToolboxEncoder * self, VxCompressionProperty key, gint64 value, const gchar * name)
{
  gint status;

  if (!self->session)
    return;
  status = vx_compression_session_set_property (self->session, key, value);
  if (status != 0)
    GST_WARNING_OBJECT (self, "Failed to set encoder property '%s' (%i)", name, status);
}

static void
video_toolbox_encoder_set_property (GObject * object, guint prop_id, const GValue * value, GParamSpec * pspec)
{
  VideoToolboxEncoder *self = (VideoToolboxEncoder *) object;

  switch (prop_id) {
    case PROP_BITRATE:
      self->bitrate = g_value_get_int (value);
      /* The property is in units of 1024 bits per second: 2000 becomes 2048000. */
      apply_property (self, VX_CS_AVERAGE_BIT_RATE, (gint64) self->bitrate * 1024, "AverageBitRate");
      break;
    case PROP_FRAME_REORDERING:
      self->frame_reordering = g_value_get_boolean (value);
      apply_property (self, VX_CS_ALLOW_FRAME_REORDERING, self->frame_reordering, "AllowFrameReordering");
      break;
    case PROP_KEY_INT_MAX:
      self->key_int_max = g_value_get_int (value);
      apply_property (self, VX_CS_MAX_KEY_FRAME_INTERVAL, self->key_int_max, "MaxKeyFrameInterval");
      break;
    case PROP_KEY_INT_MAX_DURATION:
      self->key_int_max_duration = g_value_get_int (value);
      apply_property (self, VX_CS_MAX_KEY_FRAME_INTERVAL_DURATION, self->key_int_max_duration,
          "MaxKeyFrameIntervalDuration");
      break;
    case PROP_CABAC:
      self->cabac = g_value_get_boolean (value);
      apply_property (self, VX_CS_CABAC, self->cabac, "H264EntropyMode");
      break;
    case PROP_REAL_TIME:
      self->real_time = g_value_get_boolean (value);
      apply_property (self, VX_CS_REAL_TIME, self->real_time, "RealTime");
      break;
    /* Read in pre_push for each key frame, so a change works at once and the session is not
       involved. */
    case PROP_FUGLY_WORKAROUND:
      self->fugly_workaround = g_value_get_boolean (value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

static void
video_toolbox_encoder_get_property (GObject * object, guint prop_id, GValue * value, GParamSpec * pspec)
{
  VideoToolboxEncoder *self = (VideoToolboxEncoder *) object;

  switch (prop_id) {
    case PROP_BITRATE:
      g_value_set_int (value, self->bitrate);
      break;
    case PROP_FRAME_REORDERING:
      g_value_set_boolean (value, self->frame_reordering);
      break;
    case PROP_KEY_INT_MAX:
      g_value_set_int (value, self->key_int_max);
      break;
    case PROP_KEY_INT_MAX_DURATION:
      g_value_set_int (value, self->key_int_max_duration);
      break;
    case PROP_CABAC:
      g_value_set_boolean (value, self->cabac);
      break;
    case PROP_REAL_TIME:
      g_value_set_boolean (value, self->real_time);
      break;
    case PROP_FUGLY_WORKAROUND:
      g_value_set_boolean (value, self->fugly_workaround);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, prop_id, pspec);
      break;
  }
}

/* Brings out everything the session still holds. Completing comes before the drain so that the
   samples it releases are already queued. It also primes the decode times when a short stream
   ended with fewer than PRIMING_SAMPLES samples. The session itself stays open. */
static GstFlowReturn
video_toolbox_encoder_finish (GstVideoEncoder * encoder)
{
  VideoToolboxEncoder *self = (VideoToolboxEncoder *) encoder;
  gint status;

  if (!self->session)
    return GST_FLOW_OK;
  status = vx_compression_session_complete_frames (self->session);
  if (status != 0)
    GST_WARNING_OBJECT (self, "VTCompressionSessionCompleteFrames failed with %i", status);
  return video_toolbox_encoder_push_pending_frames (self);
}

/* Throws away undelivered samples and the decode delay, so the next batch primes again from the
   times after the flush. Also used by stop, and harmless when nothing has been allocated. */
static gboolean
video_toolbox_encoder_flush (GstVideoEncoder * encoder)
{
  VideoToolboxEncoder *self = (VideoToolboxEncoder *) encoder;
  VideoToolboxEncodedSample *sample;

  if (self->output_queue)
    while ((sample = g_async_queue_try_pop (self->output_queue)))
      free_sample (sample);
  if (self->dts_queue) {
    g_array_free (self->dts_queue, TRUE);
    self->dts_queue = NULL;
  }
  return TRUE;
}

static gboolean
video_toolbox_encoder_start (GstVideoEncoder * encoder)
{
  VideoToolboxEncoder *self = (VideoToolboxEncoder *) encoder;

  if (!self->output_queue)
    self->output_queue = g_async_queue_new ();
  /* Moves presentation times up to at least one second, because primed decode times lie before the
     first one. A first time of 1000 ms with a 40 ms step can then start decoding at 960 ms instead
     of below zero. */
  gst_video_encoder_set_min_pts (encoder, GST_SECOND);
  return TRUE;
}

/* Clearing the pointer makes repeated calls harmless and tells the other methods that there is no
   session. */
static void
end_session (VideoToolboxEncoder * self)
{
  if (self->session) {
    vx_compression_session_invalidate (self->session);
    self->session = NULL;
  }
}

static gboolean
video_toolbox_encoder_stop (GstVideoEncoder * encoder)
{
  VideoToolboxEncoder *self = (VideoToolboxEncoder *) encoder;

  video_toolbox_encoder_flush (encoder);
  /* The session was given the bare queue pointer for its callback, so it must end before the queue
     is released. */
  end_session (self);
  if (self->output_queue) {
    g_async_queue_unref (self->output_queue);
    self->output_queue = NULL;
  }
  return TRUE;
}

/* Opens a session for the input format, or keeps the current one when size, frame rate and pixel
   aspect ratio are unchanged, which avoids a needless restart of the stream. On failure no session
   is left, so handle_frame answers not-negotiated and a later call with the same format tries
   again. */
static gboolean
video_toolbox_encoder_set_format (GstVideoEncoder * encoder, GstVideoCodecState * state)
{
  VideoToolboxEncoder *self = (VideoToolboxEncoder *) encoder;
  VideoToolboxEncoderClass *klass = (VideoToolboxEncoderClass *) G_OBJECT_GET_CLASS (self);
  GstVideoInfo *info = &state->info;
  gint status;

  if (self->session && info->width == self->input_info.width && info->height == self->input_info.height
      && info->fps_n == self->input_info.fps_n && info->fps_d == self->input_info.fps_d
      && info->par_n == self->input_info.par_n && info->par_d == self->input_info.par_d)
    return TRUE;
  if (self->session) {
    /* Drain the old session before input_info and the encoded size are overwritten: frames
       finished here may still have to set output caps, and those are filled from these fields. */
    video_toolbox_encoder_finish (encoder);
    end_session (self);
  }
  self->input_info = *info;
  video_toolbox_encoder_encoded_size (info->width, info->height, &self->encoded_width, &self->encoded_height);

  status = vx_compression_session_create (self->encoded_width, self->encoded_height,
      klass->entry->require_hardware, output_callback, self->output_queue, &self->session);
  if (status != 0) {
    GST_ELEMENT_ERROR (self, LIBRARY, ENCODE, ("Encoder Error"),
        ("Could not create VTCompressionSession: %i", status));
    self->session = NULL;
    return FALSE;
  }
  /* The entry that requires hardware gets no warning here; its hardware demand is passed to
     session creation above. */
  if (!vx_compression_session_uses_hardware (self->session) && !klass->entry->require_hardware)
    GST_WARNING_OBJECT (self, "Using software encoder. Failed to create hardware encoding session.\n"
        "Either the computer is incapable of hardware encoding or the encoder is busy.");

  /* A new session knows none of the element's properties, including those set before it existed,
     so all are applied here, ahead of the prepare call. */
  apply_property (self, VX_CS_ALLOW_FRAME_REORDERING, self->frame_reordering, "AllowFrameReordering");
  apply_property (self, VX_CS_MAX_KEY_FRAME_INTERVAL, self->key_int_max, "MaxKeyFrameInterval");
  apply_property (self, VX_CS_MAX_KEY_FRAME_INTERVAL_DURATION, self->key_int_max_duration,
      "MaxKeyFrameIntervalDuration");
  apply_property (self, VX_CS_AVERAGE_BIT_RATE, (gint64) self->bitrate * 1024, "AverageBitRate");
  apply_property (self, VX_CS_CABAC, self->cabac, "H264EntropyMode");
  apply_property (self, VX_CS_REAL_TIME, self->real_time, "RealTime");
  apply_property (self, VX_CS_PAR_NUM, info->par_n, "PixelAspectRatio");
  apply_property (self, VX_CS_PAR_DEN, info->par_d, "PixelAspectRatio");
  /* A rate with a zero part, such as 0/1 for variable rate, is not a usable expectation and is
     left out. */
  if (info->fps_n && info->fps_d) {
    apply_property (self, VX_CS_EXPECTED_FRAME_RATE_NUM, info->fps_n, "ExpectedFrameRate");
    apply_property (self, VX_CS_EXPECTED_FRAME_RATE_DEN, info->fps_d, "ExpectedFrameRate");
  }
  /* Makes the next sample with data set new output caps, with the codec data of this session. */
  self->output_state_flag = TRUE;
  status = vx_compression_session_prepare (self->session);
  if (status != 0) {
    GST_ELEMENT_ERROR (self, LIBRARY, ENCODE, ("Encoder Error"), ("Could not create VTCompressionSession: %i",
            status));
    end_session (self);
    return FALSE;
  }
  return TRUE;
}

/* Submits one picture and then delivers whatever the session has finished, which is often an
   earlier picture. The reference received here is released in every path; the base class keeps its
   own until the frame is finished, and push_pending_frames finds it there by number. */
static GstFlowReturn
video_toolbox_encoder_handle_frame (GstVideoEncoder * encoder, GstVideoCodecFrame * frame)
{
  VideoToolboxEncoder *self = (VideoToolboxEncoder *) encoder;
  GstVideoFrame video;
  gint status;

  if (!self->session) {
    gst_video_codec_frame_unref (frame);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  if (gst_video_frame_map (&video, &self->input_info, frame->input_buffer, GST_MAP_READ)) {
    const guint8 *planes[3];
    gint strides[3], i;

    for (i = 0; i < 3; i++) {
      planes[i] = GST_VIDEO_FRAME_PLANE_DATA (&video, i);
      strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE (&video, i);
    }
    /* The input size is passed here, although the session was created with the encoded size. An
       unknown presentation time goes in as -1, matching the negative-means-unknown rule for
       samples. */
    status = vx_compression_session_encode_frame (self->session, planes, strides, self->input_info.width,
        self->input_info.height, GST_CLOCK_TIME_IS_VALID (frame->pts) ? (gint64) frame->pts : -1,
        GST_VIDEO_CODEC_FRAME_IS_FORCE_KEYFRAME (frame), frame->system_frame_number);
    gst_video_frame_unmap (&video);
    if (status != 0)
      GST_ERROR_OBJECT (self, "VTCompressionSessionEncodeFrame failed with %i", status);
  } else {
    GST_ERROR_OBJECT (self, "CVPixelBufferCreateWithPlanarBytes failed with %i", -1);
  }
  gst_video_codec_frame_unref (frame);

  /* Until the delay is known, hold samples back so that several can be compared. Once dts_queue
     exists, every call drains what is there. Dropped frames count towards the four as well. */
  if (self->dts_queue || g_async_queue_length (self->output_queue) >= PRIMING_SAMPLES)
    return video_toolbox_encoder_push_pending_frames (self);
  return GST_FLOW_OK;
}

/* Called by the base class just before a finished frame is pushed. With the workaround on, it
   sends a small extra buffer ahead of each key frame. A flow result other than OK keeps the key
   frame itself from being pushed. */
static GstFlowReturn
video_toolbox_encoder_pre_push (GstVideoEncoder * encoder, GstVideoCodecFrame * frame)
{
  VideoToolboxEncoder *self = (VideoToolboxEncoder *) encoder;
  static const guint8 delimiter[6] = { 0x00, 0x00, 0x00, 0x02, 0x09, 0xF0 };
  GstBuffer *buffer;

  if (!self->fugly_workaround || !GST_VIDEO_CODEC_FRAME_IS_SYNC_POINT (frame))
    return GST_FLOW_OK;
  buffer = gst_buffer_new_memdup (delimiter, sizeof (delimiter));
  /* The extra buffer is stamped 10 ms before the key frame, for example 990 ms for 1000 ms. Clock
     times are unsigned, so a frame in the first 10 ms would wrap around; its extra buffer keeps an
     unset time instead. */
  if (GST_CLOCK_TIME_IS_VALID (frame->pts) && frame->pts >= 10 * GST_MSECOND)
    GST_BUFFER_PTS (buffer) = frame->pts - 10 * GST_MSECOND;
  if (GST_CLOCK_TIME_IS_VALID (frame->dts) && frame->dts >= 10 * GST_MSECOND)
    GST_BUFFER_DTS (buffer) = frame->dts - 10 * GST_MSECOND;
  return gst_pad_push (GST_VIDEO_ENCODER_SRC_PAD (encoder), buffer);
}

static GstStateChangeReturn
video_toolbox_encoder_change_state (GstElement * element, GstStateChange transition)
{
  VideoToolboxEncoderClass *klass = (VideoToolboxEncoderClass *) G_OBJECT_GET_CLASS (element);

  /* The element can always be made; one that insists on hardware refuses to
   * start without it, so that callers take another encoder. */
  if (transition == GST_STATE_CHANGE_NULL_TO_READY && klass->entry->require_hardware) {
    VxCompressionSessionRef probe = NULL;
    /* This value stays when no hardware encoder is available, so that case ends in the same error
       path as a failed probe. */
    gint status = -12915;

    /* Opened for real: a device without an H.264 encoding profile fails here. */
    if (vx_hardware_h264_encoder_available ())
      status = vx_compression_session_create (640, 480, 1, output_callback, NULL, &probe);
    if (status == 0)
      status = vx_compression_session_prepare (probe);
    /* Close the probe before judging the status, so that it does not hold the encoder when the
       real session is opened. */
    if (probe)
      vx_compression_session_invalidate (probe);
    if (status != 0) {
      GST_WARNING_OBJECT (element, "Hardware accelerated encoder requested but could be created (%i).", status);
      GST_ELEMENT_ERROR (element, RESOURCE, NOT_FOUND, ("No hardware H.264 encoder is available"),
          ("no VA-API render device offers an H.264 encoder (%i)", status));
      return GST_STATE_CHANGE_FAILURE;
    }
  }
  return parent_class->change_state (element, transition);
}

/* Runs once for each registered type, with its table entry as class_data. */
static void
video_toolbox_encoder_class_init (VideoToolboxEncoderClass * klass, gpointer class_data)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstVideoEncoderClass *encoder_class = GST_VIDEO_ENCODER_CLASS (klass);
  /* Construct properties are set to their defaults through set_property while the object is being
     created. That is how the fields get their initial values, as the types have no instance init
     function. */
  GParamFlags flags = G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS;

  /* Both types derive directly from GstVideoEncoder, so sharing one static parent pointer between
     them works. */
  parent_class = g_type_class_peek_parent (klass);
  /* Must be set before the source pad template below, which reads its caps from the entry. */
  klass->entry = class_data;
  gobject_class->set_property = video_toolbox_encoder_set_property;
  gobject_class->get_property = video_toolbox_encoder_get_property;
  g_object_class_install_property (gobject_class, PROP_BITRATE, g_param_spec_int ("bitrate", "Bitrate",
          "Average bitrate in kbps, 0 = automatic", 0, 61440, 0, flags));
  g_object_class_install_property (gobject_class, PROP_FRAME_REORDERING, g_param_spec_boolean ("frame-reording",
          "Frame reordering", "Allow frame reordering (B-frames)", TRUE, flags));
  g_object_class_install_property (gobject_class, PROP_KEY_INT_MAX, g_param_spec_int ("key-int-max",
          "Key frame interval", "Maximum key frame interval in frames", 0, 10000, 120, flags));
  g_object_class_install_property (gobject_class, PROP_KEY_INT_MAX_DURATION,
      g_param_spec_int ("key-int-max-duration", "Key frame interval duration",
          "Maximum key frame interval in seconds", 0, 10000, 0, flags));
  g_object_class_install_property (gobject_class, PROP_CABAC, g_param_spec_boolean ("cabac", "CABAC",
          "CABAC entropy coding (CAVLC when off)", TRUE, flags));
  g_object_class_install_property (gobject_class, PROP_REAL_TIME, g_param_spec_boolean ("real-time",
          "Real time", "Encode in real time", TRUE, flags));
  g_object_class_install_property (gobject_class, PROP_FUGLY_WORKAROUND,
      g_param_spec_boolean ("fugly-workaround", "Access unit delimiter workaround",
          "Insert empty access units before keyframes to prevent decoding bugs A8 and newer devices", FALSE,
          flags));

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_pad_template (element_class, gst_pad_template_new ("src", GST_PAD_SRC, GST_PAD_ALWAYS,
          gst_caps_from_string (klass->entry->caps)));
  gst_element_class_set_static_metadata (element_class, "VideoToolboxEncoder", "Encoder",
      "VideoToolbox based video encoder", "Quillon developers");
  element_class->change_state = GST_DEBUG_FUNCPTR (video_toolbox_encoder_change_state);

  encoder_class->start = GST_DEBUG_FUNCPTR (video_toolbox_encoder_start);
  encoder_class->stop = GST_DEBUG_FUNCPTR (video_toolbox_encoder_stop);
  encoder_class->set_format = GST_DEBUG_FUNCPTR (video_toolbox_encoder_set_format);
  encoder_class->handle_frame = GST_DEBUG_FUNCPTR (video_toolbox_encoder_handle_frame);
  encoder_class->finish = GST_DEBUG_FUNCPTR (video_toolbox_encoder_finish);
  encoder_class->flush = GST_DEBUG_FUNCPTR (video_toolbox_encoder_flush);
  encoder_class->pre_push = GST_DEBUG_FUNCPTR (video_toolbox_encoder_pre_push);
}

/* Registers one element type per table entry. On a system that is too old it still reports
   success, so the plugin loads without these elements. */
gboolean
video_toolbox_encoders_register (GstPlugin * plugin)
{
  /* Static because each class keeps a pointer to its entry for as long as the type exists. The
     last column makes the hardware encoder mandatory. */
  static const VideoToolboxEncoderEntry entries[] = {
    {"h264", "video/x-h264,stream-format=avc,alignment=au", FOURCC ('a', 'v', 'c', '1'), 0},
    {"h264_hw", "video/x-h264,stream-format=avc,alignment=au", FOURCC ('a', 'v', 'c', '1'), 1},
  };
  static const gchar *const too_old[] = { "10.6.", "10.7.", "10.8.", NULL };
  guint i;

  if (!videotoolboxenc_debug)
    GST_DEBUG_CATEGORY_INIT (videotoolboxenc_debug, "videotoolboxenc", 0, "Video Toolbox Encoders");
  if (osx_system_version_below (too_old)) {
    GST_WARNING ("System version too old, VideoToolbox API not supported");
    return TRUE;
  }
  for (i = 0; i < G_N_ELEMENTS (entries); i++) {
    gchar *name = g_strdup_printf ("vtenc_%s", entries[i].name);
    /* Class data ties the shared init function to one entry. GObject zeroes new instances, so
       session, output_queue and dts_queue start as NULL, which the methods test for. */
    GTypeInfo info = { sizeof (VideoToolboxEncoderClass), NULL, NULL,
      (GClassInitFunc) video_toolbox_encoder_class_init, NULL, &entries[i], sizeof (VideoToolboxEncoder), 0,
      NULL, NULL
    };

    /* Registering a GType name twice is an error in GObject, so an existing one is skipped. */
    if (g_type_from_name (name)) {
      GST_WARNING ("Plugin for %s already registered", name);
    } else {
      GType type = g_type_register_static (GST_TYPE_VIDEO_ENCODER, name, &info, 0);
      /* Rank NONE keeps automatic element selection from choosing the encoder; it has to be asked
         for by name. A failure here is logged and the remaining entries are still tried. */
      if (!gst_element_register (plugin, name, GST_RANK_NONE, type))
        GST_WARNING ("Failed to register %s", name);
    }
    g_free (name);
  }
  return TRUE;
}
