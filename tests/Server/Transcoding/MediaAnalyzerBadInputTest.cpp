// Damaged and cut files through the media analyzer, driven as the analysis
// task drives it. Also run under the sanitizers: every file ends quickly, with
// its errors in the description or with the streams it still has.

#include "AnalysisTask.h"
#include "EngineLoops.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"
#include "Support/CutMatroska.h"

#include "Vornex/Tindral/Transcoding/GstMediaAnalyzer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace Vornex::Tindral::Transcoding;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Future;
using Vornex::Tindral::Model::MediaInfo;
using QuillonTest::AnalysisOutcome;

namespace {

class MediaAnalyzerBadInputTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP();
		QuillonTest::startEngineLoops();
	}

	static AnalysisOutcome analyze(const std::string& path)
	{
		// The task's first wait is 30 s; these files must end well before.
		QuillonTest::AnalysisTimes times;
		times.first = 10000;
		times.afterTimeOut = 0;
		return QuillonTest::runAnalysisTask(path, times);
	}

	static std::string cut(const std::string& from, const std::string& to, std::size_t keep)
	{
		QuillonTest::writeFile(to, QuillonTest::readFile(from).substr(0, keep));
		return to;
	}
};

} // namespace

TEST_F(MediaAnalyzerBadInputTest, UnreadableFilesEndQuicklyWithTheirErrors)
{
	QuillonTest::TempDir dir("analyzer-bad");
	// The index ("moov") at the end, so that a cut loses it.
	const std::string mp4 = QuillonTest::makeWithFfmpeg(dir.file("whole.mp4"),
		{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2",
			"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
	QuillonTest::writeFile(dir.file("empty.mp4"), "");
	std::string noise(200000, '\0');
	std::mt19937 random(23);
	for (char& c : noise)
		c = static_cast<char>(random());
	QuillonTest::writeFile(dir.file("random.mp4"), noise);
	const std::string indexless = cut(mp4, dir.file("indexless.mp4"), QuillonTest::readFile(mp4).find("moov") - 8);

	for (const std::string& path : {dir.file("empty.mp4"), dir.file("random.mp4"), indexless, dir.file("missing.mp4")})
	{
		SCOPED_TRACE(path);
		const AnalysisOutcome outcome = analyze(path);
		EXPECT_LT(outcome.seconds, 10.0);
		EXPECT_TRUE(outcome.deleted);
		ASSERT_EQ(AnalysisOutcome::DONE, outcome.status) << outcome.error;
		SCOPED_TRACE(outcome.info->toString());
		EXPECT_FALSE(outcome.info->errors->empty());
		EXPECT_EQ(0, outcome.image.width());
	}
}

TEST_F(MediaAnalyzerBadInputTest, FilesCutInHalfKeepTheirStreams)
{
	QuillonTest::TempDir dir("analyzer-half");
	const std::vector<std::string> input = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-f", "lavfi",
		"-i", "sine=duration=4:sample_rate=48000"};
	std::vector<std::string> ts = input;
	ts.insert(ts.end(), {"-c:v", "mpeg2video", "-c:a", "ac3"});
	std::vector<std::string> mkv = input;
	mkv.insert(mkv.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
	const std::vector<std::pair<std::string, std::string>> files = {
		{QuillonTest::makeWithFfmpeg(dir.file("whole.ts"), ts), dir.file("half.ts")},
		{QuillonTest::makeWithFfmpeg(dir.file("whole.mkv"), mkv), dir.file("half.mkv")}};
	for (const auto& file : files)
	{
		const std::string half = cut(file.first, file.second, QuillonTest::readFile(file.first).size() / 2);
		SCOPED_TRACE(half);
		const AnalysisOutcome outcome = analyze(half);
		EXPECT_LT(outcome.seconds, 10.0);
		ASSERT_EQ(AnalysisOutcome::DONE, outcome.status) << outcome.error;
		SCOPED_TRACE(outcome.info->toString());
		EXPECT_TRUE(outcome.info->videoStream());
		EXPECT_EQ(1u, outcome.info->streamsOfType(MediaInfo::Stream::TYPE_AUDIO)->size());
		EXPECT_EQ(160, outcome.image.width());
	}
}

TEST_F(MediaAnalyzerBadInputTest, AFileCutBeforeItsFirstFrameEndsAtOnceWithAnError)
{
	QuillonTest::TempDir dir("analyzer-no-frame");
	for (const std::size_t into : {16, 60})
	{
		SCOPED_TRACE(into);
		const AnalysisOutcome outcome = analyze(QuillonTest::matroskaCutIntoItsFirstCluster(dir, into));
		EXPECT_LT(outcome.seconds, 5.0);
		ASSERT_EQ(AnalysisOutcome::DONE, outcome.status) << outcome.error;
		SCOPED_TRACE(outcome.info->toString());
		EXPECT_FALSE(outcome.info->errors->empty());
		EXPECT_EQ(0, outcome.image.width());
	}
}

TEST_F(MediaAnalyzerBadInputTest, CancelBeforeAResultAndALaterRequestNeverHang)
{
	// cancel before any result: the future completes as cancelled; a later
	// analyze on the same analyzer still answers.
	QuillonTest::TempDir dir("analyzer-cancel");
	const std::string m4a = QuillonTest::makeWithFfmpeg(dir.file("a.m4a"),
		{"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac"});
	AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create(m4a, false, true, Image::BGRx);
	analyzer->cancel();
	Future<MediaAnalyzer::Result> first = analyzer->analyze(0.0, MediaAnalyzer::Fast);
	analyzer->cancel();
	ASSERT_TRUE(first.tryWait(1000));
	EXPECT_TRUE(first.cancelled() || first.error().empty());
	Future<MediaAnalyzer::Result> second = analyzer->analyze(0.5, MediaAnalyzer::Fast);
	EXPECT_TRUE(second.tryWait(10000));
	analyzer->cancel();
	EXPECT_TRUE(QuillonTest::waitForAnalyzerDeletion(analyzer));
}

namespace {

gboolean blockMainLoop(gpointer started)
{
	static_cast<std::atomic<bool>*>(started)->store(true);
	std::this_thread::sleep_for(std::chrono::milliseconds(2500));
	return FALSE;
}

} // namespace

TEST_F(MediaAnalyzerBadInputTest, DeletionDoesNotWaitForAStuckMainLoop)
{
	// The error of the missing file reaches the bus while the GLib main loop
	// is stuck: deletion goes ahead, and the bus callback never runs on the
	// deleted analyzer.
	std::atomic<bool> started{false};
	g_timeout_add(0, blockMainLoop, &started);
	while (!started)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));

	AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create("/nonexistent/missing.mp4", false, true, Image::BGRx);
	Future<MediaAnalyzer::Result> result = analyzer->analyze(0.0, MediaAnalyzer::Fast);
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	analyzer->cancel();
	EXPECT_TRUE(result.available());
	const auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(QuillonTest::waitForAnalyzerDeletion(analyzer, 2000));
	EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
	// Let the loop run again with the bus watch gone.
	std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

TEST_F(MediaAnalyzerBadInputTest, ALaterRequestOnAFailedFileEndsWithCancel)
{
	// The pipeline of a file without streams never started: a second
	// request waits for the caller's cancel, and then nothing stays behind.
	QuillonTest::TempDir dir("analyzer-seek");
	QuillonTest::writeFile(dir.file("empty.mkv"), "");
	AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create(dir.file("empty.mkv"), false, true, Image::BGRx);
	Future<MediaAnalyzer::Result> first = analyzer->analyze(0.0, MediaAnalyzer::Fast);
	ASSERT_TRUE(first.tryWait(10000));
	ASSERT_TRUE(first.error().empty()) << first.error();
	EXPECT_FALSE(first.data().mediaInfo->errors->empty());

	Future<MediaAnalyzer::Result> second = analyzer->analyze(5.0, MediaAnalyzer::Precise);
	analyzer->cancel();
	ASSERT_TRUE(second.tryWait(1000));
	// Depending on how far the failed start got, the decoder refuses the
	// seek at once or holds it until the cancel: either way the request
	// ends, and without a snapshot.
	if (!second.cancelled() && second.error().empty())
	{
		EXPECT_EQ(second.data().image.width(), 0);
	}
	EXPECT_TRUE(QuillonTest::waitForAnalyzerDeletion(analyzer));
}
