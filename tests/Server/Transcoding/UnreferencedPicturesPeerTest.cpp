#include "Vornex/Tindral/Transcoding/UnreferencedPictures.h"

#include "EngineLoops.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using Vornex::Tindral::Transcoding::UnreferencedPictures;

namespace {

class UnreferencedPicturesPeerTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP();
	}
};

struct Picture
{
	GstClockTime pts;
	std::string digest;

	bool operator==(const Picture& other) const { return pts == other.pts && digest == other.digest; }
};

struct Played
{
	std::vector<Picture> pictures;
	int decoded = 0; ///< access units the decoder took after the seek
	GstClockTime start = 0; ///< the first picture's time
	bool ended = false;
};

/// Counts the buffers from the last flush on.
GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo* info, gpointer counter)
{
	std::atomic<int>& count = *static_cast<std::atomic<int>*>(counter);
	if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
		count.fetch_add(1);
	else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP)
		count.store(0);
	return GST_PAD_PROBE_OK;
}

/// Every picture from an accurate seek to target on to the end, decoded
/// from H.264 in the given stream format, with the probe or without.
Played playFrom(const std::string& file, const char* format, GstClockTime target, bool skip)
{
	Played played;
	const std::string launch = "filesrc location=\"" + file + "\" ! qtdemux ! h264parse ! video/x-h264,stream-format="
		+ format + ",alignment=au ! avdec_h264 name=decoder max-threads=2 ! appsink name=sink sync=false";
	GError* error = nullptr;
	GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
	if (error)
	{
		ADD_FAILURE() << error->message;
		g_error_free(error);
		if (pipeline)
			gst_object_unref(pipeline);
		return played;
	}
	GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), "decoder");
	GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
	if (skip)
	{
		EXPECT_TRUE(UnreferencedPictures::attach(decoder));
	}
	// After the probe: it sees what the decoder is given.
	std::atomic<int> decoded(0);
	GstPad* decoderSink = gst_element_get_static_pad(decoder, "sink");
	gst_pad_add_probe(decoderSink, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
		countBuffer, &decoded, nullptr);
	gst_object_unref(decoderSink);

	gst_element_set_state(pipeline, GST_STATE_PAUSED);
	EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND));
	// The buffers' times run ahead of the stream's by the start of the
	// file's edit: the first picture's time.
	GstSample* first = gst_app_sink_pull_preroll(GST_APP_SINK(sink));
	played.start = first && gst_sample_get_buffer(first) ? GST_BUFFER_PTS(gst_sample_get_buffer(first)) : 0;
	if (first)
		gst_sample_unref(first);
	EXPECT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
		static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), static_cast<gint64>(target)));
	EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND));
	gst_element_set_state(pipeline, GST_STATE_PLAYING);
	for (;;)
	{
		GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
		if (!sample)
			break;
		GstBuffer* buffer = gst_sample_get_buffer(sample);
		GstMapInfo map;
		if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ))
		{
			gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, map.data, map.size);
			played.pictures.push_back(Picture{GST_BUFFER_PTS(buffer), digest});
			g_free(digest);
			gst_buffer_unmap(buffer, &map);
		}
		gst_sample_unref(sample);
	}
	played.ended = gst_app_sink_is_eos(GST_APP_SINK(sink));
	played.decoded = decoded.load();
	gst_element_set_state(pipeline, GST_STATE_NULL);
	gst_object_unref(decoder);
	gst_object_unref(sink);
	gst_object_unref(pipeline);
	return played;
}

} // namespace

TEST_F(UnreferencedPicturesPeerTest, AnAccurateSeekGivesTheSamePicturesFromFewerDecoded)
{
	QuillonTest::TempDir dir{"unreferenced-pictures"};
	// A key frame every 2 s, and groups of three B-frames whose middle one
	// is referred to (a pyramid): pictures of both kinds before each target.
	const std::string file = QuillonTest::makeWithFfmpeg(dir.file("a.mp4"), {"-f", "lavfi", "-i",
		"testsrc2=size=320x240:rate=25:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "50",
		"-x264-params", "bframes=3:b-adapt=0:b-pyramid=normal:scenecut=0", "-an"});
	// Late in the first group, between two pictures' starts (the one that
	// reaches into the target, which nothing refers to, is its first
	// picture), on the second key frame itself, and early in the first group.
	const GstClockTime targets[] = {1810 * GST_MSECOND, 2000 * GST_MSECOND, 370 * GST_MSECOND};
	for (const char* format : {"avc", "byte-stream"})
	{
		for (GstClockTime target : targets)
		{
			SCOPED_TRACE(std::string(format) + ", target " + std::to_string(target / GST_MSECOND) + " ms");
			const Played all = playFrom(file, format, target, false);
			const Played skipped = playFrom(file, format, target, true);
			ASSERT_TRUE(all.ended && skipped.ended);
			ASSERT_FALSE(all.pictures.empty());
			EXPECT_EQ(all.start + target, all.pictures.front().pts);
			EXPECT_TRUE(all.pictures == skipped.pictures)
				<< all.pictures.size() << " pictures against " << skipped.pictures.size();
			if (target == 2000 * GST_MSECOND)
				EXPECT_EQ(all.decoded, skipped.decoded);
			else
				// Half of each group of four pictures before the target, at least.
				EXPECT_GE(all.decoded - skipped.decoded, static_cast<int>((target % (2 * GST_SECOND)) / GST_MSECOND / 40 / 4 - 1))
					<< all.decoded << " decoded against " << skipped.decoded;
		}
	}
}
