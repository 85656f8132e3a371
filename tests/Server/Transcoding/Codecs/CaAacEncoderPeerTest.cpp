// caaac in real pipelines, judged by ffprobe and ffmpeg's decoder.

#include "CodecPeerSupport.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

using QuillonTest::PipelineResult;
using QuillonTest::PipelineRunner;
using QuillonTest::runCommand;

namespace {

// Runs caaac inside complete pipelines and lets ffprobe and ffmpeg judge the MP4 that comes out.
// One test checks the stream fields and length for several input formats; the other encodes six
// tones, one per channel, and looks for them in ffmpeg's decode. A pipeline must reach end of
// stream before its file is read, since mp4mux completes the file only then.
class CaAacEncoderPeerTest: public QuillonTest::GStreamerTest
{
};

} // namespace

TEST_F(CaAacEncoderPeerTest, Mp4FromTestSourceIsAacLcWithTheInputsFormatAndDuration)
{
	QuillonTest::TempDir dir("caaac");
	const struct { int rate; int channels; int buffers; } cases[] = {{44100, 2, 43}, {48000, 1, 50}, {22050, 2, 30}};
	for (const auto& c : cases)
	{
		const std::string file = dir.file("out" + std::to_string(c.rate) + ".mp4");
		const PipelineResult result = PipelineRunner::run("audiotestsrc num-buffers=" + std::to_string(c.buffers)
			+ " ! audio/x-raw,rate=" + std::to_string(c.rate) + ",channels=" + std::to_string(c.channels)
			+ " ! caaac bitrate=128000 ! aacparse ! mp4mux ! filesink location=" + file, 60000);
		ASSERT_TRUE(result.eos) << result.errorText;
		auto stream = CodecPeer::probeStream(file, "a:0", "stream=codec_name,profile,channels,sample_rate,duration");
		EXPECT_EQ("aac", stream["codec_name"]);
		EXPECT_EQ("LC", stream["profile"]);
		EXPECT_EQ(std::to_string(c.channels), stream["channels"]);
		EXPECT_EQ(std::to_string(c.rate), stream["sample_rate"]);
		const double input = c.buffers * 1024.0 / c.rate; // audiotestsrc: 1024 samples a buffer
		// The muxed length may be off by one AAC frame plus a millisecond. For 43 buffers at 44100
		// Hz the input is 43 * 1024 / 44100 = 0.998 s and the allowance 0.024 s.
		EXPECT_NEAR(input, std::atof(stream["duration"].c_str()), 1024.0 / c.rate + 0.001) << c.rate;
	}
}

TEST_F(CaAacEncoderPeerTest, SurroundTonesStayOnTheirChannels)
{
	QuillonTest::TempDir dir("caaac51");
	const std::string wav = dir.file("tones.wav");
	const std::string mp4 = dir.file("tones.mp4");
	// FL FR FC LFE BL BR, one tone each.
	const double tones[] = {500, 700, 900, 60, 1300, 1700};
	std::string graph;
	// join takes its inputs in order, so the label number is also the channel index that the last
	// loop compares with.
	for (int i = 0; i < 6; ++i)
		graph += "sine=f=" + std::to_string(static_cast<int>(tones[i])) + ":r=48000:d=2[s" + std::to_string(i) + "];";
	graph += "[s0][s1][s2][s3][s4][s5]join=inputs=6:channel_layout=5.1";
	const auto made = runCommand("ffmpeg", {"-v", "error", "-nostdin", "-y", "-filter_complex", graph, "-c:a",
		"pcm_s16le", wav});
	ASSERT_EQ(0, made.exitCode) << made.err;

	// The WAV holds 16-bit samples, so audioconvert has to turn them into the float format the
	// caps ask for.
	const PipelineResult result = PipelineRunner::run("filesrc location=" + wav
		+ " ! wavparse ! audioconvert ! audio/x-raw,format=F32LE ! caaac bitrate=320000 ! aacparse ! mp4mux"
		  " ! filesink location=" + mp4, 60000);
	ASSERT_TRUE(result.eos) << result.errorText;
	auto stream = CodecPeer::probeStream(mp4, "a:0", "stream=channels,channel_layout");
	ASSERT_EQ("6", stream["channels"]);

	// ffmpeg decodes AAC 5.1 as FL FR FC LFE BL BR.
	const std::vector<float> samples = CodecPeer::ffmpegDecodeAudio(mp4);
	// Six interleaved channels of 48000 samples are one second, half of what was encoded.
	ASSERT_GT(samples.size(), 6u * 48000);
	for (int channel = 0; channel < 6; ++channel)
	{
		// A silent channel never beats zero, so it keeps -1 and fails the comparison below.
		int loudest = -1;
		double best = 0;
		for (int tone = 0; tone < 6; ++tone)
		{
			const double energy = CodecPeer::toneEnergy(samples, 6, channel, tones[tone], 48000);
			if (energy > best)
			{
				best = energy;
				loudest = tone;
			}
		}
		EXPECT_EQ(channel, loudest) << "channel " << channel;
	}
}
