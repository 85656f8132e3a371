// "getVideoItemSnapshot"'s service on real pipelines: many calls at once
// share a few grabbers, and each still gets its still.

#include "../../Transcoding/EngineLoops.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"
#include "SuiteLoops.h"

#include "Vornex/Tindral/Model/SnapshotService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Vornex::Tindral::Model::SnapshotService;
using Vornex::Tindral::Model::Value;

namespace {

// Lets many threads ask SnapshotService for stills of one generated clip at the same moment, and
// checks that each gets a JPEG while the number of running grabbers stays within its limit. The
// loops the pipelines need run for the whole suite.
class SnapshotServicePeerTest: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		loops.start();
	}

	static void TearDownTestSuite()
	{
		// Has to come before stop(), which is for the time after the pipelines have ended.
		QuillonTest::GStreamerTest::waitForStreamingThreads(10000);
		loops.stop();
	}

	static QuillonTest::SuiteLoops loops;
	QuillonTest::TempDir dir{"snapshots"};
};

QuillonTest::SuiteLoops SnapshotServicePeerTest::loops;

} // namespace


TEST_F(SnapshotServicePeerTest, CallsAtOnceShareAFewGrabbersAndEachGetsItsStill)
{
	const std::string video = QuillonTest::makeWithFfmpeg(dir.file("clip.mp4"), {"-f", "lavfi", "-i",
		"testsrc2=size=640x360:rate=25:duration=6", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
		"-g", "25"});

	// Three times as many calls as grabbers, let go together.
	const int calls = 3 * SnapshotService::MAX_RUNNING_GRABBERS;
	std::mutex mutex;
	std::condition_variable go;
	bool started = false;
	std::atomic<int> stills(0);
	std::vector<std::thread> threads;
	for (int i = 0; i < calls; ++i)
	{
		// i is captured by value because the loop changes it while threads run; the rest is
		// captured by reference and lives until the joins.
		threads.emplace_back([&, i]
		{
			{
				std::unique_lock<std::mutex> lock(mutex);
				// The predicate lets a thread that arrives after notify_all() pass at once.
				go.wait(lock, [&] { return started; });
			}
			// Positions must stay inside the 6-second clip: 15 calls end at 0.4 * 14 = 5.6, a 16th
			// would ask for 6.0.
			const Value still = SnapshotService::instance().createVideoItemSnapsthot(video, 0.4 * i, 160);
			if (still.type() == Value::TYPE_BUFFER && still.mimeType() == "image/jpeg" && !still.bufferValue().empty())
				++stills;
		});
	}
	{
		std::lock_guard<std::mutex> lock(mutex);
		started = true;
	}
	go.notify_all();
	for (std::thread& thread : threads)
		thread.join();

	EXPECT_EQ(calls, stills.load());
	EXPECT_GE(SnapshotService::mostRunningGrabbers(), 1);
	EXPECT_LE(SnapshotService::mostRunningGrabbers(), static_cast<int>(SnapshotService::MAX_RUNNING_GRABBERS));
}
