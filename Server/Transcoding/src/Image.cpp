/*
 * Maps the four 32-bit RGB layouts to GStreamer's video formats and back. Both switches must list
 * the same pairs; everything else becomes Unknown, so a format such as I420 does not survive the
 * round trip.
 */
#include "Vornex/Tindral/Transcoding/Image.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

Image::~Image()
{
}

Image::Format Image::formatFromGstVideoFormat(GstVideoFormat format)
{
	switch (format)
	{
	case GST_VIDEO_FORMAT_RGBx:
		return RGBx;
	case GST_VIDEO_FORMAT_RGBA:
		return RGBA;
	case GST_VIDEO_FORMAT_BGRx:
		return BGRx;
	case GST_VIDEO_FORMAT_BGRA:
		return BGRA;
	default:
		return Unknown;
	}
}

GstVideoFormat Image::formatToGstVideoFormat(Format format)
{
	switch (format)
	{
	case RGBx:
		return GST_VIDEO_FORMAT_RGBx;
	case RGBA:
		return GST_VIDEO_FORMAT_RGBA;
	case BGRx:
		return GST_VIDEO_FORMAT_BGRx;
	case BGRA:
		return GST_VIDEO_FORMAT_BGRA;
	default:
		return GST_VIDEO_FORMAT_UNKNOWN;
	}
}

} } } // namespace Vornex::Tindral::Transcoding
