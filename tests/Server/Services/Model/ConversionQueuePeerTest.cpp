// The conversion queue with its worker and real pipelines: a short H.264,
// AAC and SRT file made by ffmpeg is converted into the conversion folder
// and judged by ffprobe; stopping, pausing and shutting down mid-way.

#include "../../Core/Model/LibraryTestSupport.h"

#include "../../Transcoding/EngineLoops.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "SuiteLoops.h"

#include "Vornex/Tindral/Model/ConversionHistory.h"
#include "Vornex/Tindral/Model/ConversionServiceImpl.h"
#include "Vornex/Tindral/Model/DefaultMediaInfoService.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Model/ResourceHash.h"

#include <Poco/Event.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ConversionHistory;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::ConversionServiceImpl;
using Vornex::Tindral::Model::DefaultMediaInfoService;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;
using Vornex::Tindral::Model::ResourceHash;
using QuillonTest::runCommand;

namespace {

typedef std::chrono::steady_clock Clock;

bool waitUntil(const std::function<bool()>& done, int milliseconds)
{
	const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
	while (Clock::now() < end)
	{
		if (done())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return done();
}

std::string probe(const std::string& path, const std::string& entries)
{
	return runCommand("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "default=nw=1", path}).out;
}

double probeDuration(const std::string& path)
{
	return std::atof(runCommand("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
		.out.c_str());
}

bool exists(const std::string& path)
{
	struct stat info;
	return ::stat(path.c_str(), &info) == 0;
}

class ConversionQueuePeerTest: public QuillonTest::LibraryFixture
{
protected:
	static void SetUpTestSuite()
	{
		loops.start();
	}

	static void TearDownTestSuite()
		/// Every queue and pipeline of the suite has ended (TearDown).
	{
		loops.stop();
	}

	void SetUp() override
	{
		LibraryFixture::SetUp();
		converted = root.path() + "/Converted";
		sharing.setConversionFolderURL("file://" + converted);
		sharing.apply();
		MediaInfoService::setInstance(&DefaultMediaInfoService::instance());
		history = new ConversionHistory(historyDir.file("ConversionHistory.db"));
		queue.reset(new ConversionServiceImpl(*history, state, true));
		QuillonTest::LogCapture::instance().take();
	}

	void TearDown() override
	{
		queue.reset();
		// Pipelines are torn down in the background; they must not outlive
		// the process's statics.
		QuillonTest::GStreamerTest::waitForStreamingThreads(10000);
		// What the pipelines said, for a failed run.
		for (const QuillonTest::LoggedLine& line: QuillonTest::LogCapture::instance().take())
			if (HasFailure() && line.priority <= 4)
				std::cerr << line.category << ": " << line.text << "\n";
		LibraryFixture::TearDown();
	}

	std::string makeSource(const std::string& name, int seconds)
		/// H.264 and AAC with an SRT track, in Matroska.
	{
		const std::string srt = historyDir.file(name + ".srt");
		QuillonTest::writeFile(srt, "1\n00:00:02,000 --> 00:00:02,800\nHELLO\n\n");
		const std::string duration = std::to_string(seconds);
		return QuillonTest::makeWithFfmpeg(movies + "/" + name, {"-f", "lavfi", "-i",
			"testsrc2=size=320x240:rate=25:duration=" + duration, "-f", "lavfi", "-i",
			"sine=frequency=440:sample_rate=48000:duration=" + duration, "-i", srt, "-map", "0:v", "-map", "1:a",
			"-map", "2:s", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:s", "srt"});
	}

	ConversionService::InitRequest request(const std::string& name, bool softSubtitles)
		/// The request a client makes from the source's media information.
	{
		const std::string path = movies + "/" + name;
		MediaInfo::Ptr info = DefaultMediaInfoService::instance().getMediaInfo(String(path), true, false);
		EXPECT_TRUE(info);
		ConversionService::InitRequest r;
		r.itemId = itemId(moviesId, name);
		r.resourceHash = ResourceHash::forFile(path);
		if (!info)
			return r;
		for (const MediaInfo::Stream::Ptr& stream: *info->streams)
		{
			if (stream->type == MediaInfo::Stream::TYPE_VIDEO && r.videoStreamName.empty())
				r.videoStreamName = stream->name;
			else if (stream->type == MediaInfo::Stream::TYPE_AUDIO && r.audioStreamName.empty())
				r.audioStreamName = stream->name;
			else if (stream->type == MediaInfo::Stream::TYPE_SUBTITLE && r.subtitleReference.type == -1)
			{
				r.subtitleReference.type = 1;
				r.subtitleReference.streamName = stream->name;
			}
		}
		r.videoProfile = "1000";
		r.audioProfile = "128";
		r.allowSoftSubtitles = softSubtitles;
		return r;
	}

	bool idle()
	{
		const ConversionService::ConversionState s = queue->conversionState();
		return s.currentItem.isEmpty() && s.queue->empty();
	}

	bool writing(double minimumProgress = 0.05)
	{
		const ConversionService::ConversionState s = queue->conversionState();
		return s.bytesWritten > 0 && s.progress >= minimumProgress;
	}

	String recordedHash(const ItemId& target)
	{
		bool found = false;
		const ConversionHistory::Item item = history->loadItem(target, &found);
		EXPECT_TRUE(found);
		return item.targetItemResourceHash;
	}

	QuillonTest::TempDir historyDir{"history"};
	std::string converted;
	ConversionHistory::Ptr history;
	ManagerState state;
	std::unique_ptr<ConversionServiceImpl> queue;

	static QuillonTest::SuiteLoops loops;
};

QuillonTest::SuiteLoops ConversionQueuePeerTest::loops;

} // namespace


TEST_F(ConversionQueuePeerTest, ConvertsWithSoftOrBurntSubtitlesAndRecordsTheResult)
{
	const std::string source = makeSource("Holiday.mkv", 3);
	const ConversionService::InitResponse soft = queue->initConversion(request("Holiday.mkv", true));
	ASSERT_EQ("", soft.errorMessage);
	EXPECT_EQ("Holiday.mp4", soft.targetFileName);
	const ConversionService::InitResponse burnt = queue->initConversion(request("Holiday.mkv", false));
	EXPECT_EQ("Holiday 2.mp4", burnt.targetFileName);

	// The first is listed finished while the second runs; the last one
	// leaves the list in the same pass.
	bool sawFinished = false;
	ASSERT_TRUE(waitUntil([&]
	{
		const ConversionService::ConversionState s = queue->conversionState();
		if (s.finished->size() == 1 && s.finished->front().targetItemId == soft.targetItemId)
		{
			sawFinished = true;
			EXPECT_GT(s.finished->front().actualTargetFileSize, 0);
		}
		return idle();
	}, 90000));
	EXPECT_TRUE(sawFinished);
	EXPECT_TRUE(queue->conversionState().finished->empty());

	const std::string softPath = converted + "/Holiday.mp4";
	const std::string burntPath = converted + "/Holiday 2.mp4";
	for (const std::string& path: {softPath, burntPath})
	{
		SCOPED_TRACE(path);
		const std::string codecs = probe(path, "stream=codec_name");
		EXPECT_NE(std::string::npos, codecs.find("codec_name=h264")) << codecs;
		EXPECT_NE(std::string::npos, codecs.find("codec_name=aac")) << codecs;
		EXPECT_EQ(path == softPath, codecs.find("codec_name=mov_text") != std::string::npos) << codecs;
		EXPECT_NEAR(probeDuration(source), probeDuration(path), 0.1);
	}
	EXPECT_EQ(ResourceHash::forFile(softPath), recordedHash(soft.targetItemId));
	EXPECT_EQ(ResourceHash::forFile(burntPath), recordedHash(burnt.targetItemId));

	// Asked again: answered from the history, nothing queued.
	const ConversionService::InitResponse again = queue->initConversion(request("Holiday.mkv", true));
	EXPECT_EQ(soft.targetItemId, again.targetItemId);
	EXPECT_EQ(0u, again.managerStateVersion);
	EXPECT_TRUE(idle());
}


TEST_F(ConversionQueuePeerTest, PauseResumeAndStopWithOrWithoutTheFile)
{
	makeSource("Long.mkv", 20);
	const auto queued = Clock::now();
	const ConversionService::InitResponse first = queue->initConversion(request("Long.mkv", false));
	const std::string firstPath = converted + "/Long.mp4";
	ASSERT_TRUE(waitUntil([&] { return writing(); }, 30000));
	// Written under its hidden name: no file of its own name until it is whole.
	EXPECT_FALSE(exists(firstPath));
	EXPECT_TRUE(exists(ConversionServiceImpl::partialPath(firstPath)));
	EXPECT_EQ(ConversionServiceImpl::partialPath(firstPath), queue->pathBeingWritten(first.targetItemId));

	// Paused: the file stands still; the remaining time counts transcoding only.
	queue->pause();
	const auto pausedAt = Clock::now();
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const Poco::UInt64 held = queue->conversionState().bytesWritten;
	std::this_thread::sleep_for(std::chrono::milliseconds(2000));
	ConversionService::ConversionState s = queue->conversionState();
	EXPECT_TRUE(s.paused);
	EXPECT_EQ(held, s.bytesWritten);
	queue->resume();
	const double pausedSeconds = std::chrono::duration<double>(Clock::now() - pausedAt).count();
	s = queue->conversionState();
	const double activeSeconds = std::chrono::duration<double>(Clock::now() - queued).count() - pausedSeconds;
	ASSERT_GE(s.progress, 0.01f);
	EXPECT_LE(s.secondsRemaining, static_cast<int>(activeSeconds * (1 / s.progress - 1)) + 1)
		<< s.progress << " " << activeSeconds;

	// Stopped with keep, while paused: it still ends; the file is completed
	// as far as it got, not listed finished, and the history keeps no hash
	// for it.
	ASSERT_TRUE(waitUntil([&] { return writing(0.15); }, 30000));
	queue->pause();
	queue->stopConversion(first.targetItemId, true);
	EXPECT_TRUE(queue->isBeingConverted(first.targetItemId));
	ASSERT_TRUE(waitUntil([&] { return idle(); }, 40000));
	queue->resume();
	EXPECT_TRUE(queue->conversionState().finished->empty());
	// What was read before the stop still drains into the file.
	EXPECT_GT(probeDuration(firstPath), 1.0);
	EXPECT_NE(std::string::npos, probe(firstPath, "stream=codec_name").find("codec_name=h264"));
	EXPECT_EQ("", recordedHash(first.targetItemId));
	EXPECT_FALSE(exists(ConversionServiceImpl::partialPath(firstPath)));

	// The same request again is a new conversion under a free name. Stopped
	// without keep: gone from the queue at once, its file once the
	// transcoder has gone; until then its name stays taken.
	const ConversionService::InitResponse second = queue->initConversion(request("Long.mkv", false));
	EXPECT_EQ("Long 2.mp4", second.targetFileName);
	ASSERT_TRUE(waitUntil([&] { return writing(); }, 30000));
	queue->stopConversion(second.targetItemId, false);
	EXPECT_FALSE(queue->isBeingConverted(second.targetItemId));
	EXPECT_TRUE(queue->conversionState().currentItem.isEmpty());
	EXPECT_EQ("Long 3.mp4", queue->initConversion(request("Long.mkv", true)).targetFileName);
	EXPECT_TRUE(waitUntil([&] { return !exists(ConversionServiceImpl::partialPath(converted + "/Long 2.mp4")); }, 40000));
	EXPECT_FALSE(exists(converted + "/Long 2.mp4"));
	EXPECT_TRUE(exists(firstPath));
}


TEST_F(ConversionQueuePeerTest, ShutDownStopsTheRunningConversionWithItsFile)
{
	makeSource("Long.mkv", 20);
	queue->initConversion(request("Long.mkv", false));
	ASSERT_TRUE(waitUntil([&] { return writing(); }, 30000));
	const auto start = Clock::now();
	queue.reset();
	const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
	EXPECT_LT(seconds, 10.0);
	const std::string path = converted + "/Long.mp4";
	EXPECT_GT(probeDuration(path), 0.5);
	EXPECT_NE(std::string::npos, probe(path, "stream=codec_name").find("codec_name=h264"));
}


TEST_F(ConversionQueuePeerTest, PipelineThatCannotDrainFreesTheQueue)
{
	using Vornex::Tindral::Transcoding::GstOfflineTranscoder;
	struct DrainLimit
	{
		const int saved = GstOfflineTranscoder::drainTimeoutMilliseconds;
		DrainLimit() { GstOfflineTranscoder::drainTimeoutMilliseconds = 3000; }
		~DrainLimit() { GstOfflineTranscoder::drainTimeoutMilliseconds = saved; }
	} limit;
	makeSource("Holiday.mkv", 2);
	makeSource("Long.mkv", 20);
	// Neither named stream exists: the pipeline fails and never drains; its
	// bounded end lets the next conversion run, and the failed one is not
	// listed finished.
	ConversionService::InitRequest nothing = request("Holiday.mkv", false);
	nothing.videoStreamName = "video_9";
	nothing.audioStreamName = "audio_9";
	nothing.subtitleReference = Vornex::Tindral::Subtitles::SubtitleReference();
	const ConversionService::InitResponse empty = queue->initConversion(nothing);
	ASSERT_EQ("", empty.errorMessage);
	const ConversionService::InitResponse next = queue->initConversion(request("Long.mkv", false));
	ASSERT_TRUE(waitUntil([&] { return queue->isBeingConverted(next.targetItemId) && writing(); }, 20000));
	EXPECT_TRUE(queue->conversionState().finished->empty());
	EXPECT_EQ("", recordedHash(empty.targetItemId));
	// It leaves no file behind, and the history says why.
	EXPECT_FALSE(exists(converted + "/Holiday.mp4"));
	EXPECT_FALSE(exists(ConversionServiceImpl::partialPath(converted + "/Holiday.mp4")));
	EXPECT_FALSE(history->loadFailure(empty.targetItemId).empty());
}


TEST_F(ConversionQueuePeerTest, ShutDownEndsPromptlyWhileTheMainLoopIsBusy)
{
	// As in the desktop program, whose Quit runs on the main loop's thread:
	// nothing turns the loop while the queue shuts down. The file is ended
	// at the muxer and its end is seen all the same, within the wait.
	makeSource("Long.mkv", 20);
	queue->initConversion(request("Long.mkv", false));
	ASSERT_TRUE(waitUntil([&] { return writing(); }, 30000));
	struct Gate
	{
		Poco::Event held;
		Poco::Event release;
	} gate;
	g_idle_add([](gpointer data) -> gboolean
	{
		Gate* gate = static_cast<Gate*>(data);
		gate->held.set();
		gate->release.wait();
		return G_SOURCE_REMOVE;
	}, &gate);
	ASSERT_TRUE(gate.held.tryWait(10000));

	Poco::Event down;
	std::thread stopper([&]
	{
		queue.reset();
		down.set();
	});
	const bool prompt = down.tryWait(10000);
	gate.release.set();
	stopper.join();
	EXPECT_TRUE(prompt) << "the shut-down waited for the main loop";

	// Its file is whole and has its own name; nothing is left to do.
	const std::string path = converted + "/Long.mp4";
	EXPECT_FALSE(exists(ConversionServiceImpl::partialPath(path)));
	EXPECT_NE(std::string::npos, probe(path, "stream=codec_name").find("codec_name=h264"));
	EXPECT_GT(probeDuration(path), 0.5);
	EXPECT_TRUE(Vornex::Foundation::List<ConversionHistory::QueueEntry>(history->loadQueue())->empty());
}
