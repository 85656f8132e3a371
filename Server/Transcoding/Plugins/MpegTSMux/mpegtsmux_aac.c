/* AAC with codec data gets an ADTS header in front of each frame. */
#include "mpegtsmux.h"

#include <string.h>

GstBuffer *
mpegtsmux_prepare_aac (GstBuffer * buf, MpegTsPadData * data, MpegTsMux2 * mux)
{
  guint8 header[7];
  guint8 cd[2];
  gsize size = gst_buffer_get_size (buf);
  gsize len = size + 7;
  GstBuffer *out;

  (void) mux;
  if (!data->codec_data || gst_buffer_extract (data->codec_data, 0, cd, 2) != 2)
    return buf;

  header[0] = 0xFF;
  header[1] = 0xF1;
  header[2] = (guint8) ((((cd[0] >> 3) - 1) & 3) << 6);
  header[2] |= (guint8) ((((cd[0] & 7) << 1) | (cd[1] >> 7)) << 2);
  header[2] |= (guint8) ((cd[1] >> 5) & 1);
  header[3] = (guint8) ((((cd[1] >> 3) & 3) << 6) | ((len >> 11) & 3));
  header[4] = (guint8) ((len >> 3) & 0xFF);
  header[5] = (guint8) (((len & 7) << 5) | 0x1F);
  header[6] = 0xFC;

  out = gst_buffer_new_allocate (NULL, len, NULL);
  gst_buffer_copy_into (out, buf, (GstBufferCopyFlags) (GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS |
          GST_BUFFER_COPY_META), 0, 0);
  gst_buffer_fill (out, 0, header, 7);
  {
    GstMapInfo map;
    gst_buffer_map (buf, &map, GST_MAP_READ);
    gst_buffer_fill (out, 7, map.data, map.size);
    gst_buffer_unmap (buf, &map);
  }
  gst_buffer_unref (buf);
  return out;
}
