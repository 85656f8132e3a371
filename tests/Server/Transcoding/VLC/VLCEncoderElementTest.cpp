// The VLC audio encoder elements: their sink caps (the module's sample
// format, side or rear surround for AC-3, the query's filter applied), the
// bitrate property, and a renegotiation that makes a new encoder and
// announces its output.

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Tests the encoder elements through GStreamer calls alone. One test queries the sink pads of two
// unlinked elements and sets a property; the other runs a pipeline, feeds silence at one sample
// rate and then at another, and reads the rate from the caps of the encoded samples. The tests
// share no state.
class VLCEncoderElement: public QuillonTest::GStreamerTest
{
};

// The caller owns the returned caps and must unref them. A null filter leaves the query
// unrestricted. The query only borrows the filter caps and the pad, so both are released here.
GstCaps* sinkCaps(GstElement* element, const char* filter)
{
	GstPad* pad = gst_element_get_static_pad(element, "sink");
	GstCaps* filterCaps = filter ? gst_caps_from_string(filter) : nullptr;
	GstCaps* caps = gst_pad_query_caps(pad, filterCaps);
	if (filterCaps)
		gst_caps_unref(filterCaps);
	gst_object_unref(pad);
	return caps;
}

TEST_F(VLCEncoderElement, SinkCapsFollowTheModule)
{
	GstElement* ac3 = gst_element_factory_make("vlcaudioencoder_ac3", nullptr);
	ASSERT_NE(nullptr, ac3);
	GstCaps* caps = sinkCaps(ac3, nullptr);
	GstCaps* expected = gst_caps_from_string(
		"audio/x-raw,format=F32LE,layout=interleaved,channels=6,channel-mask=(bitmask)0xc0f;"
		"audio/x-raw,format=F32LE,layout=interleaved,channels=6,channel-mask=(bitmask)0x3f");
	EXPECT_TRUE(gst_caps_is_equal(expected, caps)) << gst_caps_to_string(caps);
	gst_caps_unref(expected);
	gst_caps_unref(caps);
	// The filter narrows the answer.
	caps = sinkCaps(ac3, "audio/x-raw,channel-mask=(bitmask)0x3f");
	ASSERT_EQ(1u, gst_caps_get_size(caps)) << gst_caps_to_string(caps);
	guint64 mask = 0;
	// Bits 0 to 5 are the front pair, centre, LFE and rear pair. The side layout 0xc0f has bits 10
	// and 11 in place of 4 and 5, so the filter leaves one structure.
	gst_structure_get(gst_caps_get_structure(caps, 0), "channel-mask", GST_TYPE_BITMASK, &mask, nullptr);
	EXPECT_EQ(0x3fu, mask);
	gst_caps_unref(caps);
	caps = sinkCaps(ac3, "audio/x-raw,channels=2");
	// Both layouts have six channels, so the intersection is empty caps, not null.
	EXPECT_TRUE(gst_caps_is_empty(caps));
	gst_caps_unref(caps);

	gint bitrate = 0;
	g_object_get(ac3, "bitrate", &bitrate, nullptr);
	EXPECT_EQ(128000, bitrate);
	g_object_set(ac3, "bitrate", 640000, nullptr);
	g_object_get(ac3, "bitrate", &bitrate, nullptr);
	EXPECT_EQ(640000, bitrate);
	// The factory returned a floating reference; sinking it makes it ours, so that the unref frees
	// the element.
	gst_object_unref(gst_object_ref_sink(ac3));

	GstElement* aac = gst_element_factory_make("vlcaudioencoder_mp4", nullptr);
	ASSERT_NE(nullptr, aac);
	caps = sinkCaps(aac, nullptr);
	ASSERT_EQ(2u, gst_caps_get_size(caps)) << gst_caps_to_string(caps);
	EXPECT_FALSE(gst_structure_has_field(gst_caps_get_structure(caps, 0), "channel-mask"));
	// The variable still holds 0x3f from the AC-3 check, so a failed read can't pass for 0x3.
	gst_structure_get(gst_caps_get_structure(caps, 1), "channel-mask", GST_TYPE_BITMASK, &mask, nullptr);
	EXPECT_EQ(0x3u, mask);
	gst_caps_unref(caps);
	gst_object_unref(gst_object_ref_sink(aac));
}

// The time runs on in the caller's variable, so a second call continues where the first ended: 20
// buffers at 48000 Hz advance it by 20 * 21333333 ns.
void pushSilence(GstAppSrc* source, int rate, int count, GstClockTime& time)
{
	GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
		"interleaved", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, 2, "channel-mask", GST_TYPE_BITMASK,
		G_GUINT64_CONSTANT(0x3), nullptr);
	gst_app_src_set_caps(source, caps);
	gst_caps_unref(caps);
	const int samples = 1024;
	for (int i = 0; i < count; ++i)
	{
		GstBuffer* buffer = gst_buffer_new_allocate(nullptr, samples * 2 * 4, nullptr);
		gst_buffer_memset(buffer, 0, 0, samples * 2 * 4);
		GST_BUFFER_PTS(buffer) = time;
		GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(samples, GST_SECOND, rate);
		time += GST_BUFFER_DURATION(buffer);
		// The push takes ownership of the buffer, so its duration had to be read before.
		ASSERT_EQ(GST_FLOW_OK, gst_app_src_push_buffer(source, buffer));
	}
}

int rateOf(GstSample* sample)
{
	int rate = 0;
	gst_structure_get_int(gst_caps_get_structure(gst_sample_get_caps(sample), 0), "rate", &rate);
	return rate;
}

TEST_F(VLCEncoderElement, ARenegotiatedRateIsAnnounced)
{
	GstElement* pipeline = gst_parse_launch(
		"appsrc name=in format=time ! vlcaudioencoder_mp4 bitrate=96000 ! appsink name=out sync=false", nullptr);
	ASSERT_NE(nullptr, pipeline);
	GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
	GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
	ASSERT_EQ(GST_STATE_CHANGE_ASYNC, gst_element_set_state(pipeline, GST_STATE_PLAYING));
	GstClockTime time = 0;
	pushSilence(GST_APP_SRC(in), 48000, 20, time);
	GstSample* first = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 10 * GST_SECOND);
	ASSERT_NE(nullptr, first);
	EXPECT_EQ(48000, rateOf(first));
	gst_sample_unref(first);
	pushSilence(GST_APP_SRC(in), 44100, 20, time);
	gst_app_src_end_of_stream(GST_APP_SRC(in));
	int last = 0;
	// Null means end of stream or ten seconds without a sample; the EOS check after the loop tells
	// them apart.
	while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 10 * GST_SECOND))
	{
		last = rateOf(sample);
		gst_sample_unref(sample);
	}
	EXPECT_EQ(44100, last);
	EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(out)));
	gst_element_set_state(pipeline, GST_STATE_NULL);
	gst_object_unref(in);
	gst_object_unref(out);
	gst_object_unref(pipeline);
}

} // namespace
