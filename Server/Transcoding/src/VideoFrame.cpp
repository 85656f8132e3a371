/*
 * Maps a sample's buffer for reading and shows its first plane as an image. The constructor maps,
 * the destructor unmaps, and _mapped tells the accessors whether there is anything to read.
 * Without a mapping the image is 0 by 0 with a null data pointer.
 */
#include "Vornex/Tindral/Transcoding/VideoFrame.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

VideoFrame::VideoFrame(GstSample* sample): _sample(sample), _mapped(false), _image(*this)
{
	// Comes first so that the aspect ratio getters read a defined 1:1 even for a null sample.
	gst_video_info_init(&_info);
	GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
	GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
	if (caps && buffer && gst_video_info_from_caps(&_info, caps))
		_mapped = gst_video_frame_map(&_frame, &_info, buffer, GST_MAP_READ);
}

VideoFrame::~VideoFrame()
{
	if (_mapped)
		gst_video_frame_unmap(&_frame);
}

GstVideoFormat VideoFrame::videoFormat() const
{
	return _mapped ? GST_VIDEO_FRAME_FORMAT(&_frame) : GST_VIDEO_FORMAT_UNKNOWN;
}

int VideoFrame::parNumerator() const
{
	return GST_VIDEO_INFO_PAR_N(&_info);
}

int VideoFrame::parDenominator() const
{
	return GST_VIDEO_INFO_PAR_D(&_info);
}

GstClockTime VideoFrame::pts() const
{
	// Read from the buffer itself, so the time is available even when mapping failed.
	GstBuffer* buffer = _sample ? gst_sample_get_buffer(_sample) : nullptr;
	return buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
}

int VideoFrame::VideoFrameImage::width() const
{
	return _frame._mapped ? GST_VIDEO_INFO_WIDTH(&_frame._info) : 0;
}

int VideoFrame::VideoFrameImage::height() const
{
	return _frame._mapped ? GST_VIDEO_INFO_HEIGHT(&_frame._info) : 0;
}

int VideoFrame::VideoFrameImage::stride() const
{
	// Bytes from one row to the next, padding included; step through rows by this, not by the
	// width.
	return _frame._mapped ? GST_VIDEO_FRAME_PLANE_STRIDE(&_frame._frame, 0) : 0;
}

Image::Format VideoFrame::VideoFrameImage::format() const
{
	return formatFromGstVideoFormat(_frame.videoFormat());
}

unsigned char* VideoFrame::VideoFrameImage::mutableData()
{
	return _frame._mapped ? static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&_frame._frame, 0)) : nullptr;
}

const unsigned char* VideoFrame::VideoFrameImage::data() const
{
	// Points into the mapping, so it is valid only while the VideoFrame exists.
	return _frame._mapped ? static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&_frame._frame, 0)) : nullptr;
}

} } } // namespace Vornex::Tindral::Transcoding
