// A pass-through variant with AAC and AC-3 renditions over a real live
// transcoder: an in-order reader of the variant and its audio and an
// audio-only reader both reach the end in bounded time. The unsegmented
// stream's WebVTT is read by ffmpeg and holds the cues of its span.
#include "Vornex/Tindral/Transcoding/GstLiveTranscoder.h"
#include "Vornex/Tindral/Transcoding/RegularTranscodingState.h"
#include "Vornex/Tindral/Transcoding/SimpleTranscodingState.h"
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"

#include "EngineLoops.h"
#include "LivePeerSupport.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <iostream>
#include <sstream>
#include <string>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Tindral::Logging::Tag;
using Vornex::Tindral::Model::MediaInfo;
using namespace Vornex::Tindral::Transcoding;

namespace {

// Runs a real live transcoder over a short movie that ffmpeg makes once for the suite, and reads
// its output the way an HTTP worker does. SetUp describes the movie by hand, builds a topology
// from a request and puts a transcoder and a session state on top of it. Two tests read that state
// segment by segment. The third changes the request and builds a simple topology with a state of
// its own. What was read is joined, written to files and judged by ffprobe and ffmpeg, so the
// checks rest on decodable output and not on the state's own account.
const double SOURCE_SECONDS = 30.0;

using QuillonTest::readAll;

class LiveRenditionsPeerTest: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		QuillonTest::startEngineLoops();
		// Held by a static pointer because the movie has to outlive the single tests: it is made
		// once here and read by each of them through media.
		source = new QuillonTest::TempDir("live-renditions");
		// The third test starts at second 5. The first cue ends at 2.5 s, before even a start 2 s
		// early (3 s), and the other two lie inside the span.
		QuillonTest::writeFile(source->file("text.srt"),
			"1\n00:00:01,000 --> 00:00:02,500\nFirst line\n\n"
			"2\n00:00:07,000 --> 00:00:08,000\nSecond line\n\n"
			"3\n00:00:20,000 --> 00:00:21,500\nThird line\n");
		// H.264 High with a 2 s GOP, six-channel AC-3, stereo AAC and SRT.
		media = QuillonTest::makeWithFfmpeg(source->file("movie.mkv"), {"-f", "lavfi", "-i",
			"testsrc2=size=320x180:rate=10:duration=30", "-f", "lavfi", "-i",
			"sine=frequency=440:sample_rate=48000:duration=30", "-f", "lavfi", "-i",
			"sine=frequency=660:sample_rate=48000:duration=30", "-i", source->file("text.srt"), "-map", "0:v",
			"-map", "1:a", "-map", "2:a", "-map", "3:s", "-c:v", "libx264", "-profile:v", "high", "-preset",
			"ultrafast", "-g", "20", "-pix_fmt", "yuv420p", "-c:a:0", "ac3", "-ac:a:0", "6", "-b:a:0", "192k",
			"-c:a:1", "aac", "-ac:a:1", "2", "-c:s", "srt"});
	}

	static void TearDownTestSuite()
	{
		delete source;
	}

	void SetUp() override
	{
		// Process-wide setting. With a wait of 1 s, the 12 timeouts readAll allows end a stalled
		// segment after about 12 s. TearDown puts the default back.
		Segment::setReaderWaitMilliseconds(1000);
		info = new MediaInfo;
		// SOURCE_SECONDS has to agree with the duration=30 given to ffmpeg, since the segment
		// counts and the expected lengths are derived from it.
		info->setProperty(MediaInfo::PROP_DURATION, SOURCE_SECONDS);
		MediaInfo::Stream::Ptr video(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video_0"));
		video->setProperty(MediaInfo::PROP_MIME_TYPE, "video/x-h264");
		video->setProperty(MediaInfo::PROP_WIDTH, 320.0);
		video->setProperty(MediaInfo::PROP_HEIGHT, 180.0);
		video->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 300000.0);
		video->setProperty(MediaInfo::PROP_H264_PROFILE, "high");
		video->setProperty(MediaInfo::PROP_H264_IDR_FRAME_PRESENT, true);
		info->addStream(video);
		// Stream names and order follow the -map arguments: the first mapped audio is the
		// six-channel AC-3, the second the stereo AAC. Changing one side alone makes the record
		// describe another movie.
		MediaInfo::Stream::Ptr surround(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio_0"));
		surround->setProperty(MediaInfo::PROP_MIME_TYPE, "audio/x-ac3");
		surround->setProperty(MediaInfo::PROP_CHANNELS, 6.0);
		surround->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 192000.0);
		info->addStream(surround);
		MediaInfo::Stream::Ptr stereo(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio_1"));
		stereo->setProperty(MediaInfo::PROP_MIME_TYPE, "audio/mpeg");
		stereo->setProperty(MediaInfo::PROP_CHANNELS, 2.0);
		info->addStream(stereo);
		MediaInfo::Stream::Ptr text(new MediaInfo::Stream(MediaInfo::Stream::TYPE_SUBTITLE, "subtitle_0"));
		text->setProperty(MediaInfo::PROP_MIME_TYPE, "text/x-raw");
		info->addStream(text);

		request = TranscodingService::InitRequest();
		request.path = media;
		request.clientId = "client";
		request.videoStreamName = "video_0";
		// Picks the AC-3 stream as the main audio. The rendition test later expects its six
		// channels in the ac3 playlist.
		request.audioStreamName = "audio_0";
		request.videoProfiles.push_back(TranscodingService::InitRequest::PROFILE_PASSTHROUGH);
		request.alternativeAudioProfiles.push_back("128");
		request.mainAudioProfiles.push_back("64");
		request.surroundAudioMode = 1;
		TranscodingManagerImpl::InitLiveTranscoding builder(Tag("live", 0));
		topology = builder.createRegularTopology(request, info);
		// Transcoder and state are given the same topology object, so the names playlistOf finds
		// in it are names the state can serve.
		AutoPtr<GstLiveTranscoder> live(new GstLiveTranscoder(Tag("live", 9), "client", topology, media,
			TranscodingOptions()));
		transcoder = live;
		state = new RegularTranscodingState(Tag("live", 9), transcoder, topology, 15, 5);
	}

	void TearDown() override
	{
		// googletest runs TearDown even when SetUp failed, and state may be null then.
		if (state)
			state->shutDown();
		// The fixture lets go of state and transcoder before the wait below, so that it does not
		// itself keep alive the pipelines whose threads are waited for.
		state = AutoPtr<RegularTranscodingState>();
		transcoder = AutoPtr<Transcoder>();
		// Pipelines are torn down in the background; the AC-3 decoder must not
		// outlive the process's statics.
		QuillonTest::GStreamerTest::waitForStreamingThreads(10000);
		Segment::setReaderWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);
	}

	// The first playlist with the given extension: an alternative
	// rendition's or a variant's.
	std::string playlistOf(const char* extension, bool alternative = true) const
	{
		for (const AutoPtr<Topology::Muxer>& muxer : topology->muxers)
		{
			// The extension and the playlists belong to the live muxer, while the topology lists
			// its muxers by their base type.
			AutoPtr<LiveTopology::LiveMuxer> live = muxer.cast<LiveTopology::LiveMuxer>();
			for (const AutoPtr<LiveTopology::Playlist>& playlist : live->playlists)
			{
				const std::string name = playlist->playlistName();
				// The size check comes first because size() - 4 is unsigned: for a shorter name it
				// would wrap and compare would throw. "simple-mx1-pl0-alt" counts as an
				// alternative.
				const bool isAlternative = name.size() > 4 && name.compare(name.size() - 4, 4, "-alt") == 0;
				// Both must match, as "aac" exists twice here: as a rendition beside the variant
				// and as the audio-only variant.
				if (live->extension == extension && isAlternative == alternative)
					return name;
			}
		}
		// An empty name means no match. The tests assert against it before they ask the state for
		// a segment.
		return std::string();
	}

	static std::string codecs(const std::string& path)
	{
		// Without section wrappers ffprobe prints one key=value line per field, so callers can
		// look for text such as "channels=6".
		return QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,channels",
			"-of", "default=nw=1", path}).out;
	}

	static QuillonTest::TempDir* source;
	static std::string media;
	TranscodingService::InitRequest request;
	MediaInfo::Ptr info;
	AutoPtr<LiveTopology> topology;
	AutoPtr<Transcoder> transcoder;
	AutoPtr<RegularTranscodingState> state;
};

QuillonTest::TempDir* LiveRenditionsPeerTest::source = nullptr;
std::string LiveRenditionsPeerTest::media;

TEST_F(LiveRenditionsPeerTest, InOrderVariantAndAudioReaderReachesTheEnd)
{
	// Checked first because the number of segments read below follows from it.
	ASSERT_EQ(topology->segmentDuration, 5.0);
	const std::string variant = playlistOf("ts", false);
	const std::string aac = playlistOf("aac");
	const std::string ac3 = playlistOf("ac3");
	ASSERT_FALSE(variant.empty());
	ASSERT_FALSE(aac.empty());
	ASSERT_FALSE(ac3.empty());
	// Rounded up so that a shorter last segment would be read too: 30 / 5 gives 6, the indexes 0
	// to 5.
	const int count = static_cast<int>(std::ceil(SOURCE_SECONDS / topology->segmentDuration));
	std::string ts, aacBytes, ac3Bytes;
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < count; ++i)
	{
		bool cancelled = false;
		// Segment i is read from all three playlists before i + 1 from any, as a player keeps
		// picture and sound together. readAll sets cancelled afresh in each call and leaves it
		// true when its waits run out, so the assertions catch a stall as well.
		ts += readAll(state->getSegment(variant, i, false), cancelled);
		ASSERT_FALSE(cancelled) << variant << " " << i;
		aacBytes += readAll(state->getSegment(aac, i, false), cancelled);
		ASSERT_FALSE(cancelled) << aac << " " << i;
		ac3Bytes += readAll(state->getSegment(ac3, i, false), cancelled);
		ASSERT_FALSE(cancelled) << ac3 << " " << i;
	}
	// Needed beside the per-segment limit: 18 reads that each wait a little less than 12 s would
	// all succeed, yet take over three minutes.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
	EXPECT_EQ(state->startSegmentIndex(), 0) << "read in order: the only seek is the first";
	EXPECT_FALSE(state->error()) << state->errorMessage();

	QuillonTest::TempDir out("live-renditions-out");
	QuillonTest::writeFile(out.file("all.ts"), ts);
	QuillonTest::writeFile(out.file("all.aac"), aacBytes);
	QuillonTest::writeFile(out.file("all.ac3"), ac3Bytes);
	EXPECT_NE(std::string::npos, codecs(out.file("all.ts")).find("codec_name=h264"));
	EXPECT_NE(std::string::npos, codecs(out.file("all.aac")).find("codec_name=aac"));
	const std::string surround = codecs(out.file("all.ac3"));
	EXPECT_NE(std::string::npos, surround.find("codec_name=ac3")) << surround;
	// Six channels show that the surround sound was not mixed down on its way.
	EXPECT_NE(std::string::npos, surround.find("channels=6")) << surround;
}

TEST_F(LiveRenditionsPeerTest, AudioOnlyReaderReachesTheEnd)
{
	// The audio-only variant, read alone.
	const std::string aac = playlistOf("aac", false);
	ASSERT_FALSE(aac.empty());
	const int count = static_cast<int>(std::ceil(SOURCE_SECONDS / topology->segmentDuration));
	std::string bytes;
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < count; ++i)
	{
		bool cancelled = false;
		const std::string segment = readAll(state->getSegment(aac, i, false), cancelled);
		ASSERT_FALSE(cancelled) << i;
		// A segment that finished without data is not cancelled, so readAll returns an empty
		// string for it and only this check notices.
		ASSERT_FALSE(segment.empty()) << i;
		bytes += segment;
	}
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
	EXPECT_EQ(state->startSegmentIndex(), 0);
	EXPECT_FALSE(state->error()) << state->errorMessage();
	QuillonTest::TempDir out("live-renditions-audio");
	QuillonTest::writeFile(out.file("audio.aac"), bytes);
	// csv=p=0 prints the bare number, which atof can read. Output that is no number becomes 0 and
	// fails the check.
	const std::string duration = QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries",
		"format=duration", "-of", "csv=p=0", out.file("audio.aac")}).out;
	// The file has no header that states its length, so ffprobe estimates it. Anything from 27 to
	// 33 s passes.
	EXPECT_NEAR(std::atof(duration.c_str()), SOURCE_SECONDS, 3.0) << duration;
}

TEST_F(LiveRenditionsPeerTest, SimpleSubtitleStreamIsWebVttWithCuesInItsSpan)
{
	// SetUp has already put the pass-through profile in this list, so it is replaced and not just
	// added to.
	request.videoProfiles = TranscodingService::InitRequest::StringList();
	request.videoProfiles.push_back("400");
	request.mainAudioProfiles = TranscodingService::InitRequest::StringList();
	request.allowSoftSubtitles = true;
	request.subtitleReference.type = Vornex::Tindral::Subtitles::SubtitleReference::TYPE_STREAM;
	request.subtitleReference.streamName = "subtitle_0";
	TranscodingManagerImpl::InitLiveTranscoding builder(Tag("live", 0));
	AutoPtr<LiveTopology> simpleTopology = builder.createSimpleTopology(request, info, false);
	ASSERT_TRUE(simpleTopology);
	AutoPtr<GstLiveTranscoder> live(new GstLiveTranscoder(Tag("live", 9), "client", simpleTopology, media,
		TranscodingOptions()));
	AutoPtr<SimpleTranscodingState> simple(new SimpleTranscodingState(Tag("live", 9), live, simpleTopology));
	// Leaves the session state as the holder of the transcoder. The fixture's own state, made in
	// SetUp, is not used here and ends in TearDown.
	live = AutoPtr<GstLiveTranscoder>();
	const std::string main = "simple-mx0-pl0";
	const std::string text = "simple-mx1-pl0-alt";
	ASSERT_TRUE(simpleTopology->findPlaylist(text));

	const int second = 5;
	// For this topology the index is the second to start from, not a segment number: 5 asks for
	// everything from 5 s to the end as one long segment.
	Segment::Ptr stream = simple->getSegment(main, second, false);
	Segment::Ptr subtitles = simple->getSegment(text, second, false);
	bool cancelled = false;
	const std::string bytes = readAll(stream, cancelled);
	ASSERT_FALSE(cancelled);
	ASSERT_FALSE(bytes.empty()) << simple->errorMessage();
	const std::string vtt = readAll(subtitles, cancelled);
	// Both streams are in memory by now, and the state is stopped before the next assertions,
	// which may leave the test early.
	simple->shutDown();
	ASSERT_FALSE(cancelled);
	ASSERT_EQ(vtt.compare(0, 6, "WEBVTT"), 0) << vtt;

	QuillonTest::TempDir out("live-renditions-vtt");
	QuillonTest::writeFile(out.file("seg.vtt"), vtt);
	// The subtitles end long before the video's output: the stream runs on
	// to the end all the same (10 frames a second from at most a GOP early).
	QuillonTest::writeFile(out.file("stream.mkv"), bytes);
	const std::string packets = QuillonTest::runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0",
		"-count_packets", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", out.file("stream.mkv")}).out;
	// One packet is one frame: 30 - 5 - 0.1 = 24.9 s needs 249 packets at 10 a second. There is no
	// upper limit, because an early seek adds frames.
	EXPECT_GE(std::atof(packets.c_str()) / 10.0, SOURCE_SECONDS - second - 0.1) << packets;
	// The null muxer has no subtitle encoder of its own: the cues are copied.
	const QuillonTest::CommandResult read = QuillonTest::runCommand("ffmpeg", {"-v", "error", "-i",
		out.file("seg.vtt"), "-map", "0", "-c", "copy", "-f", "null", "-"});
	EXPECT_EQ(read.exitCode, 0) << read.err;
	// Times count from the stream's start, which the seek may put up to a GOP
	// (2 s) before the second asked for: the cues of 7 s and 20 s are in,
	// the one of 1 s is not.
	std::istringstream cues(QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries",
		"packet=pts_time,duration_time", "-of", "csv=p=0", out.file("seg.vtt")}).out);
	// Expected starts counted from second 5: 7 - 5 = 2 and 20 - 5 = 15.
	const double offsets[] = {7.0 - second, 20.0 - second};
	int count = 0;
	for (std::string line; std::getline(cues, line); ++count)
	{
		const double start = std::atof(line.c_str());
		// A line reads like "2.000000,1.000000". The first atof stops at the comma and this one
		// begins behind it.
		const double duration = std::atof(line.c_str() + line.find(',') + 1);
		EXPECT_GE(start, 0.0) << line;
		EXPECT_LE(start + duration, SOURCE_SECONDS - second + 2.0) << line;
		// Keeps the index inside offsets. A third cue is still counted and fails the final check.
		if (count < 2)
		{
			// A start at 3 s instead of 5 s moves the first cue from 2 to 4, hence the tolerance
			// of one GOP.
			EXPECT_NEAR(start, offsets[count], 2.0) << line;
		}
	}
	EXPECT_EQ(count, 2) << vtt;
}

} // namespace
