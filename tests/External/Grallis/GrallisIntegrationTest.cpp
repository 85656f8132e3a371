// The element "grallis" with the real encoder program: what comes out
// compared with stock x264enc, pictures a scaler wrote into shared memory
// sent as they are, byte-stream on request, a key frame where
// asked, the quick start, a killed program, the program's own start and
// end, and no segment left behind. Media comes from videotestsrc; ffprobe and gst-launch-1.0
// judge it.

#include "External/Client.h"
#include "External/grallis.h"

#include "Vornex/Platform/ProcessIdentity.h"
#include "Vornex/Tindral/External/Logging.h"
#include "Vornex/Tindral/External/SharedMemoryManager.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/Transcoding/VideoSettings.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/ProcessStat.h"
#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <malloc.h>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

using Vornex::Tindral::External::Client;
using Vornex::Tindral::External::SharedMemoryManager;
using Vornex::Tindral::PathManager;

namespace {

const std::string GRALLIS = std::string(QUILLON_BINARY_DIR) + "/bin/Resources/bin/Grallis";

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return true;
}

std::set<std::string> segmentsInSystem()
{
	std::set<std::string> names;
	if (DIR* dir = ::opendir("/dev/shm"))
	{
		while (dirent* entry = ::readdir(dir))
		{
			if (SharedMemoryManager::isValidName(entry->d_name))
				names.insert(entry->d_name);
		}
		::closedir(dir);
	}
	return names;
}

std::set<std::string> segmentsMappedByLivingProcesses()
{
	std::set<std::string> names;
	if (DIR* dir = ::opendir("/proc"))
	{
		while (dirent* entry = ::readdir(dir))
		{
			std::ifstream maps(std::string("/proc/") + entry->d_name + "/maps");
			for (std::string line; std::getline(maps, line);)
			{
				const std::size_t at = line.find("/dev/shm/");
				if (at != std::string::npos)
					names.insert(line.substr(at + 9, line.find(' ', at) - at - 9));
			}
		}
		::closedir(dir);
	}
	return names;
}

// Whether a running process is this one or one it started, directly or not.
bool isOursAndRunning(pid_t pid)
{
	for (int depth = 0; pid > 1 && depth < 8; ++depth)
	{
		if (pid == ::getpid())
			return true;
		pid = QuillonTest::ProcessStat(pid).ppid;
	}
	return false;
}

// Segments that appeared since `before` and stay with no process mapping
// them, other than this process's own list. Those named by a running
// process that is not ours belong to another test (one may make such a
// segment on purpose); those of an ended process are waited out, since a
// test beside may kill its server and leave them for its next start.
std::set<std::string> leftSegments(const std::set<std::string>& before)
{
	std::set<std::string> left;
	waitUntil([&]
	{
		left.clear();
		const std::string own = SharedMemoryManager::instance().ownSegmentNames();
		const std::set<std::string> inUse = segmentsMappedByLivingProcesses();
		for (const std::string& name : segmentsInSystem())
		{
			if (before.count(name) || own.find(name) != std::string::npos || inUse.count(name))
				continue;
			Poco::UInt32 pid = 0;
			Poco::UInt64 startTime = 0;
			const bool named = SharedMemoryManager::creatorOf(name, pid, startTime);
			const Vornex::Platform::ProcessIdentity creator(static_cast<pid_t>(pid), startTime);
			if (named && creator.state() == Vornex::Platform::ProcessIdentity::RUNNING
				&& !isOursAndRunning(static_cast<pid_t>(pid)))
				continue;
			left.insert(name);
		}
		return left.empty();
	}, 20000);
	return left;
}

std::string listed(const std::set<std::string>& names)
{
	std::string text;
	for (const std::string& name : names)
		text += " " + name;
	return text;
}

GstStructure* x264Settings()
{
	return gst_structure_new("settings",
		"threads", G_TYPE_UINT, 2u,
		"speed-preset", G_TYPE_UINT, 3u,
		"key-int-max", G_TYPE_UINT, 60u,
		"bframes", G_TYPE_INT, 2,
		"cabac", G_TYPE_BOOLEAN, TRUE,
		"pass", G_TYPE_STRING, "qual",
		"bitrate", G_TYPE_UINT, 800u,
		"quantizer", G_TYPE_UINT, 20u,
		"option-string", G_TYPE_STRING, "b-pyramid=normal",
		nullptr);
}

struct Probe
{
	std::string codec, profile, level, width, height, frames;
};

Probe probe(const std::string& file)
{
	const QuillonTest::CommandResult result = QuillonTest::runCommand("ffprobe", {"-v", "error", "-count_frames",
		"-select_streams", "v:0", "-show_entries", "stream=codec_name,profile,level,width,height,nb_read_frames",
		"-of", "default=noprint_wrappers=1", file});
	Probe p;
	std::istringstream lines(result.out);
	std::string line;
	while (std::getline(lines, line))
	{
		const std::size_t eq = line.find('=');
		if (eq == std::string::npos)
			continue;
		const std::string key = line.substr(0, eq);
		const std::string value = line.substr(eq + 1);
		if (key == "codec_name") p.codec = value;
		else if (key == "profile") p.profile = value;
		else if (key == "level") p.level = value;
		else if (key == "width") p.width = value;
		else if (key == "height") p.height = value;
		else if (key == "nb_read_frames") p.frames = value;
	}
	return p;
}

// threads 0: x264Settings()'s own.
QuillonTest::PipelineResult encode(const std::string& encoder, const std::string& tail, int frames, int width,
	int height, const std::string& pattern = "ball", unsigned threads = 0)
{
	const std::string launch = "videotestsrc num-buffers=" + std::to_string(frames) + " pattern=" + pattern
		+ " ! video/x-raw,format=I420,width=" + std::to_string(width) + ",height=" + std::to_string(height)
		+ ",framerate=25/1 ! " + encoder + " name=enc ! " + tail;
	GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
	if (!pipeline)
		return QuillonTest::PipelineResult();
	GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
	GstStructure* settings = x264Settings();
	if (threads)
		gst_structure_set(settings, "threads", G_TYPE_UINT, threads, nullptr);
	if (encoder == "grallis")
		g_object_set(element, "settings", settings, nullptr);
	else
		Vornex::Tindral::Transcoding::VideoSettings::applyToElement(element, settings);
	gst_structure_free(settings);
	gst_object_unref(element);
	QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, 60000);
	gst_object_unref(pipeline);
	return result;
}

class GrallisElement: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		ASSERT_EQ(0, ::access(GRALLIS.c_str(), X_OK)) << "the build puts Grallis at " << GRALLIS;
		ASSERT_NE(nullptr, grallis_client());
	}

	QuillonTest::TempDir dir{"grallis"};
};

} // namespace

TEST_F(GrallisElement, EncodesWhatStockX264encEncodesWithTheSameSettings)
{
	const std::set<std::string> before = segmentsInSystem();
	const struct { int width, height, frames; } sizes[] = {{320, 240, 30}, {352, 288, 17}};
	for (const auto& size : sizes)
	{
		const std::string ours = dir.file("grallis-" + std::to_string(size.width) + ".mp4");
		const std::string stock = dir.file("x264enc-" + std::to_string(size.width) + ".mp4");
		const QuillonTest::PipelineResult a = encode("grallis", "h264parse ! mp4mux ! filesink location=" + ours,
			size.frames, size.width, size.height);
		ASSERT_TRUE(a.eos) << a.errorText;
		ASSERT_TRUE(encode("x264enc", "h264parse ! mp4mux ! filesink location=" + stock, size.frames, size.width,
			size.height).eos);
		const Probe p = probe(ours);
		const Probe q = probe(stock);
		EXPECT_EQ("h264", p.codec);
		EXPECT_EQ(std::to_string(size.width), p.width);
		EXPECT_EQ(std::to_string(size.height), p.height);
		EXPECT_EQ(std::to_string(size.frames), p.frames);
		EXPECT_EQ(q.profile, p.profile);
		EXPECT_EQ(q.level, p.level);
	}
	// The program keeps its segments while it runs; nothing else stays.
	EXPECT_EQ("", listed(leftSegments(before)));
}

TEST_F(GrallisElement, ByteStreamWhenDownstreamAsksForIt)
{
	const std::string file = dir.file("out.h264");
	const QuillonTest::PipelineResult result = encode("grallis",
		"video/x-h264,stream-format=byte-stream ! filesink location=" + file, 12, 320, 240);
	ASSERT_TRUE(result.eos) << result.errorText;
	const std::string bytes = QuillonTest::readFile(file);
	ASSERT_GT(bytes.size(), 4u);
	EXPECT_EQ(std::string("\0\0\0\1", 4), bytes.substr(0, 4));
	EXPECT_EQ("12", probe(file).frames);
	const QuillonTest::CommandResult parse = QuillonTest::runCommand("gst-launch-1.0",
		{"-q", "filesrc", "location=" + file, "!", "h264parse", "!", "video/x-h264,stream-format=avc", "!",
			"fakesink"});
	EXPECT_EQ(0, parse.exitCode) << parse.err;
}

TEST_F(GrallisElement, EachPictureIsCodedFromItsOwnBytesWhileTheEncoderHoldsEarlierOnes)
{
	// The program writes every picture over the same bytes, as x264 has
	// copied the one before; x264enc still holds the earlier buffers for its
	// B-frames and lookahead, so reading any of them again would code another
	// picture's bytes. Moving pictures show it as a stream unlike stock
	// x264enc's. One thread: with more, x264's rate control makes noise
	// come out a little differently from run to run.
	const std::string patterns[] = {"ball", "smpte", "snow"};
	for (const std::string& pattern : patterns)
	{
		std::string streams[2];
		const std::string encoders[2] = {"grallis", "x264enc"};
		for (int i = 0; i < 2; ++i)
		{
			const std::string file = dir.file(encoders[i] + "-" + pattern + ".h264");
			const QuillonTest::PipelineResult result = encode(encoders[i],
				"video/x-h264,stream-format=byte-stream ! filesink location=" + file, 40, 320, 240, pattern, 1);
			ASSERT_TRUE(result.eos) << encoders[i] << " " << pattern << ": " << result.errorText;
			streams[i] = QuillonTest::readFile(file);
		}
		ASSERT_GT(streams[1].size(), 1000u) << pattern;
		EXPECT_TRUE(streams[0] == streams[1]) << pattern << ": " << streams[0].size() << " bytes from the program, "
			<< streams[1].size() << " from x264enc";
	}
}

TEST_F(GrallisElement, AScalerWritesItsPicturesStraightIntoSharedMemory)
{
	const std::string file = dir.file("scaled.mp4");
	GstElement* pipeline = gst_parse_launch(("videotestsrc num-buffers=20 pattern=ball ! "
		"video/x-raw,format=I420,width=640,height=360,framerate=25/1 ! videoscale n-threads=2 ! "
		"video/x-raw,width=320,height=180 ! grallis name=enc ! h264parse ! mp4mux ! filesink location=" + file).c_str(),
		nullptr);
	ASSERT_NE(nullptr, pipeline);
	GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
	GstStructure* settings = x264Settings();
	g_object_set(element, "settings", settings, nullptr);
	gst_structure_free(settings);
	struct Count { std::atomic<int> shared{0}, other{0}; } count;
	GstPad* sink = gst_element_get_static_pad(element, "sink");
	gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer data)
	{
		Count& c = *static_cast<Count*>(data);
		GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		const bool shared = gst_buffer_n_memory(buffer) == 1
			&& gst_memory_is_type(gst_buffer_peek_memory(buffer, 0), "QuillonSharedMemory");
		++(shared ? c.shared : c.other);
		return GST_PAD_PROBE_OK;
	}, &count, nullptr);
	gst_object_unref(sink);
	gst_object_unref(element);
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, 60000);
	gst_object_unref(pipeline);
	ASSERT_TRUE(result.eos) << result.errorText;
	EXPECT_EQ(20, count.shared.load());
	EXPECT_EQ(0, count.other.load());
	const Probe p = probe(file);
	EXPECT_EQ("20", p.frames);
	EXPECT_EQ("320", p.width);
	const QuillonTest::CommandResult decode = QuillonTest::runCommand("ffmpeg", {"-v", "error", "-i", file, "-f",
		"null", "-"});
	EXPECT_EQ(0, decode.exitCode);
	EXPECT_EQ("", decode.err);
}

TEST_F(GrallisElement, ForceKeyUnitGivesAKeyFrameAtItsTime)
{
	QuillonTest::ElementHarness harness("grallis");
	GstStructure* settings = gst_structure_new("settings", "key-int-max", G_TYPE_UINT, 1000u, "bframes", G_TYPE_INT,
		0, "speed-preset", G_TYPE_UINT, 1u, nullptr);
	g_object_set(harness.element(), "settings", settings, nullptr);
	gst_structure_free(settings);
	harness.setInputCaps("video/x-raw,format=I420,width=64,height=64,framerate=25/1");
	const GstClockTime frame = 40 * GST_MSECOND;
	const GstClockTime forced = 12 * frame;
	const std::vector<std::uint8_t> grey(64 * 64 * 3 / 2, 0x80);
	const int count = 20;
	for (int i = 0; i < count; ++i)
	{
		ASSERT_EQ(GST_FLOW_OK, harness.pushBytes(grey, i * frame, frame));
		if (i == 0)
		{
			EXPECT_TRUE(harness.pushUpstreamEvent(gst_video_event_new_upstream_force_key_unit(forced, TRUE, 1)));
		}
	}
	ASSERT_TRUE(harness.pushEos());
	// x264enc shifts its timestamps (and its segment) by a fixed offset:
	// times are compared from the first frame's.
	std::vector<GstClockTime> keys;
	GstClockTime first = GST_CLOCK_TIME_NONE;
	for (int i = 0; i < count; ++i)
	{
		GstBuffer* buffer = gst_harness_pull(harness.harness());
		ASSERT_NE(nullptr, buffer) << "output " << i;
		if (i == 0)
			first = GST_BUFFER_PTS(buffer);
		if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
			keys.push_back(GST_BUFFER_PTS(buffer) - first);
		gst_buffer_unref(buffer);
	}
	EXPECT_EQ((std::vector<GstClockTime>{0, forced}), keys);
	EXPECT_NE(std::string::npos, harness.outputCaps().find("stream-format=(string)avc"));
}

namespace {

struct Coded
{
	GstClockTime pts, dts;
	bool key;
	bool parameterSets; ///< an SPS before the first slice
	std::string options; ///< x264's record of its options, when the picture has one
};

// Pushes count grey pictures of 64x64 at 25 fps through "grallis" with the
// given settings and output caps; the first `atOnce` are each pulled before
// the next goes in. Once the first is in, a key frame is asked for at each
// picture of `askedKeyFrames` (as a segment's start is).
std::vector<Coded> encodeOneByOne(GstStructure* settings, const std::string& outputCaps, int count, int atOnce,
	const std::vector<int>& askedKeyFrames = {})
{
	QuillonTest::ElementHarness harness("grallis");
	g_object_set(harness.element(), "settings", settings, nullptr);
	harness.setOutputCaps(outputCaps);
	harness.setInputCaps("video/x-raw,format=I420,width=64,height=64,framerate=25/1");
	const GstClockTime frame = 40 * GST_MSECOND;
	std::vector<GstBuffer*> out;
	for (int i = 0; i < count; ++i)
	{
		std::vector<std::uint8_t> picture(64 * 64 * 3 / 2, 0x80);
		std::fill(picture.begin(), picture.begin() + 64 * 64, static_cast<std::uint8_t>(i * 8));
		EXPECT_EQ(GST_FLOW_OK, harness.pushBytes(picture, GST_SECOND + i * frame, frame));
		if (i == 0)
		{
			for (int asked : askedKeyFrames)
			{
				EXPECT_TRUE(gst_harness_push_upstream_event(harness.harness(),
					gst_video_event_new_upstream_force_key_unit(GST_SECOND + asked * frame, FALSE, 1)));
			}
		}
		if (i < atOnce)
		{
			GstBuffer* coded = gst_harness_pull(harness.harness());
			EXPECT_NE(nullptr, coded) << "picture " << i << " came back before the next went in";
			if (!coded)
				return {};
			out.push_back(coded);
		}
	}
	EXPECT_TRUE(harness.pushEos());
	while (out.size() < static_cast<std::size_t>(count))
	{
		GstBuffer* coded = gst_harness_pull(harness.harness());
		EXPECT_NE(nullptr, coded) << "output " << out.size();
		if (!coded)
			break;
		out.push_back(coded);
	}
	std::vector<Coded> result;
	for (GstBuffer* buffer : out)
	{
		const std::vector<std::uint8_t> bytes = QuillonTest::ElementHarness::bytesOf(buffer);
		const std::string text(bytes.begin(), bytes.end());
		Coded c{GST_BUFFER_PTS(buffer), GST_BUFFER_DTS(buffer), !GST_BUFFER_FLAG_IS_SET(buffer,
			GST_BUFFER_FLAG_DELTA_UNIT), false, ""};
		// An SPS before the picture's first slice.
		for (std::size_t at = text.find(std::string("\0\0\1", 3)); at != std::string::npos && at + 3 < text.size();
			at = text.find(std::string("\0\0\1", 3), at + 3))
		{
			const int type = text[at + 3] & 0x1f;
			if (type == 1 || type == 5)
				break;
			if (type == 7)
				c.parameterSets = true;
		}
		const std::size_t at = text.find("options: ");
		if (at != std::string::npos)
			c.options = text.substr(at, text.find(' ', text.find("bframes=", at)) - at);
		result.push_back(c);
	}
	QuillonTest::ElementHarness::unrefAll(out);
	return result;
}

// x264's records of its options, one for each set-up, in order.
std::vector<std::string> optionRecords(const std::vector<Coded>& out)
{
	std::vector<std::string> options;
	for (const Coded& c : out)
		if (!c.options.empty())
			options.push_back(c.options);
	return options;
}

GstStructure* quickStartSettings()
{
	// With two B-frames and a lookahead of five x264 keeps pictures back.
	return gst_structure_new("settings", "threads", G_TYPE_UINT, 1u, "speed-preset", G_TYPE_UINT, 1u,
		"key-int-max", G_TYPE_UINT, 10u, "bframes", G_TYPE_INT, 2, "rc-lookahead", G_TYPE_INT, 5,
		"option-string", G_TYPE_STRING, "b-pyramid=normal", "fast-start-duration", G_TYPE_UINT64,
		static_cast<guint64>(300 * GST_MSECOND), nullptr);
}

} // namespace

TEST_F(GrallisElement, AQuickStartGivesEachPictureBackAtOnceAndTheSettingsTakeOverAtAKeyFrame)
{
	GstStructure* settings = quickStartSettings();
	const std::vector<Coded> out = encodeOneByOne(settings, "video/x-h264,stream-format=byte-stream", 30, 3);
	gst_structure_free(settings);
	ASSERT_EQ(30u, out.size());
	// Decoding times keep rising and never pass the presentation times; key
	// frames fall every ten pictures as without the quick start (the switch
	// is at the first boundary after 0.3 s); each set-up says what it was in
	// its first picture, and the quick one's pictures all carry its
	// parameter sets.
	const GstClockTime frame = 40 * GST_MSECOND;
	std::vector<GstClockTime> keys;
	std::vector<std::string> options;
	for (std::size_t i = 0; i < out.size(); ++i)
	{
		ASSERT_NE(GST_CLOCK_TIME_NONE, out[i].dts) << i;
		EXPECT_LE(out[i].dts, out[i].pts) << i;
		if (i > 0)
		{
			EXPECT_GT(out[i].dts, out[i - 1].dts) << i;
		}
		if (out[i].key)
			keys.push_back((out[i].pts - out[0].pts) / frame);
		if (!out[i].options.empty())
			options.push_back(out[i].options);
		if (i < 10)
			EXPECT_TRUE(out[i].parameterSets) << i;
		else
			EXPECT_EQ(out[i].key, out[i].parameterSets) << i;
	}
	EXPECT_EQ((std::vector<GstClockTime>{0, 10, 20}), keys);
	ASSERT_EQ(2u, options.size());
	EXPECT_NE(std::string::npos, options[0].find("bframes=0"));
	EXPECT_NE(std::string::npos, options[1].find("bframes=2"));
}

TEST_F(GrallisElement, KeyFramesAskedForComeWhereAskedAndTheSettingsTakeOverAfterTheNextSegmentsStart)
{
	// Segments of 7 pictures (0.28 s, the quick start's length): a key frame
	// is asked for at each one's start. The picture that starts the second
	// still comes back at once, as the first segment ends with it; the
	// settings take over at the third segment's start.
	GstStructure* settings = quickStartSettings();
	gst_structure_set(settings, "key-int-max", G_TYPE_UINT, 20u, "fast-start-duration", G_TYPE_UINT64,
		static_cast<guint64>(280 * GST_MSECOND), nullptr);
	const std::vector<Coded> out = encodeOneByOne(settings, "video/x-h264,stream-format=byte-stream", 28, 8,
		{7, 14, 21});
	gst_structure_free(settings);
	ASSERT_EQ(28u, out.size());
	const GstClockTime frame = 40 * GST_MSECOND;
	std::vector<GstClockTime> keys;
	std::vector<GstClockTime> setUps;
	for (const Coded& c : out)
	{
		if (c.key)
			keys.push_back((c.pts - out[0].pts) / frame);
		if (!c.options.empty())
			setUps.push_back((c.pts - out[0].pts) / frame);
	}
	EXPECT_EQ((std::vector<GstClockTime>{0, 7, 14, 21}), keys);
	EXPECT_EQ((std::vector<GstClockTime>{0, 14}), setUps);
}

TEST_F(GrallisElement, TheQuickPicturesAreCodedOnePresetFasterButNeverUltrafast)
{
	// x264's records name each preset's subpel refinement.
	struct Case
	{
		guint preset;
		const char* steady;
		const char* quick;
	};
	const Case cases[] = {{1, "subme=0", "subme=0"}, {2, "subme=1", "subme=1"}, {3, "subme=2", "subme=1"},
		{4, "subme=4", "subme=2"}, {6, "subme=7", "subme=6"}};
	for (const Case& c : cases)
	{
		GstStructure* settings = quickStartSettings();
		gst_structure_set(settings, "speed-preset", G_TYPE_UINT, c.preset, nullptr);
		const std::vector<Coded> out = encodeOneByOne(settings, "video/x-h264,stream-format=byte-stream", 20, 1);
		gst_structure_free(settings);
		const std::vector<std::string> options = optionRecords(out);
		ASSERT_EQ(2u, options.size()) << c.preset;
		EXPECT_NE(std::string::npos, options[0].find(std::string(" ") + c.quick + " ")) << c.preset << ": " << options[0];
		EXPECT_NE(std::string::npos, options[1].find(std::string(" ") + c.steady + " ")) << c.preset << ": " << options[1];
	}
}

TEST_F(GrallisElement, AvcOutputHasNoQuickStartAsItsCapsWouldChange)
{
	GstStructure* settings = quickStartSettings();
	const std::vector<Coded> out = encodeOneByOne(settings, "video/x-h264,stream-format=avc", 20, 0);
	gst_structure_free(settings);
	ASSERT_EQ(20u, out.size());
	const std::vector<std::string> options = optionRecords(out);
	ASSERT_EQ(1u, options.size());
	EXPECT_NE(std::string::npos, options[0].find("bframes=2"));
}

TEST_F(GrallisElement, OnlyAStreamThatHasTheProgramToItselfStartsQuickly)
{
	GstStructure* settings = quickStartSettings();
	{
		// A stream that started on its own, quickly, and is still open.
		QuillonTest::ElementHarness other("grallis");
		g_object_set(other.element(), "settings", settings, nullptr);
		other.setOutputCaps("video/x-h264,stream-format=byte-stream");
		other.setInputCaps("video/x-raw,format=I420,width=64,height=64,framerate=25/1");
		ASSERT_EQ(GST_FLOW_OK, other.pushBytes(std::vector<std::uint8_t>(64 * 64 * 3 / 2, 0x80), GST_SECOND,
			40 * GST_MSECOND));
		GstBuffer* coded = gst_harness_pull(other.harness());
		ASSERT_NE(nullptr, coded) << "the first stream's picture came back at once";
		gst_buffer_unref(coded);

		const std::vector<Coded> beside = encodeOneByOne(settings, "video/x-h264,stream-format=byte-stream", 20, 0);
		ASSERT_EQ(20u, beside.size());
		const std::vector<std::string> options = optionRecords(beside);
		ASSERT_EQ(1u, options.size());
		EXPECT_NE(std::string::npos, options[0].find("bframes=2"));
	}
	// With the other stream closed, the next one has the program to itself.
	const std::vector<Coded> alone = encodeOneByOne(settings, "video/x-h264,stream-format=byte-stream", 20, 1);
	gst_structure_free(settings);
	ASSERT_EQ(20u, alone.size());
	const std::vector<std::string> options = optionRecords(alone);
	ASSERT_EQ(2u, options.size());
	EXPECT_NE(std::string::npos, options[0].find("bframes=0"));
}

TEST_F(GrallisElement, AKilledProgramFailsThePipelineAndTheNextOneIsServed)
{
	const std::string clientLog = PathManager::instance()->getPath(PathManager::PATH_LOGS, "encoding-client.log", true);
	Vornex::Tindral::External::Logging::init(clientLog);
	Client* client = grallis_client();
	grallis_launch();
	ASSERT_TRUE(client->waitForRunning(15000));
	const std::set<std::string> before = segmentsInSystem();

	GstElement* pipeline = gst_parse_launch("videotestsrc is-live=true num-buffers=2000 ! "
		"video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! grallis ! fakesink name=out", nullptr);
	ASSERT_NE(nullptr, pipeline);
	ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
	GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
	// Mid-encode: coded buffers are arriving.
	EXPECT_TRUE(waitUntil([&]
	{
		GstSample* last = nullptr;
		g_object_get(sink, "last-sample", &last, nullptr);
		const bool some = last != nullptr;
		if (last)
			gst_sample_unref(last);
		return some;
	}));
	gst_object_unref(sink);
	const pid_t killed = client->currentPid();
	ASSERT_GT(killed, 0);
	ASSERT_EQ(0, ::kill(killed, SIGKILL));

	const auto start = std::chrono::steady_clock::now();
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::waitForEnd(pipeline, 15000);
	EXPECT_TRUE(result.error) << "an element error on the bus";
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
	EXPECT_NE(std::string::npos, result.errorText.find("encoder program")) << result.errorText;
	EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_set_state(pipeline, GST_STATE_NULL));
	gst_object_unref(pipeline);
	EXPECT_EQ("", listed(leftSegments(before))) << "the killed program's segments are gone";

	ASSERT_TRUE(waitUntil([&] { return client->currentPid() > 0 && client->currentPid() != killed; }));
	const QuillonTest::PipelineResult next = encode("grallis", "h264parse ! fakesink", 10, 320, 240);
	EXPECT_TRUE(next.eos) << next.errorText;

	const std::string log = QuillonTest::readFile(clientLog);
	EXPECT_NE(std::string::npos, log.find("return code: 137")) << log;
	EXPECT_NE(std::string::npos, log.find("Restarting " + GRALLIS)) << log;
	const std::size_t firstStart = log.find("Starting " + GRALLIS);
	ASSERT_NE(std::string::npos, firstStart);
	EXPECT_NE(std::string::npos, log.find("Starting " + GRALLIS, log.find("return code: 137"))) << log;
}

TEST_F(GrallisElement, ProgramStartAndEndOnItsOwn)
{
	const std::set<std::string> before = segmentsInSystem();
	const std::string log = dir.file("logs/grallis.log");
	const QuillonTest::CommandResult closed = QuillonTest::runCommand(GRALLIS, {log, dir.file("cache")});
	EXPECT_EQ(0, closed.exitCode) << closed.err;
	const std::string text = QuillonTest::readFile(log);
	const char* lines[] = {"rpc.server               [I] Initializing GStreamer", "[I] Starting Server\n",
		"[I] Starting Server Read Thread.", "[I] Starting Server Write Thread.", "[I] Stopping Server Write Thread.",
		"[I] Stopping Server Read Thread.", "rpc.bootstrap            [I] Server Stopped"};
	for (const char* line : lines)
		EXPECT_NE(std::string::npos, text.find(line)) << line << "\n" << text;
	EXPECT_EQ(7, std::count(text.begin(), text.end(), '\n'));
	EXPECT_TRUE(text.find("Stopping Server Read Thread.") > text.find("Stopping Server Write Thread."));

	// A path in double quotes (the client's form of a path with a space).
	const std::string spaced = dir.file("with space/grallis.log");
	EXPECT_EQ(0, QuillonTest::runCommand(GRALLIS, {"\"" + spaced + "\"", dir.file("cache")}).exitCode);
	EXPECT_NE(std::string::npos, QuillonTest::readFile(spaced).find("Server Stopped"));

	const QuillonTest::CommandResult usage = QuillonTest::runCommand(GRALLIS, {log});
	EXPECT_EQ(42, usage.exitCode) << "a restart cannot mend the usage";
	EXPECT_NE(std::string::npos, usage.err.find("Usage: "));
	EXPECT_NE(std::string::npos, usage.err.find("License: GNU General Public License"));
	const QuillonTest::CommandResult noLog = QuillonTest::runCommand(GRALLIS, {"/proc/no/such/grallis.log", dir.file("cache")});
	EXPECT_EQ(42, noLog.exitCode);
	EXPECT_NE(std::string::npos, noLog.err.find("Can't open log file."));
	EXPECT_EQ("", listed(leftSegments(before)));
}

TEST_F(GrallisElement, BothProgramsEndWithoutSegmentsLeft)
{
	const std::set<std::string> before = segmentsInSystem();
	const QuillonTest::CommandResult run = QuillonTest::runCommand(std::string(QUILLON_BINARY_DIR)
		+ "/bin/quillon-gst-launch", {"--timeout=60", "videotestsrc", "num-buffers=40", "!",
		"video/x-raw,format=I420,width=640,height=360", "!", "grallis", "!", "h264parse", "!", "fakesink"});
	EXPECT_EQ(0, run.exitCode) << run.err;
	EXPECT_EQ("", listed(leftSegments(before)));
}

TEST_F(GrallisElement, AfterTheLastStreamNeitherSideKeepsItsSegments)
{
	// Streams one after the other, then none: the pictures' segments here
	// and the coded frames' segments there are unmapped and unlinked, the
	// program maps none of ours and we map none of its, while it keeps
	// running. Each idle spell had left one more of its segments mapped
	// here, until the table of them was full and coded frames went unread.
	for (int run = 0; run < 3; ++run)
	{
		const QuillonTest::PipelineResult result = encode("grallis", "fakesink", 30, 640, 360);
		ASSERT_TRUE(result.eos) << result.errorText;
	}
	const pid_t program = grallis_client()->currentPid();
	ASSERT_GT(program, 0);
	char prefix[16];
	std::snprintf(prefix, sizeof(prefix), "%08x", static_cast<unsigned>(program));
	std::string held;
	const bool released = waitUntil([&]
	{
		held.clear();
		if (SharedMemoryManager::instance().ownSegmentCount() > 0)
			held += "ours: " + SharedMemoryManager::instance().ownSegmentNames() + "\n";
		std::ifstream maps("/proc/" + std::to_string(program) + "/maps");
		for (std::string line; std::getline(maps, line);)
		{
			if (line.find("/dev/shm/") != std::string::npos)
				held += "mapped by the program: " + line + "\n";
		}
		std::ifstream ours("/proc/self/maps");
		for (std::string line; std::getline(ours, line);)
		{
			if (line.find(std::string("/dev/shm/") + prefix) != std::string::npos)
				held += "the program's, mapped here: " + line + "\n";
		}
		if (SharedMemoryManager::instance().peerSegmentCount() > 0)
			held += "the program's, still in our table\n";
		for (const std::string& name : segmentsInSystem())
		{
			if (name.compare(0, 8, prefix) == 0)
				held += "named by the program: " + name + "\n";
		}
		return held.empty();
	});
	EXPECT_TRUE(released) << held;
	EXPECT_EQ(program, grallis_client()->currentPid()) << "the program was not restarted for it";
}

TEST_F(GrallisElement, FlushReopensTheStreamAndEndsWithoutDataPassStraightOn)
{
	QuillonTest::ElementHarness harness("grallis");
	GstStructure* settings = nullptr;
	g_object_get(harness.element(), "settings", &settings, nullptr);
	EXPECT_EQ(nullptr, settings) << "no settings until set";
	settings = gst_structure_new("settings", "tune", G_TYPE_STRING, "zerolatency", "speed-preset", G_TYPE_UINT, 1u,
		nullptr);
	g_object_set(harness.element(), "settings", settings, nullptr);
	gst_structure_free(settings);
	harness.setInputCaps("video/x-raw,format=I420,width=64,height=64,framerate=25/1");
	const std::vector<std::uint8_t> grey(64 * 64 * 3 / 2, 0x80);
	auto countCaps = [&]
	{
		int caps = 0;
		for (GstEvent* event : harness.pullEvents())
		{
			caps += GST_EVENT_TYPE(event) == GST_EVENT_CAPS;
			gst_event_unref(event);
		}
		return caps;
	};

	for (int i = 0; i < 3; ++i)
		ASSERT_EQ(GST_FLOW_OK, harness.pushBytes(grey, i * 40 * GST_MSECOND, 40 * GST_MSECOND));
	// Without look-ahead the first frame comes out at once; then the
	// stream is flushed away.
	GstBuffer* first = gst_harness_pull(harness.harness());
	ASSERT_NE(nullptr, first);
	gst_buffer_unref(first);
	EXPECT_EQ(1, countCaps());
	ASSERT_TRUE(harness.pushEvent(gst_event_new_flush_start()));
	ASSERT_TRUE(harness.pushEvent(gst_event_new_flush_stop(TRUE)));
	harness.setInputCaps("video/x-raw,format=I420,width=64,height=64,framerate=25/1");
	harness.pullEvents();
	std::vector<GstBuffer*> before = harness.pullAll();
	QuillonTest::ElementHarness::unrefAll(before);

	for (int i = 0; i < 4; ++i)
		ASSERT_EQ(GST_FLOW_OK, harness.pushBytes(grey, i * 40 * GST_MSECOND, 40 * GST_MSECOND));
	ASSERT_TRUE(harness.pushEos());
	for (int i = 0; i < 4; ++i)
	{
		GstBuffer* buffer = gst_harness_pull(harness.harness());
		ASSERT_NE(nullptr, buffer) << "output " << i << " after the flush";
		gst_buffer_unref(buffer);
	}
	EXPECT_EQ(1, countCaps()) << "caps again before the first new output";

	// An end before any data reaches downstream at once.
	QuillonTest::ElementHarness empty("grallis");
	empty.setInputCaps("video/x-raw,format=I420,width=64,height=64,framerate=25/1");
	ASSERT_TRUE(empty.pushEos());
	bool ended = false;
	for (GstEvent* event : empty.pullEvents())
	{
		ended = ended || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
		gst_event_unref(event);
	}
	EXPECT_TRUE(ended);
}

TEST_F(GrallisElement, DeregisteringUnderARunningEncodeLeavesItsThreadsAClientToFinishWith)
{
	// Freed memory is scribbled over, so a thread still inside a freed
	// client fails at once instead of by chance.
	mallopt(M_PERTURB, 0x5a);
	for (int round = 0; round < 3; ++round)
	{
		grallis_launch();
		ASSERT_TRUE(grallis_client()->waitForRunning(15000));
		GstElement* pipeline = gst_parse_launch("videotestsrc is-live=true num-buffers=2000 ! "
			"video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! grallis ! fakesink name=out", nullptr);
		ASSERT_NE(nullptr, pipeline);
		ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
		GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
		EXPECT_TRUE(waitUntil([&]
		{
			GstSample* last = nullptr;
			g_object_get(sink, "last-sample", &last, nullptr);
			if (last)
				gst_sample_unref(last);
			return last != nullptr;
		}));
		gst_object_unref(sink);

		// The server's shut-down while a session still winds down.
		grallis_deregister();
		EXPECT_EQ(nullptr, grallis_client());
		EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_set_state(pipeline, GST_STATE_NULL));
		gst_object_unref(pipeline);
		grallis_register();
		ASSERT_NE(nullptr, grallis_client());
	}
	mallopt(M_PERTURB, 0);
}
