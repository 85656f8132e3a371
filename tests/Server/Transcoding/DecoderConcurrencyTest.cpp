// Threads that meet in the decoder. A decoder seeks while its pipeline runs
// and another thread keeps asking for the duration: every seek completes.
// A chain whose entry is pushed its caps by another thread while it is being
// built still starts. The sanitizer trees run these; the file holds raw
// video and audio, so that no element of ours sits behind decodebin's
// queues, where buffers change threads in ways the thread sanitizer cannot
// follow.

#include "DecoderOwner.h"
#include "EngineLoops.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Vornex::Tindral::Transcoding;
using Vornex::Foundation::AutoPtr;

namespace {

class DecoderConcurrency: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP();
		QuillonTest::startEngineLoops();
	}

	std::string makeFile(QuillonTest::TempDir& dir)
	{
		return QuillonTest::makeWithFfmpeg(dir.file("a.mkv"), {"-f", "lavfi", "-i",
			"testsrc=size=96x64:rate=25:duration=3", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
			"-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
	}

	AutoPtr<Topology> videoAndAudio()
	{
		AutoPtr<Topology> topology(new Topology);
		for (const char* name : {"video_0", "audio_0"})
		{
			AutoPtr<Topology::Stream> stream(name[0] == 'v'
				? static_cast<Topology::Stream*>(new Topology::VideoStream(name))
				: static_cast<Topology::Stream*>(new Topology::AudioStream(name)));
			stream->addBranch(AutoPtr<Topology::Branch>(new Topology::Branch(AutoPtr<Profile>())));
			topology->addStream(stream);
		}
		return topology;
	}
};

TEST_F(DecoderConcurrency, SeeksWhileAnotherThreadAsksForTheDuration)
{
	QuillonTest::TempDir dir("decoder-concurrency");
	QuillonTest::TopologyOwner owner(makeFile(dir));
	owner.create(videoAndAudio());
	owner.play();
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

class EarlyCaps
	/// At each link of a chain's entry to the decoder's first proxy, another
	/// thread pushes an event on the entry, which sends its caps along the
	/// new link, as one of decodebin's threads may while the chain is built.
	/// No-more-pads waits until those pushes are through: every chain has
	/// its caps before the decoder hears that the pads are complete.
{
public:
	EarlyCaps()
	{
		for (GType type : {GST_TYPE_PAD, GST_TYPE_ELEMENT})
			g_type_class_unref(g_type_class_ref(type));
		linkedSignal = g_signal_lookup("linked", GST_TYPE_PAD);
		linkedHook = g_signal_add_emission_hook(linkedSignal, 0, _linked, this, nullptr);
		noMorePadsSignal = g_signal_lookup("no-more-pads", GST_TYPE_ELEMENT);
		noMorePadsHook = g_signal_add_emission_hook(noMorePadsSignal, 0, _noMorePads, this, nullptr);
	}

	~EarlyCaps()
	{
		g_signal_remove_emission_hook(linkedSignal, linkedHook);
		g_signal_remove_emission_hook(noMorePadsSignal, noMorePadsHook);
		for (std::thread& pusher : pushers)
			pusher.join();
	}

	int pushed()
	{
		std::lock_guard<std::mutex> guard(lock);
		return done;
	}

private:
	static bool isProxy(GstPad* pad)
	{
		GstElement* parent = gst_pad_get_parent_element(pad);
		GstElementFactory* factory = parent ? gst_element_get_factory(parent) : nullptr;
		const bool proxy = factory && g_strcmp0(GST_OBJECT_NAME(factory), "bufferskip") == 0;
		if (parent)
			gst_object_unref(parent);
		return proxy;
	}

	static gboolean _linked(GSignalInvocationHint*, guint count, const GValue* values, gpointer data)
	{
		if (count < 2)
			return TRUE;
		GstPad* pad = GST_PAD(g_value_get_object(&values[0]));
		GstPad* peer = GST_PAD(g_value_get_object(&values[1]));
		if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || !gst_pad_has_current_caps(pad) || isProxy(pad) || !isProxy(peer))
			return TRUE;
		static_cast<EarlyCaps*>(data)->push(pad);
		return TRUE;
	}

	static gboolean _noMorePads(GSignalInvocationHint*, guint, const GValue*, gpointer data)
	{
		EarlyCaps* self = static_cast<EarlyCaps*>(data);
		std::unique_lock<std::mutex> guard(self->lock);
		self->changed.wait_for(guard, std::chrono::seconds(5), [self] { return self->done == self->started; });
		return TRUE;
	}

	void push(GstPad* pad)
	{
		std::unique_lock<std::mutex> guard(lock);
		++started;
		gst_object_ref(pad);
		pushers.emplace_back([this, pad] {
			gst_pad_push_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM_STICKY,
				gst_structure_new_empty("early-push")));
			gst_object_unref(pad);
			std::lock_guard<std::mutex> pushedGuard(lock);
			++done;
			changed.notify_all();
		});
		// A decoder that is ready for it holds the push until the chain is
		// built, which waits here: bounded, so that both orders go on.
		const int before = done;
		changed.wait_for(guard, std::chrono::milliseconds(300), [&] { return done > before; });
	}

	guint linkedSignal = 0;
	gulong linkedHook = 0;
	guint noMorePadsSignal = 0;
	gulong noMorePadsHook = 0;
	std::mutex lock;
	std::condition_variable changed;
	int started = 0;
	int done = 0;
	std::vector<std::thread> pushers;
};

TEST_F(DecoderConcurrency, CapsPushedByAnotherThreadWhileTheChainsAreBuiltStillStartThem)
{
	QuillonTest::TempDir dir("decoder-early-caps");
	QuillonTest::TopologyOwner owner(makeFile(dir));
	EarlyCaps early;
	owner.create(videoAndAudio());
	owner.play();
	EXPECT_TRUE(owner.waitNoMorePads(1));
	EXPECT_TRUE(owner.waitFirstBuffers(2, 10000)) << owner.firstPts.size() << " of 2 streams started";
	EXPECT_EQ(2, early.pushed());
}

} // namespace
