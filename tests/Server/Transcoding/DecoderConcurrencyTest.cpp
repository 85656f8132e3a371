// A decoder seeks while its pipeline runs and another thread keeps asking
// for the duration: every seek completes. The sanitizer trees run this over
// the decoder's seek; the file holds raw video and audio, so that no
// element of ours sits behind decodebin's queues, where buffers change
// threads in ways the thread sanitizer cannot follow.

#include "DecoderOwner.h"
#include "EngineLoops.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
};

TEST_F(DecoderConcurrency, SeeksWhileAnotherThreadAsksForTheDuration)
{
	QuillonTest::TempDir dir("decoder-concurrency");
	const std::string mkv = QuillonTest::makeWithFfmpeg(dir.file("a.mkv"), {"-f", "lavfi", "-i",
		"testsrc=size=96x64:rate=25:duration=3", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
		"-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"});
	AutoPtr<Topology> topology(new Topology);
	for (const char* name : {"video_0", "audio_0"})
	{
		AutoPtr<Topology::Stream> stream(name[0] == 'v'
			? static_cast<Topology::Stream*>(new Topology::VideoStream(name))
			: static_cast<Topology::Stream*>(new Topology::AudioStream(name)));
		stream->addBranch(AutoPtr<Topology::Branch>(new Topology::Branch(AutoPtr<Profile>())));
		topology->addStream(stream);
	}
	QuillonTest::TopologyOwner owner(mkv);
	owner.create(topology);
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

} // namespace
