#ifndef Vornex_Tindral_Transcoding_VideoFrame_INCLUDED
#define Vornex_Tindral_Transcoding_VideoFrame_INCLUDED

#include "Vornex/Tindral/Transcoding/Image.h"

#include <gst/gst.h>
#include <gst/video/video.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoFrame
	/// A decoded sample mapped for reading and shown as an Image without a
	/// copy. The caller keeps its own sample reference for as long as the
	/// frame lives; the mapping keeps the buffer alive.
{
public:
	class VideoFrameImage: public Image
	{
	public:
		explicit VideoFrameImage(VideoFrame& frame): _frame(frame)
		{
		}

		int width() const override;
		int height() const override;
		int stride() const override;
		Format format() const override;
		unsigned char* mutableData() override;
		const unsigned char* data() const override;

	private:
		VideoFrame& _frame;
	};

	explicit VideoFrame(GstSample* sample);
	~VideoFrame();
	VideoFrame(const VideoFrame&) = delete;
	VideoFrame& operator=(const VideoFrame&) = delete;

	bool isValid() const { return _mapped; }
		/// False when the caps or the buffer could not be read; the image is
		/// then 0 × 0 with no data.
	Image& image() { return _image; }
	GstVideoFormat videoFormat() const;
	int parNumerator() const;
	int parDenominator() const;
	GstClockTime pts() const;

private:
	GstSample* _sample;
	GstVideoInfo _info;
	GstVideoFrame _frame;
	bool _mapped;
	VideoFrameImage _image;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoFrame_INCLUDED
