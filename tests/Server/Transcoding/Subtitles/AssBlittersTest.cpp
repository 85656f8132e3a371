// The blitters against a plain per-pixel reference blend, byte for byte,
// over the whole mapped frame (row padding and the unused byte of the
// 4-byte formats included).
#include "Subtitles/assblitters.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Vornex::Tindral::Subtitles;

namespace {

// Row y of the bitmap begins at y * stride. The colour holds red, green, blue and transparency
// from the high byte down, so a low byte of 0 is opaque and 255 is invisible. The helpers below
// fill the struct by position, so the order of the fields matters.
struct Picture
	/// One libass image with its own bitmap.
{
	int x, y, w, h, stride;
	std::uint32_t colour;
	std::vector<unsigned char> coverage; // stride * h
};

// The stride equals the width, so there is no padding. With the default coverage of 255 the blend
// weight depends on the colour's transparency alone.
Picture solid(int x, int y, int w, int h, std::uint32_t colour, unsigned char value = 255)
{
	return Picture{x, y, w, h, w, colour, std::vector<unsigned char>(static_cast<size_t>(w * h), value)};
}

// Coverage 0, 128 and 255 in turn, in a bitmap wider than the image.
Picture patterned(int x, int y, int w, int h, std::uint32_t colour)
{
	Picture p{x, y, w, h, w + 3, colour, {}};
	// The three padding columns keep 77, a value the pattern does not contain, so a blitter that
	// steps rows by the width instead of the stride reads coverage that changes the result.
	p.coverage.resize(static_cast<size_t>(p.stride * h), 77);
	static const unsigned char values[] = {0, 128, 255, 1, 254};
	// Each row starts two places further into the five values than the one before: row 0 begins 0,
	// 128, 255 and row 1 begins 255, 1, 254. A mix-up of rows therefore shows.
	for (int row = 0; row < h; ++row)
		for (int col = 0; col < w; ++col)
			p.coverage[static_cast<size_t>(row * p.stride + col)] = values[(row * 7 + col) % 5];
	return p;
}

// Turns the pictures into the linked list that libass would hand out. The nodes point into the two
// vectors of this object, so it has to outlive the blit and is passed by reference; the nodes of a
// copy would still point into the source.
struct ImageList
{
	explicit ImageList(std::vector<Picture> pictures_): pictures(std::move(pictures_))
	{
		// Sized before the loop because the loop stores addresses of later elements; growing the
		// vector while linking would move them.
		images.resize(pictures.size());
		for (size_t i = 0; i < pictures.size(); ++i)
		{
			ASS_Image& image = images[i];
			image = ASS_Image();
			image.w = pictures[i].w;
			image.h = pictures[i].h;
			image.stride = pictures[i].stride;
			image.bitmap = pictures[i].coverage.data();
			image.color = pictures[i].colour;
			image.dst_x = pictures[i].x;
			image.dst_y = pictures[i].y;
			image.next = i + 1 < pictures.size() ? &images[i + 1] : nullptr;
		}
	}
	// Null for an empty list, which is what the blitter gets in the "empty list" case.
	const ASS_Image* head() const { return images.empty() ? nullptr : &images[0]; }

	std::vector<Picture> pictures;
	std::vector<ASS_Image> images;
};

// Weight 0 keeps d and weight 255 gives exactly c. The division truncates: d = 0, k = 128, c = 254
// gives 32512 / 255 = 127. The blitters must round the same way to match byte for byte.
unsigned blendByte(unsigned d, unsigned k, unsigned c)
{
	return (k * c + (255 - k) * d) / 255;
}

// Keeps the converted colour within a byte before it goes to blendByte, which takes unsigned
// values.
int clampByte(int v)
{
	return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The weight of frame pixel (fx, fy) under a picture, 0 outside its drawn area.
unsigned weightAt(const Picture& p, int fx, int fy, int frameWidth, int frameHeight)
{
	// A picture whose edge lies exactly at the frame's width or height passes this test, but then
	// its clipped size is 0 and the check below returns 0 for every pixel.
	if (p.y > frameHeight || p.x > frameWidth)
		return 0;
	// Clips at the right and bottom only. A negative position needs no clipping here: with p.x =
	// -2 and p.w = 5, frame column 0 reads bitmap column 2, and columns 0 to 2 are covered.
	const int w = std::min(p.w, frameWidth - p.x);
	const int h = std::min(p.h, frameHeight - p.y);
	const int x = fx - p.x;
	const int y = fy - p.y;
	if (x < 0 || y < 0 || x >= w || y >= h)
		return 0;
	// A colour ending in 7F has alpha 255 - 127 = 128, so full coverage gives weight 255 * 128 /
	// 255 = 128.
	const unsigned alpha = 255 - (p.colour & 255);
	return p.coverage[static_cast<size_t>(y * p.stride + x)] * alpha / 255;
}

struct Frame
	/// A frame buffer of a format and size, filled with a fixed pattern.
{
	Frame(GstVideoFormat format, int width, int height)
	{
		gst_video_info_set_format(&info, format, width, height);
		// The size comes from GStreamer's default layout and includes row padding, so the
		// whole-buffer comparison covers the padding too.
		bytes.resize(info.size);
		// Neighbouring bytes differ (11, 48, 85, ...) and the sequence repeats only after 251
		// bytes, so a write to a wrong place is unlikely to go unnoticed.
		for (size_t i = 0; i < bytes.size(); ++i)
			bytes[i] = static_cast<guint8>((i * 37 + 11) % 251);
	}

	GstVideoInfo info;
	std::vector<guint8> bytes;
};

// Reference: what the frame's bytes must become.
std::vector<guint8> referenceBlend(const Frame& frame, const ImageList& list)
{
	// Works on a copy and leaves the frame alone, but it has to run before blitted(), which
	// overwrites the frame's bytes.
	std::vector<guint8> out = frame.bytes;
	const GstVideoInfo& info = frame.info;
	const int width = GST_VIDEO_INFO_WIDTH(&info);
	const int height = GST_VIDEO_INFO_HEIGHT(&info);
	const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
	// Pictures are blended in list order, each over the result of the one before, so overlaps
	// depend on the order.
	for (const Picture& p : list.pictures)
	{
		const unsigned r = p.colour >> 24;
		const unsigned g = (p.colour >> 16) & 255;
		const unsigned b = (p.colour >> 8) & 255;
		if (format == GST_VIDEO_FORMAT_I420 || format == GST_VIDEO_FORMAT_YV12)
		{
			const int ri = static_cast<int>(r), gi = static_cast<int>(g), bi = static_cast<int>(b);
			// Every product is shifted down by itself, so every term truncates: white gives 76 +
			// 149 + 29 = 254. Shifting the sum once would give 255 and no longer match.
			const unsigned Y = clampByte((19595 * ri >> 16) + (38470 * gi >> 16) + (7471 * bi >> 16));
			// Truncated term by term as well: yellow (255, 255, 0) gives U = 128 - 43 - 84 + 0 = 1
			// and V = 128 + 127 - 106 - 0 = 149.
			const unsigned U = clampByte(128 - (11059 * ri >> 16) - (21709 * gi >> 16) + bi / 2);
			const unsigned V = clampByte(128 + ri / 2 - (27439 * gi >> 16) - (5329 * bi >> 16));
			for (int y = 0; y < height; ++y)
				for (int x = 0; x < width; ++x)
				{
					// Offsets are looked up by component, not by plane order, so the same code
					// serves I420 and YV12, which store U and V in opposite order.
					guint8& d = out[GST_VIDEO_INFO_COMP_OFFSET(&info, 0) + y * GST_VIDEO_INFO_COMP_STRIDE(&info, 0) + x];
					d = blendByte(d, weightAt(p, x, y, width, height), Y);
				}
			// Chroma dimensions round up: a 13x9 frame has 7x5 chroma samples.
			for (int R = 0; R < GST_VIDEO_INFO_COMP_HEIGHT(&info, 1); ++R)
				for (int C = 0; C < GST_VIDEO_INFO_COMP_WIDTH(&info, 1); ++C)
				{
					unsigned sum = 0;
					// Block pixels past an odd frame edge get weight 0 but still count in the
					// average. In a frame 13 wide, the last chroma column covers columns 12 and
					// 13, and 13 adds nothing.
					for (int dy = 0; dy < 2; ++dy)
						for (int dx = 0; dx < 2; ++dx)
							sum += weightAt(p, 2 * C + dx, 2 * R + dy, width, height);
					// Average of four weights, rounded to nearest: one full pixel gives (255 + 2)
					// >> 2 = 64, two give 128 and four give 255.
					const unsigned k2 = (sum + 2) >> 2;
					guint8& u = out[GST_VIDEO_INFO_COMP_OFFSET(&info, 1) + R * GST_VIDEO_INFO_COMP_STRIDE(&info, 1) + C];
					guint8& v = out[GST_VIDEO_INFO_COMP_OFFSET(&info, 2) + R * GST_VIDEO_INFO_COMP_STRIDE(&info, 2) + C];
					u = blendByte(u, k2, U);
					v = blendByte(v, k2, V);
				}
			continue;
		}
		// The defaults are the byte positions for RGBx and RGB; the switch changes what differs.
		// The byte that no offset names is never written, so it must survive the blit.
		int bytesPerPixel = 4, ro = 0, go = 1, bo = 2;
		switch (format)
		{
		case GST_VIDEO_FORMAT_RGBx: break;
		case GST_VIDEO_FORMAT_BGRx: ro = 2; bo = 0; break;
		case GST_VIDEO_FORMAT_xRGB: ro = 1; go = 2; bo = 3; break;
		case GST_VIDEO_FORMAT_xBGR: ro = 3; go = 2; bo = 1; break;
		case GST_VIDEO_FORMAT_RGB: bytesPerPixel = 3; break;
		case GST_VIDEO_FORMAT_BGR: bytesPerPixel = 3; ro = 2; bo = 0; break;
		// ADD_FAILURE records the failure and carries on, which a function with a return value
		// needs; the fatal ASSERT macros compile only in void functions.
		default: ADD_FAILURE() << "no reference for this format"; return out;
		}
		for (int y = 0; y < height; ++y)
			for (int x = 0; x < width; ++x)
			{
				const unsigned k = weightAt(p, x, y, width, height);
				guint8* pixel = &out[GST_VIDEO_INFO_PLANE_OFFSET(&info, 0) + y * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)
					+ x * bytesPerPixel];
				pixel[ro] = blendByte(pixel[ro], k, r);
				pixel[go] = blendByte(pixel[go], k, g);
				pixel[bo] = blendByte(pixel[bo], k, b);
			}
	}
	return out;
}

// Blits straight into the frame's own bytes and returns a copy of them, so the frame is changed
// afterwards.
std::vector<guint8> blitted(Frame& frame, const ImageList& list)
{
	// The buffer wraps the vector's memory without a release callback, so the vector keeps
	// ownership and must not be resized while the buffer lives.
	GstBuffer* buffer = gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), frame.bytes.data(),
		frame.bytes.size(), 0, frame.bytes.size(), nullptr, nullptr);
	GstVideoFrame mapped;
	EXPECT_TRUE(gst_video_frame_map(&mapped, &frame.info, buffer, GST_MAP_WRITE));
	AssBlitFunction blit = ass_renderer_blit_function_for_format(GST_VIDEO_INFO_FORMAT(&frame.info));
	// Not fatal, so that a missing blitter still reaches the unmap and unref below.
	EXPECT_NE(nullptr, blit);
	if (blit)
		blit(list.head(), &mapped);
	gst_video_frame_unmap(&mapped);
	gst_buffer_unref(buffer);
	return frame.bytes;
}

const std::uint32_t WHITE = 0xFFFFFF00;
const std::uint32_t YELLOW = 0xFFFF0000;

// The pictures are made anew for each frame size, so edge positions follow the frame. The plain
// function pointer means the lambdas cannot capture anything.
struct Case
{
	const char* name;
	std::vector<Picture> (*make)(int width, int height);
};

const Case CASES[] = {
	{"opaque full coverage", [](int, int) { return std::vector<Picture>{solid(0, 0, 4, 4, WHITE)}; }},
	{"invisible (transparency 255)", [](int, int) { return std::vector<Picture>{solid(1, 1, 5, 5, 0x20C0F0FF)}; }},
	{"partial transparency", [](int, int) { return std::vector<Picture>{solid(2, 2, 6, 4, 0x3080C07F)}; }},
	{"coverage 0, 128, 255", [](int, int) { return std::vector<Picture>{patterned(0, 0, 8, 6, 0xC0408010)}; }},
	{"odd position and size", [](int, int) { return std::vector<Picture>{patterned(3, 1, 5, 3, YELLOW)}; }},
	{"odd top, odd height", [](int, int) { return std::vector<Picture>{solid(1, 3, 3, 5, 0x10FF2000)}; }},
	{"clipped at the right edge", [](int w, int) { return std::vector<Picture>{patterned(w - 2, 1, 5, 4, WHITE)}; }},
	{"one column left of the right edge", [](int w, int) { return std::vector<Picture>{solid(w - 1, 0, 4, 3, WHITE)}; }},
	{"clipped at the bottom edge", [](int, int h) { return std::vector<Picture>{patterned(2, h - 1, 4, 4, 0x00FF0040)}; }},
	{"clipped at the bottom-right corner",
		[](int w, int h) { return std::vector<Picture>{patterned(w - 3, h - 2, 6, 6, 0xFF000000)}; }},
	{"left edge at the frame width", [](int w, int) { return std::vector<Picture>{solid(w, 0, 3, 3, WHITE)}; }},
	{"top edge at the frame height", [](int, int h) { return std::vector<Picture>{solid(0, h, 3, 3, WHITE)}; }},
	{"beyond the frame", [](int w, int h) { return std::vector<Picture>{solid(w + 1, 0, 3, 3, WHITE), solid(0, h + 1, 2, 2, WHITE)}; }},
	{"as large as the frame", [](int w, int h) { return std::vector<Picture>{patterned(0, 0, w, h, 0x8040C020)}; }},
	{"overlapping images in order", [](int w, int h) {
		// Half-transparent black, opaque yellow and mostly opaque white overlap, so blending them
		// in another order gives other bytes.
		return std::vector<Picture>{patterned(0, 0, w, h, 0x00000080), solid(1, 1, 4, 3, YELLOW),
			patterned(2, 1, 7, 5, 0xFFFFFF40)}; }},
	{"above and left of the frame (clipped)", [](int, int) { return std::vector<Picture>{patterned(-2, -1, 5, 4, WHITE)}; }},
	{"empty list", [](int, int) { return std::vector<Picture>{}; }},
};

class AssBlitters: public QuillonTest::GStreamerTest
{
};

// Shared by the comparison and the lookup test. A format added here also needs an offset case in
// referenceBlend, or the comparison fails.
const GstVideoFormat FORMATS[] = {GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_YV12, GST_VIDEO_FORMAT_RGB,
	GST_VIDEO_FORMAT_BGR, GST_VIDEO_FORMAT_xRGB, GST_VIDEO_FORMAT_xBGR, GST_VIDEO_FORMAT_RGBx, GST_VIDEO_FORMAT_BGRx};

TEST_F(AssBlitters, EveryFormatMatchesTheReferenceBlendByteForByte)
{
	// 13x9 brings row padding and half-covered chroma blocks, 16x10 is even in both directions,
	// and 1x1 leaves one pixel in its chroma block and pushes many cases over the edge.
	const int sizes[][2] = {{13, 9}, {16, 10}, {1, 1}};
	for (GstVideoFormat format : FORMATS)
		for (const auto& size : sizes)
			for (const Case& c : CASES)
			{
				Frame frame(format, size[0], size[1]);
				const ImageList list(c.make(size[0], size[1]));
				const std::vector<guint8> expected = referenceBlend(frame, list);
				const std::vector<guint8> actual = blitted(frame, list);
				EXPECT_EQ(expected, actual) << gst_video_format_to_string(format) << " " << size[0] << "x" << size[1]
											<< ": " << c.name;
			}
}

TEST_F(AssBlitters, RowPaddingAndTheUnusedByteStayUntouched)
{
	// 13 pixels of RGB make 39 bytes in a 40-byte row; xRGB's first byte is unused.
	for (GstVideoFormat format : {GST_VIDEO_FORMAT_RGB, GST_VIDEO_FORMAT_xRGB, GST_VIDEO_FORMAT_I420})
	{
		Frame frame(format, 13, 9);
		const std::vector<guint8> before = frame.bytes;
		const ImageList list({solid(0, 0, 13, 9, WHITE)});
		const std::vector<guint8> after = blitted(frame, list);
		const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&frame.info, 0);
		// Bytes of a row that hold pixels: 13 * 3, 13 * 4, or 13 luma bytes. For xRGB that fills
		// the whole row, so the padding loop has nothing to do and the separate loop below checks
		// the unused bytes.
		const int used = format == GST_VIDEO_FORMAT_RGB ? 39 : (format == GST_VIDEO_FORMAT_xRGB ? 52 : 13);
		ASSERT_LT(used, stride + 1);
		for (int y = 0; y < 9; ++y)
		{
			for (int x = used; x < stride; ++x)
				EXPECT_EQ(before[y * stride + x], after[y * stride + x]) << gst_video_format_to_string(format);
			if (format == GST_VIDEO_FORMAT_xRGB)
			{
				for (int x = 0; x < 13; ++x)
					EXPECT_EQ(before[y * stride + 4 * x], after[y * stride + 4 * x]);
			}
		}
	}
}

// Plane bytes of an I420 frame after one image on black luma and zero chroma.
struct YuvResult
{
	std::vector<guint8> bytes;
	// The accessors find their planes through this layout. y() takes pixel coordinates, while u()
	// and v() take those of the 2x2 chroma block.
	GstVideoInfo info;
	guint8 y(int x, int row) const { return bytes[GST_VIDEO_INFO_COMP_OFFSET(&info, 0) + row * GST_VIDEO_INFO_COMP_STRIDE(&info, 0) + x]; }
	guint8 u(int c, int r) const { return bytes[GST_VIDEO_INFO_COMP_OFFSET(&info, 1) + r * GST_VIDEO_INFO_COMP_STRIDE(&info, 1) + c]; }
	guint8 v(int c, int r) const { return bytes[GST_VIDEO_INFO_COMP_OFFSET(&info, 2) + r * GST_VIDEO_INFO_COMP_STRIDE(&info, 2) + c]; }
};

YuvResult blitOnBlack(GstVideoFormat format, const std::vector<Picture>& pictures)
{
	Frame frame(format, 8, 8);
	// On zero bytes the blend reduces to weight * colour / 255, so expected values can be worked
	// out by hand. Chroma starts at 0 too, not at the neutral 128.
	std::fill(frame.bytes.begin(), frame.bytes.end(), 0);
	const ImageList list(pictures);
	YuvResult result;
	result.bytes = blitted(frame, list);
	result.info = frame.info;
	return result;
}

// The numbers here are written out rather than taken from referenceBlend, so an error shared by
// the reference and the blitters would still be caught.
TEST_F(AssBlitters, PlanarGoldenValues)
{
	for (GstVideoFormat format : {GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_YV12})
	{
		const YuvResult white = blitOnBlack(format, {solid(0, 0, 2, 2, WHITE)});
		EXPECT_EQ(254, white.y(0, 0));
		EXPECT_EQ(254, white.y(1, 1));
		EXPECT_EQ(128, white.u(0, 0));
		EXPECT_EQ(129, white.v(0, 0));

		// Pixels 2 and 3 in both directions fill chroma block (1, 1) completely, so its samples
		// take the full U and V of yellow.
		const YuvResult yellow = blitOnBlack(format, {solid(2, 2, 2, 2, YELLOW)});
		EXPECT_EQ(225, yellow.y(2, 2));
		EXPECT_EQ(1, yellow.u(1, 1));
		EXPECT_EQ(149, yellow.v(1, 1));

		// Coverage 128 of white's luma 254 on 0 is 32512 / 255 = 127, truncated.
		const YuvResult half = blitOnBlack(format, {solid(0, 0, 1, 1, WHITE, 128)});
		EXPECT_EQ(127, half.y(0, 0));
	}
}

TEST_F(AssBlitters, ChromaWeightFollowsTheCoveredShareOfItsBlock)
{
	// Opaque white on zero chroma: U becomes k2 * 128 / 255.
	const YuvResult one = blitOnBlack(GST_VIDEO_FORMAT_I420, {solid(1, 1, 1, 1, WHITE)});
	// One covered pixel of four gives k2 = 64, so U is 8192 / 255 = 32.
	EXPECT_EQ(64 * 128 / 255, one.u(0, 0));
	const YuvResult two = blitOnBlack(GST_VIDEO_FORMAT_I420, {solid(0, 1, 2, 1, WHITE)});
	EXPECT_EQ(128 * 128 / 255, two.u(0, 0));
	const YuvResult four = blitOnBlack(GST_VIDEO_FORMAT_I420, {solid(0, 0, 2, 2, WHITE)});
	EXPECT_EQ(128, four.u(0, 0));
	// An odd top and odd height: first and last rows have chroma rows of their own.
	const YuvResult odd = blitOnBlack(GST_VIDEO_FORMAT_I420, {solid(0, 1, 2, 3, WHITE)});
	// The image covers rows 1 to 3: block row 0 has two of its four pixels covered (k2 = 128, U =
	// 64), block row 1 has all four, and block row 2 has none.
	EXPECT_EQ(128 * 128 / 255, odd.u(0, 0));
	EXPECT_EQ(128, odd.u(0, 1));
	EXPECT_EQ(0, odd.u(0, 2));
}

TEST_F(AssBlitters, LookupCoversTheEightFormatsOnly)
{
	for (GstVideoFormat format : FORMATS)
		EXPECT_NE(nullptr, ass_renderer_blit_function_for_format(format)) << gst_video_format_to_string(format);
	// Raw enum values, none of them in FORMATS; a format that gains a blitter has to leave this
	// list and join that one.
	for (int number : {0, 1, 4, 5, 6, 11, 12, 13, 14, 17, 25})
		EXPECT_EQ(nullptr, ass_renderer_blit_function_for_format(static_cast<GstVideoFormat>(number))) << number;
	// Not being null does not show that the right function came back, so two entries are checked
	// by identity.
	EXPECT_EQ(ass_renderer_blit_yv12, ass_renderer_blit_function_for_format(GST_VIDEO_FORMAT_YV12));
	EXPECT_EQ(ass_renderer_blit_bgrx, ass_renderer_blit_function_for_format(GST_VIDEO_FORMAT_BGRx));
}

} // namespace
