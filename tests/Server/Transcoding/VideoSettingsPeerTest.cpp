// The x264 set applied to a real x264enc: ffprobe judges what it made.
#include "Vornex/Tindral/Transcoding/VideoSettings.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using Vornex::Foundation::AutoPtr;
using namespace Vornex::Tindral::Transcoding;

namespace {

class VideoSettingsPeerTest: public QuillonTest::GStreamerTest
{
};

std::string probe(const std::string& path, const std::vector<std::string>& arguments)
{
	// The path goes last, after the caller's options. "-v error" keeps ffprobe's banner out of the
	// output, so stderr holds only messages worth printing when the exit code check fails. That
	// check does not stop the test: the caller still gets whatever was printed.
	std::vector<std::string> all{"-v", "error"};
	all.insert(all.end(), arguments.begin(), arguments.end());
	all.push_back(path);
	const QuillonTest::CommandResult result = QuillonTest::runCommand("ffprobe", all);
	EXPECT_EQ(0, result.exitCode) << result.err;
	return result.out;
}

} // namespace

TEST_F(VideoSettingsPeerTest, LiveX264SetEncodesWithinItsBitrate)
{
	QuillonTest::TempDir dir("video-settings");
	const std::string path = dir.file("clip.ts");
	// 10 s of moving pictures at 30 frames per second.
	const std::string launch = "videotestsrc num-buffers=300 pattern=ball motion=wavy animation-mode=frames ! "
		"video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! x264enc name=encoder ! h264parse ! mpegtsmux ! "
		"filesink location=" + path;
	// The encoder sits in the launch line with its default properties, and the set is applied to
	// it by name before the pipeline runs.
	GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
	ASSERT_TRUE(pipeline);
	GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "encoder");
	ASSERT_TRUE(encoder);

	GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420,width=1280,height=720,framerate=30/1");
	const VideoSettings settings(caps, new VideoTranscodingProfile(1500000, 1500000), true, false, false);
	// The caller's reference goes before the settings are asked for anything, so they must not
	// depend on it.
	gst_caps_unref(caps);
	// The source already is 1280x720, the largest size for a 1500000 target, so no scaler is
	// wanted.
	EXPECT_EQ(nullptr, settings.videoScaleCaps());
	GstStructure* x264 = settings.newX264Settings();
	EXPECT_TRUE(VideoSettings::applyToElement(encoder, x264));
	gst_structure_free(x264);

	guint bitrate = 0;
	guint keyIntMax = 0;
	gint bframes = 0;
	gint preset = 0;
	gint pass = 0;
	gchar* options = nullptr;
	// g_object_get writes through the pointers, so each variable must have its property's width.
	// The string is a copy that this test must free, and the null ends the list.
	g_object_get(encoder, "bitrate", &bitrate, "key-int-max", &keyIntMax, "bframes", &bframes, "speed-preset", &preset,
		"pass", &pass, "option-string", &options, nullptr);
	EXPECT_EQ(static_cast<guint>(VideoSettings::maxRateForPeak(1500000, 30)), bitrate);
	// At 30 frames per second, 60 frames are a key frame at least every 2 s.
	EXPECT_EQ(60u, keyIntMax);
	EXPECT_EQ(3, bframes);
	EXPECT_EQ(3, preset);
	EXPECT_EQ(5, pass); // "qual"
	EXPECT_STREQ("b-pyramid=normal:level=3.1", options);
	g_free(options);
	gst_object_unref(encoder);

	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, 60000);
	// Released before the assertion, which would leave the function on failure.
	gst_object_unref(pipeline);
	ASSERT_TRUE(result.eos) << result.errorText;

	// A transport stream lists its stream under the program as well.
	std::istringstream codecs(probe(path, {"-select_streams", "v:0", "-show_entries", "stream=codec_name", "-of",
		"csv=p=0"}));
	std::string codec;
	int codecLines = 0;
	while (std::getline(codecs, codec))
	{
		// Blank lines are skipped, and at least one real line must remain, or an empty output
		// would pass unnoticed.
		if (codec.empty())
			continue;
		EXPECT_EQ("h264", codec);
		++codecLines;
	}
	EXPECT_GT(codecLines, 0);

	std::istringstream frames(probe(path, {"-select_streams", "v:0", "-show_entries", "frame=key_frame,pict_type", "-of",
		"csv=p=0"}));
	std::string line;
	int count = 0;
	int sinceKey = 0;
	int longestGap = 0;
	int bFrames = 0;
	// A line starts with the key_frame flag, followed by the picture type. The counter restarts at
	// a key frame and is raised before it is compared, so longestGap is the longest run of
	// pictures between key frames. With an interval of 60 that run is at most 59, hence the strict
	// comparison below.
	while (std::getline(frames, line))
	{
		if (line.empty())
			continue; // side data of the first frame
		++count;
		if (line.compare(0, 1, "1") == 0)
			sinceKey = 0;
		else
			longestGap = std::max(longestGap, ++sinceKey);
		if (line.find('B') != std::string::npos)
			++bFrames;
	}
	EXPECT_EQ(300, count);
	EXPECT_GT(bFrames, 0);
	EXPECT_LT(longestGap, 60);

	// The profile and level the playlists announce for it (avc1.64001f).
	EXPECT_EQ("High,31\n", probe(path, {"-select_streams", "v:0", "-show_entries", "stream=profile,level", "-of",
		"csv=p=0"}).substr(0, 8));

	// The rate of the whole container in bits per second, averaged over the 10 s clip, so the
	// transport stream's overhead counts against the 1500000 as well.
	const std::string videoBitrate = probe(path, {"-show_entries", "format=bit_rate", "-of", "csv=p=0"});
	EXPECT_GT(std::stol(videoBitrate), 0);
	EXPECT_LE(std::stol(videoBitrate), 1500000);
}
