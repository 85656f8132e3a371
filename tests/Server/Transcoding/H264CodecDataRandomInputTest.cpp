// Seeded random inputs for the H.264 codec_data reader: mutations of a good
// record and pure noise. Malformed input gives an unchanged copy, never a
// crash or a read outside the buffer (the sanitizer tree runs this too).

#include "Fuzz/H264CodecDataFuzz.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

class H264CodecDataRandomInput: public QuillonTest::GStreamerTest
{
};

} // namespace

TEST_F(H264CodecDataRandomInput, MutatedAndRandomRecords)
{
	const std::vector<std::uint8_t> good = {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x08, 0x67, 0x42, 0xC0, 0x1E,
		0xF2, 0x02, 0x83, 0xF2, 0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80};
	std::mt19937 random(20261217);
	for (int round = 0; round < 20000; ++round)
	{
		std::vector<std::uint8_t> input;
		if (round % 4 == 0)
		{
			input.resize(random() % 64);
			for (auto& byte : input)
				byte = static_cast<std::uint8_t>(random());
		}
		else
		{
			input = good;
			const int changes = 1 + random() % 4;
			for (int i = 0; i < changes; ++i)
				input[random() % input.size()] = static_cast<std::uint8_t>(random());
			input.resize(random() % (input.size() + 1));
		}
		QuillonTest::fuzzH264CodecData(input.data(), input.size());
	}
	SUCCEED();
}
