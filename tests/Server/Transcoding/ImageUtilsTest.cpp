/*
 * Exercises the image types and the scaling, aspect and JPEG helpers with small images made in
 * memory. Most tests fill a source with one colour, run a helper and look at the size and a pixel
 * of the result, which shows both the geometry and the byte order. Colours are compared with a
 * tolerance where scaling or JPEG may shift them. Refused input has its own checks: depending on
 * the helper it gives an exception, an empty result or no action.
 */
#include "Vornex/Tindral/Transcoding/ImageUtils.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vornex::Tindral::Transcoding;
using Vornex::Foundation::Buffer;

namespace {

class ImageUtilsTest: public QuillonTest::GStreamerTest
{
};

// Three pixels with a padding of 8 give a stride of 4 * 3 + 8 = 20. Code that assumes packed rows
// reads the wrong bytes here.
class PaddedImage: public Image
	/// An image whose rows are further apart than its pixels need.
{
public:
	PaddedImage(int width, int height, int padding):
		_width(width), _height(height), _stride(4 * width + padding), _bytes(static_cast<std::size_t>(_stride) * height, 0)
	{
	}
	int width() const override { return _width; }
	int height() const override { return _height; }
	int stride() const override { return _stride; }
	Format format() const override { return BGRx; }
	unsigned char* mutableData() override { return _bytes.data(); }
	const unsigned char* data() const override { return _bytes.data(); }

private:
	int _width;
	int _height;
	int _stride;
	std::vector<unsigned char> _bytes;
};

// Writes b, g, r to bytes 0 to 2 whatever the format, so on an RGBA image the first value is red.
// Padding between rows is left alone.
void fill(Image& image, unsigned char b, unsigned char g, unsigned char r)
{
	for (int y = 0; y < image.height(); ++y)
		for (int x = 0; x < image.width(); ++x)
		{
			unsigned char* p = image.mutableData() + y * image.stride() + 4 * x;
			p[0] = b;
			p[1] = g;
			p[2] = r;
			p[3] = 255;
		}
}

} // namespace

TEST_F(ImageUtilsTest, FormatsMapBothWays)
{
	EXPECT_EQ(Image::RGBx, Image::formatFromGstVideoFormat(GST_VIDEO_FORMAT_RGBx));
	EXPECT_EQ(Image::RGBA, Image::formatFromGstVideoFormat(GST_VIDEO_FORMAT_RGBA));
	EXPECT_EQ(Image::BGRx, Image::formatFromGstVideoFormat(GST_VIDEO_FORMAT_BGRx));
	EXPECT_EQ(Image::BGRA, Image::formatFromGstVideoFormat(GST_VIDEO_FORMAT_BGRA));
	EXPECT_EQ(Image::Unknown, Image::formatFromGstVideoFormat(GST_VIDEO_FORMAT_xRGB));
	EXPECT_EQ(Image::Unknown, Image::formatFromGstVideoFormat(GST_VIDEO_FORMAT_I420));
	for (Image::Format f : {Image::RGBx, Image::RGBA, Image::BGRx, Image::BGRA})
		EXPECT_EQ(f, Image::formatFromGstVideoFormat(Image::formatToGstVideoFormat(f)));
	EXPECT_EQ(GST_VIDEO_FORMAT_UNKNOWN, Image::formatToGstVideoFormat(Image::Unknown));
	// A value outside the enum's known formats maps to unknown too.
	EXPECT_EQ(GST_VIDEO_FORMAT_UNKNOWN, Image::formatToGstVideoFormat(static_cast<Image::Format>(9)));
}

TEST_F(ImageUtilsTest, BufferImageCopiesShareAndDeepCopiesPack)
{
	BufferImage a(Image::BGRx, 3, 2);
	EXPECT_EQ(12, a.stride());
	EXPECT_EQ(24u, a.buffer().size());
	BufferImage b(a);
	EXPECT_EQ(a.data(), b.data());
	// Until this write both images share one buffer. The write must give b its own and leave a
	// untouched.
	b.mutableData()[0] = 7; // copy on write
	EXPECT_EQ(0, a.data()[0]);
	PaddedImage padded(3, 2, 8);
	// Row 1 starts at byte 20 in the padded image but at 3 * 4 = 12 once packed, where the value
	// is expected below.
	padded.mutableData()[20] = 9; // row 1, first byte
	BufferImage packed(static_cast<const Image&>(padded));
	EXPECT_EQ(12, packed.stride());
	EXPECT_EQ(9, packed.data()[12]);
}

TEST_F(ImageUtilsTest, ThumbnailSizes)
{
	// Heights come out even: 1080 * 300 / 1920 = 168.75 gives 168, and 201 gives 202 although the
	// width stays. Images are never enlarged to the maximum, and a maximum of 0 or less sets no
	// limit.
	struct Case
	{
		int width, height, maxWidth, expectedWidth, expectedHeight;
	} cases[] = {
		{1920, 1080, 300, 300, 168}, {1280, 533, 300, 300, 124}, {300, 201, 1920, 300, 202},
		{640, 360, 640, 640, 360}, {640, 360, 0, 640, 360}, {640, 360, -5, 640, 360}};
	for (const Case& c : cases)
	{
		BufferImage source(Image::BGRx, c.width, c.height);
		fill(source, 10, 200, 30);
		BufferImage thumb = ImageUtils::scaleThumbnail(source, c.maxWidth);
		EXPECT_EQ(c.expectedWidth, thumb.width()) << c.width << "x" << c.height << " max " << c.maxWidth;
		EXPECT_EQ(c.expectedHeight, thumb.height()) << c.width << "x" << c.height << " max " << c.maxWidth;
		ASSERT_TRUE(thumb.data());
		// The middle pixel carries the source colour: the scaler really ran.
		const unsigned char* mid = thumb.data() + (thumb.height() / 2) * thumb.stride() + 4 * (thumb.width() / 2);
		EXPECT_NEAR(10, mid[0], 2);
		EXPECT_NEAR(200, mid[1], 2);
		EXPECT_NEAR(30, mid[2], 2);
	}
	BufferImage empty(Image::RGBA, 0, 40);
	// With no pixels to scale, size and format come back unchanged.
	BufferImage copy = ImageUtils::scaleThumbnail(empty, 300);
	EXPECT_EQ(0, copy.width());
	EXPECT_EQ(40, copy.height());
	EXPECT_EQ(Image::RGBA, copy.format());
}

TEST_F(ImageUtilsTest, AspectRatioFix)
{
	BufferImage source(Image::BGRx, 720, 480);
	fill(source, 50, 60, 70);
	// Pixels of 8:9 are narrower than high. The width stays and the height grows: 480 * 9 / 8 =
	// 540.
	BufferImage fixed = ImageUtils::fixImageAspectRatio(source, 8, 9);
	EXPECT_EQ(720, fixed.width());
	EXPECT_EQ(540, fixed.height());
	// Green of the middle pixel, row 270 and column 360.
	EXPECT_NEAR(60, fixed.data()[270 * fixed.stride() + 4 * 360 + 1], 2);

	// Square pixels on packed rows: a plain copy.
	source.mutableData()[5] = 123;
	BufferImage same = ImageUtils::fixImageAspectRatio(source, 1, 1);
	EXPECT_EQ(480, same.height());
	EXPECT_EQ(0, std::memcmp(same.data(), source.data(), source.buffer().size()));

	// A numerator of 0 would divide by zero: it counts as square pixels.
	BufferImage zero = ImageUtils::fixImageAspectRatio(source, 0, 1);
	EXPECT_EQ(720, zero.width());
	EXPECT_EQ(480, zero.height());

	// Padded rows with square pixels are repacked through the scaler.
	PaddedImage padded(16, 8, 12);
	fill(padded, 1, 2, 3);
	BufferImage repacked = ImageUtils::fixImageAspectRatio(padded, 1, 1);
	// 16 * 4 = 64 bytes a row, down from 76 with the padding.
	EXPECT_EQ(64, repacked.stride());
	EXPECT_EQ(8, repacked.height());
	EXPECT_NEAR(2, repacked.data()[4 * 64 + 4 * 8 + 1], 1);
}

TEST_F(ImageUtilsTest, ScaleRefusesMixedFormats)
{
	BufferImage source(Image::BGRx, 4, 4);
	BufferImage destination(Image::RGBx, 2, 2);
	try
	{
		ImageUtils::scaleImage(source, destination);
		// Reached only if scaleImage returned without throwing.
		FAIL() << "no exception";
	}
	catch (const Poco::IllegalStateException& e)
	{
		EXPECT_EQ("Source and destination image formats must be same", e.message());
	}
	// Format Unknown has no GStreamer name: nothing happens.
	BufferImage unknownSource(Image::Unknown, 4, 4);
	// Both formats are equal, so the check for mixed formats doesn't fire.
	BufferImage unknownDestination(Image::Unknown, 2, 2);
	EXPECT_NO_THROW(ImageUtils::scaleImage(unknownSource, unknownDestination));
}

TEST_F(ImageUtilsTest, JpegRoundTripAndRefusals)
{
	BufferImage source(Image::RGBA, 64, 48);
	fill(source, 30, 120, 220); // B, G, R order as bytes 0..2 of an RGBA pixel: R=30, G=120, B=220
	Buffer jpeg = ImageUtils::compressImageToJPG(source, 90);
	ASSERT_GT(jpeg.size(), 100u);
	// FF D8 is the marker that opens every JPEG.
	EXPECT_EQ(0xFF, jpeg.data()[0]);
	EXPECT_EQ(0xD8, jpeg.data()[1]);
	BufferImage back = ImageUtils::loadJPG(jpeg, Image::BGRx);
	EXPECT_EQ(64, back.width());
	EXPECT_EQ(48, back.height());
	EXPECT_EQ(256, back.stride());
	const unsigned char* p = back.data() + 20 * back.stride() + 4 * 30;
	// Loading as BGRx turns the order round: the source's byte 2, blue 220, now comes first. JPEG
	// is lossy, hence the tolerance.
	EXPECT_NEAR(220, p[0], 4);
	EXPECT_NEAR(120, p[1], 4);
	EXPECT_NEAR(30, p[2], 4);

	EXPECT_TRUE(ImageUtils::compressImageToJPG(BufferImage(Image::Unknown, 8, 8), 90).empty());
	EXPECT_TRUE(ImageUtils::compressImageToJPG(BufferImage(Image::BGRx, 0, 0), 90).empty());

	const std::string notJpeg = "this is not a jpeg at all";
	// Plain text, no bytes at all, and a real JPEG cut off after 40 bytes.
	for (const Buffer& bytes : {Buffer(notJpeg.begin(), notJpeg.end()), Buffer(), Buffer(jpeg.data()->begin(), jpeg.data()->begin() + 40)})
	{
		BufferImage bad = ImageUtils::loadJPG(bytes, Image::RGBx);
		EXPECT_EQ(0, bad.width());
		EXPECT_EQ(0, bad.height());
		EXPECT_EQ(0, bad.stride());
		EXPECT_TRUE(bad.buffer().empty());
		// A failed load still carries the format that was asked for, so callers have to test the
		// size.
		EXPECT_EQ(Image::RGBx, bad.format());
	}
	// Here the JPEG is good and the requested format alone makes the load fail.
	EXPECT_EQ(0, ImageUtils::loadJPG(jpeg, Image::Unknown).width());
}
