// Seeded random inputs for the atom reader: truncations, bit flips, wild
// lengths, names and offsets in real frames of every type, and pure noise.
// Malformed bodies give no atom, never a crash, a read outside the body or
// the segment, a hang or a critical warning of GStreamer's (the sanitizer
// tree runs this too).

#include "Fuzz/AtomReaderFuzz.h"

#include "Vornex/Tindral/External/Frame.h"
#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Vornex::Tindral::External;

namespace {

class AtomRandomInput: public QuillonTest::GStreamerTest
{
};

std::vector<std::uint8_t> bodyOf(const Atom& atom)
{
	const std::vector<char> frame = Frame::encode(atom);
	return std::vector<std::uint8_t>(frame.begin() + 4, frame.end());
}

std::vector<std::vector<std::uint8_t>> seeds(std::vector<Poco::AutoPtr<Atom>>& keep)
{
	GstCaps* caps = gst_caps_from_string("video/x-raw, format=I420, width=16, height=16, framerate=25/1");
	GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 384, nullptr);
	gst_buffer_memset(buffer, 0, 0x5A, 384);
	GST_BUFFER_PTS(buffer) = 40 * GST_MSECOND;
	Poco::AutoPtr<InputDataAtom> input(new InputDataAtom("stream-a", caps, nullptr, buffer));
	input->setSettings(gst_structure_from_string("settings, bitrate=(uint)800, pass=(string)qual", nullptr));
	Poco::AutoPtr<OutputDataAtom> output(new OutputDataAtom("stream-b",
		gst_caps_from_string("video/x-h264, stream-format=avc, alignment=au"), nullptr,
		gst_buffer_new_allocate(nullptr, 100, nullptr)));
	keep.push_back(input);
	keep.push_back(output);
	return {bodyOf(*input), bodyOf(*output), bodyOf(InputAcceptedAtom("ab", 5)), bodyOf(OutputAcceptedAtom("ab", 7)),
		bodyOf(ForceKeyFrameAtom("ab", 1000)), bodyOf(EndOfStreamAtom("ab")), bodyOf(CloseStreamAtom("ab"))};
}

} // namespace

TEST_F(AtomRandomInput, MutatedFramesAndNoise)
{
	std::vector<Poco::AutoPtr<Atom>> keep;
	const std::vector<std::vector<std::uint8_t>> good = seeds(keep);
	for (const auto& body : good)
	{
		BufferReader reader(body.data(), body.size());
		ASSERT_TRUE(Atom::readAtom(reader)) << "seeds read back whole";
	}
	// A critical warning of GStreamer's is bad input handed on unchecked.
	int criticals = 0;
	const guint handler = g_log_set_handler("GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
		[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &criticals);
	std::mt19937 random(20261217);
	for (int round = 0; round < 20000; ++round)
	{
		std::vector<std::uint8_t> input;
		const int kind = round % 5;
		if (kind == 0)
		{
			input.resize(random() % 96);
			for (auto& byte : input)
				byte = static_cast<std::uint8_t>(random());
			if (input.size() >= 4)
				input[0] = static_cast<std::uint8_t>((random() % 2) ? 10 : 20), input[1] = input[2] = input[3] = 0;
		}
		else
		{
			input = good[random() % good.size()];
			if (kind == 1)
				input.resize(random() % (input.size() + 1)); // truncation
			else if (kind == 2)
			{
				const int flips = 1 + random() % 6;
				for (int i = 0; i < flips; ++i)
					input[random() % input.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
			}
			else if (kind == 3 && input.size() >= 8)
			{
				// A wild length, size or offset somewhere.
				const std::uint64_t wild[] = {0, 1, 0xFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFull,
					8 * 1024 * 1024, 0x9FFFFFull, 1ull << 40};
				const std::uint64_t value = wild[random() % 8];
				const std::size_t at = random() % (input.size() - 3);
				const std::size_t width = (random() % 2) ? 4 : 8;
				for (std::size_t i = 0; i < width && at + i < input.size(); ++i)
					input[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
			}
			else
			{
				// Another character somewhere (names, hexadecimal digits, kinds).
				const char characters[] = {'S', 'I', 'g', '/', '.', '0', 'f', ' ', '\0', 'Z'};
				input[random() % input.size()] = static_cast<std::uint8_t>(characters[random() % 10]);
			}
		}
		QuillonTest::fuzzAtomBody(input.data(), input.size());
	}
	g_log_remove_handler("GStreamer", handler);
	EXPECT_EQ(0, criticals);
}
