/*
 * Scales one picture through a small GStreamer bin, videoscale into appsink, entirely within the
 * constructor. The constructor pushes the source into the scaler's sink pad by hand, and the
 * appsink signal writes the result to the destination. No queue sits between the elements, so the
 * callback runs inside that push. On a setup failure the destination keeps its old contents.
 */
#include "Vornex/Tindral/Transcoding/ImageScaler.h"

#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

// Input and output share the format and the frame rate, so size is the one thing left for
// videoscale to change.
GstCaps* rawCaps(Image::Format format, int width, int height)
{
	return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
		gst_video_format_to_string(Image::formatToGstVideoFormat(format)), "width", G_TYPE_INT, width, "height",
		G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 1, 1, nullptr);
}

} // namespace

ImageScaler::ImageScaler(const Image& source, Image& destination):
	_bin(gst_bin_new("bin")),
	_videoScale(gst_element_factory_make("videoscale", nullptr)),
	_appSink(gst_element_factory_make("appsink", nullptr)),
	_destination(destination)
{
	// No parent takes the bin's floating reference, so it is claimed here and dropped in the
	// destructor.
	gst_object_ref_sink(_bin);
	// Neither element is in the bin yet, so whichever was created has to be released by hand.
	if (!_videoScale || !_appSink)
	{
		if (_videoScale)
			gst_object_unref(gst_object_ref_sink(_videoScale));
		if (_appSink)
			gst_object_unref(gst_object_ref_sink(_appSink));
		_videoScale = _appSink = nullptr;
		return;
	}
	g_object_set(_videoScale, "add-borders", TRUE, nullptr);
	gst_util_set_object_arg(G_OBJECT(_videoScale), "method", "bilinear");
	g_object_set(_appSink, "emit-signals", TRUE, nullptr);
	g_signal_connect(_appSink, "new-sample", G_CALLBACK(_sinkNewSample), this);
	gst_bin_add_many(GST_BIN(_bin), _videoScale, _appSink, nullptr);

	GstCaps* outCaps = rawCaps(source.format(), destination.width(), destination.height());
	const bool linked = gst_element_link_filtered(_videoScale, _appSink, outCaps);
	gst_caps_unref(outCaps);
	if (!linked || gst_element_set_state(_bin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
		return;

	// The bin has no source element, so its events are sent by hand. GStreamer needs them in this
	// order before a buffer: stream-start, caps, segment.
	GstCaps* inCaps = rawCaps(source.format(), source.width(), source.height());
	GstPad* sink = gst_element_get_static_pad(_videoScale, "sink");
	GstEvent* start = gst_event_new_stream_start("stream");
	gst_event_set_group_id(start, gst_util_group_id_next());
	gst_pad_send_event(sink, start);
	gst_pad_send_event(sink, gst_event_new_caps(inCaps));
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	gst_pad_send_event(sink, gst_event_new_segment(&segment));
	// The push takes over the buffer reference, so there is no unref for it here.
	gst_pad_chain(sink, bufferFromImage(source));
	gst_object_unref(sink);
	gst_caps_unref(inCaps);
}

ImageScaler::~ImageScaler()
{
	// An element must be back in the NULL state before its last reference goes.
	gst_element_set_state(_bin, GST_STATE_NULL);
	gst_object_unref(_bin);
}

GstFlowReturn ImageScaler::_sinkNewSample(GstAppSink* sink, void* data)
{
	return static_cast<ImageScaler*>(data)->sinkNewSample(sink);
}

GstFlowReturn ImageScaler::sinkNewSample(GstAppSink* sink)
{
	// The pulled sample belongs to the caller, hence the unref below.
	GstSample* sample = gst_app_sink_pull_sample(sink);
	if (!sample)
		return GST_FLOW_OK;
	if (GstBuffer* buffer = gst_sample_get_buffer(sample))
		setImageFromBuffer(buffer, _destination);
	gst_sample_unref(sample);
	return GST_FLOW_OK;
}

GstBuffer* ImageScaler::bufferFromImage(const Image& image)
{
	// GStreamer expects 32-bit rows without padding. A picture 5 pixels wide has 20-byte rows; if
	// its stride is 32, the loop copies 20 bytes per row and skips 12.
	const gsize rowBytes = 4 * static_cast<gsize>(image.width());
	const gsize size = rowBytes * image.height();
	GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
	GstMapInfo map;
	if (image.data() && gst_buffer_map(buffer, &map, GST_MAP_WRITE))
	{
		if (static_cast<gsize>(image.stride()) == rowBytes)
			std::memcpy(map.data, image.data(), size);
		else
			for (int row = 0; row < image.height(); ++row)
				std::memcpy(map.data + row * rowBytes, image.data() + static_cast<gsize>(row) * image.stride(), rowBytes);
		gst_buffer_unmap(buffer, &map);
	}
	GST_BUFFER_PTS(buffer) = 0;
	return buffer;
}

void ImageScaler::setImageFromBuffer(GstBuffer* buffer, Image& image)
{
	unsigned char* target = image.mutableData();
	if (!target)
		return;
	// The reverse of bufferFromImage(): packed rows are spread out to the destination's stride,
	// and its padding bytes are not written.
	const gsize rowBytes = 4 * static_cast<gsize>(image.width());
	const gsize size = rowBytes * image.height();
	GstMapInfo map;
	if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
		return;
	// A short buffer (never from a negotiated videoscale) is not read past.
	if (map.size >= size)
	{
		if (static_cast<gsize>(image.stride()) == rowBytes)
			std::memcpy(target, map.data, size);
		else
			for (int row = 0; row < image.height(); ++row)
				std::memcpy(target + static_cast<gsize>(row) * image.stride(), map.data + row * rowBytes, rowBytes);
	}
	gst_buffer_unmap(buffer, &map);
}

} } } // namespace Vornex::Tindral::Transcoding
