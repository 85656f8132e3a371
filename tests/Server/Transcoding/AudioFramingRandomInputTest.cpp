// Seeded random inputs for the readers of outside AAC and AC-3 framing:
// mutations of good LOAS frames (plain, with a program config element,
// HE-AAC), ADTS frames, AudioSpecificConfigs and DVD AC-3 packets, and pure
// noise. Malformed input gives an error or a dropped buffer, never a crash
// or a read outside the buffer (the sanitizer tree runs this too).

#include "Fuzz/AudioFramingFuzz.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class AudioFramingRandomInput: public QuillonTest::GStreamerTest
{
};

const std::vector<Bytes> AAC_SEEDS = {
	// LOAS, AAC-LC 48 kHz stereo, 24-byte payload
	{0x56, 0xE0, 0x1F, 0x20, 0x00, 0x11, 0x90, 0x1F, 0xE0, 0xC0, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40,
		0x48, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8, 0xC0},
	// LOAS with a program config element and a comment
	{0x56, 0xE0, 0x27, 0x20, 0x00, 0x11, 0x80, 0x04, 0xC4, 0x00, 0x00, 0x20, 0x02, 0x41, 0x42, 0x1F, 0xE0, 0xC0,
		0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x48, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90,
		0x98, 0xA0, 0xA8, 0xB0, 0xB8, 0xC0},
	// LOAS, HE-AAC signalled by object type 5
	{0x56, 0xE0, 0x20, 0x20, 0x00, 0x2B, 0x11, 0x88, 0x0F, 0xF0, 0x60, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C,
		0x20, 0x24, 0x28, 0x2C, 0x30, 0x34, 0x38, 0x3C, 0x40, 0x44, 0x48, 0x4C, 0x50, 0x54, 0x58, 0x5C, 0x60},
	// ADTS with and without CRC
	{0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 1, 2, 3, 4, 5, 6, 7, 8, 9},
	{0xFF, 0xF0, 0x50, 0x80, 0x02, 0x5F, 0xFC, 0xAB, 0xCD, 1, 2, 3, 4, 5, 6, 7, 8, 9},
	// AudioSpecificConfigs
	{0x12, 0x10},
	{0x2B, 0x11, 0x88, 0x00},
};

const Bytes AC3_SEED = {0x00, 0x01, 0x0B, 0x77, 0xD6, 0x76, 0x14, 0x40, 0x43, 0xE1, 0x06, 0xF4, 0x63, 0x70, 0xC0};

Bytes mutate(std::mt19937& random, const Bytes& seed)
{
	Bytes input = seed;
	const int changes = 1 + random() % 4;
	for (int i = 0; i < changes; ++i)
		input[random() % input.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
	if (random() % 3 == 0)
		input.resize(random() % (input.size() + 1));
	return input;
}

Bytes noise(std::mt19937& random, size_t maxSize)
{
	Bytes input(random() % maxSize);
	for (auto& byte : input)
		byte = static_cast<std::uint8_t>(random());
	return input;
}

} // namespace

TEST_F(AudioFramingRandomInput, TheSeedsAreGoodFrames)
{
	for (size_t i = 0; i < 3; ++i)
	{
		AacLoasState state = {};
		GstBuffer* payload = nullptr;
		GstBuffer* config = nullptr;
		const gchar* message = nullptr;
		ASSERT_EQ(AAC_LOAS_OK, aac_parse_loas_frame(&state, AAC_SEEDS[i].data(), AAC_SEEDS[i].size(), &payload,
			&config, &message)) << i << ": " << (message ? message : "");
		ASSERT_NE(nullptr, payload) << i;
		ASSERT_NE(nullptr, config) << i;
		EXPECT_EQ(24u, gst_buffer_get_size(payload)) << i;
		gst_buffer_unref(payload);
		gst_buffer_unref(config);
	}
}

TEST_F(AudioFramingRandomInput, AacReaders)
{
	std::mt19937 random(20261217);
	for (int round = 0; round < 200000; ++round)
	{
		const Bytes input = round % 5 == 0 ? noise(random, 64) : mutate(random, AAC_SEEDS[random() % AAC_SEEDS.size()]);
		QuillonTest::fuzzAacFraming(input.data(), input.size());
	}
	SUCCEED();
}

TEST_F(AudioFramingRandomInput, Elements)
{
	struct Route
	{
		const char* factory;
		const char* input;
		const char* output;
	} routes[] = {
		{"aactransform", "audio/mpeg,mpegversion=4,stream-format=loas,framed=true,rate=48000,channels=2",
			"audio/mpeg,mpegversion=4,stream-format=raw"},
		{"aactransform", "audio/mpeg,mpegversion=4,stream-format=loas,framed=true,rate=24000,channels=2",
			"audio/mpeg,mpegversion=4,stream-format=adts"},
		{"aactransform", "audio/mpeg,mpegversion=4,stream-format=adts,framed=true,rate=48000,channels=2",
			"audio/mpeg,mpegversion=4,stream-format=raw"},
		{"ac3_stream_transform", "audio/x-private1-ac3", "audio/x-ac3"},
	};
	std::mt19937 random(17122026);
	for (int round = 0; round < 3000; ++round)
	{
		const Route& route = routes[round % 4];
		const bool ac3 = round % 4 == 3;
		const Bytes input = round % 5 == 0 ? noise(random, 96)
			: mutate(random, ac3 ? AC3_SEED : AAC_SEEDS[random() % 5]);
		QuillonTest::fuzzElement(route.factory, route.input, route.output, input.data(), input.size());
	}
	SUCCEED();
}
