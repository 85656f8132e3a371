#include "Vornex/Tindral/Transcoding/VideoDecoderLimits.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

using Vornex::Tindral::Transcoding::VideoDecoderLimits;

namespace {

class VideoDecoderLimitsTest: public QuillonTest::GStreamerTest
{
};

GstElement* make(const char* factory)
{
	GstElement* element = gst_element_factory_make(factory, nullptr);
	if (element)
		gst_object_ref_sink(element);
	return element;
}

int maxThreads(GstElement* element)
{
	gint threads = -1;
	g_object_get(element, "max-threads", &threads, nullptr);
	return threads;
}

bool directRendering(GstElement* element)
{
	gboolean on = FALSE;
	g_object_get(element, "direct-rendering", &on, nullptr);
	return on;
}

} // namespace


TEST(VideoDecoderLimitsRule, RunningDecodersShareTheCpus)
{
	struct Case
	{
		int cpus, running, threads;
	} cases[] = {
		{1, 0, 1}, {2, 0, 2}, {4, 0, 4}, {15, 0, VideoDecoderLimits::MAX_THREADS}, {64, 0, VideoDecoderLimits::MAX_THREADS},
		{4, 1, 2}, {4, 2, 1}, {4, 7, 1}, {16, 3, 4}, {16, 4, 3}, {15, 7, 1},
		{0, 0, 1}, {-3, 2, 1}, {8, -1, 4}};
	for (const Case& c : cases)
		EXPECT_EQ(c.threads, VideoDecoderLimits::threadsFor(c.cpus, c.running)) << c.cpus << " CPUs, " << c.running << " running";
	EXPECT_GE(VideoDecoderLimits::cpus(), 1);
}

TEST_F(VideoDecoderLimitsTest, AutomaticDecoderGetsItsShareUntilDestroyed)
{
	GstElement* first = make("avdec_h264");
	if (!first)
		GTEST_SKIP() << "no avdec_h264";
	ASSERT_EQ(0, maxThreads(first));
	ASSERT_TRUE(directRendering(first));
	const int before = VideoDecoderLimits::running();
	ASSERT_TRUE(VideoDecoderLimits::apply(first));
	EXPECT_EQ(VideoDecoderLimits::threadsFor(VideoDecoderLimits::cpus(), before), maxThreads(first));
	EXPECT_FALSE(directRendering(first));
	EXPECT_EQ(before + 1, VideoDecoderLimits::running());
	// Seen only once: a second look leaves its number and the count alone.
	EXPECT_FALSE(VideoDecoderLimits::apply(first));
	EXPECT_EQ(before + 1, VideoDecoderLimits::running());

	GstElement* second = make("avdec_h264");
	ASSERT_TRUE(VideoDecoderLimits::apply(second));
	EXPECT_EQ(VideoDecoderLimits::threadsFor(VideoDecoderLimits::cpus(), before + 1), maxThreads(second));
	EXPECT_EQ(before + 2, VideoDecoderLimits::running());

	gst_object_unref(first);
	gst_object_unref(second);
	EXPECT_EQ(before, VideoDecoderLimits::running());
}

TEST_F(VideoDecoderLimitsTest, OtherElementsAndChosenNumbersAreLeftAlone)
{
	const int before = VideoDecoderLimits::running();
	GstElement* chosen = make("avdec_h264");
	if (chosen)
	{
		g_object_set(chosen, "max-threads", 7, nullptr);
		EXPECT_FALSE(VideoDecoderLimits::apply(chosen));
		EXPECT_EQ(7, maxThreads(chosen));
		EXPECT_TRUE(directRendering(chosen));
		gst_object_unref(chosen);
	}
	// An audio decoder and an element that is no decoder at all.
	for (const char* factory : {"avdec_aac", "identity"})
	{
		if (GstElement* element = make(factory))
		{
			EXPECT_FALSE(VideoDecoderLimits::apply(element)) << factory;
			gst_object_unref(element);
		}
	}
	EXPECT_FALSE(VideoDecoderLimits::apply(nullptr));
	EXPECT_EQ(before, VideoDecoderLimits::running());
}
