// yv12converter against videoconvert: the same I420 bytes for every frame,
// odd heights included; other formats pass untouched.

#include "VideoFixers/EncodedStream.h"

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using QuillonTest::ElementHarness;
using QuillonTest::EncodedStream;

namespace {

// Empty on purpose: TEST_F takes the suite's name from it and gets GStreamerTest's suite set-up,
// which starts GStreamer with our elements registered before the first test runs.
class YV12Converter: public QuillonTest::GStreamerTest
{
};

// Checksums of the visible pixels of each frame (row padding left out:
// a fresh buffer's padding holds whatever the allocator left there).
std::vector<std::string> checksums(const EncodedStream& stream)
{
	GstVideoInfo info;
	EXPECT_TRUE(gst_video_info_from_caps(&info, stream.caps));
	std::vector<std::string> sums;
	for (GstBuffer* buffer : stream.buffers)
	{
		GstVideoFrame frame;
		if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
		{
			// The frame adds no checksum, so the list comes out shorter than the number of
			// buffers.
			ADD_FAILURE() << "cannot map a frame";
			continue;
		}
		GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA1);
		for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane)
		{
			const guint8* data = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
			const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
			// Bytes of a row that hold pixels. In I420 the chroma size is rounded up: a 321x241
			// frame has 161x121 chroma, so 161 bytes are summed although the rows stand 164 bytes
			// apart.
			const int width = GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane) * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, plane);
			for (int row = 0; row < rows; ++row)
				g_checksum_update(sum, data + row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane), width);
		}
		sums.push_back(g_checksum_get_string(sum));
		g_checksum_free(sum);
		gst_video_frame_unmap(&frame);
	}
	return sums;
}

// A field of the first caps structure as text, so that integers, fractions ("25/1") and strings
// compare alike. A missing field gives "", hence one missing on both sides compares equal.
std::string capsField(GstCaps* caps, const char* field)
{
	const GValue* value = gst_structure_get_value(gst_caps_get_structure(caps, 0), field);
	if (!value)
		return "";
	gchar* text = gst_value_serialize(value);
	std::string result(text);
	g_free(text);
	return result;
}

} // namespace

TEST_F(YV12Converter, SameBytesAsVideoconvert)
{
	// Each text continues "width=" below. Heights 641 and 241 need a last chroma row that serves a
	// single luma row; width 321 also brings row padding.
	for (const char* size : {"640,height=360", "640,height=641", "321,height=241"})
	{
		const std::string source = std::string("videotestsrc num-buffers=3 pattern=smpte ! video/x-raw,format=YV12,width=")
			+ size + ",framerate=25/1";
		EncodedStream ours = EncodedStream::make(source + " ! yv12converter");
		EncodedStream stock = EncodedStream::make(source + " ! videoconvert ! video/x-raw,format=I420");
		EXPECT_EQ("I420", capsField(ours.caps, "format")) << size;
		for (const char* field : {"width", "height", "framerate", "pixel-aspect-ratio"})
			EXPECT_EQ(capsField(stock.caps, field), capsField(ours.caps, field)) << size << " " << field;
		// Comparing the lists also compares the number of frames, and a difference shows which
		// frame it is in.
		EXPECT_EQ(checksums(stock), checksums(ours)) << size;
	}
}

TEST_F(YV12Converter, OtherFormatsPassUntouched)
{
	for (const char* format : {"I420", "NV12"})
	{
		ElementHarness harness("yv12converter");
		const std::string caps = std::string("video/x-raw,format=") + format + ",width=4,height=2,framerate=25/1";
		harness.setInputCaps(caps);
		std::vector<std::uint8_t> frame(12);
		// Each byte holds its own index, 0 to 11, so a swapped or moved byte shows in the
		// comparison.
		for (size_t i = 0; i < frame.size(); ++i)
			frame[i] = static_cast<std::uint8_t>(i);
		harness.pushBytes(frame, 0);
		std::vector<GstBuffer*> out = harness.pullAll();
		ASSERT_EQ(1u, out.size());
		EXPECT_EQ(frame, ElementHarness::bytesOf(out[0])) << format;
		EXPECT_NE(std::string::npos, harness.outputCaps().find(format)) << format;
		ElementHarness::unrefAll(out);
	}
}

TEST_F(YV12Converter, ChromaRowsExchanged)
{
	// 4x3: luma 4x3 (stride 4), chroma 2x2 each (stride 2, two rows).
	ElementHarness harness("yv12converter");
	harness.setInputCaps("video/x-raw,format=YV12,width=4,height=3,framerate=25/1");
	GstVideoInfo info;
	GstCaps* caps = gst_caps_from_string("video/x-raw,format=YV12,width=4,height=3,framerate=25/1");
	ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
	gst_caps_unref(caps);
	std::vector<std::uint8_t> frame(GST_VIDEO_INFO_SIZE(&info), 0);
	// YV12 stores V in plane 1 and U in plane 2. GstVideoInfo rounds strides up to 4 and the luma
	// height to 4 rows, so V starts at byte 16, U at 24, and chroma rows are 4 bytes apart.
	const size_t v = GST_VIDEO_INFO_PLANE_OFFSET(&info, 1), u = GST_VIDEO_INFO_PLANE_OFFSET(&info, 2);
	const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 1);
	for (int row = 0; row < 2; ++row)
	{
		// Only the first sample of each row is marked: V gets A0 and A1, U gets B0 and B1, which
		// tells both the plane and the row.
		frame[v + row * stride] = static_cast<std::uint8_t>(0xA0 + row);
		frame[u + row * stride] = static_cast<std::uint8_t>(0xB0 + row);
	}
	harness.pushBytes(frame, 0);
	std::vector<GstBuffer*> out = harness.pullAll();
	ASSERT_EQ(1u, out.size());
	const std::vector<std::uint8_t> bytes = ElementHarness::bytesOf(out[0]);
	for (int row = 0; row < 2; ++row)
	{
		// I420 has U first, so the old V place now holds U: bytes 16 and 20 read B0 and B1, bytes
		// 24 and 28 read A0 and A1. Row 1 exists because height 3 rounds up to two chroma rows.
		EXPECT_EQ(0xB0 + row, bytes[v + row * stride]) << "row " << row;
		EXPECT_EQ(0xA0 + row, bytes[u + row * stride]) << "row " << row;
	}
	EXPECT_NE(std::string::npos, harness.outputCaps().find("I420"));
	ElementHarness::unrefAll(out);
}
