// Seeking in a 60 s transport stream (GOP 50) with our tsdemux: pull-mode
// seeks land on a key frame at or before the target that the decoder
// takes, and key-unit seeks start their segment there; a seek past the end
// ends each stream after a segment; push-mode seeks go upstream in bytes; a
// stream whose PCRs all carry one value cannot be sought but does not break
// the demuxer.

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using QuillonTest::CommandResult;
using QuillonTest::runCommand;

namespace {

struct SeekMedia
{
	QuillonTest::TempDir dir{"tsdemux-seek"};
	std::string file = dir.file("long.ts");
	std::string samePcr = dir.file("same-pcr.ts");

	SeekMedia()
	{
		CommandResult r = runCommand("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
			"testsrc=size=96x64:rate=25:duration=60", "-f", "lavfi", "-i",
			"sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "50",
			"-keyint_min", "50", "-sc_threshold", "0", "-c:a", "aac", "-b:a", "32k", "-f", "mpegts", file});
		if (r.exitCode != 0)
			throw std::runtime_error("ffmpeg: " + r.err);
		// The same stream with every PCR set to one value.
		std::ifstream in(file, std::ios::binary);
		std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		for (size_t at = 0; at + 188 <= data.size(); at += 188)
		{
			auto* p = reinterpret_cast<unsigned char*>(&data[at]);
			if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10))
			{
				const unsigned char pcr[6] = {0x00, 0x00, 0x10, 0x00, 0x7e, 0x00};
				std::copy(pcr, pcr + 6, p + 6);
			}
		}
		std::ofstream out(samePcr, std::ios::binary);
		out << data;
	}
};

std::unique_ptr<SeekMedia> seekMedia;

class TsDemuxSeekPeerTest: public QuillonTest::GStreamerTest
{
public:
	static void SetUpTestSuite()
	{
		QuillonTest::GStreamerTest::SetUpTestSuite();
		if (!seekMedia)
			seekMedia.reset(new SeekMedia());
	}
};

bool hasIdrSlice(GstBuffer* buffer)
{
	GstMapInfo map;
	if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
		return false;
	bool idr = false;
	for (gsize i = 0; i + 3 < map.size && !idr; ++i)
		idr = map.data[i] == 0 && map.data[i + 1] == 0 && map.data[i + 2] == 1 && (map.data[i + 3] & 0x1f) == 5;
	gst_buffer_unmap(buffer, &map);
	return idr;
}

// Holds a whole GOP and more while the other branch prerolls: the decoder
// needs the frames from the key frame up to the target first. The audio
// queue lets the video run 5 s ahead, not to the end of the input (in push
// mode the end removes the programs, and with them the seek).
const std::string UNBOUNDED = "max-size-time=0 max-size-buffers=0 max-size-bytes=0";

// filesrc [! queue] ! tsdemux, the video pad teed into an appsink for the
// demuxed buffers and one behind avdec_h264 for the decoded frames.
class SeekPipeline
{
public:
	explicit SeekPipeline(const std::string& file, bool push)
	{
		const std::string launch = "filesrc location=" + file + (push ? " ! queue" : "") +
			" ! tsdemux name=d d.video_0100 ! tee name=t ! queue " + UNBOUNDED + " ! appsink name=raw sync=false "
			"t. ! queue " + UNBOUNDED + " ! h264parse ! avdec_h264 ! appsink name=decoded sync=false "
			"d.audio_0101 ! queue max-size-time=5000000000 max-size-buffers=0 max-size-bytes=0 ! fakesink sync=false";
		GError* error = nullptr;
		_pipeline = gst_parse_launch(launch.c_str(), &error);
		if (error)
		{
			ADD_FAILURE() << error->message;
			g_error_free(error);
		}
		_raw = gst_bin_get_by_name(GST_BIN(_pipeline), "raw");
		_decoded = gst_bin_get_by_name(GST_BIN(_pipeline), "decoded");
		gst_element_set_state(_pipeline, GST_STATE_PAUSED);
		EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_get_state(_pipeline, nullptr, nullptr, 20 * GST_SECOND));
	}

	~SeekPipeline()
	{
		gst_element_set_state(_pipeline, GST_STATE_NULL);
		gst_object_unref(_raw);
		gst_object_unref(_decoded);
		gst_object_unref(_pipeline);
	}

	bool seek(GstClockTime target, GstSeekFlags flags = GST_SEEK_FLAG_FLUSH)
	{
		const bool accepted = gst_element_seek_simple(_pipeline, GST_FORMAT_TIME, flags, target);
		gst_element_get_state(_pipeline, nullptr, nullptr, 20 * GST_SECOND);
		return accepted;
	}

	// The first sample after the last flush (the preroll one), or null.
	GstSample* first(const char* which)
	{
		return gst_app_sink_try_pull_preroll(GST_APP_SINK(std::string(which) == "raw" ? _raw : _decoded),
			10 * GST_SECOND);
	}

	GstElement* pipeline() const { return _pipeline; }

private:
	GstElement* _pipeline = nullptr;
	GstElement* _raw = nullptr;
	GstElement* _decoded = nullptr;
};

TEST_F(TsDemuxSeekPeerTest, PullModeSeeksLandOnAKeyFrameAtOrBeforeTheTargetThatDecodes)
{
	SeekPipeline p(seekMedia->file, false);
	for (double seconds : {3.3, 21.0, 37.5, 50.2, 59.0, 10.0})
	{
		SCOPED_TRACE(seconds);
		const GstClockTime target = static_cast<GstClockTime>(seconds * GST_SECOND);
		ASSERT_TRUE(p.seek(target));
		GstSample* raw = p.first("raw");
		ASSERT_NE(nullptr, raw);
		GstBuffer* first = gst_sample_get_buffer(raw);
		EXPECT_TRUE(hasIdrSlice(first));
		EXPECT_LE(GST_BUFFER_PTS(first), target);
		// The search stops between PCRs, which are sparse at this low rate: the
		// key frame may be the one a GOP (2 s) earlier than the nearest.
		EXPECT_GT(GST_BUFFER_PTS(first) + 4200 * GST_MSECOND, target);
		// The decoder starts at once: its first frame is the first of the
		// segment, not one of the next GOP.
		GstSample* decoded = p.first("decoded");
		ASSERT_NE(nullptr, decoded);
		const GstClockTime decodedPts = GST_BUFFER_PTS(gst_sample_get_buffer(decoded));
		EXPECT_GE(decodedPts, target);
		EXPECT_LT(decodedPts, target + 100 * GST_MSECOND);
		const GstSegment* segment = gst_sample_get_segment(raw);
		EXPECT_EQ(target, segment->start);
		gst_sample_unref(decoded);
		gst_sample_unref(raw);
	}
}

TEST_F(TsDemuxSeekPeerTest, KeyUnitSeeksStartTheSegmentAtTheKeyFrame)
{
	// The key frame is then the first picture out of the decoder instead of
	// being clipped away up to the target.
	SeekPipeline p(seekMedia->file, false);
	const GstSeekFlags keyUnit =
		static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE);
	for (double seconds : {0.9, 3.3, 21.0, 50.2})
	{
		SCOPED_TRACE(seconds);
		const GstClockTime target = static_cast<GstClockTime>(seconds * GST_SECOND);
		ASSERT_TRUE(p.seek(target, keyUnit));
		GstSample* raw = p.first("raw");
		ASSERT_NE(nullptr, raw);
		GstBuffer* first = gst_sample_get_buffer(raw);
		EXPECT_TRUE(hasIdrSlice(first));
		EXPECT_LE(GST_BUFFER_PTS(first), target);
		EXPECT_EQ(GST_BUFFER_PTS(first), gst_sample_get_segment(raw)->start);
		EXPECT_EQ(GST_BUFFER_PTS(first), gst_sample_get_segment(raw)->time);
		GstSample* decoded = p.first("decoded");
		ASSERT_NE(nullptr, decoded);
		EXPECT_EQ(GST_BUFFER_PTS(first), GST_BUFFER_PTS(gst_sample_get_buffer(decoded)));
		gst_sample_unref(decoded);
		gst_sample_unref(raw);
	}
	// An exact seek afterwards still starts its segment at the target.
	ASSERT_TRUE(p.seek(10 * GST_SECOND));
	GstSample* raw = p.first("raw");
	ASSERT_NE(nullptr, raw);
	EXPECT_EQ(10 * GST_SECOND, gst_sample_get_segment(raw)->start);
	gst_sample_unref(raw);
}

TEST_F(TsDemuxSeekPeerTest, ASeekPastTheEndEndsEachStreamAfterASegment)
{
	// Downstream finishes a seek on its segment; the end alone would leave
	// a decoder that waits for it waiting.
	SeekPipeline p(seekMedia->file, false);
	for (GstClockTime target : {100 * GST_SECOND, 70 * GST_SECOND})
	{
		ASSERT_TRUE(p.seek(target, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE)));
		GstElement* demuxer = gst_bin_get_by_name(GST_BIN(p.pipeline()), "d");
		ASSERT_NE(nullptr, demuxer);
		for (const char* name : {"video_0100", "audio_0101"})
		{
			SCOPED_TRACE(name);
			GstPad* pad = gst_element_get_static_pad(demuxer, name);
			ASSERT_NE(nullptr, pad);
			GstEvent* segment = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
			GstEvent* eos = gst_pad_get_sticky_event(pad, GST_EVENT_EOS, 0);
			EXPECT_NE(nullptr, eos);
			ASSERT_NE(nullptr, segment);
			const GstSegment* values = nullptr;
			gst_event_parse_segment(segment, &values);
			EXPECT_EQ(target, values->start);
			gst_event_unref(segment);
			if (eos)
				gst_event_unref(eos);
			gst_object_unref(pad);
		}
		gst_object_unref(demuxer);
	}
	// And a seek back into the file still gives its pictures.
	ASSERT_TRUE(p.seek(10 * GST_SECOND));
	GstSample* decoded = p.first("decoded");
	ASSERT_NE(nullptr, decoded);
	EXPECT_EQ(10 * GST_SECOND, GST_BUFFER_PTS(gst_sample_get_buffer(decoded)));
	gst_sample_unref(decoded);
}

TEST_F(TsDemuxSeekPeerTest, PushModeSeekAsksUpstreamForBytesNearTheTarget)
{
	SeekPipeline p(seekMedia->file, true);
	const GstClockTime target = 30 * GST_SECOND;
	ASSERT_TRUE(p.seek(target));
	GstSample* raw = p.first("raw");
	ASSERT_NE(nullptr, raw);
	const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(raw));
	// An estimate from the PCRs seen so far: near the target, not at the start.
	EXPECT_GT(pts, 20 * GST_SECOND);
	EXPECT_LT(pts, 40 * GST_SECOND);
	gst_sample_unref(raw);
}

TEST_F(TsDemuxSeekPeerTest, EqualPcrsRefuseTheSeekWithoutBreakingTheStream)
{
	for (bool push : {false, true})
	{
		SCOPED_TRACE(push ? "push" : "pull");
		SeekPipeline p(seekMedia->samePcr, push);
		// No two distinct PCRs: no time-to-offset estimate, no division.
		p.seek(20 * GST_SECOND);
		GstSample* raw = p.first("raw");
		if (raw)
			gst_sample_unref(raw);
		EXPECT_NE(GST_STATE_CHANGE_FAILURE, gst_element_get_state(p.pipeline(), nullptr, nullptr, 5 * GST_SECOND));
	}
}

} // namespace
