// Damaged input for the VLC decoders: streams made here, then bit-flipped
// with a fixed seed, run through the VLC audio and video decoders. Each run
// ends in end of stream or an error, within its time bound, never a crash.

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using QuillonTest::PipelineRunner;

class VLCDecoderRandomInput: public QuillonTest::GStreamerTest
{
protected:
	QuillonTest::TempDir dir{"vlcflip"};

	void flipAndDecode(const std::string& source, const std::string& decodeFrom, unsigned seed)
	{
		const std::string clean = QuillonTest::readFile(source);
		ASSERT_GT(clean.size(), 1000u);
		std::mt19937 random(seed);
		for (int round = 0; round < 8; ++round)
		{
			std::string damaged = clean;
			// About one flip per 2 KiB, past the first headers.
			std::uniform_int_distribution<std::size_t> at(64, damaged.size() - 1);
			for (std::size_t flips = damaged.size() / 2048 + 1; flips > 0; --flips)
				damaged[at(random)] ^= static_cast<char>(1 << (random() % 8));
			const std::string path = dir.file("damaged.bin");
			QuillonTest::writeFile(path, damaged);
			const QuillonTest::PipelineResult result =
				PipelineRunner::run("filesrc location=" + path + " ! " + decodeFrom + " ! fakesink", 60000);
			EXPECT_TRUE(result.parsed);
			EXPECT_FALSE(result.timedOut) << "round " << round;
			EXPECT_TRUE(result.eos || result.error) << "round " << round;
		}
	}
};

TEST_F(VLCDecoderRandomInput, DamagedMP3)
{
	const std::string source = dir.file("clean.mp3");
	const QuillonTest::PipelineResult made = PipelineRunner::run(
		"audiotestsrc num-buffers=60 ! audio/x-raw,rate=44100,channels=2 ! lamemp3enc ! filesink location=" + source,
		30000);
	ASSERT_TRUE(made.eos) << made.errorText;
	flipAndDecode(source, "mpegaudioparse ! vlcaudiodecoder_mp3_mp2", 35);
}

TEST_F(VLCDecoderRandomInput, DamagedMPEG4Video)
{
	const std::string source = dir.file("clean.m4v");
	const QuillonTest::PipelineResult made = PipelineRunner::run(
		"videotestsrc num-buffers=30 pattern=ball ! video/x-raw,format=I420,width=160,height=120,framerate=25/1 ! "
		"avenc_mpeg4 ! filesink location=" + source,
		30000);
	ASSERT_TRUE(made.eos) << made.errorText;
	flipAndDecode(source, "mpeg4videoparse ! vlcvideodecoder_mpeg4_divx4_divx5", 36);
}

} // namespace
