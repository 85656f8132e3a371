/*
 * Checks the pictures VideoSnapshot delivers against ffmpeg's own decode of the same files. Media
 * generates the files once, together with raw dumps of their frames. A test asks a snapshot for a
 * time, waits on the Receiver for the picture, works out which frame index that time means and
 * compares the picture with that frame of the dump. Other tests cover queued and cancelled
 * requests, times past the end, and the return of heap memory. The engine loops must be running
 * first, and the receiver has to outlive its snapshot.
 */
#include "Vornex/Platform/Memory.h"
#include "Vornex/Tindral/Transcoding/BufferImage.h"
#include "Vornex/Tindral/Transcoding/VideoSnapshot.h"

#include "EngineLoops.h"
#include "SnapshotReceiver.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace Vornex::Tindral::Transcoding;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

using QuillonTest::Receiver;

namespace {

// Built on the first call of get() and shared by the tests from then on, since encoding is slow.
// Tests call get() in their bodies, after SetUp has had its chance to skip, so ffmpeg is not
// started where it is missing. The directory is declared before the paths because the constructor
// body writes into it.
class Media
{
public:
	static Media& get()
	{
		static Media media;
		return media;
	}
	QuillonTest::TempDir dir{"snapshot-media"};
	std::string mp4, raw, mkv, mkvRaw, ts, tsRaw, sar, png, jpg, m4a;
	// One bgr0 picture of 320x240 with 4 bytes per pixel, 307200 bytes. Frame n of a dump starts
	// at n times this.
	int frameBytes = 320 * 240 * 4;

private:
	Media()
	{
		using QuillonTest::makeWithFfmpeg;
		// 4.2 s at 25 frames per second are 105 frames. "-g 50" puts key frames 2 s apart, and
		// "-bf 2" adds B-frames, so decoding order differs from display order.
		mp4 = makeWithFfmpeg(dir.file("a.mp4"), {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4.2",
			"-f", "lavfi", "-i", "sine=duration=4.2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "50", "-bf", "2",
			"-crf", "18", "-c:a", "aac"});
		// ffmpeg's own decode of every frame, in order, as the reference.
		raw = makeWithFfmpeg(dir.file("a.bgr0"), {"-i", mp4, "-f", "rawvideo", "-pix_fmt", "bgr0"});
		// The same pictures in Matroska, whose video starts at 23 ms.
		mkv = makeWithFfmpeg(dir.file("a.mkv"), {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4.2",
			"-f", "lavfi", "-i", "sine=duration=4.2", "-f", "lavfi", "-i", "sine=frequency=880:duration=4.2", "-map", "0",
			"-map", "1", "-map", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "50", "-bf", "2", "-crf", "18",
			"-c:a", "aac"});
		// Every decoded frame once, none repeated to fill the 23 ms.
		mkvRaw = makeWithFfmpeg(dir.file("b.bgr0"), {"-i", mkv, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr0"});
		ts = makeWithFfmpeg(dir.file("a.ts"), {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4.2", "-f",
			"lavfi", "-i", "sine=duration=4.2", "-c:v", "mpeg2video", "-g", "50", "-bf", "2", "-q:v", "2", "-c:a", "ac3"});
		tsRaw = makeWithFfmpeg(dir.file("c.bgr0"), {"-i", ts, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr0"});
		// Pixels of 16:15 make 720x576 a 4:3 picture, which the aspect ratio test expects as
		// 720x540.
		sar = makeWithFfmpeg(dir.file("sar.mkv"), {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=1",
			"-vf", "setsar=16/15", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
		png = makeWithFfmpeg(dir.file("still.png"), {"-f", "lavfi", "-i", "testsrc2=size=200x120", "-frames:v", "1"});
		jpg = makeWithFfmpeg(dir.file("still.jpg"), {"-f", "lavfi", "-i", "testsrc2=size=210x130", "-frames:v", "1"});
		m4a = makeWithFfmpeg(dir.file("a.m4a"), {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac"});
	}
};

// Averages the absolute difference over all pixels for each colour channel and returns the worst
// channel, so an error in one colour is not diluted by the others. The fourth byte of a pixel is
// padding and is ignored. The index must lie within the dump, as it is not checked here. Callers
// accept less than 4.0, which leaves room for rounding in the colour conversion.
double meanDifference(const Image& image, const std::string& raw, int index, int frameBytes)
{
	double worst = 0;
	for (int c = 0; c < 3; ++c)
	{
		double total = 0;
		for (int i = 0; i < frameBytes; i += 4)
			total += std::abs(int(image.data()[i + c]) - int(static_cast<unsigned char>(raw[index * frameBytes + i + c])));
		worst = std::max(worst, total / (frameBytes / 4));
	}
	return worst;
}

class VideoSnapshotPeerTest: public QuillonTest::GStreamerTest
{
protected:
	static void TearDownTestSuite()
	{
		EXPECT_TRUE(QuillonTest::waitForSnapshotDeletion());
	}

	void SetUp() override
	{
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP();
		QuillonTest::startEngineLoops();
	}
};

} // namespace

TEST_F(VideoSnapshotPeerTest, FramesMatchFfmpegByIndex)
{
	const Media& media = Media::get();
	const std::string raw = QuillonTest::readFile(media.raw);
	const int frames = static_cast<int>(raw.size() / media.frameBytes);
	ASSERT_GE(frames, 100);
	Receiver receiver;
	AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, media.mp4, true, true, Image::BGRx);
	int count = 0;
	// The order jumps forwards and backwards on one snapshot, so each request after the first
	// needs a real seek.
	for (double t : {0.0, 3.0, 1.23, 4.1})
	{
		SCOPED_TRACE(t);
		snapshot->getSnapshot(t);
		ASSERT_TRUE(receiver.waitImages(++count));
		const BufferImage& image = receiver.images.back();
		ASSERT_EQ(320, image.width());
		ASSERT_EQ(240, image.height());
		// The frame on screen at t is the last one that started by then: 1.23 s gives 30.75, so
		// frame 30. The small addend keeps a product just below a whole number from falling to the
		// frame before, and the minimum holds the index within the dump.
		const int index = std::min(frames - 1, static_cast<int>(std::floor(t * 25 + 1e-6)));
		const double same = meanDifference(image, raw, index, media.frameBytes);
		EXPECT_LT(same, 4.0);
		// Neighbouring frames of the test picture look much alike, so a small difference alone
		// does not prove the index. The right frame must also be closer than the next one, or than
		// the previous one at the end of the dump.
		const int neighbour = index + 1 < frames ? index + 1 : index - 1;
		EXPECT_GT(meanDifference(image, raw, neighbour, media.frameBytes), same);
	}
	EXPECT_TRUE(receiver.errors.empty());
	snapshot->cancel();
}

TEST_F(VideoSnapshotPeerTest, MatroskaAndTransportStreamFramesMatchFfmpegByIndex)
{
	const Media& media = Media::get();
	// On and between frame times, just before a key frame, near the end.
	// Matroska's times are ffprobe's (video from 23 ms, so its key frame at
	// 2.023 s comes after a target of 2.02 s); the transport stream's count
	// from its first clock reference, 0.7 s before ffprobe's first frame at
	// 1.44 s, and its key frames are at 0.74, 2.74 and 4.74 s. With key-frame
	// seeking the picture is the key frame at or before the target: it comes
	// at once, often before the seek call has returned.
	struct Case
	{
		std::string path, raw;
		std::vector<double> targets;
	} cases[] = {{media.mkv, media.mkvRaw, {0.5, 1.223, 2.02, 3.1, 4.1}},
		{media.ts, media.tsRaw, {1.5, 1.963, 2.72, 3.85, 4.9}}};
	// Each file runs once with accurate seeks and once with key-frame seeks, both judged against
	// the same dump.
	for (const Case& file : cases)
		for (bool accurate : {true, false})
	{
		SCOPED_TRACE(file.path);
		const std::string raw = QuillonTest::readFile(file.raw);
		const std::vector<QuillonTest::ProbedFrame> frames = QuillonTest::probeVideoFrames(file.path, false);
		ASSERT_GE(frames.size(), 100u);
		Receiver receiver;
		AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, file.path, accurate, true, Image::BGRx);
		// Where ffprobe's times start in ours: the first frame's time.
		snapshot->getSnapshot(0.0);
		ASSERT_TRUE(receiver.waitImages(1));
		// Added to a target, this turns the snapshot's time into ffprobe's. It is measured instead
		// of fixed, because the two files differ in where their clocks start.
		const double offset = frames.front().pts - receiver.times[0];
		int count = 1;
		for (double t : file.targets)
		{
			SCOPED_TRACE(testing::Message() << "t=" << t << " accurate=" << accurate);
			snapshot->getSnapshot(t);
			ASSERT_TRUE(receiver.waitImages(++count));
			// The last argument limits the search to key frames. For the Matroska target of 2.02
			// s, the accurate seek gives frame 49, while the key-frame seek goes back to the first
			// frame, since the next key frame is 3 ms too late.
			const int index = QuillonTest::frameIndexAtOrBefore(frames, t + offset, !accurate);
			ASSERT_GE(index, 0);
			const double same = meanDifference(receiver.images.back(), raw, index, media.frameBytes);
			EXPECT_LT(same, 4.0) << index;
			// Reads one frame past the index, so the targets have to stay before the last frame.
			EXPECT_GT(meanDifference(receiver.images.back(), raw, index + 1, media.frameBytes), same);
		}
		snapshot->cancel();
	}
}

TEST_F(VideoSnapshotPeerTest, AspectRatioAndStills)
{
	struct Case
	{
		std::string path;
		int width, height;
	} cases[] = {{Media::get().sar, 720, 540}, {Media::get().png, 200, 120}, {Media::get().jpg, 210, 130}};
	// The first file must come out with square pixels, its width kept and its height reduced. The
	// stills have a single frame and must keep their size.
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.path);
		Receiver receiver;
		AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, c.path, true, true, Image::BGRx);
		snapshot->getSnapshot(0.0);
		ASSERT_TRUE(receiver.waitImages(1));
		EXPECT_EQ(c.width, receiver.images[0].width());
		EXPECT_EQ(c.height, receiver.images[0].height());
		snapshot->cancel();
	}
}

TEST_F(VideoSnapshotPeerTest, QueuedPositionAndCancel)
{
	const Media& media = Media::get();
	const std::string raw = QuillonTest::readFile(media.raw);
	{
		Receiver receiver;
		// The fourth argument is false only here; the other snapshots in these tests pass true.
		AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, media.mp4, true, false, Image::BGRx);
		snapshot->getSnapshot(1.0);
		snapshot->getSnapshot(2.0); // before the first frame: queued
		snapshot->getSnapshot(3.2); // replaces the queued one
		ASSERT_TRUE(receiver.waitImages(2));
		// Time for a third picture to arrive if the replaced request for 2.0 were still served.
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		snapshot->cancel();
		// The receiver is filled from other threads, so its list is read under its lock.
		std::lock_guard<std::mutex> guard(receiver.lock);
		ASSERT_EQ(2u, receiver.images.size());
		// 1.0 s is frame 25 and 3.2 s is frame 80. Frame 50, for 2.0 s, must not appear.
		EXPECT_LT(meanDifference(receiver.images[0], raw, 25, media.frameBytes), 4.0);
		EXPECT_LT(meanDifference(receiver.images[1], raw, 80, media.frameBytes), 4.0);
	}
	{
		Receiver receiver;
		AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, media.mp4, true, true, Image::BGRx);
		snapshot->getSnapshot(2.0);
		snapshot->cancel();
		// The whole two seconds have to pass without a picture, an error or an end of stream.
		EXPECT_FALSE(receiver.waitAnything(2000));
	}
	{
		// Negative and non-finite times mean the first frame.
		Receiver receiver;
		AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, media.mp4, true, true, Image::BGRx);
		snapshot->getSnapshot(-5.0);
		ASSERT_TRUE(receiver.waitImages(1));
		EXPECT_LT(meanDifference(receiver.images[0], raw, 0, media.frameBytes), 4.0);
		snapshot->getSnapshot(std::nan(""));
		ASSERT_TRUE(receiver.waitImages(2));
		EXPECT_LT(meanDifference(receiver.images[1], raw, 0, media.frameBytes), 4.0);
		snapshot->cancel();
	}
}

TEST_F(VideoSnapshotPeerTest, ATimePastTheEndEndsTheStreamAndTheNextTimeGivesItsFrame)
{
	// Accurate seeks, as the snapshot method asks; the files are 4.2 s long.
	// Paused, a pipeline tells its end through the sink alone.
	const Media& media = Media::get();
	const std::string raw = QuillonTest::readFile(media.raw);
	for (const std::string& path : {media.mp4, media.mkv, media.ts})
	{
		SCOPED_TRACE(path);
		Receiver receiver;
		AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, path, true, true, Image::BGRx);
		snapshot->getSnapshot(10.0);
		// Waits for the first end before asking again, so that the request for 2.0 meets a
		// pipeline that has already ended.
		ASSERT_TRUE(receiver.waitAnything(10000));
		snapshot->getSnapshot(2.0);
		ASSERT_TRUE(receiver.waitImages(1));
		snapshot->getSnapshot(1e6);
		// The lambda reads eos with the receiver's lock held and is tried again when changed is
		// signalled. The exact count is checked only after cancel, when it should no longer grow.
		ASSERT_TRUE(QuillonTest::waitFor(receiver.lock, receiver.changed, [&] { return receiver.eos >= 2; }, 10000));
		snapshot->cancel();
		std::lock_guard<std::mutex> guard(receiver.lock);
		EXPECT_EQ(2, receiver.eos);
		EXPECT_TRUE(receiver.errors.empty());
		ASSERT_EQ(1u, receiver.images.size());
		// The dump loaded here is the MP4's. For the other two files, it is enough that exactly
		// one picture came.
		if (path == media.mp4)
		{
			EXPECT_LT(meanDifference(receiver.images[0], raw, 50, media.frameBytes), 4.0);
		}
	}
}

TEST_F(VideoSnapshotPeerTest, KeyFrameWithoutAccurateSeek)
{
	const Media& media = Media::get();
	const std::string raw = QuillonTest::readFile(media.raw);
	Receiver receiver;
	AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, media.mp4, false, true, Image::BGRx);
	// An accurate seek would give frame 75 here; the key frame before it is frame 50.
	snapshot->getSnapshot(3.0);
	ASSERT_TRUE(receiver.waitImages(1));
	EXPECT_LT(meanDifference(receiver.images[0], raw, 50, media.frameBytes), 4.0); // the key frame at 2.0 s
	snapshot->cancel();
}

TEST_F(VideoSnapshotPeerTest, TheHeapIsGivenBackOnceTheLastSnapshotIsGone)
{
	// A snapshot's pipeline holds decoded pictures like any other: what it
	// leaves in the heap goes back once it is gone, as after a session.
	using Vornex::Platform::Memory;
	// Snapshots of earlier tests may still be on their way out. They have to be gone before the
	// two counters are read, or their end would be mixed up with this one's.
	ASSERT_TRUE(QuillonTest::waitForSnapshotDeletion());
	const int running = Memory::Work::count();
	const unsigned long releases = Memory::releases();
	{
		Receiver receiver;
		AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, Media::get().mp4, true, true, Image::BGRx);
		// The snapshot counts as running work from its creation, before any picture is asked for.
		EXPECT_EQ(running + 1, Memory::Work::count());
		snapshot->getSnapshot(2.0);
		ASSERT_TRUE(receiver.waitImages(1));
		snapshot->cancel();
	}
	// The scope above has dropped the last reference, but deletion finishes later, so the counters
	// are compared only after this wait.
	ASSERT_TRUE(QuillonTest::waitForSnapshotDeletion());
	EXPECT_EQ(running, Memory::Work::count());
	// The heap is given back when the work count falls to zero. If something else was already
	// running at the start, the count does not get there, and no release can be expected.
	if (running == 0)
	{
		EXPECT_EQ(releases + 1, Memory::releases());
	}
}
