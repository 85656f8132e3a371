/*
 * Blends libass's rendered pictures into a raw video frame, 8 bits per component, by software.
 * ass_renderer_blit_function_for_format picks a blitter, and packed RGB formats share one template
 * while planar 4:2:0 formats share one function. Both walk the image list in order, let drawnArea
 * clip each image to the frame, decode its single colour, and use the bitmap as per-pixel
 * coverage. No state is kept between calls; only the mapped frame is changed.
 */
#include "Subtitles/assblitters.h"

#include <algorithm>
#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

namespace {

// Components are 0 to 255 and alpha is opacity, the inverse of what libass stores.
struct Colour
{
	unsigned alpha;
	unsigned r;
	unsigned g;
	unsigned b;
};

Colour colourOf(const ASS_Image* image)
{
	// libass packs red in the top byte and transparency in the lowest. 0xFF000040 gives r 255, g
	// 0, b 0 and alpha 255 - 64 = 191.
	const std::uint32_t c = image->color;
	return Colour{255u - (c & 255u), c >> 24, (c >> 16) & 255u, (c >> 8) & 255u};
}

// Both factors are at most 255, so the result is too, which blend relies on. Coverage 128 at alpha
// 128 gives 16384 / 255 = 64.
inline unsigned weight(unsigned coverage, unsigned alpha)
{
	return coverage * alpha / 255u;
}

// k must not exceed 255, or the unsigned 255 - k wraps round. k 0 keeps the byte and k 255
// replaces it with c; k 64 with c 255 over 0 gives 64.
inline void blend(guint8* d, unsigned k, unsigned c)
{
	*d = static_cast<guint8>((k * c + (255u - k) * *d) / 255u);
}

inline unsigned clamp255(int v)
{
	return static_cast<unsigned>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The part of the image inside the frame: its top-left frame pixel, the
// bitmap's first covered pixel and the size; false when nothing is drawn.
// libass places images inside the frame; a negative position is clipped
// all the same, so that no byte outside the frame is written.
struct Area
{
	int x, y;                 // frame position
	const unsigned char* row; // bitmap of the area's first row
	int width, height;
};

bool drawnArea(const ASS_Image* image, int frameWidth, int frameHeight, Area& area)
{
	// An image starting exactly at the right or bottom edge passes this test, but then gets width
	// or height 0 and is rejected at the end.
	if (image->dst_y > frameHeight || image->dst_x > frameWidth)
		return false;
	const int skipX = image->dst_x < 0 ? -image->dst_x : 0;
	const int skipY = image->dst_y < 0 ? -image->dst_y : 0;
	area.x = image->dst_x + skipX;
	area.y = image->dst_y + skipY;
	// The skipped part is taken off the image before limiting it to the frame. With dst_x -3 and w
	// 10, skipX is 3, x becomes 0, at most 7 columns remain, and row starts 3 bytes into the
	// bitmap.
	area.width = std::min(image->w - skipX, frameWidth - area.x);
	area.height = std::min(image->h - skipY, frameHeight - area.y);
	area.row = image->bitmap + skipY * image->stride + skipX;
	return area.width > 0 && area.height > 0;
}

void logCount(const ASS_Image* images)
{
	// Counts the whole list, including images that drawnArea rejected.
	unsigned count = 0;
	for (const ASS_Image* image = images; image; image = image->next)
		++count;
	GST_CAT_LOG(GST_CAT_DEFAULT, "amount of rendered ass_image: %u", count);
}

// BYTES is the pixel size and R, G and B are byte offsets within a pixel. In 4-byte formats the
// remaining padding byte is left untouched.
template <int BYTES, int R, int G, int B>
void blitPacked(const ASS_Image* images, GstVideoFrame* frame)
{
	const int frameWidth = GST_VIDEO_FRAME_WIDTH(frame);
	const int frameHeight = GST_VIDEO_FRAME_HEIGHT(frame);
	guint8* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
	const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
	for (const ASS_Image* image = images; image; image = image->next)
	{
		Area area;
		if (!drawnArea(image, frameWidth, frameHeight, area))
			continue;
		const Colour colour = colourOf(image);
		for (int y = 0; y < area.height; ++y)
		{
			const unsigned char* coverage = area.row + y * image->stride;
			// Frame and bitmap rows each advance by their own stride, since either may be wider
			// than its visible pixels.
			guint8* pixel = data + (area.y + y) * stride + area.x * BYTES;
			for (int x = 0; x < area.width; ++x, pixel += BYTES)
			{
				if (coverage[x] == 0)
					continue;
				const unsigned k = weight(coverage[x], colour.alpha);
				blend(pixel + R, k, colour.r);
				blend(pixel + G, k, colour.g);
				blend(pixel + B, k, colour.b);
			}
		}
	}
	logCount(images);
}

} // namespace


void ass_renderer_blit_12bit_yuv(const ASS_Image* images, GstVideoFrame* frame, int uComponent, int vComponent)
{
	const int frameWidth = GST_VIDEO_FRAME_WIDTH(frame);
	const int frameHeight = GST_VIDEO_FRAME_HEIGHT(frame);
	// The COMP macros look up plane and offset from the frame's format, so components 0, 1 and 2
	// are Y, U and V whatever order the planes have in memory.
	guint8* luma = GST_VIDEO_FRAME_COMP_DATA(frame, 0);
	const int lumaStride = GST_VIDEO_FRAME_COMP_STRIDE(frame, 0);
	guint8* uData = GST_VIDEO_FRAME_COMP_DATA(frame, uComponent);
	const int uStride = GST_VIDEO_FRAME_COMP_STRIDE(frame, uComponent);
	guint8* vData = GST_VIDEO_FRAME_COMP_DATA(frame, vComponent);
	const int vStride = GST_VIDEO_FRAME_COMP_STRIDE(frame, vComponent);

	for (const ASS_Image* image = images; image; image = image->next)
	{
		Area area;
		if (!drawnArea(image, frameWidth, frameHeight, area))
			continue;
		const int width = area.width;
		const int height = area.height;
		const Colour c = colourOf(image);
		const int r = static_cast<int>(c.r);
		const int g = static_cast<int>(c.g);
		const int b = static_cast<int>(c.b);
		// Full-range BT.601, each product shifted on its own.
		const unsigned Y = clamp255((19595 * r >> 16) + (38470 * g >> 16) + (7471 * b >> 16));
		// White gives 128 - 43 - 84 + 127 = 128, so greys stay neutral. Working in signed int lets
		// the subtractions go below zero before clamping.
		const unsigned U = clamp255(128 - (11059 * r >> 16) - (21709 * g >> 16) + b / 2);
		const unsigned V = clamp255(128 + r / 2 - (27439 * g >> 16) - (5329 * b >> 16));

		const int x0 = area.x;
		const int y0 = area.y;
		for (int y = 0; y < height; ++y)
		{
			const unsigned char* coverage = area.row + y * image->stride;
			guint8* row = luma + (y0 + y) * lumaStride + x0;
			for (int x = 0; x < width; ++x)
			{
				if (coverage[x] != 0)
					blend(row + x, weight(coverage[x], c.alpha), Y);
			}
		}

		// One chroma sample per 2x2 block that the area touches; the block's
		// pixels outside the area weigh 0.
		const int firstRow = y0 / 2;
		// Blocks are counted from the frame's origin, not the image's. With x0 3 and width 4 the
		// area covers columns 3 to 6, so chroma columns 1 to 3 are touched, the outer two only by
		// half.
		const int lastRow = (y0 + height - 1) / 2;
		const int firstColumn = x0 / 2;
		const int lastColumn = (x0 + width - 1) / 2;
		for (int R = firstRow; R <= lastRow; ++R)
		{
			// Block bounds are converted to area coordinates, inclusive at both ends. For x0 3,
			// column 1 covers frame pixels 2 and 3, of which only area column 0 exists.
			const int top = std::max(2 * R, y0) - y0;
			const int bottom = std::min(2 * R + 1, y0 + height - 1) - y0;
			guint8* uRow = uData + R * uStride;
			guint8* vRow = vData + R * vStride;
			for (int C = firstColumn; C <= lastColumn; ++C)
			{
				const int left = std::max(2 * C, x0) - x0;
				const int right = std::min(2 * C + 1, x0 + width - 1) - x0;
				unsigned sum = 0;
				for (int y = top; y <= bottom; ++y)
				{
					const unsigned char* coverage = area.row + y * image->stride;
					for (int x = left; x <= right; ++x)
						sum += weight(coverage[x], c.alpha);
				}
				if (sum == 0)
					continue;
				// Always divides by 4, rounded, even for partly covered blocks. One pixel of
				// weight 255 gives 257 >> 2 = 64; four give 1022 >> 2 = 255, still within blend's
				// range.
				const unsigned k2 = (sum + 2) >> 2;
				blend(uRow + C, k2, U);
				blend(vRow + C, k2, V);
			}
		}
	}
	logCount(images);
}


void ass_renderer_blit_i420(const ASS_Image* images, GstVideoFrame* frame)
{
	ass_renderer_blit_12bit_yuv(images, frame, 1, 2);
}


// Same component numbers as I420: the swapped U and V planes are already resolved by the COMP
// macros.
void ass_renderer_blit_yv12(const ASS_Image* images, GstVideoFrame* frame)
{
	ass_renderer_blit_12bit_yuv(images, frame, 1, 2);
}


void ass_renderer_blit_rgbx(const ASS_Image* images, GstVideoFrame* frame)
{
	blitPacked<4, 0, 1, 2>(images, frame);
}


void ass_renderer_blit_bgrx(const ASS_Image* images, GstVideoFrame* frame)
{
	blitPacked<4, 2, 1, 0>(images, frame);
}


void ass_renderer_blit_xrgb(const ASS_Image* images, GstVideoFrame* frame)
{
	blitPacked<4, 1, 2, 3>(images, frame);
}


void ass_renderer_blit_xbgr(const ASS_Image* images, GstVideoFrame* frame)
{
	blitPacked<4, 3, 2, 1>(images, frame);
}


void ass_renderer_blit_rgb(const ASS_Image* images, GstVideoFrame* frame)
{
	blitPacked<3, 0, 1, 2>(images, frame);
}


void ass_renderer_blit_bgr(const ASS_Image* images, GstVideoFrame* frame)
{
	blitPacked<3, 2, 1, 0>(images, frame);
}


AssBlitFunction ass_renderer_blit_function_for_format(GstVideoFormat format)
{
	switch (format)
	{
	case GST_VIDEO_FORMAT_I420:
		return ass_renderer_blit_i420;
	case GST_VIDEO_FORMAT_YV12:
		return ass_renderer_blit_yv12;
	case GST_VIDEO_FORMAT_RGBx:
		return ass_renderer_blit_rgbx;
	case GST_VIDEO_FORMAT_BGRx:
		return ass_renderer_blit_bgrx;
	case GST_VIDEO_FORMAT_xRGB:
		return ass_renderer_blit_xrgb;
	case GST_VIDEO_FORMAT_xBGR:
		return ass_renderer_blit_xbgr;
	case GST_VIDEO_FORMAT_RGB:
		return ass_renderer_blit_rgb;
	case GST_VIDEO_FORMAT_BGR:
		return ass_renderer_blit_bgr;
	default:
		// ass_sub_renderer_set_video_caps turns this null into refused caps.
		return nullptr;
	}
}

} } } // namespace Vornex::Tindral::Subtitles
