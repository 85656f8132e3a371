/* Teletext PES payloads must fill whole packets behind the fixed 45-byte
 * PES header: pad with one stuffing data unit to 139 mod 184 bytes. */
#include "mpegtsmux.h"

#include <string.h>

/* Takes over buf and returns a new buffer holding its bytes, behind a 0x10 identifier byte where
   that is absent and in front of the stuffing unit, with flags, timestamps and metadata copied. */
GstBuffer *
mpegtsmux_prepare_teletext (GstBuffer * buf, MpegTsPadData * data, MpegTsMux2 * mux)
{
  GstMapInfo map;
  gsize in_size, n, s, pos = 0;
  gboolean add_id;
  GstBuffer *out;
  guint8 *o;

  (void) data;
  (void) mux;
  gst_buffer_map (buf, &map, GST_MAP_READ);
  in_size = map.size;
  add_id = in_size == 0 || (map.data[0] & 0xF0) != 0x10;
  n = in_size + (add_id ? 1 : 0);
  if (n < 139)
    s = 139 - n;
  else
    s = 184 - ((n - 139) % 184);
  /* The unit needs two bytes for its id and length, so a gap of 1 grows by 184: n = 138 gives s =
     185 and 323 bytes, 139 + 184. */
  if (s == 1)
    s = 185;

  out = gst_buffer_new_allocate (NULL, n + s, NULL);
  gst_buffer_copy_into (out, buf, (GstBufferCopyFlags) (GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS |
          GST_BUFFER_COPY_META), 0, 0);
  {
    GstMapInfo omap;
    gst_buffer_map (out, &omap, GST_MAP_WRITE);
    o = omap.data;
    if (add_id)
      o[pos++] = 0x10;
    if (in_size)
      memcpy (o + pos, map.data, in_size);
    pos += in_size;
    o[pos] = 0xFF;
    o[pos + 1] = (guint8) (s - 2);
    memset (o + pos + 2, 0xFF, s - 2);
    gst_buffer_unmap (out, &omap);
  }
  gst_buffer_unmap (buf, &map);
  gst_buffer_unref (buf);
  return out;
}
