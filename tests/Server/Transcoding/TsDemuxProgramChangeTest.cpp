// PMT changes in the middle of a transport stream, as tsdemux shows them
// downstream. decodebin takes pads added after no-more-pads as a new group,
// which it shows only once every pad of the old group has ended: a program
// replaced with the same pads keeps them, one with other pads ends the old
// ones and brings all new ones, and a stream added to a program whose pads
// were all announced gets no pad.

#include "Support/FakeSinks.h"
#include "Support/TsBuilder.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using QuillonTest::Bytes;
using QuillonTest::TsBuilder;

namespace {

using Streams = std::vector<std::pair<std::uint8_t, std::uint16_t>>;

struct Version
{
	std::uint16_t pcrPid;
	Streams streams;
};

// 2 s with the first PMT, then 2 s with the second; a PES every 40 ms on
// each stream of the PMT in force, the first of them carrying the PCR.
// *secondStart gets the offset of the second part.
Bytes changingProgram(const Version& first, const Version& second, size_t* secondStart = nullptr)
{
	TsBuilder ts;
	const Bytes pat = QuillonTest::patSection(0, {{1, 0x1000}});
	for (int frame = 0; frame < 100; ++frame)
	{
		const Version& v = frame < 50 ? first : second;
		if (frame == 50 && secondStart)
			*secondStart = ts.data.size();
		if (frame % 10 == 0)
		{
			ts.psi(0, pat);
			ts.psi(0x1000, QuillonTest::pmtSection(1, frame < 50 ? 0 : 1, v.pcrPid, v.streams));
		}
		const std::uint64_t pts = 90000 + frame * 3600ull;
		for (const auto& s : v.streams)
			ts.pes(s.second, pts, Bytes(120, 0x42),
				s.second == v.pcrPid ? static_cast<long long>(pts * 300 - 2700000) : -1);
	}
	return ts.data;
}

struct Observed
{
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<std::string> log;        /// "+name", "-name", "no-more-pads"
	std::map<std::string, int> buffers;  /// by pad name, over all pads of that name
	GstElement* pipeline = nullptr;

	void note(const std::string& line)
	{
		std::lock_guard<std::mutex> lock(mutex);
		log.push_back(line);
	}
};

GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	auto* seen = static_cast<Observed*>(data);
	(void) info;
	std::lock_guard<std::mutex> lock(seen->mutex);
	++seen->buffers[GST_PAD_NAME(pad)];
	seen->changed.notify_all();
	return GST_PAD_PROBE_OK;
}

void padAdded(GstElement*, GstPad* pad, gpointer data)
{
	auto* seen = static_cast<Observed*>(data);
	seen->note(std::string("+") + GST_PAD_NAME(pad));
	QuillonTest::linkToNewFakesink(seen->pipeline, pad);
	gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, seen, nullptr);
}

void padRemoved(GstElement*, GstPad* pad, gpointer data)
{
	static_cast<Observed*>(data)->note(std::string("-") + GST_PAD_NAME(pad));
}

void noMorePads(GstElement*, gpointer data)
{
	static_cast<Observed*>(data)->note("no-more-pads");
}

gboolean acceptSeek(GstElement*, guint64, gpointer)
{
	return TRUE;
}

class TsDemuxProgramChange: public QuillonTest::GStreamerTest
{
protected:
	// Pushes the stream through appsrc ! tsdemux to its end; between, when
	// given, runs at that offset once the data before it is through.
	void run(const Bytes& data, size_t betweenAt = 0, const std::function<void(GstElement*)>& between = nullptr)
	{
		GstElement* pipeline = gst_pipeline_new(nullptr);
		GstElement* src = gst_element_factory_make("appsrc", nullptr);
		GstElement* demux = gst_element_factory_make("tsdemux", nullptr);
		GstCaps* caps = gst_caps_from_string("video/mpegts, systemstream=(boolean)true, packetsize=(int)188");
		g_object_set(src, "caps", caps, "format", GST_FORMAT_BYTES, nullptr);
		if (between)
		{
			// takes byte seeks: the demuxer turns TIME into bytes
			g_object_set(src, "stream-type", 1 /* seekable */, "size", static_cast<gint64>(data.size()), nullptr);
			g_signal_connect(src, "seek-data", G_CALLBACK(acceptSeek), nullptr);
		}
		gst_caps_unref(caps);
		gst_bin_add_many(GST_BIN(pipeline), src, demux, nullptr);
		ASSERT_TRUE(gst_element_link(src, demux));
		seen.pipeline = pipeline;
		g_signal_connect(demux, "pad-added", G_CALLBACK(padAdded), &seen);
		g_signal_connect(demux, "pad-removed", G_CALLBACK(padRemoved), &seen);
		g_signal_connect(demux, "no-more-pads", G_CALLBACK(noMorePads), &seen);
		const auto push = [src](const Bytes& bytes, size_t from, size_t to)
		{
			for (size_t at = from; at < to; at += 188 * 10)
			{
				GstFlowReturn ret;
				const size_t size = std::min<size_t>(188 * 10, to - at);
				g_signal_emit_by_name(src, "push-buffer", gst_buffer_new_memdup(bytes.data() + at, size), &ret);
			}
		};
		if (between)
		{
			ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
			push(data, 0, betweenAt);
			between(demux);
			push(data, betweenAt, data.size());
		}
		else
		{
			push(data, 0, data.size());
		}
		GstFlowReturn ret;
		g_signal_emit_by_name(src, "end-of-stream", &ret);
		const QuillonTest::PipelineResult r = between ? QuillonTest::PipelineRunner::waitForEnd(pipeline, 20000)
			: QuillonTest::PipelineRunner::run(pipeline, 20000);
		EXPECT_TRUE(r.eos) << r.errorText;
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(pipeline);
	}

	bool waitForBuffers(const std::string& pad, int count)
	{
		std::unique_lock<std::mutex> lock(seen.mutex);
		return seen.changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.buffers[pad] >= count; });
	}

	// The log up to the end of the stream (where every pad goes).
	std::vector<std::string> logBeforeTheEnd()
	{
		std::lock_guard<std::mutex> lock(seen.mutex);
		std::vector<std::string> log = seen.log;
		while (!log.empty() && log.back()[0] == '-')
			log.pop_back();
		return log;
	}

	int buffers(const std::string& pad)
	{
		std::lock_guard<std::mutex> lock(seen.mutex);
		return seen.buffers[pad];
	}

	Observed seen;
};

const Streams VIDEO_AUDIO = {{0x1b, 0x100}, {0x0f, 0x101}};

TEST_F(TsDemuxProgramChange, ThePcrMovingToAnotherStreamKeepsThePads)
{
	run(changingProgram({0x100, VIDEO_AUDIO}, {0x101, VIDEO_AUDIO}));
	EXPECT_EQ((std::vector<std::string>{"+video_0100", "+audio_0101", "no-more-pads"}), logBeforeTheEnd());
	// Both go on past the change (a PES before the first PCR of the new PCR
	// PID has no time and is dropped).
	EXPECT_GE(buffers("video_0100"), 98);
	EXPECT_GE(buffers("audio_0101"), 98);
}

TEST_F(TsDemuxProgramChange, OtherPadsComeAsANewGroupAndTheOldOnesEnd)
{
	run(changingProgram({0x100, VIDEO_AUDIO}, {0x102, {{0x1b, 0x102}, {0x0f, 0x101}}}));
	// The old audio pad ends before its successor of the same name comes; the
	// old video pad once the new group is complete.
	std::vector<std::string> log;
	{
		std::lock_guard<std::mutex> lock(seen.mutex);
		log = seen.log;
	}
	const std::vector<std::string> expected = {"+video_0100", "+audio_0101", "no-more-pads", "-audio_0101",
		"+video_0102", "+audio_0101", "no-more-pads", "-video_0100"};
	ASSERT_GE(log.size(), expected.size());
	EXPECT_EQ(expected, std::vector<std::string>(log.begin(), log.begin() + expected.size()));
	EXPECT_GE(buffers("video_0102"), 49);
	EXPECT_GE(buffers("audio_0101"), 98);
}

TEST_F(TsDemuxProgramChange, AStreamAddedAfterNoMorePadsGetsNoPad)
{
	run(changingProgram({0x100, {{0x1b, 0x100}}}, {0x100, VIDEO_AUDIO}));
	EXPECT_EQ((std::vector<std::string>{"+video_0100", "no-more-pads"}), logBeforeTheEnd());
	EXPECT_EQ(100, buffers("video_0100"));
}

TEST_F(TsDemuxProgramChange, APmtChangeAfterASeekIsStillTaken)
{
	// Upstream's flush at a seek forgets the PAT; it repeats unchanged
	// afterwards and must count again, or every later PMT waits for it.
	size_t secondStart = 0;
	const Bytes data = changingProgram({0x100, VIDEO_AUDIO}, {0x102, {{0x1b, 0x102}, {0x0f, 0x101}}}, &secondStart);
	run(data, secondStart, [this](GstElement* demux) {
		ASSERT_TRUE(waitForBuffers("video_0100", 40));
		ASSERT_TRUE(gst_element_seek_simple(demux, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SECOND));
	});
	EXPECT_GE(buffers("video_0102"), 45);
}

} // namespace
