#include "Vornex/Tindral/Transcoding/VideoDecoderLimits.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <vector>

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


TEST(VideoDecoderLimitsRule, ADecoderAloneGetsEveryCpuAndOneBesideOthersHalfWithinBounds)
{
	const struct
	{
		int cpus, alone, beside;
	} cases[] = {{-3, 1, 1}, {0, 1, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 2}, {7, 4, 3}, {8, 4, 4},
		{15, VideoDecoderLimits::MAX_THREADS, VideoDecoderLimits::MAX_THREADS},
		{64, VideoDecoderLimits::MAX_THREADS, VideoDecoderLimits::MAX_THREADS}};
	for (const auto& c : cases)
	{
		EXPECT_EQ(c.alone, VideoDecoderLimits::threadsFor(c.cpus, true)) << c.cpus << " CPUs";
		EXPECT_EQ(c.beside, VideoDecoderLimits::threadsFor(c.cpus, false)) << c.cpus << " CPUs";
	}
	EXPECT_GE(VideoDecoderLimits::cpus(), 1);
}

TEST_F(VideoDecoderLimitsTest, ADecoderAloneGetsEveryCpuAndTheDecodersBesideOthersTheSame)
{
	// Decoders that open while others run (eight sessions, say) get as many
	// threads as each other: the streams of later clients kept up less under
	// load when theirs had fewer. One with no other alive (a single session,
	// whose seeks decode alone up to the target) gets every CPU.
	GstElementFactory* factory = gst_element_factory_find("avdec_h264");
	if (!factory)
		GTEST_SKIP() << "no avdec_h264";
	gst_object_unref(factory);
	ASSERT_EQ(0, VideoDecoderLimits::alive()) << "a decoder of an earlier test is still alive";
	const int cpus = VideoDecoderLimits::cpus();
	std::vector<GstElement*> decoders;
	for (int i = 0; i < 8; ++i)
	{
		GstElement* decoder = make("avdec_h264");
		ASSERT_EQ(0, maxThreads(decoder));
		ASSERT_TRUE(directRendering(decoder));
		ASSERT_TRUE(VideoDecoderLimits::apply(decoder));
		EXPECT_EQ(VideoDecoderLimits::threadsFor(cpus, i == 0), maxThreads(decoder)) << "decoder " << i;
		EXPECT_FALSE(directRendering(decoder));
		decoders.push_back(decoder);
	}
	EXPECT_EQ(8, VideoDecoderLimits::alive());
	// Seen only once: a second look leaves its number alone and counts nothing.
	g_object_set(decoders[0], "max-threads", 7, nullptr);
	EXPECT_FALSE(VideoDecoderLimits::apply(decoders[0]));
	EXPECT_EQ(7, maxThreads(decoders[0]));
	EXPECT_EQ(8, VideoDecoderLimits::alive());
	// The first gone, the next still opens beside the others; all gone, alone.
	gst_object_unref(decoders[0]);
	decoders[0] = make("avdec_h264");
	ASSERT_TRUE(VideoDecoderLimits::apply(decoders[0]));
	EXPECT_EQ(VideoDecoderLimits::threadsFor(cpus, false), maxThreads(decoders[0]));
	for (GstElement* decoder : decoders)
		gst_object_unref(decoder);
	EXPECT_EQ(0, VideoDecoderLimits::alive());
	GstElement* alone = make("avdec_h264");
	ASSERT_TRUE(VideoDecoderLimits::apply(alone));
	EXPECT_EQ(VideoDecoderLimits::threadsFor(cpus, true), maxThreads(alone));
	gst_object_unref(alone);
	EXPECT_EQ(0, VideoDecoderLimits::alive());
}

TEST_F(VideoDecoderLimitsTest, ADecoderGivenItsThreadsGetsThemOutsideTheCount)
{
	// An analysis's decoder, which wants one picture, takes the threads
	// asked for and leaves the sessions' decoders their own rule.
	GstElement* analysis = make("avdec_h264");
	if (!analysis)
		GTEST_SKIP() << "no avdec_h264";
	ASSERT_EQ(0, VideoDecoderLimits::alive()) << "a decoder of an earlier test is still alive";
	ASSERT_TRUE(VideoDecoderLimits::apply(analysis, 1));
	EXPECT_EQ(1, maxThreads(analysis));
	EXPECT_FALSE(directRendering(analysis));
	EXPECT_EQ(0, VideoDecoderLimits::alive());
	GstElement* session = make("avdec_h264");
	ASSERT_TRUE(VideoDecoderLimits::apply(session, 0));
	EXPECT_EQ(VideoDecoderLimits::threadsFor(VideoDecoderLimits::cpus(), true), maxThreads(session));
	EXPECT_EQ(1, VideoDecoderLimits::alive());
	gst_object_unref(session);
	gst_object_unref(analysis);
	EXPECT_EQ(0, VideoDecoderLimits::alive());
}

TEST_F(VideoDecoderLimitsTest, OtherElementsAndChosenNumbersAreLeftAlone)
{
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
}
