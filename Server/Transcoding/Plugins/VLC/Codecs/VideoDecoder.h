#ifndef VLC_VideoDecoder_INCLUDED
#define VLC_VideoDecoder_INCLUDED

#include <gst/video/video.h>
#include <gst/video/gstvideodecoder.h>

#include <vector>

namespace VLC {

class VideoDecoder
	/// A VLC video decoding module as the video decoder elements see it.
{
public:
	class Delegate
		/// The decoder's window on its element's video decoder base class.
	{
	public:
		virtual GstBuffer* allocateOutputBuffer() = 0;
		virtual GstVideoCodecFrame* getOldestFrame() = 0;
		virtual GList* getFrames() = 0;
		virtual GstVideoCodecState* setOutputFormat(int width, int height, GstVideoFormat format) = 0;
		virtual GstVideoCodecState* getOutputState() = 0;
		virtual GstSegment* getOutputSegment() = 0;
		virtual bool negotiate() = 0;
			/// Negotiates the current output state downstream now.
		virtual bool downstreamTakesVideoMeta() = 0;
			/// Whether the last negotiation found downstream reading
			/// planes by GstVideoMeta (strides and offsets of their own).
		virtual ~Delegate() {}
	};

	explicit VideoDecoder(Delegate* delegate): delegate(delegate) {}

	virtual std::vector<GstVideoCodecFrame*> decodeFrame(GstVideoCodecFrame* frame) = 0;
		/// Frames that now carry an output buffer, each with a reference for
		/// the caller; null at the end of the stream drains.
	virtual bool matchesCaps(const GstCaps* caps) = 0;
	virtual bool isValid() = 0;
	virtual void flush() = 0;
	virtual ~VideoDecoder() { delete delegate; }

protected:
	Delegate* delegate;

private:
	VideoDecoder(const VideoDecoder&) = delete;
	VideoDecoder& operator=(const VideoDecoder&) = delete;
};

} // namespace VLC

#endif // VLC_VideoDecoder_INCLUDED
