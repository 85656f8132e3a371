// A decoder seeks in a transport stream while its pipeline runs and another
// thread keeps asking for the duration: every seek completes. The sanitizer
// trees run this over the decoder's seek and our demuxer's seek and
// duration query.

#include "Vornex/Tindral/Transcoding/Decoder.h"

#include "EngineLoops.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Vornex::Tindral::Transcoding;
using Vornex::Foundation::AutoPtr;

namespace {

class Owner: public Decoder::Delegate
	/// filesrc and a Decoder; every announced chain ends in a fakesink.
{
public:
	explicit Owner(const std::string& path)
	{
		pipeline = gst_pipeline_new(nullptr);
		gst_object_ref_sink(pipeline);
		GstElement* source = gst_element_factory_make("filesrc", nullptr);
		g_object_set(source, "location", path.c_str(), nullptr);
		gst_bin_add(GST_BIN(pipeline), source);
		AutoPtr<Topology> topology(new Topology);
		for (const char* name : {"video_0100", "audio_0101"})
		{
			AutoPtr<Topology::Stream> stream(name[0] == 'v'
				? static_cast<Topology::Stream*>(new Topology::VideoStream(name))
				: static_cast<Topology::Stream*>(new Topology::AudioStream(name)));
			stream->addBranch(AutoPtr<Topology::Branch>(new Topology::Branch(AutoPtr<Profile>())));
			topology->addStream(stream);
		}
		decoder = new Decoder(GST_BIN(pipeline), source, mutex, topology, *this, false);
	}

	~Owner()
	{
		gst_element_set_state(pipeline, GST_STATE_NULL);
		decoder->delegate = nullptr;
		decoder = nullptr;
		gst_object_unref(pipeline);
	}

	bool waitNoMorePads(int count)
	{
		return QuillonTest::waitFor(lock, changed, [&] { return noMorePadsCount >= count; }, 60000);
	}

	void durationAvailable(GstClockTime) override {}

	void padAdded(GstPad* pad, AutoPtr<Topology::Branch>) override
	{
		GstElement* sink = gst_element_factory_make("fakesink", nullptr);
		g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
		gst_bin_add(GST_BIN(pipeline), sink);
		gst_element_sync_state_with_parent(sink);
		GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
		gst_pad_link(pad, sinkPad);
		gst_object_unref(sinkPad);
		sinks.push_back(sink);
	}

	void noMorePads() override
	{
		std::lock_guard<std::mutex> guard(lock);
		++noMorePadsCount;
		changed.notify_all();
	}

	void removeElements() override
	{
		for (GstElement* sink : sinks)
		{
			gst_element_set_state(sink, GST_STATE_NULL);
			gst_bin_remove(GST_BIN(pipeline), sink);
		}
		sinks.clear();
	}

	void unknownType(GstPad*, GstCaps*) override {}
	void lastCompressedPad(GstPad*, AutoPtr<Topology::Stream>) override {}

	GstElement* pipeline;
	TranscodingMutex mutex;
	AutoPtr<Decoder> decoder;
	std::vector<GstElement*> sinks;
	std::mutex lock;
	std::condition_variable changed;
	int noMorePadsCount = 0;
};

class DecoderConcurrency: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP();
		QuillonTest::startEngineLoops();
	}
};

TEST_F(DecoderConcurrency, SeeksInATransportStreamWhileAnotherThreadAsksForTheDuration)
{
	QuillonTest::TempDir dir("decoder-concurrency");
	const std::string ts = QuillonTest::makeWithFfmpeg(dir.file("a.ts"), {"-f", "lavfi", "-i",
		"testsrc=size=96x64:rate=25:duration=3", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
		"-c:v", "mpeg2video", "-g", "25", "-c:a", "mp2", "-f", "mpegts"});
	Owner owner(ts);
	gst_element_set_state(owner.pipeline, GST_STATE_PLAYING);
	ASSERT_TRUE(owner.waitNoMorePads(1));

	std::atomic<bool> done{false};
	std::thread asking([&] {
		while (!done)
		{
			owner.decoder->checkDuration();
			gint64 duration = -1;
			gst_element_query_duration(owner.pipeline, GST_FORMAT_TIME, &duration);
			std::this_thread::yield();
		}
	});
	const double targets[] = {2.0, 0.5, 1.5, 0.2, 2.5};
	int finished = 1;
	for (double target : targets)
	{
		const Decoder::SeekResult r =
			owner.decoder->doSeek(owner.decoder->adjustSeekTime(static_cast<GstClockTime>(target * GST_SECOND)));
		ASSERT_NE(Decoder::SeekResultFailed, r) << target;
		EXPECT_TRUE(owner.waitNoMorePads(++finished)) << target;
	}
	done = true;
	asking.join();
}

} // namespace
