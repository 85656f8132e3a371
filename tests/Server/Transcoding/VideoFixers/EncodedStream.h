/*
 * Plays a GStreamer launch line to its end and keeps the caps and every coded buffer that comes
 * out, so that tests can feed real streams to elements or take them apart as bytes. The struct
 * owns one reference on the caps and one on each buffer; it can be moved but not copied, and its
 * destructor drops them. Making a stream either yields caps and at least one buffer or throws, so
 * the byte helpers can rely on both.
 */
#ifndef QuillonTest_VideoFixers_EncodedStream_INCLUDED
#define QuillonTest_VideoFixers_EncodedStream_INCLUDED

// Small coded streams made at test time by stock encoders, pulled from an
// appsink with their caps: real parameter sets and access units for the
// element tests and the random-input tests.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace QuillonTest {

struct EncodedStream
{
	GstCaps* caps = nullptr;
	std::vector<GstBuffer*> buffers;

	EncodedStream() = default;
	EncodedStream(const EncodedStream&) = delete;
	EncodedStream& operator=(const EncodedStream&) = delete;
	EncodedStream(EncodedStream&& other) noexcept: caps(other.caps), buffers(std::move(other.buffers))
	{
		// Without this both objects would unref the same caps when destroyed.
		other.caps = nullptr;
		other.buffers.clear();
	}
	~EncodedStream()
	{
		if (caps)
			gst_caps_unref(caps);
		for (GstBuffer* buffer : buffers)
			gst_buffer_unref(buffer);
	}

	std::vector<std::uint8_t> codecData() const
	{
		// Needs caps. They carry codec_data for AVC, while a byte stream has none and gives an
		// empty vector.
		const GValue* value = gst_structure_get_value(gst_caps_get_structure(caps, 0), "codec_data");
		if (!value)
			return {};
		// Borrowed from the caps, so there is no unref here.
		GstBuffer* buffer = gst_value_get_buffer(value);
		std::vector<std::uint8_t> bytes(gst_buffer_get_size(buffer));
		gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
		return bytes;
	}

	static std::vector<std::uint8_t> bytesOf(GstBuffer* buffer)
	{
		std::vector<std::uint8_t> bytes(gst_buffer_get_size(buffer));
		gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
		return bytes;
	}

	// Runs "<launch> ! appsink name=out" and keeps every sample.
	static EncodedStream make(const std::string& launch)
	{
		GError* error = nullptr;
		GstElement* pipeline = gst_parse_launch((launch + " ! appsink name=out sync=false").c_str(), &error);
		if (!pipeline)
		{
			std::string text = error ? error->message : "?";
			g_clear_error(&error);
			throw std::runtime_error("cannot make " + launch + ": " + text);
		}
		// A launch line can yield a pipeline and still set an error.
		g_clear_error(&error);
		GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
		gst_element_set_state(pipeline, GST_STATE_PLAYING);
		EncodedStream stream;
		// Null means end of stream, or 20 seconds without a sample.
		while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND))
		{
			if (!stream.caps && gst_sample_get_caps(sample))
				stream.caps = gst_caps_ref(gst_sample_get_caps(sample));
			// The sample owns its buffer, so take a reference before the sample goes.
			stream.buffers.push_back(gst_buffer_ref(gst_sample_get_buffer(sample)));
			gst_sample_unref(sample);
		}
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(sink);
		gst_object_unref(pipeline);
		if (!stream.caps || stream.buffers.empty())
			throw std::runtime_error("no output from " + launch);
		return stream;
	}

	// H.264 in AVC form with B frames, one access unit per buffer.
	static EncodedStream h264(int frames = 30, int keyInterval = 10, const std::string& par = "1/1")
	{
		return make("videotestsrc num-buffers=" + std::to_string(frames)
			+ " ! video/x-raw,width=160,height=120,framerate=25/1,pixel-aspect-ratio=" + par
			+ " ! x264enc bframes=2 key-int-max=" + std::to_string(keyInterval)
			+ " ! h264parse ! video/x-h264,stream-format=avc,alignment=au");
	}
};

} // namespace QuillonTest

#endif
