/*
 * Joins codec header buffers into one byte block, checking the whole array before the first byte
 * is written. The result is a new array, never null, which the caller has to unref.
 */
#include "VLC/Codecs/XiphHeaders.h"

namespace VLC {

GByteArray* packXiphHeaders(const GValue* headers)
{
	GByteArray* packed = g_byte_array_new();
	if (!headers || !GST_VALUE_HOLDS_ARRAY(headers))
		return packed;
	const guint count = gst_value_array_get_size(headers);
	for (guint i = 0; i < count; ++i)
	{
		if (!GST_VALUE_HOLDS_BUFFER(gst_value_array_get_value(headers, i)))
			return packed;
	}
	// The lead byte holds count minus one, so 256 headers (255) is the most it can express.
	if (count == 0 || count > 256)
		return packed;
	const guint8 lead = static_cast<guint8>(count - 1);
	g_byte_array_append(packed, &lead, 1);
	for (guint i = 0; i + 1 < count; ++i)
	{
		gsize size = gst_buffer_get_size(gst_value_get_buffer(gst_value_array_get_value(headers, i)));
		const guint8 full = 255;
		// A size of 600 becomes 255, 255, 90; exactly 255 becomes 255, 0, as a byte below 255 ends
		// each size.
		for (; size >= 255; size -= 255)
			g_byte_array_append(packed, &full, 1);
		const guint8 rest = static_cast<guint8>(size);
		g_byte_array_append(packed, &rest, 1);
	}
	for (guint i = 0; i < count; ++i)
	{
		GstBuffer* buffer = gst_value_get_buffer(gst_value_array_get_value(headers, i));
		GstMapInfo map;
		if (gst_buffer_map(buffer, &map, GST_MAP_READ))
		{
			g_byte_array_append(packed, map.data, static_cast<guint>(map.size));
			gst_buffer_unmap(buffer, &map);
		}
	}
	return packed;
}

} // namespace VLC
