#ifndef Subtitles_assblitters_INCLUDED
#define Subtitles_assblitters_INCLUDED

#include <ass/ass.h>
#include <gst/video/video.h>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

// Composites the pictures libass renders for one frame into the frame, in
// the frame's own pixel format. Images are blended in list order; each
// pixel gets k = coverage * (255 - transparency) / 255 and a byte d becomes
// (k * c + (255 - k) * d) / 255, with truncating integer divisions.

typedef void (*AssBlitFunction)(const ASS_Image* images, GstVideoFrame* frame);

AssBlitFunction ass_renderer_blit_function_for_format(GstVideoFormat format);
	/// The blitter for I420, YV12, RGBx, BGRx, xRGB, xBGR, RGB and BGR; null
	/// for every other format.

void ass_renderer_blit_i420(const ASS_Image* images, GstVideoFrame* frame);
void ass_renderer_blit_yv12(const ASS_Image* images, GstVideoFrame* frame);
void ass_renderer_blit_rgbx(const ASS_Image* images, GstVideoFrame* frame);
void ass_renderer_blit_bgrx(const ASS_Image* images, GstVideoFrame* frame);
void ass_renderer_blit_xrgb(const ASS_Image* images, GstVideoFrame* frame);
void ass_renderer_blit_xbgr(const ASS_Image* images, GstVideoFrame* frame);
void ass_renderer_blit_rgb(const ASS_Image* images, GstVideoFrame* frame);
void ass_renderer_blit_bgr(const ASS_Image* images, GstVideoFrame* frame);

void ass_renderer_blit_12bit_yuv(const ASS_Image* images, GstVideoFrame* frame, int uComponent, int vComponent);
	/// Planar 4:2:0: luma per pixel, chroma per 2x2 block with the block's
	/// average weight (pixels outside the image count 0).

} } } // namespace Vornex::Tindral::Subtitles

#endif // Subtitles_assblitters_INCLUDED
