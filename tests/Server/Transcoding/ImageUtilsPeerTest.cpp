/*
 * Checks the JPEG code against the ffmpeg tools, so that an error shared by our own encoder and
 * decoder can't hide. One test compresses a gradient and lets ffprobe name the codec, size and
 * pixel format. The other has ffmpeg make a JPEG, decodes it both ways and compares the pixels.
 * Both need ffmpeg and ffprobe to be runnable, and work in a temporary directory.
 */
#include "Vornex/Tindral/Transcoding/ImageUtils.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vornex::Tindral::Transcoding;
using Vornex::Foundation::Buffer;
using QuillonTest::runCommand;

namespace {

class ImageUtilsPeerTest: public QuillonTest::GStreamerTest
{
};

} // namespace

TEST_F(ImageUtilsPeerTest, CompressedImageIsMjpeg420ForFfprobe)
{
	QuillonTest::TempDir dir("jpeg");
	BufferImage image(Image::BGRx, 320, 180);
	for (int y = 0; y < image.height(); ++y)
		for (int x = 0; x < image.width(); ++x)
		{
			// Rows are found through the stride. The casts wrap at 256, so x = 256 starts again at
			// 0.
			unsigned char* p = image.mutableData() + y * image.stride() + 4 * x;
			p[0] = static_cast<unsigned char>(x);
			p[1] = static_cast<unsigned char>(y);
			p[2] = 128;
		}
	const Buffer jpeg = ImageUtils::compressImageToJPG(image, 97);
	const std::string path = dir.file("out.jpg");
	QuillonTest::writeFile(path, std::string(jpeg.data()->begin(), jpeg.data()->end()));
	auto probe = runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
		"stream=codec_name,width,height,pix_fmt", "-of", "csv=p=0", path});
	ASSERT_EQ(0, probe.exitCode) << probe.err;
	EXPECT_EQ("mjpeg,320,180,yuvj420p\n", probe.out);
}

TEST_F(ImageUtilsPeerTest, LoadedJpegMatchesFfmpegDecode)
{
	QuillonTest::TempDir dir("jpeg");
	const std::string jpg = dir.file("in.jpg");
	auto made = runCommand("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
		"testsrc2=size=176x144:rate=1", "-frames:v", "1", "-pix_fmt", "yuvj444p", "-q:v", "3", jpg});
	// 4:4:4 keeps chroma upsampling, where the two decoders may differ, out of the comparison.
	ASSERT_EQ(0, made.exitCode) << made.err;
	const std::string raw = dir.file("ref.raw");
	auto decoded = runCommand("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", jpg, "-f", "rawvideo",
		"-pix_fmt", "bgr0", raw});
	ASSERT_EQ(0, decoded.exitCode) << decoded.err;
	const std::string bytes = QuillonTest::readFile(jpg);
	const std::string reference = QuillonTest::readFile(raw);

	BufferImage image = ImageUtils::loadJPG(Buffer(bytes.begin(), bytes.end()), Image::BGRx);
	ASSERT_EQ(176, image.width());
	ASSERT_EQ(144, image.height());
	// Equal sizes mean packed rows on both sides, 176 * 144 * 4 = 101376 bytes, and keep the loop
	// below within both buffers.
	ASSERT_EQ(reference.size(), image.buffer().size());
	double total[3] = {0, 0, 0};
	// The fourth byte of a pixel is padding and is left out.
	for (std::size_t i = 0; i < reference.size(); i += 4)
		for (int c = 0; c < 3; ++c)
			total[c] += std::abs(int(image.data()[i + c]) - int(static_cast<unsigned char>(reference[i + c])));
	// Decoders may round differently, so the mean difference over the 25344 pixels is limited, not
	// each pixel.
	for (int c = 0; c < 3; ++c)
		EXPECT_LT(total[c] / (reference.size() / 4), 4.0) << "channel " << c;
}
