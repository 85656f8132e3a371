/*
 * Keeps a picture of four bytes per pixel in a Buffer whose rows follow each other without
 * padding. Other Image objects are converted to that layout by copying row by row, and both data
 * accessors return null when there are no bytes.
 */
#include "Vornex/Tindral/Transcoding/BufferImage.h"

#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::Buffer;

namespace {

// 1920 x 1080 needs 8294400 bytes. A zero or negative side gives 0, so the buffer stays empty.
int packedSize(int width, int height)
{
	return width > 0 && height > 0 ? 4 * width * height : 0;
}

} // namespace

BufferImage::BufferImage(Format format, int width, int height):
	_format(format),
	_width(width),
	_height(height),
	_stride(4 * width),
	_buffer(packedSize(width, height))
{
}

BufferImage::BufferImage(const BufferImage& other):
	Image(),
	_format(other._format),
	_width(other._width),
	_height(other._height),
	_stride(other._stride),
	_buffer(other._buffer)
{
}

// Drops the source's row padding. With width 100 and a source stride of 512, each row copies 400
// bytes and the next one starts 512 bytes further on.
BufferImage::BufferImage(const Image& image):
	_format(image.format()),
	_width(image.width()),
	_height(image.height()),
	_stride(4 * image.width()),
	_buffer(0)
{
	const unsigned char* source = image.data();
	// The size fields are kept although the buffer stays empty, so data() has to be checked for
	// null even if width and height are positive.
	if (!source || _width <= 0 || _height <= 0)
		return;
	Buffer::ByteVector& bytes = _buffer.mutableData();
	bytes->reserve(static_cast<std::size_t>(_stride) * _height);
	for (int row = 0; row < _height; ++row)
	{
		const unsigned char* line = source + static_cast<std::ptrdiff_t>(row) * image.stride();
		bytes->insert(bytes->end(), line, line + _stride);
	}
}

BufferImage& BufferImage::operator=(const BufferImage& other)
{
	_format = other._format;
	_width = other._width;
	_height = other._height;
	_stride = other._stride;
	_buffer = other._buffer;
	return *this;
}

unsigned char* BufferImage::mutableData()
{
	if (_buffer.empty())
		return nullptr;
	return _buffer.mutableData()->data();
}

const unsigned char* BufferImage::data() const
{
	return _buffer.empty() ? nullptr : _buffer.bytes();
}

} } } // namespace Vornex::Tindral::Transcoding
