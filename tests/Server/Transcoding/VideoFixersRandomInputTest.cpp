// Seeded random inputs for the H.264 and MPEG video fixers: real parameter
// sets and access units from x264, crafted MPEG-4 and MPEG-2 headers, their
// mutations and pure noise. Malformed input is dropped or passed on, never
// a crash, a hang or a read outside a buffer (the sanitizer tree runs this).

#include "Fuzz/VideoFixersFuzz.h"
#include "VideoFixers/EncodedStream.h"
#include "VideoFixers/MpegHeaders.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using QuillonTest::EncodedStream;
using QuillonTest::FuzzChunk;
using namespace QuillonTest::MpegHeaders;

namespace {

class VideoFixersRandomInput: public QuillonTest::GStreamerTest
{
};

std::vector<std::vector<std::uint8_t>> seeds()
{
	std::vector<std::vector<std::uint8_t>> inputs;
	EncodedStream stream = EncodedStream::h264(8, 4, "4/3");
	const std::vector<std::uint8_t> codecData = stream.codecData();

	// Parameter sets: the SPS and PPS of the codec data.
	const size_t spsLength = (codecData[6] << 8) | codecData[7];
	FuzzChunk sps{0, std::vector<std::uint8_t>(codecData.begin() + 8, codecData.begin() + 8 + spsLength)};
	FuzzChunk pps{0, std::vector<std::uint8_t>(codecData.begin() + 11 + spsLength, codecData.end())};
	inputs.push_back(QuillonTest::fuzzInput(QuillonTest::FUZZ_SPS, {sps, pps}));

	std::vector<FuzzChunk> h264 = {{0, codecData}};
	for (size_t i = 0; i < stream.buffers.size(); ++i)
		h264.push_back({static_cast<std::uint8_t>(i ? 0x04 : 0x00), EncodedStream::bytesOf(stream.buffers[i])});
	for (auto target : {QuillonTest::FUZZ_POSTPROCESSOR_BYTE_STREAM, QuillonTest::FUZZ_POSTPROCESSOR_AVC,
			 QuillonTest::FUZZ_PROCESSOR})
		inputs.push_back(QuillonTest::fuzzInput(target, h264));

	EncodedStream mpeg4 = EncodedStream::make("videotestsrc num-buffers=2 ! video/x-raw,width=160,height=120,"
		"framerate=25/1 ! avenc_mpeg4 ! mpeg4videoparse");
	std::vector<FuzzChunk> vops = {{0, mpeg4.codecData() + vop(0)}};
	for (int type : {1, 2, 2, 1, 2})
		vops.push_back({0x04, vop(type)});
	vops.push_back({0x04, notCodedVop(5)});
	inputs.push_back(QuillonTest::fuzzInput(QuillonTest::FUZZ_MPEG4_TIMESTAMPS, vops));

	std::vector<FuzzChunk> pictures;
	const int types[] = {1, 2, 3, 3, 2, 3};
	for (int i = 0; i < 6; ++i)
	{
		Picture p;
		p.type = types[i];
		p.sequenceHeader = i == 0;
		p.repeatFirstField = i == 2;
		pictures.push_back({static_cast<std::uint8_t>(i % 2 ? 0x01 : 0x00), mpeg2Picture(p)});
	}
	inputs.push_back(QuillonTest::fuzzInput(QuillonTest::FUZZ_MPEG_TIMESTAMPS, pictures));
	return inputs;
}

} // namespace

TEST_F(VideoFixersRandomInput, MutatedAndRandomStreams)
{
	const std::vector<std::vector<std::uint8_t>> inputs = seeds();
	std::mt19937 random(20261217);
	for (int round = 0; round < 2000; ++round)
	{
		std::vector<std::uint8_t> input;
		if (round % 5 == 0)
		{
			input.resize(1 + random() % 400);
			for (auto& byte : input)
				byte = static_cast<std::uint8_t>(random());
			// Noise with start codes in it reaches further into the parsers.
			for (size_t i = 1; i + 4 < input.size(); i += 1 + random() % 40)
			{
				input[i] = input[i + 1] = 0;
				input[i + 2] = 1;
			}
		}
		else
		{
			input = inputs[round % inputs.size()];
			const int changes = 1 + random() % 8;
			for (int i = 0; i < changes; ++i)
				input[1 + random() % (input.size() - 1)] = static_cast<std::uint8_t>(random());
			if (random() % 4 == 0)
				input.resize(1 + random() % input.size());
		}
		QuillonTest::fuzzVideoFixers(input.data(), input.size());
	}
	SUCCEED();
}
