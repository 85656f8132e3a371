/*
 * Makes a smaller JPEG by decoding the given one, scaling the pixels to a maximum width and
 * encoding them at the given quality.
 */
#include "Vornex/Tindral/Model/ImageThumbnailScaler.h"

#include "Vornex/Tindral/Transcoding/ImageUtils.h"

using Vornex::Foundation::Buffer;
using Vornex::Tindral::Transcoding::BufferImage;
using Vornex::Tindral::Transcoding::Image;
using Vornex::Tindral::Transcoding::ImageUtils;

namespace Vornex {
namespace Tindral {
namespace Model {

bool ImageThumbnailScaler::scaleJPEG(const Buffer& jpeg, int maxWidth, int quality, Buffer& result)
{
	const BufferImage picture = ImageUtils::loadJPG(jpeg, Image::BGRx);
	// A picture without width or height counts as a failed decoding.
	if (picture.width() <= 0 || picture.height() <= 0)
		return false;
	const Buffer scaled = ImageUtils::compressImageToJPG(ImageUtils::scaleThumbnail(picture, maxWidth), quality);
	if (scaled.empty())
		return false;
	// Written only on success; a failure leaves the caller's buffer untouched.
	result = scaled;
	return true;
}

} } } // namespace Vornex::Tindral::Model
