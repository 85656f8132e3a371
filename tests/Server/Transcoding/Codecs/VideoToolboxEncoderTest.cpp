// vtenc_h264 and vtenc_h264_hw: encoded sizes, decode-time priming, the
// hardware element's refusal without a VA-API device, properties.

#include "QuillonTest/Gst/GStreamerTest.h"

#include "OSX/videotoolboxencoder.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <glob.h>

namespace {

// Tests the encoder's helper functions directly and its elements through GObject properties and
// state changes, without encoding a frame. The size and priming helpers are given plain numbers,
// and the hardware element is tried only where no render device exists, to see its refusal arrive
// as a bus message.
class VideoToolboxEncoderTest: public QuillonTest::GStreamerTest
{
};

bool renderDeviceExists()
{
	glob_t found {};
	const bool exists = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
	globfree(&found);
	return exists;
}

} // namespace

TEST_F(VideoToolboxEncoderTest, EncodedSizes)
{
	// Odd sizes go up to even ones, as 1x1 to 2x2, and 720x480 stays as it is. Both 600x338 and
	// 512x288 become 640x360.
	const struct { int w, h, ew, eh; } cases[] = {{600, 338, 640, 360}, {639, 479, 640, 480}, {512, 288, 640, 360},
		{1279, 719, 1280, 720}, {720, 480, 720, 480}, {1, 1, 2, 2}};
	for (const auto& c : cases)
	{
		int w = 0, h = 0;
		video_toolbox_encoder_encoded_size(c.w, c.h, &w, &h);
		EXPECT_EQ(c.ew, w) << c.w << "x" << c.h;
		EXPECT_EQ(c.eh, h) << c.w << "x" << c.h;
	}
}

TEST_F(VideoToolboxEncoderTest, PrimingInsertsDecodeTimesBeforeTheFirst)
{
	const gint64 ms = GST_MSECOND;
	// In decode order the third frame is presented at 1040 ms but decoded at 1080 ms, 40 ms too
	// late. One extra time of 960 ms in front moves each decode time back a place: 960, 1000,
	// 1040, 1080, 1120, none above its presentation time.
	const gint64 pts[] = {1000 * ms, 1080 * ms, 1040 * ms, 1160 * ms, 1120 * ms};
	const gint64 dts[] = {1000 * ms, 1040 * ms, 1080 * ms, 1120 * ms, 1160 * ms};
	GArray* queue = video_toolbox_encoder_prime_dts(pts, dts, 5);
	ASSERT_EQ(1u, queue->len);
	EXPECT_EQ(960 * ms, g_array_index(queue, gint64, 0));
	g_array_free(queue, TRUE);

	// Decode times already at or below the presentation times: nothing.
	queue = video_toolbox_encoder_prime_dts(dts, dts, 5);
	EXPECT_EQ(0u, queue->len);
	g_array_free(queue, TRUE);
	// No frames still give an array, an empty one that the caller frees.
	queue = video_toolbox_encoder_prime_dts(nullptr, nullptr, 0);
	EXPECT_EQ(0u, queue->len);
	g_array_free(queue, TRUE);

	// Presentation times far below every decode time: bounded, no hang.
	const gint64 low[] = {0, 0, 0};
	const gint64 high[] = {5000 * ms, 5000 * ms, 5000 * ms};
	queue = video_toolbox_encoder_prime_dts(low, high, 3);
	EXPECT_LE(queue->len, 4u);
	g_array_free(queue, TRUE);
}

TEST_F(VideoToolboxEncoderTest, PropertiesHaveTheirDefaultsAndRanges)
{
	GstElement* element = gst_element_factory_make("vtenc_h264", nullptr);
	ASSERT_NE(nullptr, element);
	// Each variable starts with a value other than the expected default, so a property that is not
	// read back fails its check.
	int bitrate = -1, keyIntMax = 0, duration = -1;
	gboolean reordering = FALSE, cabac = FALSE, realTime = FALSE, fugly = TRUE;
	g_object_get(element, "bitrate", &bitrate, "frame-reording", &reordering, "key-int-max", &keyIntMax,
		"key-int-max-duration", &duration, "cabac", &cabac, "real-time", &realTime, "fugly-workaround", &fugly,
		nullptr);
	EXPECT_EQ(0, bitrate);
	EXPECT_TRUE(reordering);
	EXPECT_EQ(120, keyIntMax);
	EXPECT_EQ(0, duration);
	EXPECT_TRUE(cabac);
	EXPECT_TRUE(realTime);
	EXPECT_FALSE(fugly);
	GParamSpecInt* spec = G_PARAM_SPEC_INT(g_object_class_find_property(G_OBJECT_GET_CLASS(element), "bitrate"));
	EXPECT_EQ(61440, spec->maximum);
	gst_object_unref(element);
}

TEST_F(VideoToolboxEncoderTest, HardwareEncoderWithoutDeviceRefusesToStart)
{
	if (renderDeviceExists())
		GTEST_SKIP() << "a render device exists here";
	GstElement* pipeline = gst_pipeline_new(nullptr);
	GstElement* element = gst_element_factory_make("vtenc_h264_hw", nullptr);
	ASSERT_NE(nullptr, element) << "the element is created, whatever the hardware";
	// The bin takes over the element's floating reference, so only the pipeline is unreferenced at
	// the end. It also gives the element a bus; without one the error message would be lost.
	gst_bin_add(GST_BIN(pipeline), element);
	EXPECT_EQ(GST_STATE_CHANGE_FAILURE, gst_element_set_state(element, GST_STATE_READY));
	GstBus* bus = gst_element_get_bus(pipeline);
	// This does not wait, so the error has to be posted before the state change returns.
	GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
	ASSERT_NE(nullptr, message);
	GError* error = nullptr;
	gst_message_parse_error(message, &error, nullptr);
	EXPECT_STREQ("No hardware H.264 encoder is available", error->message);
	g_error_free(error);
	gst_message_unref(message);
	gst_object_unref(bus);
	gst_element_set_state(pipeline, GST_STATE_NULL);
	gst_object_unref(pipeline);
}
