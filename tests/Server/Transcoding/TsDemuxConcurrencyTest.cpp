// tsdemux answers seeks and queries on other threads while its streaming
// thread replaces the program again and again (the PMT changes its PCR PID):
// in push mode (upstream pushes and takes byte seeks) and in pull mode (the
// demuxer's own task). The sanitizer trees run this: no read of a freed
// program, no unsynchronised access to what the streaming thread changes.

#include "Support/FakeSinks.h"
#include "Support/TsBuilder.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using QuillonTest::Bytes;
using QuillonTest::TsBuilder;

namespace {

// 4 s of a program whose PMT moves the PCR between its two PIDs every
// 100 packets; a video and an audio PES (with PCR) every 40 ms.
Bytes programReplacedAgainAndAgain()
{
	TsBuilder ts;
	const QuillonTest::Bytes pat = QuillonTest::patSection(0, {{1, 0x1000}});
	int version = 0;
	for (int frame = 0; frame < 100; ++frame)
	{
		if (frame % 5 == 0)
		{
			const std::uint16_t pcrPid = version % 2 ? 0x101 : 0x100;
			ts.psi(0, pat);
			ts.psi(0x1000, QuillonTest::pmtSection(1, static_cast<std::uint8_t>(version % 32), pcrPid,
				{{0x1b, 0x100}, {0x0f, 0x101}}));
			++version;
		}
		const std::uint64_t pts = 90000 + frame * 3600ull;
		for (std::uint16_t pid : {std::uint16_t(0x100), std::uint16_t(0x101)})
			for (int part = 0; part < 9; ++part)
				ts.pes(pid, pts + part * 400, Bytes(150, static_cast<std::uint8_t>(part)),
					static_cast<long long>((pts + part * 400) * 300 - 27000000 / 10));
	}
	return ts.data;
}

struct PadsSeen
{
	std::mutex mutex;
	std::condition_variable added;
	int count = 0;
	GstElement* pipeline = nullptr;

	bool waitForFirst()
	{
		std::unique_lock<std::mutex> lock(mutex);
		return added.wait_for(lock, std::chrono::seconds(20), [this] { return count > 0; });
	}
};

void linkToFakesink(GstElement*, GstPad* pad, gpointer data)
{
	auto* seen = static_cast<PadsSeen*>(data);
	QuillonTest::linkToNewFakesink(seen->pipeline, pad);
	std::lock_guard<std::mutex> lock(seen->mutex);
	++seen->count;
	seen->added.notify_all();
}

class TsDemuxConcurrency: public QuillonTest::GStreamerTest
{
protected:
	// src ! tsdemux, the demuxer's pads ending in fakesinks, playing.
	void play(GstElement* src)
	{
		pipeline = gst_pipeline_new(nullptr);
		demux = gst_element_factory_make("tsdemux", nullptr);
		ASSERT_TRUE(src && demux);
		gst_bin_add_many(GST_BIN(pipeline), src, demux, nullptr);
		ASSERT_TRUE(gst_element_link(src, demux));
		seen.pipeline = pipeline;
		g_signal_connect(demux, "pad-added", G_CALLBACK(linkToFakesink), &seen);
		ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
	}

	// Seeks across the stream while two threads ask the demuxer for its
	// duration, seeking range and segment.
	void seekWhileQuerying()
	{
		std::atomic<bool> stop{false};
		std::vector<std::thread> queries;
		for (int i = 0; i < 2; ++i)
			queries.emplace_back([this, &stop] {
				while (!stop)
				{
					gint64 duration = -1;
					gst_element_query_duration(demux, GST_FORMAT_TIME, &duration);
					for (GstQuery* query : {gst_query_new_seeking(GST_FORMAT_TIME), gst_query_new_segment(GST_FORMAT_TIME)})
					{
						gst_element_query(demux, query);
						gst_query_unref(query);
					}
				}
			});
		EXPECT_TRUE(seen.waitForFirst());
		// In push mode the demuxer refuses seeks until it has seen enough of
		// the stream to turn times into bytes: the first one is retried
		// until then, so that the seeks below meet a demuxer that takes them.
		int accepted = 0;
		const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!accepted && std::chrono::steady_clock::now() < until)
		{
			accepted = gst_element_seek_simple(demux, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0) ? 1 : 0;
			if (!accepted)
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		for (int i = 0; i < 40; ++i)
		{
			const gint64 target = (i * 7 % 35) * GST_SECOND / 10;
			const GstSeekFlags flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH
				| (i % 2 ? GST_SEEK_FLAG_KEY_UNIT : GST_SEEK_FLAG_ACCURATE));
			accepted += gst_element_seek_simple(demux, GST_FORMAT_TIME, flags, target) ? 1 : 0;
			std::this_thread::yield();
		}
		stop = true;
		for (std::thread& t : queries)
			t.join();
		EXPECT_GT(accepted, 0);
	}

	void TearDown() override
	{
		if (!pipeline)
			return;
		GstBus* bus = gst_element_get_bus(pipeline);
		GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
		EXPECT_EQ(nullptr, error);
		if (error)
			gst_message_unref(error);
		gst_object_unref(bus);
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(pipeline);
	}

	GstElement* pipeline = nullptr;
	GstElement* demux = nullptr;
	PadsSeen seen;
};

gboolean acceptSeek(GstElement*, guint64, gpointer)
{
	return TRUE;
}

TEST_F(TsDemuxConcurrency, PushModeSeeksAndQueriesBesideTheStreamingThread)
{
	const Bytes data = programReplacedAgainAndAgain();
	GstElement* src = gst_element_factory_make("appsrc", nullptr);
	GstCaps* caps = gst_caps_from_string("video/mpegts, systemstream=(boolean)true, packetsize=(int)188");
	// Upstream pushes and takes byte seeks only: the demuxer turns TIME into
	// bytes. Its size goes beyond what the seeks ask for: it never ends
	// meanwhile.
	g_object_set(src, "caps", caps, "format", GST_FORMAT_BYTES, "stream-type", 1 /* seekable */, "size",
		static_cast<gint64>(data.size() * 100), "max-bytes", static_cast<guint64>(188 * 400), "block", TRUE, nullptr);
	gst_caps_unref(caps);
	g_signal_connect(src, "seek-data", G_CALLBACK(acceptSeek), nullptr);
	play(src);

	// The input again and again, from wherever a seek left it, until the
	// seeks are done: the program stays while they run.
	std::atomic<bool> feeding{true};
	std::thread feeder([&] {
		while (feeding)
			for (size_t at = 0; at < data.size() && feeding; at += 188 * 20)
			{
				const size_t size = std::min<size_t>(188 * 20, data.size() - at);
				GstFlowReturn ret = GST_FLOW_OK;
				g_signal_emit_by_name(src, "push-buffer", gst_buffer_new_memdup(data.data() + at, size), &ret);
			}
		GstFlowReturn ret = GST_FLOW_OK;
		g_signal_emit_by_name(src, "end-of-stream", &ret);
	});
	seekWhileQuerying();
	feeding = false;
	// also ends a push that waits for room
	gst_element_set_state(pipeline, GST_STATE_READY);
	feeder.join();
}

TEST_F(TsDemuxConcurrency, PullModeSeeksAndQueriesBesideTheTask)
{
	QuillonTest::TempDir dir("tsdemux-concurrency");
	const Bytes data = programReplacedAgainAndAgain();
	const std::string file = dir.file("replaced.ts");
	QuillonTest::writeFile(file, std::string(data.begin(), data.end()));
	GstElement* src = gst_element_factory_make("filesrc", nullptr);
	g_object_set(src, "location", file.c_str(), nullptr);
	play(src);
	seekWhileQuerying();
}

} // namespace
