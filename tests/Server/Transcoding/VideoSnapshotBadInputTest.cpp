/*
 * Feeds VideoSnapshot files it cannot decode properly and checks that a request still ends in some
 * callback within a time limit. Each test writes its broken files into a temporary directory, then
 * for each try creates a Receiver and a snapshot, asks for one picture, waits for anything to
 * arrive and cancels. Which callback comes is left open, since it depends on where the damage is
 * noticed. The engine loops must run before a snapshot is created, and the suite ends by waiting
 * until the snapshots are deleted.
 */
#include "Vornex/Tindral/Transcoding/VideoSnapshot.h"

#include "EngineLoops.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"
#include "SnapshotReceiver.h"
#include "Support/CutMatroska.h"

#include <gtest/gtest.h>

#include <random>

using namespace Vornex::Tindral::Transcoding;
using Vornex::Foundation::AutoPtr;
using QuillonTest::Receiver;

namespace {

class VideoSnapshotBadInputTest: public QuillonTest::GStreamerTest
	/// Also run under the sanitizers: broken files end in a callback.
{
protected:
	static void TearDownTestSuite()
	{
		EXPECT_TRUE(QuillonTest::waitForSnapshotDeletion());
	}

	void SetUp() override
	{
		// GTEST_SKIP returns from SetUp and the test body is not run, so without the media tools
		// neither the loops nor a snapshot is started.
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP();
		QuillonTest::startEngineLoops();
	}
};

} // namespace

TEST_F(VideoSnapshotBadInputTest, EndsInACallback)
{
	QuillonTest::TempDir dir("bad");
	const std::string good = QuillonTest::readFile(QuillonTest::makeWithFfmpeg(dir.file("good.mp4"),
		{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
			"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}));
	const std::string m4a = QuillonTest::makeWithFfmpeg(dir.file("a.m4a"),
		{"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac"});
	QuillonTest::writeFile(dir.file("empty.mp4"), "");
	std::string noise(200000, '\0');
	// The fixed seed gives the same bytes on every run, so a failure can be repeated. The corrupt
	// file draws from the same generator afterwards, so changing the size of the noise changes its
	// damage too.
	std::mt19937 random(23);
	for (char& c : noise)
		c = static_cast<char>(random());
	QuillonTest::writeFile(dir.file("random.mp4"), noise);
	std::string corrupt = good;
	// The first 2000 bytes stay as they were; from there on, one byte in every 997 is overwritten.
	// The file keeps its length.
	for (std::size_t i = 2000; i < corrupt.size(); i += 997)
		corrupt[i] = static_cast<char>(random());
	QuillonTest::writeFile(dir.file("corrupt.mp4"), corrupt);
	// Besides the damaged files: a directory, a path that does not exist, and an intact file with
	// sound but no video.
	for (const std::string& path : {dir.file("empty.mp4"), dir.file("random.mp4"), dir.file("corrupt.mp4"),
			 dir.path(), dir.file("missing.mp4"), m4a})
	{
		SCOPED_TRACE(path);
		// Declared before the snapshot and so destroyed after it, which keeps the receiver alive
		// while the snapshot may still call it.
		Receiver receiver;
		AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, path, true, true, Image::BGRx);
		snapshot->getSnapshot(1.0);
		EXPECT_TRUE(receiver.waitAnything(20000));
		snapshot->cancel();
	}
}

TEST_F(VideoSnapshotBadInputTest, TruncatedFileEndsInACallback)
{
	// The file's index comes last, so the cut copy has none: the demuxer
	// fails at once, while decodebin is still plugging it.
	QuillonTest::TempDir dir("truncated");
	const std::string good = QuillonTest::readFile(QuillonTest::makeWithFfmpeg(dir.file("good.mp4"),
		{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
			"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}));
	QuillonTest::writeFile(dir.file("truncated.mp4"), good.substr(0, good.size() / 3));
	// Repeated because the failure races with the plugging, and one run might miss the unlucky
	// order.
	for (int attempt = 0; attempt < 5; ++attempt)
	{
		Receiver receiver;
		AutoPtr<VideoSnapshot> snapshot =
			QuillonTest::createSnapshot(&receiver, dir.file("truncated.mp4"), true, true, Image::BGRx);
		snapshot->getSnapshot(1.0);
		EXPECT_TRUE(receiver.waitAnything(20000)) << attempt;
		snapshot->cancel();
	}
	// And each is gone again: none is stuck in its deletion.
	EXPECT_TRUE(QuillonTest::waitForSnapshotDeletion());
}

TEST_F(VideoSnapshotBadInputTest, AFileCutBeforeItsFirstFrameEndsInACallback)
{
	// At the start and after the start seek alike.
	QuillonTest::TempDir dir("no-frame");
	const std::string cut = QuillonTest::matroskaCutIntoItsFirstCluster(dir, 16);
	// 0.0 asks for the start and 1.0 for a later position; neither can produce a picture, and the
	// wait must not run out in either case.
	for (const double time : {0.0, 1.0})
	{
		SCOPED_TRACE(time);
		Receiver receiver;
		AutoPtr<VideoSnapshot> snapshot = QuillonTest::createSnapshot(&receiver, cut, true, true, Image::BGRx);
		snapshot->getSnapshot(time);
		EXPECT_TRUE(receiver.waitAnything(5000));
		snapshot->cancel();
	}
}
