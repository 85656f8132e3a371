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

#include "AnalysisTask.h"
#include "EngineLoops.h"
#include "LivePeerSupport.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/EnvScope.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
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
		return record ? record : QuillonTest::h264AacRecord(SOURCE_SECONDS, "video_0", "audio_0");
	}

	void cancelCreate(const String&) override {}

	MediaInfo::Ptr record; /// the analysis's record, where a test sets one
};

struct VideoFrames
{
	int count;
	double first;
	std::string picture; ///< the first two, 80x60 grey
};

VideoFrames videoFrames(const std::string& ts, const std::string& path)
	/// The frames of a segment's video, the time of its first and its first
	/// two pictures.
{
	QuillonTest::writeFile(path, ts);
	const std::string out = QuillonTest::runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
		"frame=pts_time", "-of", "csv=p=0", path}).out;
	VideoFrames frames{0, -1.0, ""};
	std::istringstream lines(out);
	for (std::string line; std::getline(lines, line);)
		if (!line.empty() && frames.count++ == 0)
			frames.first = std::atof(line.c_str());
	frames.picture = QuillonTest::runCommand("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-frames:v", "2",
		"-vf", "scale=80:60", "-pix_fmt", "gray", "-f", "rawvideo", "-"}).out;
	return frames;
}

double pictureDifference(const std::string& a, const std::string& b)
	/// The mean absolute difference of two grey pictures of one size.
{
	if (a.empty() || a.size() != b.size())
		return 255.0;
	double total = 0;
	for (std::size_t i = 0; i < a.size(); ++i)
		total += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i])));
	return total / static_cast<double>(a.size());
}

std::string greyRamp(const std::string& rate)
	/// A lavfi source of 12 s: each picture a flat grey 10 levels above the
	/// one before.
{
	return "color=c=black:size=320x240:rate=" + rate + ":duration=12,geq=lum='mod(N*10\\,256)':cb=128:cr=128";
}

std::string picturesWithText(const std::string& ts, const std::string& path)
	/// One character per picture of a segment of flat grey pictures: '#'
	/// where its lower third holds drawn text, '.' where it is flat.
{
	QuillonTest::writeFile(path, ts);
	const int width = 80;
	const int height = 60;
	const std::string grey = QuillonTest::runCommand("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-vf",
		"scale=80:60", "-pix_fmt", "gray", "-f", "rawvideo", "-"}).out;
	std::string pattern;
	const std::size_t size = static_cast<std::size_t>(width * height);
	for (std::size_t at = 0; at + size <= grey.size(); at += size)
	{
		int low = 255;
		int high = 0;
		for (std::size_t i = at + size * 2 / 3; i < at + size; ++i)
		{
			low = std::min(low, int(static_cast<unsigned char>(grey[i])));
			high = std::max(high, int(static_cast<unsigned char>(grey[i])));
		}
		pattern += high - low > 64 ? '#' : '.';
	}
	return pattern;
}

int tenthsWithSound(const std::string& audio, const std::string& path)
	/// How many tenths of a second of a segment's sound are loud.
{
	QuillonTest::writeFile(path, audio);
	const std::string pcm = QuillonTest::runCommand("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1",
		"-ar", "8000", "-"}).out;
	const std::size_t block = 800 * 2;
	int loud = 0;
	for (std::size_t at = 0; at + block <= pcm.size(); at += block)
	{
		double sum = 0;
		for (std::size_t i = at; i < at + block; i += 2)
		{
			const int sample = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i])
				| static_cast<unsigned char>(pcm[i + 1]) << 8);
			sum += static_cast<double>(sample) * sample;
		}
		if (std::sqrt(sum / 800) > 1000)
			++loud;
	}
	return loud;
}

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
		service.record = nullptr;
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

	std::string segmentBytes(const String& id, int index, const String& playlist = "mx0-pl0")
		/// A segment of the playlist (the main one unless named), read whole.
	{
		bool cancelled = false;
		const std::string bytes = readAll(registry->getSegment(id, playlist, index), cancelled);
		EXPECT_FALSE(cancelled) << "segment " << index;
		return bytes;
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

TEST_F(LiveSessionPeerTest, ASegmentSoughtToHoldsWhatItHoldsInPlaybackOrder)
{
	// Files whose data begins late: the playlist's time 0 is the data's
	// start, so the pipeline moves every buffer earlier by that much. After
	// a seek the moved buffers fell before the demuxer's segment and were
	// clipped: the segment sought to lost the data's delay (1.8 s of 3 in
	// the MP4 file, 0.6 s in the transport stream). The program stream's
	// demuxer lands a second after its target, at the pack whose clock is
	// the target: the segment held its first picture that long instead. At
	// 29.97 fps a segment's start falls inside a picture: the one before
	// began the sought segment, and the next was lost. So it did where the
	// pictures lie 7 ms off the frame grid, as in WebM with Opus sound. At
	// 60 fps the muxer's time of the key frame that starts a segment came
	// 2 ns before its start: the segment in playback order began after it,
	// with no key frame, and a player skipped 25 pictures. Above 30 fps a
	// picture keeps its time, and the one cut to begin at the target began
	// the sought segment. In Matroska at 24 fps the pictures lie half a
	// picture off the grid, to the millisecond: a tie, which the earlier
	// picture takes. In a 50 fps transport stream that begins late the
	// muxer's times trailed the pictures by two: the key frame made for a
	// segment ended the one before. An interlaced picture at the target was
	// deinterlaced without the fields before it: its second field came out
	// as its first again.
	// Each picture a flat grey 10 levels above the one before: a picture
	// one frame off differs by 10.
	const auto frames = greyRamp;
	const std::vector<std::string> late = {"-f", "lavfi", "-i", frames("10"), "-f",
		"lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "libx264", "-preset", "ultrafast",
		"-g", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"};
	std::vector<std::string> mp4 = late;
	mp4.insert(mp4.end(), {"-output_ts_offset", "2"});
	const std::vector<std::string> program = {"-f", "lavfi", "-i", frames("25"), "-f",
		"lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "mpeg2video", "-c:a", "mp2",
		"-f", "vob"};
	std::vector<std::string> ntsc = late;
	ntsc[3] = frames("30000/1001");
	std::vector<std::string> sixty = late;
	sixty[3] = frames("60");
	std::vector<std::string> fifty94 = late;
	fifty94[3] = frames("60000/1001");
	std::vector<std::string> matroska = late;
	matroska[3] = frames("24");
	std::vector<std::string> fifty = late;
	fifty[3] = frames("50");
	fifty.insert(fifty.end(), {"-c:a", "ac3", "-f", "mpegts"});
	const std::vector<std::string> interlaced = {"-f", "lavfi", "-i",
		frames("50") + ",tinterlace=interleave_top,fieldorder=tff", "-f", "lavfi", "-i",
		"sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1",
		"-g", "12", "-c:a", "mp2", "-f", "mpegts"};
	const std::vector<std::string> offGrid = {"-f", "lavfi", "-i", frames("30000/1001"), "-f", "lavfi", "-i",
		"sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "libvpx-vp9", "-deadline", "realtime",
		"-cpu-used", "8", "-g", "20", "-c:a", "libopus"};
	struct File
	{
		std::string path;
		int pictures; ///< in a segment of 3 s
		bool late;
	};
	const std::vector<File> files = {{QuillonTest::makeWithFfmpeg(source->file("late.mp4"), mp4), 30, true},
		{QuillonTest::makeWithFfmpeg(source->file("late.ts"), late), 30, true},
		{QuillonTest::makeWithFfmpeg(source->file("late.mpg"), program), 75, true},
		{QuillonTest::makeWithFfmpeg(source->file("ntsc.mp4"), ntsc), 90, false},
		{QuillonTest::makeWithFfmpeg(source->file("off-grid.webm"), offGrid), 90, false},
		{QuillonTest::makeWithFfmpeg(source->file("sixty.mp4"), sixty), 180, false},
		{QuillonTest::makeWithFfmpeg(source->file("59.94.mp4"), fifty94), 180, false},
		{QuillonTest::makeWithFfmpeg(source->file("24.mkv"), matroska), 72, false},
		{QuillonTest::makeWithFfmpeg(source->file("50.ts"), fifty), 150, false},
		{QuillonTest::makeWithFfmpeg(source->file("25i.ts"), interlaced), 150, false}};
	QuillonTest::TempDir out("live-session-seek");
	for (const File& entry : files)
	{
		const std::string& file = entry.path;
		SCOPED_TRACE(file);
		const QuillonTest::AnalysisOutcome analysis = QuillonTest::runAnalysisTask(file);
		ASSERT_EQ(QuillonTest::AnalysisOutcome::DONE, analysis.status) << analysis.error;
		ASSERT_TRUE(analysis.info->videoStream());
		const MediaInfo::StreamList audio = analysis.info->streamsOfType(MediaInfo::Stream::TYPE_AUDIO);
		ASSERT_FALSE(audio->empty());
		if (entry.late)
		{
			EXPECT_GE(analysis.info->videoStream()->property(MediaInfo::PROP_DATA_DELAY).numberValue(), 0.5);
		}
		service.record = analysis.info;
		TranscodingService::InitRequest r = request();
		r.path = file;
		r.videoStreamName = analysis.info->videoStream()->name;
		r.audioStreamName = audio->front()->name;
		const auto segment = [&](const String& id, int index)
		{
			return videoFrames(segmentBytes(id, index), out.file("segment.ts"));
		};

		const String inOrder = registry->initLiveTranscoding(r, MediaInfo::Ptr()).playbackId;
		ASSERT_FALSE(inOrder.empty());
		std::vector<VideoFrames> played;
		for (int i = 0; i < 3; ++i)
			played.push_back(segment(inOrder, i));
		registry->closeLiveTranscoding(inOrder, "user");
		for (int i = 1; i < 3; ++i)
		{
			SCOPED_TRACE(i);
			EXPECT_EQ(entry.pictures, played[i].count);
			const String sought = registry->initLiveTranscoding(r, MediaInfo::Ptr()).playbackId;
			ASSERT_FALSE(sought.empty());
			const VideoFrames got = segment(sought, i);
			EXPECT_EQ(played[i].count, got.count);
			EXPECT_NEAR(played[i].first, got.first, 0.001);
			EXPECT_LT(pictureDifference(played[i].picture, got.picture), 4.0) << played[i].first << "/" << got.first;
			registry->closeLiveTranscoding(sought, "user");
		}
	}
}

TEST_F(LiveSessionPeerTest, BurntInSubtitlesOfASegmentSoughtToFallOnThePicturesOfPlaybackOrder)
{
	// After a seek the frame-rate stage starts the video's segment at the
	// next point of its grid, 3 ms after the target of segment 1 at 23.976
	// fps, 6 ms after segment 2's. The subtitles' segment starts at the
	// target: the renderer, which matches the two by running time, showed
	// each cue that much late, one picture late where a cue begins or ends
	// less than that before a picture (the first file's cues do so in
	// segments 1 and 2). Subtitles shown a second later than their times
	// lost, after a seek, the cue that began less than a second before the
	// target and showed across it: the demuxer sends cues from where it
	// lands (the second file's cues begin 1.5 s before each segment).
	struct Case
	{
		std::string cues;
		double offset;
		std::vector<std::string> shown; ///< pictures with text in segments 1 and 2
	};
	const std::vector<Case> cases = {
		{"1\n00:00:03,502 --> 00:00:04,503\nFirst cue\n\n2\n00:00:06,505 --> 00:00:07,506\nSecond cue\n\n", 0.0,
			{std::string(12, '.') + std::string(24, '#') + std::string(36, '.'),
				std::string(12, '.') + std::string(24, '#') + std::string(36, '.')}},
		{"1\n00:00:01,500 --> 00:00:02,800\nFirst cue\n\n2\n00:00:04,500 --> 00:00:05,800\nSecond cue\n\n", 1.0,
			{std::string(20, '#') + std::string(40, '.') + std::string(12, '#'),
				std::string(20, '#') + std::string(52, '.')}}};
	QuillonTest::TempDir out("live-session-burn");
	for (std::size_t c = 0; c < cases.size(); ++c)
	{
		SCOPED_TRACE(c);
		QuillonTest::writeFile(out.file("cues.srt"), cases[c].cues);
		// FLAC sound: AAC's priming would start the video 21 ms late.
		const std::string file = QuillonTest::makeWithFfmpeg(source->file("burn.mkv"), {"-f", "lavfi", "-i",
			"color=c=gray:size=320x240:rate=24000/1001:duration=12", "-f", "lavfi", "-i",
			"sine=frequency=440:sample_rate=48000:duration=12", "-i", out.file("cues.srt"), "-map", "0", "-map", "1",
			"-map", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "24", "-pix_fmt", "yuv420p", "-c:a", "flac",
			"-ac", "2", "-c:s", "srt"});
		const QuillonTest::AnalysisOutcome analysis = QuillonTest::runAnalysisTask(file);
		ASSERT_EQ(QuillonTest::AnalysisOutcome::DONE, analysis.status) << analysis.error;
		service.record = analysis.info;
		TranscodingService::InitRequest r = request();
		r.path = file;
		r.subtitleReference.type = Vornex::Tindral::Subtitles::SubtitleReference::TYPE_STREAM;
		r.subtitleReference.streamName = "subtitle_0";
		r.subtitleOffset = cases[c].offset;
		const auto segment = [&](const String& id, int index)
		{
			return picturesWithText(segmentBytes(id, index), out.file("segment.ts"));
		};

		const String inOrder = registry->initLiveTranscoding(r, MediaInfo::Ptr()).playbackId;
		ASSERT_FALSE(inOrder.empty());
		std::vector<std::string> played;
		for (int i = 0; i < 3; ++i)
			played.push_back(segment(inOrder, i));
		registry->closeLiveTranscoding(inOrder, "user");
		for (int i = 1; i < 3; ++i)
		{
			SCOPED_TRACE(i);
			EXPECT_EQ(cases[c].shown[i - 1], played[i]);
			const String sought = registry->initLiveTranscoding(r, MediaInfo::Ptr()).playbackId;
			ASSERT_FALSE(sought.empty());
			EXPECT_EQ(played[i], segment(sought, i));
			registry->closeLiveTranscoding(sought, "user");
		}
	}
}

TEST_F(LiveSessionPeerTest, SoundShownLaterKeepsItsFirstSecondInASegmentSoughtTo)
{
	// The sound moved a second later: after a seek its first second comes
	// from before the target, which the demuxer sent only from where it
	// landed and the decoder clipped. A segment sought to began with a
	// second of nothing.
	const std::string file = QuillonTest::makeWithFfmpeg(source->file("later.mp4"), {"-f", "lavfi", "-i",
		"color=c=gray:size=320x240:rate=25:duration=12", "-f", "lavfi", "-i",
		"sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
		"-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"});
	const QuillonTest::AnalysisOutcome analysis = QuillonTest::runAnalysisTask(file);
	ASSERT_EQ(QuillonTest::AnalysisOutcome::DONE, analysis.status) << analysis.error;
	service.record = analysis.info;
	TranscodingService::InitRequest r = request();
	r.path = file;
	r.audioOffset = 1.0;
	QuillonTest::TempDir out("live-session-later");
	const String audio = "mx1-pl0-alt";
	const String inOrder = registry->initLiveTranscoding(r, MediaInfo::Ptr()).playbackId;
	ASSERT_FALSE(inOrder.empty());
	std::vector<int> played;
	for (int i = 0; i < 3; ++i)
		played.push_back(tenthsWithSound(segmentBytes(inOrder, i, audio), out.file("segment.aac")));
	registry->closeLiveTranscoding(inOrder, "user");
	for (int i = 1; i < 3; ++i)
	{
		SCOPED_TRACE(i);
		EXPECT_GE(played[i], 29);
		const String sought = registry->initLiveTranscoding(r, MediaInfo::Ptr()).playbackId;
		ASSERT_FALSE(sought.empty());
		EXPECT_NEAR(played[i], tenthsWithSound(segmentBytes(sought, i, audio), out.file("segment.aac")), 1);
		registry->closeLiveTranscoding(sought, "user");
	}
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
