// vtenc_h264 in real pipelines, judged by ffprobe: size, frames, decode
// times, key-frame distance, entropy coding.

#include "CodecPeerSupport.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <glob.h>

using QuillonTest::PipelineResult;
using QuillonTest::PipelineRunner;
using QuillonTest::runCommand;

namespace {

// Runs the encoder elements inside complete pipelines that write MP4 files, then lets ffprobe and
// ffmpeg judge the result from outside. packets lists the timestamps and key flags the container
// holds, and entropyFlag reads one header bit from the stream itself. Each pipeline must reach end
// of stream before its file is examined, since mp4mux completes the file only then.
class VideoToolboxEncoderPeerTest: public QuillonTest::GStreamerTest
{
};

struct Packet
{
	long long pts, dts;
	bool key;
};

// Reads lines such as "512,0,K__" into pts 512, dts 0 and a key packet. A line without both times,
// for instance one with N/A, is dropped and shows up as a wrong packet count in the callers.
std::vector<Packet> packets(const std::string& file)
{
	const auto r = runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
		"packet=pts,dts,flags", "-of", "csv=p=0", file});
	EXPECT_EQ(0, r.exitCode) << r.err;
	std::vector<Packet> result;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);)
	{
		Packet p {};
		char flags[8] = {};
		if (std::sscanf(line.c_str(), "%lld,%lld,%7s", &p.pts, &p.dts, flags) == 3)
		{
			p.key = flags[0] == 'K';
			result.push_back(p);
		}
	}
	return result;
}

// Takes the first value that the trace_headers filter logs to stderr. An empty result means the
// flag was not found, and it equals neither expected value.
std::string entropyFlag(const std::string& file)
{
	const auto r = runCommand("ffmpeg", {"-nostdin", "-i", file, "-c", "copy", "-bsf:v", "trace_headers", "-f",
		"null", "-"});
	const size_t at = r.err.find("entropy_coding_mode_flag");
	if (at == std::string::npos)
		return "";
	const size_t eq = r.err.find("= ", at);
	return eq == std::string::npos ? "" : r.err.substr(eq + 2, 1);
}

} // namespace

TEST_F(VideoToolboxEncoderPeerTest, TestSourceBecomesH264OfTheEncodedSizeWithEveryFrame)
{
	QuillonTest::TempDir dir("vtenc");
	// The flag is both the expected header value and part of the file name, so the two runs do not
	// overwrite each other.
	const struct { bool cabac; int keyIntMax; const char* flag; } cases[] = {{true, 30, "1"}, {false, 12, "0"}};
	for (const auto& c : cases)
	{
		const std::string file = dir.file(std::string("v") + c.flag + ".mp4");
		const PipelineResult result = PipelineRunner::run("videotestsrc num-buffers=100 ! "
			"video/x-raw,format=I420,width=600,height=338,framerate=25/1 ! vtenc_h264 cabac="
			+ std::string(c.cabac ? "true" : "false") + " key-int-max=" + std::to_string(c.keyIntMax)
			+ " ! h264parse ! mp4mux ! filesink location=" + file, 60000);
		ASSERT_TRUE(result.eos) << result.errorText;
		auto stream = CodecPeer::probeStream(file, "v:0", "stream=codec_name,width,height");
		EXPECT_EQ("h264", stream["codec_name"]);
		EXPECT_EQ("640", stream["width"]);
		EXPECT_EQ("360", stream["height"]);
		const std::vector<Packet> list = packets(file);
		EXPECT_EQ(100u, list.size());
		int sinceKey = 0;
		for (size_t i = 0; i < list.size(); ++i)
		{
			EXPECT_LE(list[i].dts, list[i].pts) << i;
			if (i > 0)
			{
				EXPECT_LT(list[i - 1].dts, list[i].dts) << i;
			}
			// Counts packets since the last key frame. With a limit of 12 the count may reach 11,
			// so a key frame has to come at the twelfth packet after the previous one at the
			// latest.
			sinceKey = list[i].key ? 0 : sinceKey + 1;
			EXPECT_LT(sinceKey, c.keyIntMax) << i;
		}
		// Stops here on an empty list, because the next line reads its first element.
		ASSERT_FALSE(list.empty());
		EXPECT_TRUE(list[0].key);
		EXPECT_EQ(c.flag, entropyFlag(file));
	}
}

TEST_F(VideoToolboxEncoderPeerTest, HardwareEncoderEncodesWhereADeviceExists)
{
	glob_t found {};
	const bool device = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
	globfree(&found);
	// Without a device there is nothing to encode with, so the test is skipped rather than failed.
	if (!device)
		GTEST_SKIP() << "no VA-API render device";
	QuillonTest::TempDir dir("vtenchw");
	const std::string file = dir.file("hw.mp4");
	const PipelineResult result = PipelineRunner::run("videotestsrc num-buffers=50 ! "
		"video/x-raw,format=I420,width=600,height=338,framerate=25/1 ! vtenc_h264_hw ! h264parse ! mp4mux ! "
		"filesink location=" + file, 60000);
	ASSERT_TRUE(result.eos) << result.errorText;
	auto stream = CodecPeer::probeStream(file, "v:0", "stream=codec_name,width,height");
	EXPECT_EQ("h264", stream["codec_name"]);
	EXPECT_EQ("640", stream["width"]);
	EXPECT_EQ("360", stream["height"]);
	const std::vector<Packet> list = packets(file);
	EXPECT_EQ(50u, list.size());
	// A packet may not be decoded after it is presented, and decode times have to rise strictly
	// even where frames are reordered.
	for (size_t i = 0; i < list.size(); ++i)
	{
		EXPECT_LE(list[i].dts, list[i].pts) << i;
		if (i > 0)
		{
			EXPECT_LT(list[i - 1].dts, list[i].dts) << i;
		}
	}
	ASSERT_FALSE(list.empty());
	EXPECT_TRUE(list[0].key);
}
