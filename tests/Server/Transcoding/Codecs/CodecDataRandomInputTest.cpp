// The readers of codec data from files (ES descriptors, magic cookies) on
// seeded random and mutated input: an answer or a refusal, never a read
// past the bytes (run in the sanitizer tree).

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include "Encoders/caaacencoder.h"
#include "OSX/coreaudiodecoder.h"
#include "Vornex/Platform/AudioConverter.h"
#include "Vornex/Platform/EsdsReader.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Feeds seeded random and damaged bytes to the descriptor readers, the cookie maker and the
// decoder elements, and checks channel positions and the AC-3 gain beside them. mutate starts from
// a valid descriptor, so parsing can get further than it usually does with pure noise. A refusal
// of random bytes counts as success; what fails is a result outside the input's bounds, a crash or
// a sanitizer report. Every randomised test seeds its own generator, so the tests do not change
// each other's data.
class CodecDataRandomInputTest: public QuillonTest::GStreamerTest
{
};

// Works on its own copy, so the caller's bytes stay whole for the next round. One to four edits
// come first, then a resize to between 0 and size + 7: a cut may drop an edited byte, growth
// appends zeros, and the + 8 keeps the modulo from being zero for empty input.
std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> bytes, std::mt19937& random)
{
	std::uniform_int_distribution<int> byte(0, 255);
	const int edits = 1 + static_cast<int>(random() % 4);
	for (int i = 0; i < edits && !bytes.empty(); ++i)
		bytes[random() % bytes.size()] = static_cast<std::uint8_t>(byte(random));
	bytes.resize(random() % (bytes.size() + 8));
	return bytes;
}

} // namespace

TEST_F(CodecDataRandomInputTest, EsDescriptorReadersStayWithinTheirBytes)
{
	const std::uint8_t config[] = {0x12, 0x10, 0x56, 0xE5, 0x00};
	const std::vector<std::uint8_t> esds = vx_esds_wrap_decoder_config(config, sizeof(config));
	std::vector<std::uint8_t> found;
	ASSERT_TRUE(vx_esds_find_decoder_config(esds.data(), esds.size(), found));
	EXPECT_EQ(std::vector<std::uint8_t>(config, config + sizeof(config)), found);

	std::mt19937 random(20221);
	for (int round = 0; round < 20000; ++round)
	{
		std::vector<std::uint8_t> bytes = round % 2 ? mutate(esds, random)
			: std::vector<std::uint8_t>(random() % 64);
		if (round % 2 == 0)
			for (auto& b : bytes)
				b = static_cast<std::uint8_t>(random());
		// Exact-size copies so that the sanitizer sees any read past the end.
		std::vector<std::uint8_t> exact(bytes);
		exact.shrink_to_fit();
		std::vector<std::uint8_t> out;
		if (vx_esds_find_decoder_config(exact.data(), exact.size(), out))
		{
			// out is a separate vector, so only its length can be checked; config points into
			// exact, so both of its ends are.
			EXPECT_LE(out.size(), exact.size());
		}
		const guint8* config = nullptr;
		gsize size = 0;
		if (gst_ca_aac_encoder_parse_cookie(exact.data(), exact.size(), &config, &size))
		{
			EXPECT_GE(config, exact.data());
			EXPECT_LE(config + size, exact.data() + exact.size());
		}
	}
}

TEST_F(CodecDataRandomInputTest, DecoderCookiesFromRandomCodecDataAreBoundedOrRefused)
{
	const std::uint32_t formats[] = {VX_AT_FORMAT_AAC, VX_AT_FOURCC('a', 'l', 'a', 'c'),
		VX_AT_FOURCC('W', 'M', 'A', '2'), VX_AT_FOURCC('s', 'a', 'm', 'r'), VX_AT_FOURCC('.', 'm', 'p', '3')};
	std::mt19937 random(7);
	for (int round = 0; round < 3000; ++round)
	{
		// Up to 47 bytes, which lands on both sides of the 18 that 'samr' needs at least.
		std::vector<std::uint8_t> data(random() % 48);
		for (auto& b : data)
			b = static_cast<std::uint8_t>(random());
		GstBuffer* buffer = gst_buffer_new_memdup(data.data(), data.size());
		GstStructure* structure = gst_structure_new("audio/x-test", "codec_data", GST_TYPE_BUFFER, buffer,
			"channels", G_TYPE_INT, 2, "rate", G_TYPE_INT, 44100, nullptr);
		// The structure holds its own reference, so this one can go; freeing the structure
		// releases the other.
		gst_buffer_unref(buffer);
		for (std::uint32_t format : formats)
		{
			gsize size = 0;
			guint8* cookie = osx_decoders_make_magic_cookie(&size, format, structure);
			if (format == VX_AT_FOURCC('s', 'a', 'm', 'r') && data.size() < 18)
			{
				EXPECT_EQ(nullptr, cookie);
			}
			if (!cookie)
				continue;
			// The converter takes the cookie or refuses it.
			VxAudioStreamBasicDescription in, out {};
			osx_decoders_fill_audio_stream_basic_description(&in, format, 44100, 2);
			out.format_id = VX_AT_FORMAT_LINEAR_PCM;
			out.channels_per_frame = in.channels_per_frame;
			out.bytes_per_frame = 4 * in.channels_per_frame;
			VxAudioConverterRef converter = nullptr;
			if (vx_audio_converter_new(&in, &out, &converter) == VX_AT_NO_ERR)
			{
				// The status is ignored because taking and refusing the cookie are both fine here.
				// The cookie is freed only after the converter is disposed of.
				vx_audio_converter_set_property(converter, VX_AT_PROP_DECOMPRESSION_MAGIC_COOKIE,
					static_cast<std::uint32_t>(size), cookie);
				vx_audio_converter_dispose(converter);
			}
			g_free(cookie);
		}
		gst_structure_free(structure);
	}
}

TEST_F(CodecDataRandomInputTest, ChannelPositionsExistOnlyForOneToSixChannels)
{
	GstAudioChannelPosition positions[6];
	// The array has room for six positions, so a count of 7 or 8 has to be refused before anything
	// is written past it.
	for (int channels : {0, 7, 8, -1})
		EXPECT_FALSE(osx_decoders_set_channel_positions(positions, channels, VX_AT_FORMAT_AAC));
	for (std::uint32_t format : {VX_AT_FOURCC('C', 'A', 'C', '3'), VX_AT_FORMAT_AAC})
		for (int channels = 1; channels <= 6; ++channels)
		{
			ASSERT_TRUE(osx_decoders_set_channel_positions(positions, channels, format));
			// FALSE accepts the positions in whatever order the codec uses; a position used twice
			// still fails. One channel is exempt from the mask check.
			guint64 mask = 0;
			// Valid positions: each once, none unassigned.
			EXPECT_TRUE(channels == 1 || gst_audio_channel_positions_to_mask(positions, channels, FALSE, &mask))
				<< channels;
		}
}

TEST_F(CodecDataRandomInputTest, Ac3GainStaysWithinFullScale)
{
	// With six channels the gain is 3.16 and the result is clamped: 0.1 becomes 0.316, while 0.5
	// would be 1.58 and stops at 1.0. Stereo passes unchanged.
	std::vector<float> samples = {0.5f, -0.5f, 0.1f, -0.1f, 0.2f, -0.9f};
	osx_decoders_apply_ac3_gain(samples.data(), samples.size(), 6);
	const std::vector<float> expected = {1.0f, -1.0f, 0.316f, -0.316f, 0.632f, -1.0f};
	for (size_t i = 0; i < samples.size(); ++i)
		EXPECT_NEAR(expected[i], samples[i], 1e-5) << i;
	std::vector<float> stereo = {0.5f, -0.5f};
	osx_decoders_apply_ac3_gain(stereo.data(), stereo.size(), 2);
	EXPECT_EQ(0.5f, stereo[0]);
}

TEST_F(CodecDataRandomInputTest, DecodersTakeRandomFramesAsDecodingErrors)
{
	// Random bytes as AAC, MP3 and AC-3 frames: errors or silence, never a
	// crash; past the error limit the element posts an error.
	const struct { const char* element; const char* caps; } cases[] = {
		{"coreaudiodec_aac__qlln", "audio/mpeg,mpegversion=4,framed=true,stream-format=raw,rate=44100,channels=2,"
			"codec_data=(buffer)1210"},
		{"coreaudiodec__mp3_qlln", "audio/mpeg,mpegversion=1,layer=3,parsed=true,rate=44100,channels=2"},
		{"coreaudiodec_AC-3_qlln", "audio/x-ac3,framed=true,rate=48000,channels=6"},
	};
	// One generator runs through all cases, so adding or reordering a case changes the frames the
	// later ones get.
	std::mt19937 random(99);
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.element);
		QuillonTest::ElementHarness harness(c.element);
		ASSERT_NE(nullptr, harness.element());
		harness.setInputCaps(c.caps);
		for (int i = 0; i < 200; ++i)
		{
			std::vector<std::uint8_t> frame(random() % 1500);
			for (auto& b : frame)
				b = static_cast<std::uint8_t>(random());
			const GstFlowReturn flow = harness.pushBytes(frame, i * 20 * GST_MSECOND, 20 * GST_MSECOND);
			// A failed flow ends the feeding but not the case: end of stream and the pull still
			// run, so buffers decoded before the error are released.
			if (flow != GST_FLOW_OK)
				break;
		}
		harness.pushEos();
		std::vector<GstBuffer*> out = harness.pullAll();
		QuillonTest::ElementHarness::unrefAll(out);
	}
}
