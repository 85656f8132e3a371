// Seeded random inputs for the VC-1 and MLP parsers: mutations of good
// streams (bytes changed, cut, units spliced in) and pure noise. Malformed
// input is dropped or skipped, never a crash or a read outside a buffer
// (the sanitizer tree runs this too).

#include "Fuzz/MlpParseFuzz.h"
#include "Fuzz/VC1ParseFuzz.h"
#include "MlpUnitMaker.h"
#include "VC1StreamMaker.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

class VC1MlpRandomInput: public QuillonTest::GStreamerTest
{
};

// A mutation of the seed, or (one round in four) noise with start codes
// and sync words sprinkled in.
Bytes mutate(const Bytes& seed, std::mt19937& random, const std::vector<Bytes>& markers)
{
	Bytes input;
	if (random() % 4 == 0)
	{
		input.resize(random() % 2048);
		for (auto& byte : input)
			byte = static_cast<std::uint8_t>(random());
	}
	else
	{
		input = seed;
		const int changes = 1 + static_cast<int>(random() % 8);
		for (int i = 0; i < changes && !input.empty(); ++i)
			input[random() % input.size()] = static_cast<std::uint8_t>(random());
		if (random() % 2)
			input.resize(random() % (input.size() + 1));
	}
	const int splices = static_cast<int>(random() % 4);
	for (int i = 0; i < splices; ++i)
	{
		const Bytes& marker = markers[random() % markers.size()];
		const std::size_t at = input.empty() ? 0 : random() % input.size();
		input.insert(input.begin() + static_cast<long>(at), marker.begin(), marker.end());
	}
	return input;
}

} // namespace

TEST_F(VC1MlpRandomInput, VC1Packetizer)
{
	QuillonTest::VC1StreamSpec spec;
	spec.frames = 12;
	spec.interlaced = true;
	const Bytes seed = QuillonTest::makeVC1Stream(spec).bytes;
	std::vector<Bytes> markers;
	for (std::uint8_t type : {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F})
		markers.push_back({0x00, 0x00, 0x01, type});
	markers.push_back({0x00, 0x00, 0x03});
	std::mt19937 random(20261217);
	for (int round = 0; round < 1000; ++round)
	{
		Bytes input = mutate(seed, random, markers);
		input.insert(input.begin(), static_cast<std::uint8_t>(random()));
		QuillonTest::fuzzVC1Packetizer(input.data(), input.size());
	}
	SUCCEED();
}

TEST_F(VC1MlpRandomInput, VC1Element)
{
	const Bytes seed = QuillonTest::makeVC1Stream().bytes;
	const std::vector<Bytes> markers = {{0x00, 0x00, 0x01, 0x0F}, {0x00, 0x00, 0x01, 0x0E}, {0x00, 0x00, 0x01, 0x0D}};
	std::mt19937 random(1853);
	for (int round = 0; round < 80; ++round)
	{
		const Bytes input = mutate(seed, random, markers);
		QuillonTest::fuzzVC1Element(input.data(), input.size());
	}
	SUCCEED();
}

TEST_F(VC1MlpRandomInput, MlpParser)
{
	Bytes seed;
	QuillonTest::MlpUnitSpec sync;
	sync.substreams = 2;
	for (int i = 0; i < 6; ++i)
	{
		QuillonTest::MlpUnitSpec plain = sync;
		plain.majorSync = false;
		plain.length = 40 + 8 * i;
		const Bytes unit = QuillonTest::mlpUnit(i % 3 == 0 ? sync : plain);
		seed.insert(seed.end(), unit.begin(), unit.end());
		if (i == 2)
		{
			const Bytes ac3 = QuillonTest::ac3Frame(0x1E, 1792);
			seed.insert(seed.end(), ac3.begin(), ac3.end());
		}
	}
	const std::vector<Bytes> markers = {{0xF8, 0x72, 0x6F, 0xBA}, {0xF8, 0x72, 0x6F, 0xBB}, {0x0B, 0x77},
		QuillonTest::mlpUnit(sync)};
	std::mt19937 random(7741);
	for (int round = 0; round < 300; ++round)
	{
		const Bytes input = mutate(seed, random, markers);
		QuillonTest::fuzzMlpParse(input.data(), input.size());
	}
	SUCCEED();
}
