// The codec texts of the master playlist and the H.264 levels behind them.
#include "Vornex/Tindral/Transcoding/HlsCodecs.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using Vornex::Foundation::String;
using namespace Vornex::Tindral::Transcoding;

namespace {

class HlsCodecsTest: public QuillonTest::GStreamerTest
{
};

} // namespace

// Sizes count in 16x16 macroblocks, rounded up. 1280x720 is 80x45 = 3600, and 30 frames a second
// make 108000, exactly the limit of level 3.1. 1920x1080 is 120x68 = 8160 because the 67.5 rows
// become 68.
TEST_F(HlsCodecsTest, LevelIsTheLowestWhoseLimitsHoldTheStream)
{
	const struct
	{
		int width;
		int height;
		double rate;
		int kbit;
		int level;
	} cases[] = {
		{1280, 720, 30, 1700, 31},
		{1280, 720, 60, 1700, 32},     // twice the macroblocks a second
		{1920, 1080, 30, 10000, 40},
		{1920, 1080, 60, 10000, 42},
		{1920, 1080, 30, 30000, 41},   // above level 4's High bit rate (25000)
		{640, 360, 30, 660, 30},       // 2.2 has the frame size but not the rate
		{384, 288, 2, 32, 21},         // 432 macroblocks: more than level 2 allows
		{720, 576, 25, 5000, 30},
		{720, 576, 50, 5000, 31},
		{4096, 144, 1.0 / 3, 900, 40}, // 256 macroblocks wide needs level 4's frame
		{7680, 4320, 60, 240000, 52},  // beyond every level: the highest
	};
	// One bit rate goes into both rate arguments, so these rows don't tell the two apart.
	for (const auto& c : cases)
		EXPECT_EQ(c.level, HlsCodecs::h264Level(c.width, c.height, c.rate, c.kbit, c.kbit, 4))
			<< c.width << "x" << c.height << "@" << c.rate << " " << c.kbit;
	// Level 1.1 keeps two CIF pictures, 1.2 six.
	EXPECT_EQ(11, HlsCodecs::h264Level(352, 288, 7, 100, 100, 1));
	EXPECT_EQ(12, HlsCodecs::h264Level(352, 288, 7, 100, 100, 4));
	EXPECT_EQ("3.1", std::string(HlsCodecs::levelText(31).c_str()));
	// A whole level keeps its ".0".
	EXPECT_EQ("4.0", std::string(HlsCodecs::levelText(40).c_str()));
}

TEST_F(HlsCodecsTest, CodecTextsFromCaps)
{
	// The six hex digits are profile, constraint flags and level: High is 64, no flags 00, and
	// level 31 is 1f.
	EXPECT_EQ("avc1.64001f", std::string(HlsCodecs::avc1(HlsCodecs::H264_HIGH, 0, 31).c_str()));
	// Binary codec_data starts with a version byte of 01, then the three bytes that are copied
	// into the text. Two bytes are too short and a version of 00 is refused. Level 1b has no
	// number of its own: Main writes level 11 (0b) with flag 10, High writes level 9.
	const struct
	{
		const char* caps;
		const char* codec;
	} video[] = {
		{"video/x-h264, stream-format=(string)avc, codec_data=(buffer)014d4028ffe1001967", "avc1.4d4028"},
		// codec_data wins over the text fields.
		{"video/x-h264, profile=(string)main, level=(string)3, codec_data=(buffer)0164002a", "avc1.64002a"},
		{"video/x-h264, stream-format=(string)byte-stream, profile=(string)main, level=(string)3.1", "avc1.4d001f"},
		{"video/x-h264, profile=(string)constrained-baseline, level=(string)3", "avc1.42401e"},
		{"video/x-h264, profile=(string)main, level=(string)1b", "avc1.4d100b"},
		{"video/x-h264, profile=(string)high, level=(string)1b", "avc1.640009"},
		// Unreadable: the fallback.
		{"video/x-h264, codec_data=(buffer)0164", "fallback"},
		{"video/x-h264, codec_data=(buffer)0064001f", "fallback"},
		{"video/x-h264, profile=(string)high", "fallback"},
		{"video/x-h264, profile=(string)unknown-profile, level=(string)3", "fallback"},
		{"video/x-h264, profile=(string)high, level=(string)3.1x", "fallback"},
		{"", "fallback"},
		{"not caps at all ,,, =", "fallback"},
	};
	for (const auto& c : video)
		EXPECT_EQ(c.codec, std::string(HlsCodecs::avc1FromCaps(c.caps, "fallback").c_str())) << c.caps;

	// The object type is the first five bits: 0x11 is 00010 001, so 2. In f820 they are 11111, an
	// escape, and the next six bits, 000001, are added to 32 to give 33. A lone f8 ends before
	// those six bits and falls back.
	const struct
	{
		const char* caps;
		const char* codec;
	} audio[] = {
		{"audio/mpeg, mpegversion=(int)4, codec_data=(buffer)1190", "mp4a.40.2"},
		{"audio/mpeg, mpegversion=(int)4, codec_data=(buffer)2b92", "mp4a.40.5"},
		{"audio/mpeg, mpegversion=(int)4, codec_data=(buffer)f820", "mp4a.40.33"}, // escaped object type
		{"audio/mpeg, mpegversion=(int)4, profile=(string)he-aac-v2", "mp4a.40.29"},
		{"audio/mpeg, mpegversion=(int)4, stream-format=(string)adts, profile=(string)lc", "mp4a.40.2"},
		{"audio/mpeg, mpegversion=(int)4, codec_data=(buffer)f8", "fallback"},
		{"audio/mpeg, mpegversion=(int)4", "fallback"},
	};
	for (const auto& c : audio)
		EXPECT_EQ(c.codec, std::string(HlsCodecs::mp4aFromCaps(c.caps, "fallback").c_str())) << c.caps;
}

TEST_F(HlsCodecsTest, RandomCodecDataNeverBreaksTheReaders)
{
	// codec_data comes from the files a user shares.
	std::mt19937 random(43);
	// The fixed seed repeats the same inputs on each run. Lengths run from 0 to 8 bytes, so
	// missing, truncated and complete headers all turn up.
	for (int round = 0; round < 2000; ++round)
	{
		std::string hex;
		const int length = static_cast<int>(random() % 9);
		for (int i = 0; i < length; ++i)
		{
			char byte[3];
			std::snprintf(byte, sizeof(byte), "%02x", static_cast<unsigned>(random() % 256));
			hex += byte;
		}
		const std::string data = hex.empty() ? "" : ", codec_data=(buffer)" + hex;
		const std::string video(HlsCodecs::avc1FromCaps(String("video/x-h264") + data.c_str(), "x").c_str());
		// "avc1." and six hex digits make 11 characters.
		EXPECT_TRUE(video == "x" || (video.size() == 11 && video.compare(0, 5, "avc1.") == 0)) << hex << " " << video;
		const std::string audio(HlsCodecs::mp4aFromCaps(String("audio/mpeg") + data.c_str(), "x").c_str());
		// Object types have one or two digits, so only the prefix is fixed.
		EXPECT_TRUE(audio == "x" || audio.compare(0, 8, "mp4a.40.") == 0) << hex << " " << audio;
	}
}
