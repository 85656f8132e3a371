#ifndef Vornex_Tindral_Transcoding_BufferImage_INCLUDED
#define Vornex_Tindral_Transcoding_BufferImage_INCLUDED

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Tindral/Transcoding/Image.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class BufferImage: public Image
	/// An image that owns its pixels in a copy-on-write Buffer.
{
public:
	BufferImage(Format format, int width, int height);
		/// Packed rows (stride 4 × width), zero-filled.
	BufferImage(const BufferImage& other);
		/// Shares the other's pixels until one of them is written.
	explicit BufferImage(const Image& image);
		/// A deep copy with packed rows.
	BufferImage& operator=(const BufferImage& other);

	int width() const override { return _width; }
	int height() const override { return _height; }
	int stride() const override { return _stride; }
	Format format() const override { return _format; }
	unsigned char* mutableData() override;
	const unsigned char* data() const override;

	const Vornex::Foundation::Buffer& buffer() const { return _buffer; }

private:
	Format _format;
	int _width;
	int _height;
	int _stride;
	Vornex::Foundation::Buffer _buffer;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_BufferImage_INCLUDED
