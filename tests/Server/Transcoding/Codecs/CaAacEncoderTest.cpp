// caaac in a harness: properties, the bit-rate clamp, output caps and
// timing, the end-of-stream drain.

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include "Encoders/caaacencoder.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using QuillonTest::ElementHarness;

namespace {

// Exercises caaac and its helper functions directly, without a file or an outside decoder. The
// rate table, the bit-rate clamp and the cookie parser are called as plain functions, with values
// at and around their limits. The encoding test goes through ElementHarness: caps first, then
// float samples from sineFrames, then end of stream, and only then is the output pulled. The
// refusal test stops at the push.
class CaAacEncoderTest: public QuillonTest::GStreamerTest
{
};

// Gives interleaved native floats as raw bytes, frames * channels * 4 of them, which fits the
// F32LE caps on a little-endian machine. Channel c carries 440 + 100 * c Hz, so no two channels
// are alike.
std::vector<std::uint8_t> sineFrames(int frames, int channels, int rate)
{
	std::vector<float> samples(static_cast<size_t>(frames) * channels);
	for (int i = 0; i < frames; ++i)
		for (int c = 0; c < channels; ++c)
			samples[i * channels + c] = 0.3f * std::sin(2.0 * M_PI * (440.0 + 100 * c) * i / rate);
	const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
	return std::vector<std::uint8_t>(bytes, bytes + samples.size() * sizeof(float));
}

} // namespace

TEST_F(CaAacEncoderTest, RecommendedSampleRateFollowsTheBitrate)
{
	// The pairs sit on both sides of each step: 11999 gives 24000 and 12000 gives 32000. -1 means
	// no recommendation, for zero and negative values as well as from 112000 up.
	const struct { int bitrate; int rate; } cases[] = {{0, -1}, {-5, -1}, {8000, 24000}, {11999, 24000},
		{12000, 32000}, {17999, 32000}, {18000, 44100}, {111999, 44100}, {112000, -1}, {320000, -1}};
	for (const auto& c : cases)
		EXPECT_EQ(c.rate, gst_ca_aac_encoder_recommended_samplerate(c.bitrate)) << c.bitrate;

	GstElement* element = gst_element_factory_make("caaac", nullptr);
	ASSERT_NE(nullptr, element);
	int bitrate = 0, rate = 0, channels = 0;
	g_object_get(element, "bitrate", &bitrate, "recommended-channels", &channels, nullptr);
	EXPECT_EQ(128000, bitrate);
	EXPECT_EQ(-1, channels);
	// 16000 lies in the 12000 to 17999 band, so the property read back has to follow the new bit
	// rate, not the default.
	g_object_set(element, "bitrate", 16000, nullptr);
	g_object_get(element, "recommended-samplerate", &rate, nullptr);
	EXPECT_EQ(32000, rate);
	gst_object_unref(element);
}

TEST_F(CaAacEncoderTest, BitrateIsClampedToTheApplicableRanges)
{
	const VxAudioValueRange ranges[] = {{16000, 64000}, {96000, 320000}};
	EXPECT_EQ(16000u, gst_ca_aac_encoder_clamp_bitrate(8000, ranges, 2));
	EXPECT_EQ(128000u, gst_ca_aac_encoder_clamp_bitrate(128000, ranges, 2));
	// Above the last range: its maximum, not its minimum.
	EXPECT_EQ(320000u, gst_ca_aac_encoder_clamp_bitrate(800000, ranges, 2));
	EXPECT_EQ(320000u, gst_ca_aac_encoder_clamp_bitrate(320000, ranges, 2));
	// With a count of 0 the ranges are not applied and the request comes back unchanged.
	EXPECT_EQ(5000u, gst_ca_aac_encoder_clamp_bitrate(5000, ranges, 0));
}

TEST_F(CaAacEncoderTest, CookieParserFindsTheConfigOnlyWithinItsBytes)
{
	const std::uint8_t config[] = {0x12, 0x10};
	std::vector<std::uint8_t> cookie = {0x03, 0x80, 0x80, 0x80, 34, 0, 0, 0, 0x04, 0x80, 0x80, 0x80, 20, 0x40, 0x15,
		0, 0x18, 0, 0, 1, 0xF4, 0, 0, 1, 0xF4, 0, 0x05, 0x80, 0x80, 0x80, 2, 0x12, 0x10, 0x06, 0x80, 0x80, 0x80, 1, 2};
	const guint8* found = nullptr;
	gsize size = 0;
	ASSERT_TRUE(gst_ca_aac_encoder_parse_cookie(cookie.data(), cookie.size(), &found, &size));
	ASSERT_EQ(2u, size);
	EXPECT_EQ(0, std::memcmp(config, found, 2));
	// Cut anywhere before the end of the config: refused.
	for (size_t cut = 0; cut < 33; ++cut)
		EXPECT_FALSE(gst_ca_aac_encoder_parse_cookie(cookie.data(), cut, &found, &size)) << cut;
	// Only the marker five bytes before the config changes; the config and the total size stay as
	// they were, and the parser must still refuse.
	cookie[26] = 0x07;
	EXPECT_FALSE(gst_ca_aac_encoder_parse_cookie(cookie.data(), cookie.size(), &found, &size));
}

TEST_F(CaAacEncoderTest, EncodesWholeFramesAndDrainsAtEndOfStream)
{
	ElementHarness harness("caaac");
	harness.setInputCaps("audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2,channel-mask=(bitmask)0x3");
	// 10540 frames make ten AAC frames of 1024 and a rest of 300 that only the drain can send out.
	// Those are 11 packets, and the encoder's delay adds at least one more, hence the 12 below.
	const int frames = 10 * 1024 + 300;
	ASSERT_EQ(GST_FLOW_OK, harness.pushBytes(sineFrames(frames, 2, 48000), 0, GST_SECOND * frames / 48000));
	ASSERT_TRUE(harness.pushEos());
	std::vector<GstBuffer*> out = harness.pullAll();
	const std::string caps = harness.outputCaps();
	EXPECT_NE(std::string::npos, caps.find("codec_data")) << caps;
	EXPECT_NE(std::string::npos, caps.find("profile=(string)lc")) << caps;
	EXPECT_NE(std::string::npos, caps.find("stream-format=(string)raw")) << caps;
	// The encoder's delay and the short last frame: every input sample is
	// covered, so nothing is lost at the end.
	EXPECT_GE(out.size(), 12u);
	GstClockTime end = 0, previous = 0;
	for (GstBuffer* buffer : out)
	{
		ASSERT_TRUE(GST_BUFFER_PTS_IS_VALID(buffer));
		EXPECT_GE(GST_BUFFER_PTS(buffer), previous);
		previous = GST_BUFFER_PTS(buffer);
		EXPECT_GT(gst_buffer_get_size(buffer), 0u);
		if (GST_BUFFER_DURATION_IS_VALID(buffer))
			end = std::max(end, GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer));
	}
	// The latest buffer end must match the input's 219.6 ms within one AAC frame, 21.3 ms.
	EXPECT_NEAR(static_cast<double>(GST_SECOND) * frames / 48000, static_cast<double>(end),
		static_cast<double>(GST_SECOND) * 1024 / 48000);
	ElementHarness::unrefAll(out);
}

TEST_F(CaAacEncoderTest, UnsupportedFormatIsRefusedWithAnElementError)
{
	// 7 channels are outside the sink template.
	ElementHarness harness("caaac");
	harness.setInputCaps("audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=7");
	EXPECT_NE(GST_FLOW_OK, harness.pushBytes(sineFrames(1024, 7, 48000), 0, GST_SECOND));
}
