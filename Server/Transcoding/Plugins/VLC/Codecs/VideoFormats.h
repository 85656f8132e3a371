#ifndef VLC_VideoFormats_INCLUDED
#define VLC_VideoFormats_INCLUDED

#include <gst/video/video.h>

#include <cstdint>

namespace VLC {

GstVideoFormat videoFormatFromVLC(std::uint32_t chroma, bool logUnknown = true);
	/// VLC's chroma code as a GStreamer format; GST_VIDEO_FORMAT_UNKNOWN
	/// for "RV24" and any code outside the table (logged unless asked not).

struct FrameRate
{
	int numerator;
	int denominator;
};

FrameRate outputFrameRate(unsigned rate, unsigned base, bool progressive, bool realVideo);
	/// The frame rate an output state gets from a decoder's reported rate:
	/// 0/1 when unknown or outside 1 to 100 frames a second, the
	/// denominator doubled above 40 for interlaced pictures, and
	/// RealVideo's rounded NTSC rates made exact.

bool copyPlane(std::uint8_t* destination, int stride, int destinationRows, const std::uint8_t* source, int pitch,
	int sourceRows);
	/// Copies the rows both planes have, each as wide as both rows are;
	/// false when either plane is missing or empty.

} // namespace VLC

#endif // VLC_VideoFormats_INCLUDED
