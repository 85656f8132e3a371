// File conversions end to end: media made by ffmpeg, converted to MP4 by
// the offline transcoder, judged by ffprobe, ffmpeg and gst-launch-1.0.

#include "Vornex/Tindral/Transcoding/GstOfflineTranscoder.h"
#include "Vornex/Tindral/Transcoding/Profile.h"

#include "EngineLoops.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Vornex::Foundation::AutoPtr;
using namespace Vornex::Tindral::Transcoding;
using QuillonTest::makeWithFfmpeg;
using QuillonTest::runCommand;

namespace {

// Handles to the planned branches beside the topology that holds them. A handle stays null when
// its stream is not asked for.
struct Conversion
{
	AutoPtr<Topology::Branch> video;
	AutoPtr<Topology::Branch> audio;
	AutoPtr<Topology::Branch> subtitle;
	AutoPtr<Topology> topology;
};

// Video is built before the subtitle because the render branch of mode 1 is constructed from
// c.video, so that mode needs video to be true. A null audioProfile leaves the sound out.
Conversion topologyFor(bool video, const char* audioProfile, int subtitle = 0)
	/// What the conversion queue builds: H.264 at 1.5 Mbit/s, AAC, and a
	/// subtitle stream that is burnt in (1) or kept as text (2).
{
	Conversion c;
	c.topology = new Topology;
	AutoPtr<Topology::Muxer> muxer(new Topology::Muxer);
	if (video)
	{
		AutoPtr<Topology::Stream> stream(new Topology::VideoStream("video_0"));
		c.video = new Topology::Branch(AutoPtr<Profile>(new VideoTranscodingProfile(1500000, 1500000)));
		stream->addBranch(c.video);
		c.topology->addStream(stream);
		muxer->branches.push_back(c.video);
	}
	if (audioProfile)
	{
		AutoPtr<Topology::Stream> stream(new Topology::AudioStream("audio_0"));
		c.audio = new Topology::Branch(AudioTranscodingProfile::forName(audioProfile).cast<Profile>());
		stream->addBranch(c.audio);
		c.topology->addStream(stream);
		muxer->branches.push_back(c.audio);
	}
	if (subtitle)
	{
		AutoPtr<Topology::Stream> stream(new Topology::SubtitleStream("subtitle_0"));
		// Burnt-in text becomes part of the picture, so its branch hangs on the subtitle stream
		// but is not listed in muxer->branches. Kept text is a track of its own and has to be
		// listed there.
		if (subtitle == 1)
			c.subtitle = new Topology::SubtitleRenderBranch(c.video);
		else
		{
			c.subtitle = new Topology::Branch(SubtitlePassthroughProfile::forOfflineTranscoding().cast<Profile>());
			muxer->branches.push_back(c.subtitle);
		}
		stream->addBranch(c.subtitle);
		c.topology->addStream(stream);
	}
	c.topology->addMuxer(muxer);
	return c;
}

// finished stays false when the wait ran out of time. A conversion that failed or was stopped ends
// with both finished and stopped true, so a good result needs both flags checked.
struct Outcome
{
	bool finished = false;
	bool stopped = false;
	double maxProgress = 0;
};

// Both flags are read under one hold of the transcoder's mutex, so the pair belongs to the same
// moment; two separate locks could mix an old stopped with a new finished.
bool state(GstOfflineTranscoder& t, bool& stopped)
{
	Poco::ScopedLock<TranscodingMutex> lock(t.mutex());
	stopped = t.stopped;
	return t.finished;
}

// Polls every 50 ms until the end or the deadline. A timeout comes back as finished == false, not
// as a test failure, so callers have to check it. Progress is sampled before the flags, so the
// last round still counts towards maxProgress.
Outcome waitForEnd(GstOfflineTranscoder& t, int milliseconds)
{
	Outcome outcome;
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (std::chrono::steady_clock::now() < end)
	{
		outcome.maxProgress = std::max(outcome.maxProgress, t.progress());
		if (state(t, outcome.stopped))
		{
			outcome.finished = true;
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return outcome;
}

// Blocks until the end or the timeout, 90 s unless given, and drops its reference to the
// transcoder on return. Tests that pause, stop or subclass the transcoder build it themselves and
// call waitForEnd() directly.
Outcome convert(const Conversion& c, const std::string& source, const std::string& target,
	const TranscodingOptions& options = TranscodingOptions(), int milliseconds = 90000)
{
	AutoPtr<GstOfflineTranscoder> t(new GstOfflineTranscoder(c.topology, source, target, options));
	t->loggingTag = Vornex::Tindral::Logging::Tag("offline", 1);
	t->start();
	return waitForEnd(*t, milliseconds);
}

// Gives key=value lines without section wrappers, such as "codec_name=h264" followed by
// "width=1280". ffprobe orders the fields itself, whatever the order in entries. The exit code is
// not looked at: for an unreadable file the caller's find() simply matches nothing.
std::string probe(const std::string& path, const std::string& entries)
{
	return runCommand("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "default=nw=1", path}).out;
}

double probeDuration(const std::string& path)
{
	return std::atof(runCommand("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}).out.c_str());
}

long long fileSize(const std::string& path)
{
	struct stat info;
	return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

bool decodesWithGstreamer(const std::string& path)
{
	return runCommand("gst-launch-1.0", {"-q", "filesrc", "location=" + path, "!", "decodebin", "!", "fakesink"}).exitCode == 0;
}

int brightPixelsInLowerThird(const std::string& path, double seconds)
	/// Pixels brighter than mid grey in the lower third of the frame at that time.
{
	// -ss ahead of -i seeks in the input. The crop keeps the full width and starts two thirds
	// down, and "gray" writes one byte per pixel, so a 320x240 frame gives 320 * 80 = 25600 bytes.
	// A time past the end gives no bytes and thus 0.
	const QuillonTest::CommandResult r = runCommand("ffmpeg", {"-v", "error", "-ss", std::to_string(seconds), "-i", path,
		"-frames:v", "1", "-vf", "crop=iw:ih/3:0:ih*2/3", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
	int bright = 0;
	// Read as unsigned char because plain char may be signed; a pixel of 200 would then compare as
	// -56 and not count as bright.
	for (unsigned char byte : r.out)
		if (byte > 128)
			++bright;
	return bright;
}

// -count_frames makes ffprobe decode the streams and count what comes out. A line such as
// "h264,100" becomes frames["h264"] = 100. Streams of the same codec share one key and the last
// one wins, so this suits files with one stream per codec.
std::map<std::string, int> framesByCodec(const std::string& path)
{
	std::map<std::string, int> frames;
	std::istringstream lines(runCommand("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
		"stream=codec_name,nb_read_frames", "-of", "csv=p=0", path}).out);
	std::string line;
	while (std::getline(lines, line))
	{
		const std::size_t comma = line.find(',');
		if (comma != std::string::npos)
			frames[line.substr(0, comma)] = std::atoi(line.c_str() + comma + 1);
	}
	return frames;
}

class OfflineTranscoderPeerTest: public ::testing::Test
{
protected:
	// GoogleTest calls this once, before the suite's first test, so the loops are started ahead of
	// the transcoders. dir belongs to the fixture object instead and is made anew for each test.
	static void SetUpTestSuite()
	{
		QuillonTest::startEngineLoops();
	}

	QuillonTest::TempDir dir{"offline"};
};

TEST_F(OfflineTranscoderPeerTest, FullHdWithSurroundBecomes720pStereoOfTheSameLength)
{
	const std::string source = makeWithFfmpeg(dir.file("hd.mp4"), {"-f", "lavfi", "-i",
		"testsrc2=size=1920x1080:rate=10:duration=10", "-f", "lavfi", "-i",
		"sine=frequency=440:sample_rate=48000:duration=10", "-filter_complex", "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]",
		"-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
		"-b:a", "256k"});
	const std::string target = dir.file("hd-out.mp4");
	const Outcome outcome = convert(topologyFor(true, "128"), source, target);
	ASSERT_TRUE(outcome.finished);
	EXPECT_FALSE(outcome.stopped);
	// maxProgress is a polled fraction, so it need not hit 1.0 exactly. More than 0.5 shows that
	// it moved along during the run, and the ceiling of 1.1 allows a slight overshoot but no
	// runaway value.
	EXPECT_GT(outcome.maxProgress, 0.5);
	EXPECT_LT(outcome.maxProgress, 1.1);
	const std::string streams = probe(target, "stream=codec_name,width,height,channels");
	EXPECT_NE(std::string::npos, streams.find("codec_name=h264\nwidth=1280\nheight=720")) << streams;
	EXPECT_NE(std::string::npos, streams.find("codec_name=aac\nchannels=2")) << streams;
	EXPECT_NEAR(probeDuration(source), probeDuration(target), 0.1);
	EXPECT_TRUE(decodesWithGstreamer(target));
}

TEST_F(OfflineTranscoderPeerTest, HighAacBitrateKeepsSixChannelsAndInterlacedVideoComesOutProgressive)
{
	const std::string source = makeWithFfmpeg(dir.file("interlaced.mkv"), {"-f", "lavfi", "-i",
		"testsrc2=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
		"-filter_complex", "[0:v]setfield=tff[v];[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[a]", "-map", "[v]",
		"-map", "[a]", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-q:v", "4", "-c:a", "ac3"});
	// Checks the source first: were it not stored as interlaced, the progressive output below
	// would prove nothing about deinterlacing.
	ASSERT_NE(std::string::npos, probe(source, "stream=field_order").find("field_order=tt"));
	const std::string target = dir.file("interlaced-out.mp4");
	TranscodingOptions options;
	options.deinterlaceMode = 1;
	const Outcome outcome = convert(topologyFor(true, "384"), source, target, options);
	ASSERT_TRUE(outcome.finished);
	EXPECT_FALSE(outcome.stopped);
	const std::string streams = probe(target, "stream=codec_name,channels,field_order");
	EXPECT_NE(std::string::npos, streams.find("codec_name=h264\nfield_order=progressive")) << streams;
	EXPECT_NE(std::string::npos, streams.find("codec_name=aac\nchannels=6")) << streams;
}

TEST_F(OfflineTranscoderPeerTest, SubtitlesAreBurntInOrKeptAsText)
{
	const std::string srt = dir.file("a.srt");
	QuillonTest::writeFile(srt, "1\n00:00:02,000 --> 00:00:04,000\nHELLO WORLD\n\n");
	const std::string source = makeWithFfmpeg(dir.file("black.mkv"), {"-f", "lavfi", "-i",
		"color=black:size=320x240:rate=10:duration=7", "-i", srt, "-map", "0:v", "-map", "1:s", "-c:v", "libx264",
		"-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:s", "srt"});

	const std::string burnt = dir.file("burnt.mp4");
	Outcome outcome = convert(topologyFor(true, nullptr, 1), source, burnt);
	ASSERT_TRUE(outcome.finished);
	EXPECT_FALSE(outcome.stopped);
	// The clip is black and the cue runs from 2 s to 4 s, so 1, 3 and 6 s fall before, inside and
	// after it. Bright pixels at 3 s must come from the text, and zero at 6 s shows that it is
	// taken away again.
	EXPECT_EQ(0, brightPixelsInLowerThird(burnt, 1.0));
	EXPECT_GT(brightPixelsInLowerThird(burnt, 3.0), 50);
	EXPECT_EQ(0, brightPixelsInLowerThird(burnt, 6.0));

	const std::string soft = dir.file("soft.mp4");
	outcome = convert(topologyFor(true, nullptr, 2), source, soft);
	ASSERT_TRUE(outcome.finished);
	EXPECT_FALSE(outcome.stopped);
	const std::string streams = probe(soft, "stream=codec_name");
	EXPECT_NE(std::string::npos, streams.find("codec_name=mov_text")) << streams
		<< runCommand("ffprobe", {"-v", "error", soft}).err << fileSize(soft);
	EXPECT_EQ(0, brightPixelsInLowerThird(soft, 3.0));
}

class LateVideoTranscoder: public GstOfflineTranscoder
	/// Builds the video branch a while after its decoder output is known,
	/// as a slow video decoder would.
{
public:
	using GstOfflineTranscoder::GstOfflineTranscoder;

	// Delays the base class's work for video pads alone; other pads pass straight through. A pad
	// without current caps counts as not video.
	void padAdded(GstPad* pad, AutoPtr<Topology::Branch> branch) override
	{
		GstCaps* caps = gst_pad_get_current_caps(pad);
		const bool video = caps && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
		if (caps)
			gst_caps_unref(caps);
		if (video)
		{
			// Called with the pipeline lock held; the other streams go on.
			mutex().unlock();
			std::this_thread::sleep_for(std::chrono::milliseconds(500));
			// The base method expects the lock as this override received it, so it is taken back
			// before the call. branch is passed by value and stays referenced during the sleep.
			mutex().lock();
		}
		GstOfflineTranscoder::padAdded(pad, branch);
	}
};

TEST_F(OfflineTranscoderPeerTest, AnEarlyTextCueDoesNotStartTheMuxerWithoutTheOtherTracks)
{
	// The subtitle's first cue (or its gaps) and the audio can reach the
	// muxer before the video branch exists; the file still gets all three.
	const std::string srt = dir.file("early.srt");
	QuillonTest::writeFile(srt, "1\n00:00:01,000 --> 00:00:02,000\nEARLY\n\n");
	const std::string source = makeWithFfmpeg(dir.file("early.mkv"), {"-f", "lavfi", "-i",
		"testsrc2=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
		"-i", srt, "-map", "0:v", "-map", "1:a", "-map", "2:s", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
		"yuv420p", "-c:a", "aac", "-c:s", "srt"});
	const int saved = GstOfflineTranscoder::drainTimeoutMilliseconds;
	GstOfflineTranscoder::drainTimeoutMilliseconds = 3000;
	// A few plain runs for the race as it happens, then the slow video.
	for (int run = 0; run < 6; ++run)
	{
		SCOPED_TRACE(run);
		const std::string target = dir.file("early-" + std::to_string(run) + ".mp4");
		Conversion c = topologyFor(true, "128", 2);
		AutoPtr<GstOfflineTranscoder> t(run < 5
			? new GstOfflineTranscoder(c.topology, source, target, TranscodingOptions())
			: new LateVideoTranscoder(c.topology, source, target, TranscodingOptions()));
		t->start();
		const Outcome outcome = waitForEnd(*t, 20000);
		t = nullptr;
		ASSERT_TRUE(outcome.finished);
		EXPECT_FALSE(outcome.stopped);
		const std::string streams = probe(target, "stream=codec_name");
		EXPECT_NE(std::string::npos, streams.find("codec_name=h264")) << streams;
		EXPECT_NE(std::string::npos, streams.find("codec_name=aac")) << streams;
		EXPECT_NE(std::string::npos, streams.find("codec_name=mov_text")) << streams;
		EXPECT_NEAR(3.0, probeDuration(target), 0.3);
	}
	// The timeout is static and so shared by all transcoders in the process.
	// BadSourcesEndStoppedWithAnErrorLineAtOnce requires at least 30000, so the old value has to
	// be back before that test runs.
	GstOfflineTranscoder::drainTimeoutMilliseconds = saved;
}

TEST_F(OfflineTranscoderPeerTest, PausedTheFileStandsStillAndStopLeavesAReadableFile)
{
	const std::string source = makeWithFfmpeg(dir.file("long.mp4"), {"-f", "lavfi", "-i",
		"testsrc2=size=640x360:rate=25:duration=20", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=20",
		"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
	const std::string target = dir.file("long-out.mp4");
	Conversion c = topologyFor(true, "128");
	AutoPtr<GstOfflineTranscoder> t(new GstOfflineTranscoder(c.topology, source, target, TranscodingOptions()));
	// Asked before any muxer exists, the pause holds all the same.
	t->pause();
	t->start();
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	EXPECT_EQ(0.0, t->progress());
	const long long held = fileSize(target);
	std::this_thread::sleep_for(std::chrono::milliseconds(700));
	EXPECT_EQ(held, fileSize(target));

	t->resume();
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	// At 0.1 about 2 s of the 20 s clip are done, which leaves plenty to pause and stop. The
	// deadline keeps a transcoder that does not advance from hanging the test; the range check
	// below then reports it.
	while (t->progress() < 0.1 && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	t->pause();
	const double progress = t->progress();
	ASSERT_GT(progress, 0.0);
	ASSERT_LT(progress, 0.9);
	// Data already under way may still reach the file just after pause(), so the reference size is
	// taken half a second later, and progress is read again rather than reusing the earlier value.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const long long size = fileSize(target);
	const double pausedProgress = t->progress();
	std::this_thread::sleep_for(std::chrono::milliseconds(700));
	EXPECT_EQ(size, fileSize(target));
	EXPECT_EQ(pausedProgress, t->progress());

	// Called while the conversion is still paused: ending must not depend on a resume() first.
	t->stop();
	const Outcome outcome = waitForEnd(*t, 20000);
	EXPECT_TRUE(outcome.finished);
	EXPECT_TRUE(outcome.stopped);
	t = nullptr;
	const double duration = probeDuration(target);
	// What was read before the stop still drains into the file.
	EXPECT_GT(duration, 0.5);
	EXPECT_TRUE(decodesWithGstreamer(target));
}

TEST_F(OfflineTranscoderPeerTest, KeptStreamsKeepEveryFrame)
{
	// Without a key frame after the first, as x264 makes a short clip.
	const std::vector<std::string> input = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=4", "-f",
		"lavfi", "-i", "sine=duration=4:sample_rate=48000", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"};
	for (const char* container : {"mkv", "mp4"})
	{
		SCOPED_TRACE(container);
		const std::string source = QuillonTest::makeWithFfmpeg(dir.file(std::string("kept.") + container), input);
		Conversion c;
		c.topology = new Topology;
		AutoPtr<Topology::Muxer> muxer(new Topology::Muxer);
		AutoPtr<Topology::Stream> video(new Topology::VideoStream("video_0"));
		c.video = new Topology::Branch(AutoPtr<Profile>(new VideoPassthroughProfile(300000)));
		video->addBranch(c.video);
		AutoPtr<Topology::Stream> audio(new Topology::AudioStream("audio_0"));
		c.audio = new Topology::Branch(AutoPtr<Profile>(new AudioPassthroughProfile("mp4a.40.2", 128000)));
		audio->addBranch(c.audio);
		c.topology->addStream(video);
		c.topology->addStream(audio);
		muxer->branches.push_back(c.video);
		muxer->branches.push_back(c.audio);
		c.topology->addMuxer(muxer);
		const std::string target = dir.file(std::string("kept-") + container + ".mp4");
		const Outcome outcome = convert(c, source, target);
		ASSERT_TRUE(outcome.finished);
		EXPECT_FALSE(outcome.stopped);
		const std::map<std::string, int> before = framesByCodec(source);
		const std::map<std::string, int> after = framesByCodec(target);
		ASSERT_EQ(2u, after.size());
		EXPECT_EQ(before.at("h264"), after.at("h264"));
		// An AAC frame that begins before the segment (the encoder's priming) may go.
		EXPECT_NEAR(before.at("aac"), after.at("aac"), 1);
	}
}

TEST_F(OfflineTranscoderPeerTest, BadSourcesEndStoppedWithAnErrorLineAtOnce)
{
	// An element that failed takes nothing more, so the end of stream
	// cannot drain past it: the conversion ends without waiting the drain's
	// whole time.
	ASSERT_GE(GstOfflineTranscoder::drainTimeoutMilliseconds, 30000);
	const std::string good = makeWithFfmpeg(dir.file("good.mp4"), {"-f", "lavfi", "-i",
		"testsrc2=size=320x240:rate=10:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
	const std::string whole = QuillonTest::readFile(good);
	const std::string truncated = dir.file("truncated.mp4");
	// By default ffmpeg writes an MP4's index after the media data, so the first half has data but
	// no index to read it by.
	QuillonTest::writeFile(truncated, whole.substr(0, whole.size() / 2));
	const std::string garbage = dir.file("garbage.mp4");
	std::string noise(64 * 1024, '\0');
	// A fixed seed gives the same 65536 bytes in each run. Unsigned arithmetic wraps around by
	// definition, and the shift takes higher bits because the low bits of such a generator repeat
	// quickly.
	unsigned state = 12345;
	for (char& c : noise)
		c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
	QuillonTest::writeFile(garbage, noise);

	for (const std::string& source : {dir.file("vanished.mp4"), truncated, garbage})
	{
		SCOPED_TRACE(source);
		// Empties the capture, so that an error line from the previous source can't satisfy this
		// round's check.
		QuillonTest::LogCapture::instance().take();
		const auto start = std::chrono::steady_clock::now();
		const Outcome outcome = convert(topologyFor(true, nullptr), source, dir.file("bad-out.mp4"), TranscodingOptions(), 20000);
		EXPECT_TRUE(outcome.finished);
		EXPECT_TRUE(outcome.stopped);
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
		bool errorLine = false;
		for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding"))
			errorLine = errorLine || line.priority == 1;
		EXPECT_TRUE(errorLine);
	}
}

TEST_F(OfflineTranscoderPeerTest, ADecoderRankedOutIsReportedAsAMissingCodec)
{
	const std::string source = makeWithFfmpeg(dir.file("h264.mp4"), {"-f", "lavfi", "-i",
		"testsrc2=size=320x240:rate=10:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
	const int saved = GstOfflineTranscoder::drainTimeoutMilliseconds;
	GstOfflineTranscoder::drainTimeoutMilliseconds = 3000;
	std::vector<std::pair<GstPluginFeature*, guint> > lowered;
	GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
	GstCaps* h264 = gst_caps_from_string("video/x-h264");
	for (GList* l = decoders; l; l = l->next)
	{
		GstElementFactory* factory = GST_ELEMENT_FACTORY(l->data);
		if (gst_element_factory_can_sink_any_caps(factory, h264))
		{
			// The extra reference keeps the feature valid after the list is freed, and the old
			// rank is noted before it is overwritten. Automatic plugging passes over rank NONE,
			// though the factory stays registered.
			lowered.emplace_back(GST_PLUGIN_FEATURE(gst_object_ref(factory)), gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)));
			gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
		}
	}
	gst_caps_unref(h264);
	gst_plugin_feature_list_free(decoders);
	QuillonTest::LogCapture::instance().take();
	const Outcome outcome = convert(topologyFor(true, nullptr), source, dir.file("missing-out.mp4"), TranscodingOptions(), 20000);
	// The registry is shared by the whole process, so the ranks are put back before the first
	// expectation; other tests need an H.264 decoder again.
	for (auto& feature : lowered)
	{
		gst_plugin_feature_set_rank(feature.first, feature.second);
		gst_object_unref(feature.first);
	}
	GstOfflineTranscoder::drainTimeoutMilliseconds = saved;
	EXPECT_TRUE(outcome.finished);
	EXPECT_TRUE(outcome.stopped);
	std::string missing;
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.transcoder"))
		if (line.priority == 1 && line.text.find("is missing codec") != std::string::npos)
			missing = line.text;
	EXPECT_NE(std::string::npos, missing.find("Quillon is missing codec: ")) << missing;
}

} // namespace
