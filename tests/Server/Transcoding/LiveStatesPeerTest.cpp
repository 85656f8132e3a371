// The regular segment state over a real live transcoder: a topology built
// from a request, segments read in order as HTTP workers read them, a cold
// request in the middle, and shut-down while producing. Judged by ffprobe.
#include "Vornex/Tindral/Transcoding/GstLiveTranscoder.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/IFrameTranscodingState.h"
#include "Vornex/Tindral/Transcoding/RegularTranscodingState.h"
#include "Vornex/Tindral/Transcoding/SimpleTranscodingState.h"
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"

#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include "EngineLoops.h"
#include "LivePeerSupport.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Tindral::Logging::Tag;
using Vornex::Tindral::Model::MediaInfo;
using namespace Vornex::Tindral::Transcoding;

namespace {

const double SOURCE_SECONDS = 30.0;

using QuillonTest::mainLoopTurns;
using QuillonTest::mappedSegments;
using QuillonTest::processesOfOurs;
using QuillonTest::readAll;
using QuillonTest::segmentsLeft;
using QuillonTest::waitUntil;

class LiveStatesPeerTest: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		QuillonTest::startEngineLoops();
		source = new QuillonTest::TempDir("live-states");
		// H.264 High with a 2 s GOP and stereo AAC.
		media = QuillonTest::makeH264AacMovie(source->file("movie.mkv"), 30);
	}

	static void TearDownTestSuite()
	{
		delete source;
	}

	void SetUp() override
	{
		Segment::setReaderWaitMilliseconds(1000);
		// The record analysis would give this file, with the decoder's names.
		info = QuillonTest::h264AacRecord(SOURCE_SECONDS, "video_0", "audio_0");

		TranscodingService::InitRequest request;
		request.path = media;
		request.clientId = "client";
		request.videoStreamName = "video_0";
		request.audioStreamName = "audio_0";
		request.videoProfiles.push_back("400");
		request.alternativeAudioProfiles.push_back("64");
		request.surroundAudioMode = 2;
		this->request = request;
		TranscodingManagerImpl::InitLiveTranscoding builder(Tag("live", 0));
		topology = builder.createRegularTopology(request, info);
		AutoPtr<GstLiveTranscoder> live(new GstLiveTranscoder(Tag("live", 9), "client", topology, media,
			TranscodingOptions()));
		transcoder = live;
		state = new RegularTranscodingState(Tag("live", 9), transcoder, topology, 15, 5);
	}

	void TearDown() override
	{
		if (state)
			state->shutDown();
		state = AutoPtr<RegularTranscodingState>();
		transcoder = AutoPtr<Transcoder>();
		// Pipelines are torn down in the background; their elements must not
		// outlive the process's statics.
		QuillonTest::GStreamerTest::waitForStreamingThreads(10000);
		Segment::setReaderWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);
	}

	static double probeDuration(const std::string& path)
	{
		return std::atof(QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
			"csv=p=0", path}).out.c_str());
	}

	static QuillonTest::TempDir* source;
	static std::string media;
	TranscodingService::InitRequest request;
	MediaInfo::Ptr info;
	AutoPtr<LiveTopology> topology;
	AutoPtr<Transcoder> transcoder;
	AutoPtr<RegularTranscodingState> state;
};

QuillonTest::TempDir* LiveStatesPeerTest::source = nullptr;
std::string LiveStatesPeerTest::media;

TEST_F(LiveStatesPeerTest, InOrderReaderGetsTheWholeVideoWithoutASeek)
{
	ASSERT_EQ(topology->segmentDuration, 3.0);
	const int count = static_cast<int>(SOURCE_SECONDS / 3.0);
	std::string ts;
	std::string audio;
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < count; ++i)
	{
		bool cancelled = false;
		const std::string segment = readAll(state->getSegment("mx0-pl0", i, false), cancelled);
		ASSERT_FALSE(cancelled) << "segment " << i;
		ASSERT_FALSE(segment.empty()) << "segment " << i;
		ts += segment;
		audio += readAll(state->getSegment("mx1-pl0-alt", i, false), cancelled);
		EXPECT_FALSE(cancelled) << "audio " << i;
	}
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
	EXPECT_EQ(state->startSegmentIndex(), 0) << "read in order: the only seek is the first";
	EXPECT_FALSE(state->error()) << state->errorMessage();

	QuillonTest::TempDir out("live-states-out");
	QuillonTest::writeFile(out.file("all.ts"), ts);
	const std::string streams = QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries",
		"stream=codec_name", "-of", "default=nw=1", out.file("all.ts")}).out;
	EXPECT_NE(std::string::npos, streams.find("codec_name=h264")) << streams;
	EXPECT_NEAR(probeDuration(out.file("all.ts")), SOURCE_SECONDS, 3.0);
	QuillonTest::writeFile(out.file("audio.aac"), audio);
	const std::string audioStreams = QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries",
		"stream=codec_name", "-of", "default=nw=1", out.file("audio.aac")}).out;
	EXPECT_NE(std::string::npos, audioStreams.find("codec_name=aac")) << audioStreams;
}

TEST_F(LiveStatesPeerTest, ColdRequestStartsWithinAGopOfItsTime)
{
	const int index = 5;
	bool cancelled = false;
	const std::string segment = readAll(state->getSegment("mx0-pl0", index, false), cancelled);
	ASSERT_FALSE(cancelled);
	ASSERT_FALSE(segment.empty());
	QuillonTest::TempDir out("live-states-cold");
	QuillonTest::writeFile(out.file("cold.ts"), segment);
	const std::string first = QuillonTest::runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0",
		"-show_entries", "packet=pts_time", "-of", "csv=p=0", "-read_intervals", "%+#1", out.file("cold.ts")}).out;
	// Stream time 0 is one hour on the transport stream's clock.
	const double pts = std::atof(first.c_str()) - 3600.0;
	EXPECT_NEAR(pts, index * 3.0, 2.0) << first;
}

TEST_F(LiveStatesPeerTest, ShutDownInEveryPhaseReturnsPromptlyAndLeavesNothingBehind)
{
	enum Phase { Unstarted, Producing, BlockedAtWindow, Paused };
	for (Phase phase : {Unstarted, Producing, BlockedAtWindow, Paused})
	{
		SCOPED_TRACE(phase);
		AutoPtr<GstLiveTranscoder> live(new GstLiveTranscoder(Tag("live", 9), "client", topology, media,
			TranscodingOptions()));
		// A window of two holds the producer after two segments.
		const bool small = phase == BlockedAtWindow;
		AutoPtr<RegularTranscodingState> subject(new RegularTranscodingState(Tag("live", 9), live, topology,
			small ? 1 : 15, small ? 1 : 5));
		live = AutoPtr<GstLiveTranscoder>();
		bool cancelled = false;
		if (phase != Unstarted)
			readAll(subject->getSegment("mx0-pl0", 0, false), cancelled);
		if (phase == Paused)
			readAll(subject->getSegment("mx1-pl0-alt", 0, false), cancelled);
		if (phase == BlockedAtWindow || phase == Paused)
			std::this_thread::sleep_for(std::chrono::milliseconds(1500));
		const std::set<std::string> mapped = mappedSegments();
		const auto start = std::chrono::steady_clock::now();
		subject->shutDown();
		subject = AutoPtr<RegularTranscodingState>();
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
		// The application keeps one encoder program for all its encodes.
		EXPECT_LE(processesOfOurs().size(), 2u) << "an encoder program per transcoder";
		std::set<std::string> left;
		waitUntil([&]
		{
			left = segmentsLeft(mapped);
			return left.empty();
		}, 5000);
		EXPECT_TRUE(left.empty()) << left.size() << " shared memory segments left, first " << *left.begin();
	}
}

TEST_F(LiveStatesPeerTest, ShutDownWhileProducingReturnsPromptly)
{
	bool cancelled = false;
	readAll(state->getSegment("mx0-pl0", 0, false), cancelled);
	// The producer runs on and soon waits at the window.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const auto start = std::chrono::steady_clock::now();
	state->shutDown();
	state = AutoPtr<RegularTranscodingState>();
	transcoder = AutoPtr<Transcoder>();
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The key frames ffprobe finds in a header and one I-frame segment: their
// stream times, in seconds.
std::vector<double> keyFrameTimes(const std::string& header, const std::string& frame, std::string& frames)
{
	QuillonTest::TempDir out("live-states-iframe");
	QuillonTest::writeFile(out.file("frame.ts"), header + frame);
	frames = QuillonTest::runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
		"frame=key_frame,pts_time", "-of", "csv=p=0", out.file("frame.ts")}).out;
	std::vector<double> times;
	std::istringstream lines(frames);
	for (std::string line; std::getline(lines, line);)
	{
		// Stream time 0 is one hour on the transport stream's clock.
		if (line.compare(0, 2, "1,") == 0)
			times.push_back(std::atof(line.substr(2).c_str()) - 3600.0);
	}
	return times;
}

::testing::AssertionResult oneKeyFrameInSlot(const std::string& header, const std::string& frame, int index)
	/// The I-frame segment of a 3 s slot holds one key frame, and it lies
	/// within the slot.
{
	std::string frames;
	const std::vector<double> times = keyFrameTimes(header, frame, frames);
	if (times.size() != 1)
		return ::testing::AssertionFailure() << times.size() << " key frames:\n" << frames;
	if (times[0] < index * 3.0 - 0.01 || times[0] >= index * 3.0 + 3.0)
		return ::testing::AssertionFailure() << "key frame at " << times[0] << " s:\n" << frames;
	return ::testing::AssertionSuccess();
}

AutoPtr<IFrameTranscodingState> iFrameState(const TranscodingService::InitRequest& request, const MediaInfo::Ptr& info,
	const std::string& media, String& playlist, AutoPtr<GstLiveTranscoder>* transcoder = nullptr)
{
	TranscodingManagerImpl::InitLiveTranscoding builder(Tag("live", 0));
	AutoPtr<LiveTopology> iframeTopology = builder.createIFrameTopology(request, info);
	AutoPtr<GstLiveTranscoder> live(new GstLiveTranscoder(Tag("iframe", 9), "client", iframeTopology, media,
		TranscodingOptions()));
	live->iFrameMode = true;
	if (transcoder)
		*transcoder = live;
	playlist = iframeTopology->iframePlaylistDescriptions[0]->playlist->playlistName();
	return new IFrameTranscodingState(Tag("iframe", 9), live, 3.0, playlist);
}

TEST_F(LiveStatesPeerTest, IFrameHeaderFirstThenASlotGiveOneKeyFrameOfThatSlot)
{
	String playlist;
	AutoPtr<IFrameTranscodingState> iframe = iFrameState(request, info, media, playlist);
	bool cancelled = false;
	const std::string header = readAll(iframe->getSegment(playlist, IFrameTranscodingState::HEADER_INDEX, false), cancelled);
	ASSERT_FALSE(cancelled);
	ASSERT_EQ(header.size(), 376u);
	// Passed through, at most one key frame per 10 s: slot 3 (9..12 s) holds
	// the one at 10 s.
	const int index = 3;
	const std::string frame = readAll(iframe->getSegment(playlist, index, false), cancelled);
	iframe->shutDown();
	ASSERT_FALSE(cancelled);
	EXPECT_TRUE(oneKeyFrameInSlot(header, frame, index));
}

TEST_F(LiveStatesPeerTest, EncodedIFramesGiveEverySlotAKeyFrameOfItsOwn)
{
	// Not marked as having IDR frames: the I-frame chain decodes and encodes
	// one picture per 3 s slot, from the source's key frames (2 s apart).
	info->videoStream()->setProperty(MediaInfo::PROP_H264_IDR_FRAME_PRESENT, false);
	// Slots read after the header, on a fresh state each: first, second, and
	// later ones after jumps forward and back.
	for (const std::vector<int>& slots : std::vector<std::vector<int> >{{0}, {1}, {1, 8}, {8, 2}})
	{
		String playlist;
		AutoPtr<IFrameTranscodingState> iframe = iFrameState(request, info, media, playlist);
		bool cancelled = false;
		const std::string header = readAll(iframe->getSegment(playlist, IFrameTranscodingState::HEADER_INDEX, false),
			cancelled);
		ASSERT_FALSE(cancelled);
		ASSERT_EQ(header.size(), 376u);
		for (int index : slots)
		{
			SCOPED_TRACE(index);
			const std::string frame = readAll(iframe->getSegment(playlist, index, false), cancelled);
			ASSERT_FALSE(cancelled);
			EXPECT_TRUE(oneKeyFrameInSlot(header, frame, index));
		}
		iframe->shutDown();
	}
}

TEST_F(LiveStatesPeerTest, EncodedIFrameShutDownReturnsPromptlyAndLeavesNothingBehind)
{
	info->videoStream()->setProperty(MediaInfo::PROP_H264_IDR_FRAME_PRESENT, false);
	// Right after the header request its seek may not have run yet; after a
	// slot the encoder is busy.
	for (bool afterSlot : {false, true})
	{
		SCOPED_TRACE(afterSlot);
		String playlist;
		AutoPtr<IFrameTranscodingState> iframe = iFrameState(request, info, media, playlist);
		Segment::Ptr header = iframe->getSegment(playlist, IFrameTranscodingState::HEADER_INDEX, false);
		bool cancelled = false;
		if (afterSlot)
		{
			readAll(iframe->getSegment(playlist, 1, false), cancelled);
			ASSERT_FALSE(cancelled);
		}
		Segment::Ptr waiting = iframe->getSegment(playlist, 9, false);
		const std::set<std::string> mapped = mappedSegments();
		const auto start = std::chrono::steady_clock::now();
		iframe->shutDown();
		iframe = AutoPtr<IFrameTranscodingState>();
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
		readAll(waiting, cancelled);
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "a reader is not left waiting";
		EXPECT_LE(processesOfOurs().size(), 2u) << "an encoder program per transcoder";
		std::set<std::string> left;
		waitUntil([&]
		{
			// Those in use before, and any a late start made.
			std::set<std::string> names = mappedSegments();
			names.insert(mapped.begin(), mapped.end());
			left = segmentsLeft(names);
			return left.empty();
		}, 5000);
		EXPECT_TRUE(left.empty()) << left.size() << " shared memory segments left, first " << *left.begin();
	}
}

TEST_F(LiveStatesPeerTest, ATranscoderErrorEndsEachKindOfSessionAndTheBusLoopGoesOn)
{
	// The error comes on the GLib loop's thread, from the pipeline's bus; each
	// session takes the pipeline lock to end itself.
	struct Session
	{
		const char* kind;
		AutoPtr<TranscodingState> state;
		AutoPtr<GstLiveTranscoder> transcoder;
		String playlist;
		int index;
	};
	std::vector<Session> sessions;
	sessions.push_back(Session{"regular", state, transcoder.cast<GstLiveTranscoder>(), "mx0-pl0", 0});
	Session iframe{"i-frame", nullptr, nullptr, "", IFrameTranscodingState::HEADER_INDEX};
	iframe.state = iFrameState(request, info, media, iframe.playlist, &iframe.transcoder);
	sessions.push_back(iframe);
	TranscodingManagerImpl::InitLiveTranscoding builder(Tag("live", 0));
	AutoPtr<LiveTopology> simpleTopology = builder.createSimpleTopology(request, info, false);
	ASSERT_TRUE(simpleTopology);
	AutoPtr<GstLiveTranscoder> simpleLive(new GstLiveTranscoder(Tag("live", 9), "other", simpleTopology, media,
		TranscodingOptions()));
	sessions.push_back(Session{"simple", new SimpleTranscodingState(Tag("live", 9), simpleLive, simpleTopology),
		simpleLive, "simple-mx0-pl0", 27});

	for (Session& session : sessions)
	{
		SCOPED_TRACE(session.kind);
		// Once the session produces.
		bool cancelled = false;
		readAll(session.state->getSegment(session.playlist, session.index, false), cancelled);
		ASSERT_FALSE(cancelled);
		GstElement* pipeline = GST_ELEMENT(session.transcoder->pipeline());
		GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "injected");
		gst_element_post_message(pipeline, gst_message_new_error(GST_OBJECT(pipeline), error, "test"));
		g_error_free(error);
		// Twice: the first turn may come before the bus message's.
		for (int turn = 0; turn < 2; ++turn)
		{
			EXPECT_TRUE(mainLoopTurns(5000)) << "the bus loop still turns";
		}
		if (session.state != sessions[1].state)
		{
			EXPECT_TRUE(session.state->error()) << "the session ends with the error";
		}
		session.state->shutDown();
	}
}

TEST_F(LiveStatesPeerTest, SimpleStreamStartsAtTheRequestedSecond)
{
	TranscodingManagerImpl::InitLiveTranscoding builder(Tag("live", 0));
	AutoPtr<LiveTopology> simpleTopology = builder.createSimpleTopology(request, info, false);
	ASSERT_TRUE(simpleTopology);
	AutoPtr<GstLiveTranscoder> live(new GstLiveTranscoder(Tag("live", 9), "client", simpleTopology, media,
		TranscodingOptions()));
	AutoPtr<SimpleTranscodingState> simple(new SimpleTranscodingState(Tag("live", 9), live, simpleTopology));
	live = AutoPtr<GstLiveTranscoder>();
	const int second = 12;
	Segment::Ptr stream = simple->getSegment("simple-mx0-pl0", second, false);
	bool cancelled = false;
	const std::string bytes = readAll(stream, cancelled);
	simple->shutDown();
	ASSERT_FALSE(cancelled);
	QuillonTest::TempDir out("live-states-simple");
	QuillonTest::writeFile(out.file("stream.mkv"), bytes);
	// The live stream's times start at 0 and it carries no duration: its
	// frames tell where it began (10 per second of source). The seek is not
	// frame-accurate: it may start at the key frame before (2 s GOP).
	const std::string packets = QuillonTest::runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0",
		"-count_packets", "-show_entries", "stream=codec_name,nb_read_packets", "-of", "default=nw=1",
		out.file("stream.mkv")}).out;
	EXPECT_NE(std::string::npos, packets.find("codec_name=h264")) << packets;
	const std::size_t at = packets.find("nb_read_packets=");
	ASSERT_NE(std::string::npos, at) << packets;
	const double frames = std::atof(packets.c_str() + at + 16);
	EXPECT_GE(frames / 10.0, SOURCE_SECONDS - second - 0.1) << packets;
	EXPECT_LE(frames / 10.0, SOURCE_SECONDS - second + 2.1) << packets;
}

} // namespace
