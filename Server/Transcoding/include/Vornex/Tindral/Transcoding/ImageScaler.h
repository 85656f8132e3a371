#ifndef Vornex_Tindral_Transcoding_ImageScaler_INCLUDED
#define Vornex_Tindral_Transcoding_ImageScaler_INCLUDED

#include "Vornex/Tindral/Transcoding/Image.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class ImageScaler
	/// Scales one image into another in its constructor: a clock-less bin
	/// of videoscale and appsink fed one buffer on the caller's thread.
{
public:
	ImageScaler(const Image& source, Image& destination);
	~ImageScaler();
	ImageScaler(const ImageScaler&) = delete;
	ImageScaler& operator=(const ImageScaler&) = delete;

private:
	static GstFlowReturn _sinkNewSample(GstAppSink* sink, void* data);
	GstFlowReturn sinkNewSample(GstAppSink* sink);
	static GstBuffer* bufferFromImage(const Image& image);
	static void setImageFromBuffer(GstBuffer* buffer, Image& image);

	GstElement* _bin;
	GstElement* _videoScale;
	GstElement* _appSink;
	Image& _destination;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_ImageScaler_INCLUDED
