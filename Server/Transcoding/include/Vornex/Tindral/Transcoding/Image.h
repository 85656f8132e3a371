#ifndef Vornex_Tindral_Transcoding_Image_INCLUDED
#define Vornex_Tindral_Transcoding_Image_INCLUDED

#include <gst/video/video.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class Image
	/// A picture of four bytes per pixel, rows `stride` bytes apart.
{
public:
	enum Format
	{
		Unknown = 0,
		RGBx = 1,
		RGBA = 2,
		BGRx = 3,
		BGRA = 4
	};

	virtual int width() const = 0;
	virtual int height() const = 0;
	virtual int stride() const = 0;
	virtual Format format() const = 0;
	virtual unsigned char* mutableData() = 0;
	virtual const unsigned char* data() const = 0;
	virtual ~Image();

	static Format formatFromGstVideoFormat(GstVideoFormat format);
		/// RGBx, RGBA, BGRx and BGRA; every other format is Unknown.
	static GstVideoFormat formatToGstVideoFormat(Format format);
		/// GST_VIDEO_FORMAT_UNKNOWN for Unknown and values out of range.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_Image_INCLUDED
