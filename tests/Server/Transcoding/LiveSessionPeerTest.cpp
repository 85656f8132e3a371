// Live sessions over real pipelines: a playback started through the
// registry, segments read as HTTP workers read them and prepared around a
// position, judged by ffprobe; then each way a session ends (closing, the
// client's next playback, closing everything) leaves within a bound no live
// transcoder, streaming thread, encoder program of its own, shared memory
// or temporary file.
#include "Vornex/Foundation/FileInfo.h"
#include "Vornex/Tindral/External/SharedMemoryManager.h"
#include "Vornex/Tindral/Model/MediaInfoService.h"
#include "Vornex/Tindral/Transcoding/GstLiveTranscoder.h"
#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"

#include "External/grallis.h"

#include "EngineLoops.h"
#include "LivePeerSupport.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/EnvScope.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;
using namespace Vornex::Tindral::Transcoding;

namespace {

const double SOURCE_SECONDS = 20.0;

using QuillonTest::filesIn;
using QuillonTest::mappedSegments;
using QuillonTest::processesOfOurs;
using QuillonTest::readAll;
using QuillonTest::segmentsLeft;
using QuillonTest::threadNames;
using QuillonTest::waitUntil;

// The record the analysis gives this file, with the decoder's stream names.
class RecordService: public MediaInfoService
{
public:
	MediaInfo::Ptr getMediaInfo(const FileInfo&, bool, bool) override
	{
		return QuillonTest::h264AacRecord(SOURCE_SECONDS, "video_0", "audio_0");
	}

	void cancelCreate(const String&) override {}
};

class LiveSessionPeerTest: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		// A temporary folder of our own, before anything reads TMPDIR.
		temporary = new QuillonTest::TempDir("live-session-tmp");
		tmpdir = new QuillonTest::EnvScope("TMPDIR", temporary->path().c_str());
		QuillonTest::startEngineLoops();
		// As the server does at start-up: the encoder program's client
		// threads are then no streaming threads.
		grallis_launch();
		source = new QuillonTest::TempDir("live-session");
		// H.264 High with a 2 s GOP and stereo AAC.
		media = QuillonTest::makeH264AacMovie(source->file("movie.mkv"), 20);
	}

	static void TearDownTestSuite()
	{
		delete source;
		// Later suites of the process make their folders where they did before.
		delete tmpdir;
		delete temporary;
	}

	void SetUp() override
	{
		Segment::setReaderWaitMilliseconds(1000);
		MediaInfoService::setInstance(&service);
		registry.reset(new TranscodingManagerImpl);
		QuillonTest::LogCapture::instance().take();
	}

	void TearDown() override
	{
		registry->closeAllSessions();
		registry.reset();
		MediaInfoService::setInstance(nullptr);
		QuillonTest::GStreamerTest::waitForStreamingThreads(10000);
		Segment::setReaderWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);
	}

	TranscodingService::InitRequest request() const
	{
		TranscodingService::InitRequest r;
		r.path = media;
		r.clientId = "client";
		r.userId = "user";
		r.videoStreamName = "video_0";
		r.audioStreamName = "audio_0";
		r.videoProfiles.push_back("400");
		r.alternativeAudioProfiles.push_back("64");
		r.surroundAudioMode = 2;
		r.deinterlacing = 1;
		r.clientVersion = 210.0;
		return r;
	}

	String start()
	{
		const TranscodingService::Response response = registry->initLiveTranscoding(request(), MediaInfo::Ptr());
		EXPECT_EQ(response.error, "");
		return response.playbackId;
	}

	static double probeDuration(const std::string& path)
	{
		return std::atof(QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
			"csv=p=0", path}).out.c_str());
	}

	static QuillonTest::TempDir* temporary;
	static QuillonTest::EnvScope* tmpdir;
	static QuillonTest::TempDir* source;
	static std::string media;
	RecordService service;
	std::unique_ptr<TranscodingManagerImpl> registry;
};

QuillonTest::TempDir* LiveSessionPeerTest::temporary = nullptr;
QuillonTest::EnvScope* LiveSessionPeerTest::tmpdir = nullptr;
QuillonTest::TempDir* LiveSessionPeerTest::source = nullptr;
std::string LiveSessionPeerTest::media;

TEST_F(LiveSessionPeerTest, SegmentsOfAStartedPlaybackAreTheVideoInOrder)
{
	const String id = start();
	ASSERT_FALSE(id.empty());
	const int length = registry->getSegmentLength(id, "mx0-pl0");
	ASSERT_EQ(length, 3);
	std::string ts;
	for (int i = 0; i < 3; ++i)
	{
		bool cancelled = false;
		const std::string segment = readAll(registry->getSegment(id, "mx0-pl0", i), cancelled);
		ASSERT_FALSE(cancelled) << "segment " << i;
		ASSERT_FALSE(segment.empty()) << "segment " << i;
		ts += segment;
	}
	EXPECT_FALSE(registry->hasError(id));
	EXPECT_TRUE(registry->liveSessions().sessions()->find(id)->second.active);
	// The next two segments of the main and the audio playlist, made and
	// complete when the call returns.
	registry->prepareSegment(id, 3 * length + 0.5, "user");
	bool cancelled = false;
	const std::string next = readAll(registry->getSegment(id, "mx0-pl0", 3), cancelled);
	EXPECT_FALSE(cancelled);
	ts += next;

	QuillonTest::TempDir out("live-session-out");
	QuillonTest::writeFile(out.file("all.ts"), ts);
	const std::string streams = QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries",
		"stream=codec_name", "-of", "default=nw=1", out.file("all.ts")}).out;
	EXPECT_NE(std::string::npos, streams.find("codec_name=h264")) << streams;
	EXPECT_NEAR(probeDuration(out.file("all.ts")), 4.0 * length, 2.0);
	EXPECT_EQ(registry->closeLiveTranscoding(id, "user"), "");
	const std::string uuid = id.substr(id.find('-') + 1);
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take())
		EXPECT_EQ(line.text.find(uuid), std::string::npos) << line.category << ": " << line.text;
}

TEST_F(LiveSessionPeerTest, EveryEndingOfASessionLeavesNothingBehind)
{
	enum Ending { Closed, NextPlayback, ClosedAll };
	for (Ending ending : {Closed, NextPlayback, ClosedAll})
	{
		SCOPED_TRACE(ending);
		const std::set<std::string> temporaryBefore = filesIn(temporary->path());
		const String id = start();
		bool cancelled = false;
		ASSERT_FALSE(readAll(registry->getSegment(id, "mx0-pl0", 0), cancelled).empty());
		const String iframe = registry->getTopologies(id)[1]->iframePlaylistDescriptions[0]->playlist->playlistName();
		readAll(registry->getSegment(id, iframe, PlaylistUtil::IFRAME_HEADER_SEGMENT_INDEX), cancelled);
		EXPECT_EQ(GstLiveTranscoder::liveTranscoderCount(), 2u) << "the regular and the I-frame transcoder";
		const std::set<std::string> mapped = mappedSegments();

		const auto start = std::chrono::steady_clock::now();
		String successor;
		if (ending == Closed)
			registry->closeLiveTranscoding(id, "user");
		else if (ending == NextPlayback)
			successor = this->start();
		else
			registry->closeAllSessions();
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
		EXPECT_EQ(registry->getClientVersion(id), 0.0) << "ended";

		EXPECT_TRUE(waitUntil([] { return GstLiveTranscoder::liveTranscoderCount() == 0; }, 10000))
			<< GstLiveTranscoder::liveTranscoderCount() << " transcoders left";
		EXPECT_TRUE(QuillonTest::GStreamerTest::waitForStreamingThreads(10000)) << threadNames();
		// The application keeps one encoder program for all its encodes.
		EXPECT_LE(processesOfOurs().size(), 2u);
		std::set<std::string> left;
		waitUntil([&]
		{
			left = segmentsLeft(mapped);
			return left.empty();
		}, 5000);
		EXPECT_TRUE(left.empty()) << left.size() << " shared memory segments left, first " << *left.begin();
		EXPECT_EQ(filesIn(temporary->path()), temporaryBefore);
		if (!successor.empty())
			registry->closeLiveTranscoding(successor, "user");
	}
}

} // namespace
