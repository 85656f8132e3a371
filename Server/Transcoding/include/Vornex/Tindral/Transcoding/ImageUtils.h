#ifndef Vornex_Tindral_Transcoding_ImageUtils_INCLUDED
#define Vornex_Tindral_Transcoding_ImageUtils_INCLUDED

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Tindral/Transcoding/BufferImage.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class ImageUtils
	/// JPEG coding (TurboJPEG) and scaling (a one-shot videoscale run) of
	/// images, on the caller's thread.
	///
	///     BufferImage thumb = ImageUtils::scaleThumbnail(image, 300);
	///     Buffer jpeg = ImageUtils::compressImageToJPG(thumb, 97);
{
public:
	static Vornex::Foundation::Buffer compressImageToJPG(const Image& image, int quality);
		/// 4:2:0 JPEG bytes; empty for format Unknown or when coding fails.
	static BufferImage loadJPG(const Vornex::Foundation::Buffer& jpeg, Image::Format format);
		/// The decoded picture; a 0 × 0 image with no data in that format
		/// when the bytes are no JPEG, the format is Unknown or decoding fails.
	static void scaleImage(const Image& source, Image& destination);
		/// Bilinear, with borders; throws Poco::IllegalStateException when the
		/// formats differ. Nothing is written for format Unknown.
	static BufferImage fixImageAspectRatio(const Image& image, int parN, int parD);
		/// Square pixels: the height becomes height × parD / parN. A
		/// numerator or denominator below 1 counts as 1/1.
	static BufferImage scaleThumbnail(const Image& image, int maxWidth);
		/// At most maxWidth wide (maxWidth below 1 keeps the width), the
		/// aspect kept, an even height.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_ImageUtils_INCLUDED
