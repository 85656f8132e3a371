/*
 * Helpers that encode and decode JPEG with TurboJPEG and resize pictures through ImageScaler. The
 * aspect ratio and thumbnail functions work out a target size, then either copy the picture or
 * call scaleImage(). JPEG failures are reported as an empty buffer or a 0x0 image, whereas
 * mismatched formats in scaleImage() throw.
 */
#include "Vornex/Tindral/Transcoding/ImageUtils.h"

#include "Vornex/Tindral/Transcoding/ImageScaler.h"

#include <Poco/Exception.h>

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::Buffer;

namespace {

// TJPF values start at 0, so -1 can mark a format that TurboJPEG is not given.
int turboFormat(Image::Format format)
{
	switch (format)
	{
	case Image::RGBx:
		return TJPF_RGBX;
	case Image::RGBA:
		return TJPF_RGBA;
	case Image::BGRx:
		return TJPF_BGRX;
	case Image::BGRA:
		return TJPF_BGRA;
	default:
		return -1;
	}
}

struct TurboHandle
	/// Releases the TurboJPEG instance on every path.
{
	explicit TurboHandle(tjhandle h): handle(h)
	{
	}
	~TurboHandle()
	{
		if (handle)
			tjDestroy(handle);
	}
	tjhandle handle;
};

} // namespace

Buffer ImageUtils::compressImageToJPG(const Image& image, int quality)
{
	const int pixelFormat = turboFormat(image.format());
	if (pixelFormat < 0 || !image.data() || image.width() <= 0 || image.height() <= 0)
		return Buffer();
	TurboHandle compressor(tjInitCompress());
	if (!compressor.handle)
		return Buffer();
	// A null pointer makes TurboJPEG allocate the output itself. It must go back through tjFree,
	// even when compression fails after allocating.
	unsigned char* output = nullptr;
	unsigned long outputSize = 0;
	const int result = tjCompress2(compressor.handle, image.data(), image.width(), image.stride(), image.height(),
		pixelFormat, &output, &outputSize, TJSAMP_420, quality, 0);
	Buffer jpeg;
	if (result == 0 && output && outputSize > 0)
		jpeg = Buffer(output, output + outputSize);
	if (output)
		tjFree(output);
	return jpeg;
}

BufferImage ImageUtils::loadJPG(const Buffer& jpeg, Image::Format format)
{
	const int pixelFormat = turboFormat(format);
	if (pixelFormat < 0 || jpeg.empty())
		return BufferImage(format, 0, 0);
	TurboHandle decompressor(tjInitDecompress());
	if (!decompressor.handle)
		return BufferImage(format, 0, 0);
	int width = 0;
	int height = 0;
	int subsampling = 0;
	// The cast is for TurboJPEG's signature; decoding does not write to the source.
	unsigned char* bytes = const_cast<unsigned char*>(jpeg.bytes());
	if (tjDecompressHeader2(decompressor.handle, bytes, jpeg.size(), &width, &height, &subsampling) != 0 || width <= 0
		|| height <= 0)
		return BufferImage(format, 0, 0);
	// The header is read first because the image must have its final size before decoding. The
	// pitch passed is width times pixel size, 2560 for 640 pixels, so this relies on BufferImage
	// rows having no padding.
	BufferImage image(format, width, height);
	if (tjDecompress2(decompressor.handle, bytes, jpeg.size(), image.mutableData(), width, width * tjPixelSize[pixelFormat],
			height, pixelFormat, 0) != 0)
		return BufferImage(format, 0, 0);
	return image;
}

void ImageUtils::scaleImage(const Image& source, Image& destination)
{
	if (source.format() != destination.format())
		throw Poco::IllegalStateException("Source and destination image formats must be same");
	// No GStreamer format exists for Unknown, and empty pictures have
	// nothing to scale: the destination keeps what it holds.
	if (source.format() == Image::Unknown || source.width() <= 0 || source.height() <= 0 || destination.width() <= 0
		|| destination.height() <= 0 || !source.data())
		return;
	// All the work happens in the constructor; the object is not needed afterwards.
	ImageScaler scaler(source, destination);
}

BufferImage ImageUtils::fixImageAspectRatio(const Image& image, int parN, int parD)
{
	// A missing or nonsensical ratio means square pixels.
	if (parN < 1 || parD < 1)
		parN = parD = 1;
	// Width stays and height absorbs the pixel ratio: 720x576 at 16:15 gives 576 * 15 / 16 = 540.
	// The product is formed in 64 bits so that a large ratio term does not overflow int.
	const int height = static_cast<int>(static_cast<long long>(image.height()) * parD / parN);
	BufferImage result(image.format(), image.width(), height);
	// Equal strides are required too, because the copy takes the whole block including row
	// padding.
	if (result.width() == image.width() && result.height() == image.height() && result.stride() == image.stride())
	{
		if (image.data() && result.mutableData())
			std::memcpy(result.mutableData(), image.data(), static_cast<std::size_t>(image.height()) * image.stride());
	}
	else
		scaleImage(image, result);
	return result;
}

BufferImage ImageUtils::scaleThumbnail(const Image& image, int maxWidth)
{
	if (image.width() == 0 || image.height() == 0)
		return BufferImage(image);
	// Never enlarges: a limit above the source width is cut to that width, and a limit below 1
	// means no limit.
	const int width = maxWidth < 1 ? image.width() : std::min(maxWidth, image.width());
	int height = static_cast<int>(static_cast<float>(width) * static_cast<float>(image.height()) / static_cast<float>(image.width()));
	// Heights are made even: 1280x718 limited to 320 gives 179.5, cut to 179, then 180. An
	// unscaled 100x75 picture becomes 100x76 and so still goes through the scaler.
	if (height % 2 == 1)
		++height;
	// Already the size asked for: a packed copy, no scaling pipeline.
	if (width == image.width() && height == image.height())
		return BufferImage(image);
	BufferImage result(image.format(), width, height);
	scaleImage(image, result);
	return result;
}

} } } // namespace Vornex::Tindral::Transcoding
