/*
 * Translates what a decoder reports about its pictures into GStreamer terms and moves the picture
 * bytes. The three functions share no state and can be used in any order. Failure shows in the
 * return value: an unknown format, a 0/1 rate or false, so callers have to check before using the
 * result.
 */
#include "VLC/Codecs/VideoFormats.h"

#include "VLC/Codecs/CodecMaps.h"
#include "VLC/Library/VLCDebug.h"

#include <algorithm>
#include <cstring>

namespace VLC {

GstVideoFormat videoFormatFromVLC(std::uint32_t chroma, bool logUnknown)
{
	static const struct
	{
		std::uint32_t chroma;
		GstVideoFormat format;
	} table[] = {{fourcc('I', '4', '2', '0'), GST_VIDEO_FORMAT_I420}, {fourcc('J', '4', '2', '0'), GST_VIDEO_FORMAT_I420},
		{fourcc('Y', 'V', '1', '2'), GST_VIDEO_FORMAT_YV12}, {fourcc('I', '4', '1', '1'), GST_VIDEO_FORMAT_Y41B},
		{fourcc('I', '4', '2', '2'), GST_VIDEO_FORMAT_Y42B}, {fourcc('J', '4', '2', '2'), GST_VIDEO_FORMAT_Y42B},
		{fourcc('I', '4', '4', '4'), GST_VIDEO_FORMAT_Y444}, {fourcc('J', '4', '4', '4'), GST_VIDEO_FORMAT_Y444},
		{fourcc('I', '4', '1', '0'), GST_VIDEO_FORMAT_YUV9}, {fourcc('Y', 'V', 'U', '9'), GST_VIDEO_FORMAT_YVU9},
		{fourcc('N', 'V', '1', '2'), GST_VIDEO_FORMAT_NV12}, {fourcc('N', 'V', '2', '1'), GST_VIDEO_FORMAT_NV21},
		{fourcc('Y', 'U', 'Y', '2'), GST_VIDEO_FORMAT_YUY2}, {fourcc('U', 'Y', 'V', 'Y'), GST_VIDEO_FORMAT_UYVY},
		{fourcc('Y', '2', '1', '1'), GST_VIDEO_FORMAT_UYVY}, {fourcc('Y', 'V', 'Y', 'U'), GST_VIDEO_FORMAT_YVYU},
		{fourcc('v', '2', '1', '0'), GST_VIDEO_FORMAT_v210}, {fourcc('G', 'R', 'E', 'Y'), GST_VIDEO_FORMAT_GRAY8},
		{fourcc('R', 'V', '3', '2'), GST_VIDEO_FORMAT_RGBx}, {fourcc('R', 'G', 'B', '8'), GST_VIDEO_FORMAT_RGB},
		{fourcc('R', 'V', '1', '6'), GST_VIDEO_FORMAT_RGB16}, {fourcc('R', 'V', '1', '5'), GST_VIDEO_FORMAT_RGB15},
		{fourcc('R', 'G', 'B', 'P'), GST_VIDEO_FORMAT_RGB8P}, {fourcc('I', '0', 'A', 'L'), GST_VIDEO_FORMAT_I420_10LE},
		{fourcc('I', '0', 'A', 'B'), GST_VIDEO_FORMAT_I420_10BE}, {fourcc('I', '2', 'A', 'L'), GST_VIDEO_FORMAT_I422_10LE},
		{fourcc('I', '2', 'A', 'B'), GST_VIDEO_FORMAT_I422_10BE}, {fourcc('I', '4', 'A', 'L'), GST_VIDEO_FORMAT_Y444_10LE},
		{fourcc('I', '4', 'A', 'B'), GST_VIDEO_FORMAT_Y444_10BE}};
	for (const auto& row : table)
	{
		// Exact match on the packed code, first row wins. Several codes may share a format: I420
		// and J420 both end as GST_VIDEO_FORMAT_I420, so the result no longer tells which was
		// given.
		if (row.chroma == chroma)
			return row.format;
	}
	// RV24 ends as unknown without a log line even when logUnknown is set. The message prints the
	// code from its lowest byte up.
	if (chroma != fourcc('R', 'V', '2', '4') && logUnknown)
		GST_CAT_ERROR(VLC_CAT, "Unsupported pixel format %c%c%c%c\n", static_cast<char>(chroma & 0xff),
			static_cast<char>((chroma >> 8) & 0xff), static_cast<char>((chroma >> 16) & 0xff),
			static_cast<char>((chroma >> 24) & 0xff));
	return GST_VIDEO_FORMAT_UNKNOWN;
}

FrameRate outputFrameRate(unsigned rate, unsigned base, bool progressive, bool realVideo)
{
	FrameRate result{0, 1};
	if (rate != 0 && base != 0)
	{
		// Divided as double, since integer division would turn 30000/1001 into 29. The limits are
		// inclusive, so 100/1 passes while 1/2 leaves the result at 0/1.
		const double value = static_cast<double>(rate) / base;
		if (value >= 1.0 && value <= 100.0)
		{
			result = FrameRate{static_cast<int>(rate), static_cast<int>(base)};
			// The test uses the rate before doubling: interlaced 50/1 becomes 50/2, that is 25
			// frames a second. The fraction is not reduced.
			if (value > 40.0 && !progressive)
				result.denominator *= 2;
		}
	}
	if (realVideo)
	{
		// Matches the literal fractions 29/1 and 23/1; an equal value such as 58/2 stays as it is.
		if (result.numerator == 29 && result.denominator == 1)
			result = FrameRate{30000, 1001};
		else if (result.numerator == 23 && result.denominator == 1)
			result = FrameRate{24000, 1001};
	}
	return result;
}

bool copyPlane(std::uint8_t* destination, int stride, int destinationRows, const std::uint8_t* source, int pitch,
	int sourceRows)
{
	if (!destination || !source || stride <= 0 || pitch <= 0)
		return false;
	const int rows = std::min(destinationRows, sourceRows);
	if (rows <= 0)
		return false;
	// Equal row lengths allow one copy, padding included.
	if (stride == pitch)
	{
		std::memcpy(destination, source, static_cast<std::size_t>(stride) * rows);
		return true;
	}
	// The shorter row length bounds the copy on both sides. With stride 64 and pitch 80, 64 bytes
	// are copied per row, and row 1 goes from source offset 80 to destination offset 64.
	const std::size_t length = static_cast<std::size_t>(std::min(stride, pitch));
	for (int row = 0; row < rows; ++row)
		std::memcpy(destination + static_cast<std::size_t>(row) * stride,
			source + static_cast<std::size_t>(row) * pitch, length);
	return true;
}

} // namespace VLC
