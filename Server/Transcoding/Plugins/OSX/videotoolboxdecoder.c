/* vtdec_…: video decoders over the decompression session layer. The
 * accept-caps query opens a real session for the caps (the probe decoder),
 * so that automatic plugging only picks an element that decodes the
 * stream; set_format adopts it. Decoded images go through a queue that the
 * streaming thread drains; the reordering base releases them in
 * presentation order. */
#include "videotoolboxdecoder.h"

#include <gst/codecparsers/gstmpegvideoparser.h>
#include <gst/video/gstvideopool.h>
#include <gst/video/video.h>

#include <string.h>

GST_DEBUG_CATEGORY_STATIC (videotoolboxdec_debug);
#define GST_CAT_DEFAULT videotoolboxdec_debug

#define TYPE_AVC1 VX_OS_FOURCC ('a', 'v', 'c', '1')
#define TYPE_MP1V VX_OS_FOURCC ('m', 'p', '1', 'v')
#define TYPE_MP2V VX_OS_FOURCC ('m', 'p', '2', 'v')
#define TYPE_MP4V VX_OS_FOURCC ('m', 'p', '4', 'v')

#define MAX_DECODE_ERRORS 150
#define MIN_ALIGNMENT 15

struct _VideoToolboxDecoderImpl
{
  GstElement *element;
  GstCaps *caps;
  VxVideoFormatDescriptionRef format_description;
  VxDecompressionSessionRef session;
  gint32 output_state_set;
  gint32 width, height;
  gboolean progressive;
  gboolean fell_back_to_software;
  GAsyncQueue *output_queue;
};

typedef struct
{
  VxImageBufferRef image;       /* NULL when the frame was dropped */
  guint32 frame_number;
} VideoToolboxDecodedImage;

static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-raw"));

static GstElementClass *parent_class = NULL;

gboolean osx_system_version_below (const gchar * const *prefixes);

guint8 *
video_toolbox_decoder_make_esds (const guint8 * codec_data, gsize n, gsize * size)
{
  /* Up to 104 bytes every descriptor length fits in one byte; above, all
   * three take the four-byte form. */
  gboolean wide = n > 104;
  gsize length_size = wide ? 4 : 1;
  gsize config_length = 13 + 1 + length_size + n;
  gsize es_length = 3 + 1 + length_size + config_length + 3;
  gsize total = 4 + 1 + length_size + es_length;
  guint8 *out = g_malloc0 (total), *p = out + 4;
  gint i;

#define PUT_LENGTH(value) G_STMT_START { \
    if (wide) { \
      *p++ = (guint8) ((((value) >> 21) & 0x7F) | 0x80); \
      *p++ = (guint8) ((((value) >> 14) & 0x7F) | 0x80); \
      *p++ = (guint8) ((((value) >> 7) & 0x7F) | 0x80); \
      *p++ = (guint8) ((value) & 0x7F); \
    } else { \
      *p++ = (guint8) (value); \
    } \
  } G_STMT_END

  *p++ = 0x03;
  PUT_LENGTH (es_length);
  *p++ = 0;
  *p++ = 0;
  *p++ = 0;
  *p++ = 0x04;
  PUT_LENGTH (config_length);
  *p++ = 0x20;
  *p++ = 0x11;
  p += 3;
  /* Maximum and average bitrate, 83968 each, big-endian. */
  for (i = 0; i < 2; i++) {
    *p++ = 0x00;
    *p++ = 0x01;
    *p++ = 0x48;
    *p++ = 0x00;
  }
  *p++ = 0x05;
  PUT_LENGTH (n);
  if (n)
    memcpy (p, codec_data, n);
  p += n;
  *p++ = 0x06;
  *p++ = 0x01;
  *p++ = 0x02;
#undef PUT_LENGTH
  g_assert ((gsize) (p - out) == total);
  *size = total;
  return out;
}

gboolean
video_toolbox_decoder_parse_avcc_sps (GstObject * object, const guint8 * data, gsize size, GstH264SPS * sps)
{
  GstH264NalParser *parser;
  gsize pos = 0, i;
  guint count;
  gboolean parsed = FALSE;

  if (size <= 7) {
    GST_ERROR_OBJECT (object, "Codec data is too small to contain SPS and PPS!");
    return FALSE;
  }
  while (pos < size && data[pos] < 0xFC)
    pos++;
  if (pos >= size) {
    GST_ERROR_OBJECT (object, "Malformed codec data, nal size length not found!");
    return FALSE;
  }
  pos++;
  if (pos >= size) {
    GST_ERROR_OBJECT (object, "Malformed codec data, SPS count not found!");
    return FALSE;
  }
  count = data[pos++] & 0x1F;
  if (count == 0)
    GST_WARNING_OBJECT (object, "No SPS found. The stream might be malformed.");

  parser = gst_h264_nal_parser_new ();
  for (i = 0; i < count && !parsed; i++) {
    GstH264NalUnit nalu;
    gsize length;

    if (size - pos < 2 || (length = ((gsize) data[pos] << 8) | data[pos + 1]) > size - pos - 2) {
      GST_ERROR_OBJECT (object, "Codec data is too small, SPS missing.");
      break;
    }
    if (gst_h264_parser_identify_nalu_avc (parser, data, pos, size, 2, &nalu) == GST_H264_PARSER_OK
        && nalu.type == GST_H264_NAL_SPS && gst_h264_parse_sps (&nalu, sps) == GST_H264_PARSER_OK)
      parsed = TRUE;
    pos += 2 + length;
  }
  gst_h264_nal_parser_free (parser);
  return parsed;
}

/* The next packet from offset; the last one runs to the end of the data. */
static gboolean
next_mpeg_packet (GstMpegVideoPacket * packet, const guint8 * data, gsize size, guint offset)
{
  if (offset >= size || !gst_mpeg_video_parse (packet, data, size, offset))
    return FALSE;
  if (packet->size < 0 || (gsize) packet->offset + (gsize) packet->size > size)
    packet->size = (gint) (size - packet->offset);
  return TRUE;
}

gboolean
video_toolbox_decoder_parse_mpeg2_sequence (const guint8 * data, gsize size, gboolean * progressive)
{
  GstMpegVideoPacket packet;
  guint offset = 0, packets = 0;

  if (!data)
    return FALSE;
  while (next_mpeg_packet (&packet, data, size, offset)) {
    GstMpegVideoSequenceExt extension;

    packets++;
    if (packet.type == GST_MPEG_VIDEO_PACKET_EXTENSION
        && gst_mpeg_video_packet_parse_sequence_extension (&packet, &extension)) {
      /* A sequence extension without its sequence header is no sequence. */
      if (packets == 1)
        return FALSE;
      *progressive = extension.progressive;
      return TRUE;
    }
    if (packet.size < 1)
      break;
    offset = packet.offset + packet.size;
  }
  /* MPEG-1 style sequence headers without extension are progressive. */
  return packets > 0;
}

guint
video_toolbox_decoder_mpeg2_picture_flags (const guint8 * data, gsize size)
{
  GstMpegVideoPacket packet;
  guint offset = 0, flags = 0;

  while (next_mpeg_packet (&packet, data, size, offset)) {
    GstMpegVideoPictureExt extension;

    if (packet.type == GST_MPEG_VIDEO_PACKET_EXTENSION
        && gst_mpeg_video_packet_parse_picture_extension (&packet, &extension)) {
      if (!extension.progressive_frame)
        flags |= GST_VIDEO_BUFFER_FLAG_INTERLACED;
      if (extension.top_field_first)
        flags |= GST_VIDEO_BUFFER_FLAG_TFF;
      if (extension.repeat_first_field)
        flags |= GST_VIDEO_BUFFER_FLAG_RFF;
      break;
    }
    if (packet.size < 1)
      break;
    offset = packet.offset + packet.size;
  }
  return flags;
}

static void
free_decoded_image (VideoToolboxDecodedImage * record)
{
  vx_image_buffer_release (record->image);
  g_free (record);
}

static void
output_callback (void *context, uint32_t frame_number, VxImageBufferRef image)
{
  GAsyncQueue *queue = context;
  VideoToolboxDecodedImage *record = g_new0 (VideoToolboxDecodedImage, 1);

  record->frame_number = frame_number;
  record->image = vx_image_buffer_retain (image);
  g_async_queue_push (queue, record);
}

static void
video_toolbox_decoder_impl_free (VideoToolboxDecoderImpl * impl)
{
  VideoToolboxDecodedImage *record;

  if (!impl)
    return;
  if (impl->session)
    vx_decompression_session_invalidate (impl->session);
  if (impl->format_description)
    vx_video_format_description_release (impl->format_description);
  while ((record = g_async_queue_try_pop (impl->output_queue)))
    free_decoded_image (record);
  g_async_queue_unref (impl->output_queue);
  gst_caps_replace (&impl->caps, NULL);
  g_free (impl);
}

static VideoToolboxDecoderImpl *
video_toolbox_decoder_impl_new_for_caps (GstCaps * caps, VideoToolboxDecoder * element, gboolean fallback_allowed)
{
  VideoToolboxDecoderClass *klass = (VideoToolboxDecoderClass *) G_OBJECT_GET_CLASS (element);
  const vx_codec_entry *entry = klass->entry;
  guint32 type = entry->video_toolbox_type;
  gboolean hw_row = vx_codec_entry_requires_hw_acceleration (entry);
  VideoToolboxDecoderImpl *impl = g_new0 (VideoToolboxDecoderImpl, 1);
  ReorderingVideoDecoder *reordering = REORDERING_VIDEO_DECODER (element);
  const GstStructure *structure;
  GstBuffer *codec_data = NULL;
  const GValue *value;
  GstMapInfo map = GST_MAP_INFO_INIT;
  gint width = 0, height = 0, status;
  guint8 *atom = NULL;
  gsize atom_size = 0;
  const gchar *atom_name = NULL;

  impl->element = GST_ELEMENT (element);
  impl->caps = gst_caps_copy (caps);
  impl->progressive = TRUE;
  impl->output_queue = g_async_queue_new ();

  if (gst_caps_is_empty (caps) || gst_caps_is_any (caps))
    return impl;
  structure = gst_caps_get_structure (caps, 0);
  gst_structure_get_int (structure, "width", &width);
  gst_structure_get_int (structure, "height", &height);
  value = gst_structure_get_value (structure, "codec_data");
  if (value && G_VALUE_HOLDS (value, GST_TYPE_BUFFER))
    codec_data = gst_value_get_buffer (value);
  if (width <= 0 || height <= 0) {
    GST_WARNING_OBJECT (element, "Missing width or height from caps. This should not happen");
    return impl;
  }
  if (codec_data && !gst_buffer_map (codec_data, &map, GST_MAP_READ))
    codec_data = NULL;

  if (type == TYPE_MP2V) {
    gboolean progressive = TRUE;

    if (!codec_data || !video_toolbox_decoder_parse_mpeg2_sequence (map.data, map.size, &progressive)) {
      GST_ERROR_OBJECT (element, "Couldn't parse MPEG 2 sequence");
      goto done;
    }
    impl->progressive = progressive;
    reordering_video_decoder_set_queue_size (reordering, 4);
  } else if (type == TYPE_AVC1) {
    GstH264SPS sps;
    gint profile, references;

    if (!codec_data || !video_toolbox_decoder_parse_avcc_sps (GST_OBJECT (element), map.data, map.size, &sps)) {
      GST_ERROR_OBJECT (element, "Couldn't parse H.264 SPS");
      goto done;
    }
    impl->progressive = sps.frame_mbs_only_flag == 1;
    profile = sps.profile_idc;
    references = (gint) sps.num_ref_frames;
    gst_h264_sps_clear (&sps);
    if (profile >= 101) {
      GST_WARNING_OBJECT (element, "Unsupported H.264 profile (%i)", profile);
      goto done;
    }
    reordering_video_decoder_set_queue_size (reordering, references + 1);
  } else if (type == TYPE_MP1V) {
    reordering_video_decoder_set_queue_size (reordering, 1);
  } else {
    reordering_video_decoder_set_queue_size (reordering, 10);
  }

  if (codec_data && type == TYPE_MP4V) {
    atom = video_toolbox_decoder_make_esds (map.data, map.size, &atom_size);
    atom_name = "esds";
  } else if (codec_data && type == TYPE_AVC1) {
    atom = g_memdup2 (map.data, map.size);
    atom_size = map.size;
    atom_name = "avcC";
  }
  status = vx_video_format_description_create (type, width, height, atom_name, atom, atom_size,
      &impl->format_description);
  g_free (atom);
  if (status != 0) {
    GST_ERROR_OBJECT (element, "Error creating video format description: %d", status);
    impl->format_description = NULL;
    goto done;
  }

  /* H.264 asks for a hardware decoder first. */
  status = vx_decompression_session_create (impl->format_description, type == TYPE_AVC1, width, height,
      output_callback, impl->output_queue, &impl->session);
  if (status != 0 && type == TYPE_AVC1 && (fallback_allowed || !hw_row)) {
    if (fallback_allowed && hw_row)
      impl->fell_back_to_software = TRUE;
    GST_WARNING_OBJECT (element, "Hardware decoder failed. Trying software decoder");
    status = vx_decompression_session_create (impl->format_description, FALSE, width, height, output_callback,
        impl->output_queue, &impl->session);
  }
  if (status != 0) {
    GST_ERROR_OBJECT (element, "Error creating decompression session: %d", status);
    impl->session = NULL;
  }

done:
  if (codec_data)
    gst_buffer_unmap (codec_data, &map);
  return impl;
}

static GstFlowReturn
drain (VideoToolboxDecoder * self, VideoToolboxDecoderImpl * impl, gboolean drop)
{
  VideoToolboxDecoderClass *klass = (VideoToolboxDecoderClass *) G_OBJECT_GET_CLASS (self);
  GstVideoDecoder *decoder = GST_VIDEO_DECODER (self);
  ReorderingVideoDecoder *reordering = REORDERING_VIDEO_DECODER (self);
  GstFlowReturn ret = GST_FLOW_OK, error = GST_FLOW_OK;
  VideoToolboxDecodedImage *record;

  while ((record = g_async_queue_try_pop (impl->output_queue))) {
    GstVideoCodecFrame *frame = gst_video_decoder_get_frame (decoder, record->frame_number);
    gint width, height;
    GstVideoCodecState *state;
    GstVideoFrame video;

    if (!frame) {
      free_decoded_image (record);
      continue;
    }
    /* Frames drained at a flush are dropped without being copied. */
    if (!record->image || drop) {
      ret = reordering_video_decoder_drop_frame (reordering, frame);
      free_decoded_image (record);
      continue;
    }
    vx_image_buffer_display_size (record->image, &width, &height);
    impl->width = width;
    impl->height = height;
    if (!impl->output_state_set && width > 0 && height > 0) {
      const GstStructure *structure = gst_caps_get_structure (impl->caps, 0);
      gint n, d;

      state = gst_video_decoder_set_output_state (decoder, GST_VIDEO_FORMAT_UYVY, width, height, NULL);
      GST_VIDEO_INFO_INTERLACE_MODE (&state->info) = impl->progressive ? GST_VIDEO_INTERLACE_MODE_PROGRESSIVE
          : GST_VIDEO_INTERLACE_MODE_MIXED;
      if (gst_structure_get_fraction (structure, "framerate", &n, &d) && n && d) {
        state->info.fps_n = n;
        state->info.fps_d = d;
      }
      if (gst_structure_get_fraction (structure, "pixel-aspect-ratio", &n, &d) && n && d) {
        state->info.par_n = n;
        state->info.par_d = d;
      }
      gst_video_codec_state_unref (state);
      impl->output_state_set = TRUE;
    }

    state = gst_video_decoder_get_output_state (decoder);
    if (!state) {
      ret = reordering_video_decoder_drop_frame (reordering, frame);
      free_decoded_image (record);
      continue;
    }
    ret = gst_video_decoder_allocate_output_frame (decoder, frame);
    if (ret != GST_FLOW_OK) {
      if (error == GST_FLOW_OK)
        error = ret;
      gst_video_codec_state_unref (state);
      reordering_video_decoder_drop_frame (reordering, frame);
      free_decoded_image (record);
      continue;
    }
    if (gst_video_frame_map (&video, &state->info, frame->output_buffer, GST_MAP_WRITE)) {
      const guint8 *source = vx_image_buffer_base_address (record->image);
      gsize source_stride = vx_image_buffer_bytes_per_row (record->image);
      gsize source_size = source_stride * (gsize) height;
      guint8 *destination = GST_VIDEO_FRAME_PLANE_DATA (&video, 0);
      gsize destination_stride = GST_VIDEO_FRAME_PLANE_STRIDE (&video, 0);

      if (destination_stride == source_stride) {
        memcpy (destination, source, MIN (source_size, gst_buffer_get_size (frame->output_buffer)));
      } else {
        gint rows = MIN (GST_VIDEO_INFO_HEIGHT (&state->info), height), row;
        gsize length = MIN (destination_stride, source_stride);

        for (row = 0; row < rows; row++)
          memcpy (destination + row * destination_stride, source + row * source_stride, length);
      }
      gst_video_frame_unmap (&video);
    }
    gst_video_codec_state_unref (state);

    if (vx_image_buffer_field_count (record->image) == 2) {
      GST_BUFFER_FLAG_SET (frame->output_buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED);
      if (vx_image_buffer_top_field_first (record->image))
        GST_BUFFER_FLAG_SET (frame->output_buffer, GST_VIDEO_BUFFER_FLAG_TFF);
    }
    if (klass->entry->video_toolbox_type == TYPE_MP2V && frame->input_buffer) {
      GstMapInfo map;

      if (gst_buffer_map (frame->input_buffer, &map, GST_MAP_READ)) {
        GST_BUFFER_FLAG_SET (frame->output_buffer, video_toolbox_decoder_mpeg2_picture_flags (map.data,
                map.size));
        gst_buffer_unmap (frame->input_buffer, &map);
      }
    }
    free_decoded_image (record);
    if (drop)
      ret = reordering_video_decoder_drop_frame (reordering, frame);
    else
      ret = reordering_video_decoder_finish_frame (reordering, frame);
    if (ret != GST_FLOW_OK && error == GST_FLOW_OK)
      error = ret;
  }
  /* A failure to push is not hidden by frames handled after it. */
  return error != GST_FLOW_OK ? error : ret;
}

static gboolean
buffer_equals (GstBuffer * buffer, const GstMapInfo * bytes)
{
  return gst_buffer_get_size (buffer) == bytes->size && gst_buffer_memcmp (buffer, 0, bytes->data, bytes->size) == 0;
}

static gboolean
buffer_begins_with (GstBuffer * buffer, const GstMapInfo * bytes)
{
  return gst_buffer_get_size (buffer) >= bytes->size && gst_buffer_memcmp (buffer, 0, bytes->data, bytes->size) == 0;
}

static GstFlowReturn
video_toolbox_decoder_handle_frame (ReorderingVideoDecoder * decoder, GstVideoCodecFrame * frame)
{
  VideoToolboxDecoder *self = (VideoToolboxDecoder *) decoder;
  VideoToolboxDecoderClass *klass = (VideoToolboxDecoderClass *) G_OBJECT_GET_CLASS (self);
  VideoToolboxDecoderImpl *impl = self->active_decoder;
  guint32 type = klass->entry->video_toolbox_type;
  GstFlowReturn ret = GST_FLOW_OK, drained;
  GstMapInfo map;
  gint status;

  if (!impl || !impl->session || !impl->format_description) {
    gst_video_codec_frame_unref (frame);
    return GST_FLOW_ERROR;
  }
  if (!GST_CLOCK_TIME_IS_VALID (frame->pts))
    frame->pts = frame->dts;

  if (type == TYPE_MP1V || type == TYPE_MP2V) {
    const GValue *value = gst_structure_get_value (gst_caps_get_structure (impl->caps, 0), "codec_data");
    GstBuffer *codec_data = value && G_VALUE_HOLDS (value, GST_TYPE_BUFFER) ? gst_value_get_buffer (value) : NULL;
    GstMapInfo codec_map;

    if (codec_data && gst_buffer_map (codec_data, &codec_map, GST_MAP_READ)) {
      if (buffer_equals (frame->input_buffer, &codec_map)) {
        gst_buffer_unmap (codec_data, &codec_map);
        /* A buffer of nothing but the sequence header has no picture. */
        return reordering_video_decoder_drop_frame (decoder, frame);
      }
      if (!buffer_begins_with (frame->input_buffer, &codec_map)) {
        GstBuffer *joined = gst_buffer_new_allocate (NULL, codec_map.size + gst_buffer_get_size (frame->input_buffer),
            NULL);

        gst_buffer_fill (joined, 0, codec_map.data, codec_map.size);
        if (gst_buffer_map (frame->input_buffer, &map, GST_MAP_READ)) {
          gst_buffer_fill (joined, codec_map.size, map.data, map.size);
          gst_buffer_unmap (frame->input_buffer, &map);
        }
        gst_buffer_copy_into (joined, frame->input_buffer,
            GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS | GST_BUFFER_COPY_META, 0, -1);
        gst_buffer_unref (frame->input_buffer);
        frame->input_buffer = joined;
      }
      gst_buffer_unmap (codec_data, &codec_map);
    }
  }

  if (!gst_buffer_map (frame->input_buffer, &map, GST_MAP_READ)) {
    GST_ERROR_OBJECT (self, "Error creating sample buffer: %c%c%c%c", 'm', 'a', 'p', '_');
    status = VX_VT_BAD_DATA;
  } else {
    status = vx_decompression_session_decode_frame (impl->session, map.data, map.size,
        frame->system_frame_number);
    gst_buffer_unmap (frame->input_buffer, &map);
  }
  gst_video_codec_frame_unref (frame);

  if (status != 0 && status != -12350) {
    GST_ERROR_OBJECT (self, "Decoding frame failed: %d", status);
    GST_VIDEO_DECODER_ERROR (self, 1, STREAM, DECODE, (NULL), ("decoding error"), ret);
  }
  drained = drain (self, impl, FALSE);
  return ret != GST_FLOW_OK ? ret : drained;
}

static GstFlowReturn
video_toolbox_decoder_finish (ReorderingVideoDecoder * decoder)
{
  VideoToolboxDecoder *self = (VideoToolboxDecoder *) decoder;
  VideoToolboxDecoderImpl *impl = self->active_decoder;

  if (!impl || !impl->session)
    return GST_FLOW_ERROR;
  vx_decompression_session_wait_for_asynchronous_frames (impl->session);
  return drain (self, impl, FALSE);
}

static gboolean
video_toolbox_decoder_flush (ReorderingVideoDecoder * decoder)
{
  VideoToolboxDecoder *self = (VideoToolboxDecoder *) decoder;
  VideoToolboxDecoderImpl *impl = self->active_decoder;

  if (impl && impl->session) {
    vx_decompression_session_wait_for_asynchronous_frames (impl->session);
    drain (self, impl, TRUE);
  }
  return TRUE;
}

static gboolean
video_toolbox_decoder_set_format (GstVideoDecoder * decoder, GstVideoCodecState * state)
{
  VideoToolboxDecoder *self = (VideoToolboxDecoder *) decoder;
  gboolean ok;

  GST_OBJECT_LOCK (self);
  if (self->active_decoder && gst_caps_is_equal (self->active_decoder->caps, state->caps)) {
    ok = self->active_decoder->session != NULL;
    GST_OBJECT_UNLOCK (self);
    return ok;
  }
  video_toolbox_decoder_impl_free (self->active_decoder);
  self->active_decoder = NULL;
  if (self->probe_decoder && gst_caps_is_equal (self->probe_decoder->caps, state->caps)
      && !self->probe_decoder->fell_back_to_software) {
    self->active_decoder = self->probe_decoder;
    self->probe_decoder = NULL;
  } else {
    self->active_decoder = video_toolbox_decoder_impl_new_for_caps (state->caps, self, TRUE);
  }
  ok = self->active_decoder->session != NULL;
  GST_OBJECT_UNLOCK (self);
  if (ok)
    gst_video_decoder_set_max_errors (decoder, MAX_DECODE_ERRORS);
  return ok;
}

static gboolean
video_toolbox_decoder_sink_query (GstPad * pad, GstObject * parent, GstQuery * query)
{
  VideoToolboxDecoder *self = (VideoToolboxDecoder *) parent;
  VideoToolboxDecoderImpl *chosen;
  GstCaps *caps;
  gboolean result;

  if (GST_QUERY_TYPE (query) != GST_QUERY_ACCEPT_CAPS)
    return self->sink_query (pad, parent, query);

  gst_query_parse_accept_caps (query, &caps);
  GST_OBJECT_LOCK (self);
  if (self->probe_decoder && gst_caps_is_equal (self->probe_decoder->caps, caps)) {
    chosen = self->probe_decoder;
  } else if (self->active_decoder && gst_caps_is_equal (self->active_decoder->caps, caps)) {
    chosen = self->active_decoder;
  } else {
    video_toolbox_decoder_impl_free (self->probe_decoder);
    self->probe_decoder = video_toolbox_decoder_impl_new_for_caps (caps, self, self->active_decoder != NULL);
    chosen = self->probe_decoder;
  }
  result = chosen->session != NULL;
  GST_OBJECT_UNLOCK (self);
  gst_query_set_accept_caps_result (query, result);
  return TRUE;
}

static gboolean
video_toolbox_decoder_propose_allocation (GstVideoDecoder * decoder, GstQuery * query)
{
  GstAllocationParams params;

  gst_allocation_params_init (&params);
  params.flags = GST_MEMORY_FLAG_ZERO_PADDED;
  params.align = MIN_ALIGNMENT;
  gst_query_add_allocation_param (query, NULL, &params);
  return GST_VIDEO_DECODER_CLASS (parent_class)->propose_allocation (decoder, query);
}

static gboolean
video_toolbox_decoder_decide_allocation (GstVideoDecoder * decoder, GstQuery * query)
{
  VideoToolboxDecoder *self = (VideoToolboxDecoder *) decoder;
  GstAllocationParams params;
  GstAllocator *allocator = NULL;
  GstBufferPool *pool = NULL;
  GstStructure *config;
  GstCaps *caps = NULL;
  guint size = 0, min = 0, max = 0;
  gboolean replaced = FALSE;

  if (!GST_VIDEO_DECODER_CLASS (parent_class)->decide_allocation (decoder, query))
    return FALSE;

  if (gst_query_get_n_allocation_params (query) > 0) {
    gst_query_parse_nth_allocation_param (query, 0, &allocator, &params);
    params.align = MAX (params.align, MIN_ALIGNMENT);
    gst_query_set_nth_allocation_param (query, 0, allocator, &params);
  } else {
    gst_allocation_params_init (&params);
    params.align = MIN_ALIGNMENT;
    gst_query_add_allocation_param (query, NULL, &params);
  }

  if (gst_query_get_n_allocation_pools (query) == 0) {
    if (allocator)
      gst_object_unref (allocator);
    return TRUE;
  }
  gst_query_parse_nth_allocation_pool (query, 0, &pool, &size, &min, &max);
  if (pool && max >= 1 && max <= 31) {
    /* A small fixed pool would stall the frames held for reordering. */
    gst_object_unref (pool);
    pool = gst_video_buffer_pool_new ();
    max = 0;
    replaced = TRUE;
    if (allocator) {
      gst_object_unref (allocator);
      allocator = NULL;
    }
  }
  if (pool) {
    gst_query_parse_allocation (query, &caps, NULL);
    config = gst_buffer_pool_get_config (pool);
    gst_buffer_pool_config_set_params (config, caps, size, min, max);
    gst_buffer_pool_config_set_allocator (config, allocator, &params);
    if (gst_query_find_allocation_meta (query, GST_VIDEO_META_API_TYPE, NULL)) {
      gst_buffer_pool_config_add_option (config, GST_BUFFER_POOL_OPTION_VIDEO_META);
      if (gst_buffer_pool_has_option (pool, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT)) {
        VideoToolboxDecoderImpl *impl = self->active_decoder ? self->active_decoder : self->probe_decoder;
        GstVideoAlignment alignment;
        gint left = 0, top = 0, right = 0, bottom = 0;

        if (impl && impl->session)
          vx_decompression_session_extended_pixels (impl->session, &left, &top, &right, &bottom);
        gst_video_alignment_reset (&alignment);
        alignment.padding_left = left;
        alignment.padding_top = top;
        alignment.padding_right = right;
        alignment.padding_bottom = bottom;
        gst_buffer_pool_config_add_option (config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
        gst_buffer_pool_config_set_video_alignment (config, &alignment);
      }
    }
    gst_buffer_pool_set_config (pool, config);
    if (replaced)
      gst_query_set_nth_allocation_pool (query, 0, pool, size, min, max);
    gst_object_unref (pool);
  }
  if (allocator)
    gst_object_unref (allocator);
  return TRUE;
}

static void
free_decoders (VideoToolboxDecoder * self)
{
  GST_OBJECT_LOCK (self);
  video_toolbox_decoder_impl_free (self->active_decoder);
  video_toolbox_decoder_impl_free (self->probe_decoder);
  self->active_decoder = NULL;
  self->probe_decoder = NULL;
  GST_OBJECT_UNLOCK (self);
}

static gboolean
video_toolbox_decoder_stop (GstVideoDecoder * decoder)
{
  free_decoders ((VideoToolboxDecoder *) decoder);
  return TRUE;
}

static void
video_toolbox_decoder_finalize (GObject * object)
{
  free_decoders ((VideoToolboxDecoder *) object);
  G_OBJECT_CLASS (parent_class)->finalize (object);
}

static void
video_toolbox_decoder_init (VideoToolboxDecoder * self, gpointer g_class)
{
  GstPad *sink = GST_VIDEO_DECODER_SINK_PAD (self);

  self->sink_query = GST_PAD_QUERYFUNC (sink);
  gst_pad_set_query_function (sink, video_toolbox_decoder_sink_query);
  gst_video_decoder_set_packetized (GST_VIDEO_DECODER (self), TRUE);
}

static void
video_toolbox_decoder_class_init (VideoToolboxDecoderClass * klass, gpointer class_data)
{
  GObjectClass *gobject_class = G_OBJECT_CLASS (klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);
  GstVideoDecoderClass *decoder_class = GST_VIDEO_DECODER_CLASS (klass);
  ReorderingVideoDecoderClass *reordering_class = (ReorderingVideoDecoderClass *) klass;
  GstCaps *sink_caps;

  parent_class = g_type_class_peek_parent (klass);
  klass->entry = class_data;
  sink_caps = gst_caps_from_string (klass->entry->caps);
  gst_element_class_add_pad_template (element_class, gst_pad_template_new ("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
          sink_caps));
  gst_caps_unref (sink_caps);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class, "VideoToolboxDecoder", "Codec/Decoder/Video",
      "Decodes video through the platform's decompression sessions", "Quillon developers");

  gobject_class->finalize = video_toolbox_decoder_finalize;
  decoder_class->stop = GST_DEBUG_FUNCPTR (video_toolbox_decoder_stop);
  decoder_class->set_format = GST_DEBUG_FUNCPTR (video_toolbox_decoder_set_format);
  decoder_class->propose_allocation = GST_DEBUG_FUNCPTR (video_toolbox_decoder_propose_allocation);
  decoder_class->decide_allocation = GST_DEBUG_FUNCPTR (video_toolbox_decoder_decide_allocation);
  reordering_class->handle_frame = video_toolbox_decoder_handle_frame;
  reordering_class->finish = video_toolbox_decoder_finish;
  reordering_class->flush = video_toolbox_decoder_flush;
}

gboolean
video_toolbox_decoders_register (GstPlugin * plugin)
{
  static const gchar *const too_old[] = { "10.6.", "10.7.", NULL };
  const vx_codec_entry *entry;

  if (!videotoolboxdec_debug)
    GST_DEBUG_CATEGORY_INIT (videotoolboxdec_debug, "videotoolboxdec", 0, "Video Toolbox Decoders");
  if (osx_system_version_below (too_old)) {
    GST_WARNING ("System version too old, VideoToolbox API not supported");
    return TRUE;
  }
  for (entry = vx_get_all_codec_entries (); entry->kind != VX_CODEC_KIND_NONE; entry++) {
    gchar *name;
    GTypeInfo info = { sizeof (VideoToolboxDecoderClass), NULL, NULL,
      (GClassInitFunc) video_toolbox_decoder_class_init, NULL, entry, sizeof (VideoToolboxDecoder), 0,
      (GInstanceInitFunc) video_toolbox_decoder_init, NULL
    };

    if (!entry->video_toolbox_type)
      continue;
    name = g_strdup_printf ("vtdec_%s", entry->short_name);
    /* Only what libavcodec decodes here becomes an element. */
    if (!vx_video_decoder_name (entry->video_toolbox_type)) {
      GST_INFO ("No decoder for %s here", name);
    } else if (g_type_from_name (name)) {
      GST_WARNING ("Plugin for %s already registered", name);
    } else {
      GType type = g_type_register_static (REORDERING_TYPE_VIDEO_DECODER, name, &info, 0);
      guint rank = vx_codec_entry_requires_hw_acceleration (entry) ? 65 : GST_RANK_MARGINAL;

      if (!gst_element_register (plugin, name, rank, type))
        GST_WARNING ("Failed to register %s", name);
    }
    g_free (name);
  }
  return TRUE;
}
