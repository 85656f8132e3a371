// mlpparse on hand-built access units: rate and channels from the major
// sync, AC-3 and E-AC-3 frames skipped whole, resynchronisation after a bad
// parity nibble or a start in the middle of a unit.

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using QuillonTest::ElementHarness;
using Bytes = std::vector<std::uint8_t>;

namespace {

class MlpParseTest: public QuillonTest::GStreamerTest
{
};

struct UnitSpec
{
	bool majorSync = true;
	std::uint8_t type = 0xBA; /// 0xBA TrueHD, 0xBB MLP
	unsigned rateCode = 0;
	unsigned arrangement1 = 1;  /// TrueHD first (5 bits) or the MLP arrangement
	unsigned arrangement2 = 0;  /// TrueHD second (13 bits)
	unsigned substreams = 1;
	std::size_t length = 64;    /// even
	std::uint8_t fill = 0x11;
	bool breakParity = false;
};

void putBits(Bytes& bytes, std::size_t& bit, unsigned value, int count)
{
	for (int i = count - 1; i >= 0; --i, ++bit)
		if ((value >> i) & 1)
			bytes[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
}

Bytes mlpUnit(const UnitSpec& spec)
{
	Bytes unit(spec.length, spec.fill);
	const std::size_t header = spec.majorSync ? 32 : 4;
	std::fill(unit.begin(), unit.begin() + static_cast<long>(header + 2 * spec.substreams), 0);
	const unsigned words = static_cast<unsigned>(spec.length / 2);
	unit[0] = static_cast<std::uint8_t>((words >> 8) & 0x0F);
	unit[1] = static_cast<std::uint8_t>(words & 0xFF);
	unit[2] = 0x12;
	unit[3] = 0x34;
	if (spec.majorSync)
	{
		std::size_t bit = 32;
		putBits(unit, bit, 0xF8726F, 24);
		putBits(unit, bit, spec.type, 8);
		if (spec.type == 0xBA)
		{
			putBits(unit, bit, spec.rateCode, 4);
			bit += 8;
			putBits(unit, bit, spec.arrangement1, 5);
			bit += 2;
			putBits(unit, bit, spec.arrangement2, 13);
		}
		else
		{
			bit += 8;
			putBits(unit, bit, spec.rateCode, 4);
			bit += 15;
			putBits(unit, bit, spec.arrangement1, 5);
		}
		bit += 48;
		putBits(unit, bit, 1, 1);
		putBits(unit, bit, 0x1234, 15);
		putBits(unit, bit, spec.substreams, 4);
	}
	for (unsigned i = 0; i < spec.substreams; ++i)
		unit[header + 2 * i] = static_cast<std::uint8_t>(0x10 + i), unit[header + 2 * i + 1] = 0x20;
	// The check nibble makes ((x >> 4) ^ x) & 0x0F equal 0x0F.
	std::uint8_t x = unit[0] ^ unit[1] ^ unit[2] ^ unit[3];
	for (unsigned i = 0; i < spec.substreams; ++i)
		x ^= unit[header + 2 * i] ^ unit[header + 2 * i + 1];
	std::uint8_t nibble = ((x >> 4) ^ x ^ 0x0F) & 0x0F;
	if (spec.breakParity)
		nibble ^= 0x01;
	unit[0] |= static_cast<std::uint8_t>(nibble << 4);
	return unit;
}

// An AC-3 (byte 5 below 0x58) or E-AC-3 frame of the given size.
Bytes ac3Frame(std::uint8_t byte4, std::size_t size)
{
	Bytes frame(size, 0x42);
	frame[0] = 0x0B;
	frame[1] = 0x77;
	frame[4] = byte4;
	frame[5] = 0x40;
	return frame;
}

Bytes eac3Frame(unsigned words)
{
	Bytes frame((words + 1) * 2, 0x43);
	frame[0] = 0x0B;
	frame[1] = 0x77;
	frame[2] = static_cast<std::uint8_t>((words >> 8) & 7);
	frame[3] = static_cast<std::uint8_t>(words & 0xFF);
	frame[5] = 0x80;
	return frame;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
	Bytes all;
	for (const Bytes& part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

struct Parsed
{
	std::vector<Bytes> units;
	std::vector<GstClockTime> pts;
	std::string caps;
};

Parsed parse(const Bytes& input, std::size_t chunk = 0)
{
	ElementHarness harness("mlpparse");
	harness.setInputCaps("audio/x-true-hd");
	if (!chunk)
		chunk = input.size();
	for (std::size_t offset = 0; offset < input.size(); offset += chunk)
	{
		const std::size_t n = std::min(chunk, input.size() - offset);
		GstBuffer* buffer = gst_buffer_new_memdup(input.data() + offset, n);
		// Upstream gives the start time; the parser's rate times the rest.
		if (offset == 0)
			GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = 0;
		EXPECT_EQ(GST_FLOW_OK, harness.push(buffer));
	}
	harness.pushEos();
	Parsed parsed;
	std::vector<GstBuffer*> buffers = harness.pullAll();
	for (GstBuffer* buffer : buffers)
	{
		parsed.units.push_back(ElementHarness::bytesOf(buffer));
		parsed.pts.push_back(GST_BUFFER_PTS(buffer));
	}
	ElementHarness::unrefAll(buffers);
	parsed.caps = harness.outputCaps();
	return parsed;
}

UnitSpec plain(std::size_t length, std::uint8_t fill)
{
	UnitSpec spec;
	spec.majorSync = false;
	spec.length = length;
	spec.fill = fill;
	return spec;
}

} // namespace

TEST_F(MlpParseTest, RateAndChannelsFromTheMajorSync)
{
	struct Case
	{
		const char* name;
		UnitSpec spec;
		const char* caps;
		GstClockTime secondPts;
	};
	auto spec = [](std::uint8_t type, unsigned rate, unsigned a1, unsigned a2)
	{
		UnitSpec s;
		s.type = type;
		s.rateCode = rate;
		s.arrangement1 = a1;
		s.arrangement2 = a2;
		return s;
	};
	const Case cases[] = {
		// 40 samples per unit at 48 kHz: 1200 units a second.
		{"48 kHz, bits 0-2", spec(0xBA, 0, 0x07, 0), "audio/x-true-hd,framed=true,channels=4,rate=48000",
			GST_SECOND / 1200},
		{"44.1 kHz", spec(0xBA, 8, 0x01, 0), "audio/x-true-hd,framed=true,channels=2,rate=44100",
			gst_util_uint64_scale(GST_SECOND, 40, 44100)},
		{"96 kHz", spec(0xBA, 1, 0x01, 0), "audio/x-true-hd,framed=true,channels=2,rate=96000",
			gst_util_uint64_scale(GST_SECOND, 80, 96000)},
		{"second arrangement wins", spec(0xBA, 0, 0x07, 0x0B), "audio/x-true-hd,channels=5", GST_SECOND / 1200},
		{"all 13 bits count", spec(0xBA, 0, 0x00, 0x1FFF), "audio/x-true-hd,channels=20", GST_SECOND / 1200},
		{"MLP", spec(0xBB, 0, 20, 0), "audio/x-mlp,framed=true,channels=6,rate=48000", GST_SECOND / 1200},
		{"rate code 15", spec(0xBA, 15, 0x01, 0), "audio/x-true-hd,rate=0", GST_CLOCK_TIME_NONE},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Bytes first = mlpUnit(c.spec);
		const Bytes second = mlpUnit(plain(48, 0x22));
		const Parsed parsed = parse(concat({first, second, first}));
		ASSERT_EQ(3u, parsed.units.size());
		EXPECT_EQ(first, parsed.units[0]);
		EXPECT_EQ(second, parsed.units[1]);
		GstCaps* caps = gst_caps_from_string(parsed.caps.c_str());
		GstCaps* expected = gst_caps_from_string(c.caps);
		ASSERT_NE(nullptr, caps) << parsed.caps;
		EXPECT_TRUE(gst_caps_is_subset(caps, expected)) << parsed.caps;
		gst_caps_unref(expected);
		gst_caps_unref(caps);
		if (GST_CLOCK_TIME_IS_VALID(c.secondPts))
		{
			EXPECT_EQ(0u, parsed.pts[0]);
			EXPECT_NEAR(static_cast<double>(c.secondPts), static_cast<double>(parsed.pts[1]), 2.0);
		}
	}
}

TEST_F(MlpParseTest, AC3FramesBetweenUnitsAreSkippedWhole)
{
	const Bytes a = mlpUnit(UnitSpec());
	const Bytes b = mlpUnit(plain(40, 0x33));
	const Bytes c = mlpUnit(plain(56, 0x44));
	const Bytes d = mlpUnit(plain(24, 0x55));
	// 48 kHz at 448 kbit/s: 1792 bytes; 44.1 kHz, odd: 1952; E-AC-3 767 words: 1536.
	const Bytes input = concat({a, ac3Frame(0x1E, 1792), b, ac3Frame(0x5F, 1952), c, eac3Frame(767), d});
	for (std::size_t chunk : {std::size_t(0), std::size_t(100), std::size_t(7)})
	{
		SCOPED_TRACE(chunk);
		const Parsed parsed = parse(input, chunk);
		ASSERT_EQ(4u, parsed.units.size());
		EXPECT_EQ(a, parsed.units[0]);
		EXPECT_EQ(b, parsed.units[1]);
		EXPECT_EQ(c, parsed.units[2]);
		EXPECT_EQ(d, parsed.units[3]);
	}
}

TEST_F(MlpParseTest, ResynchronisesAtTheNextMajorSync)
{
	const Bytes a = mlpUnit(UnitSpec());
	const Bytes b = mlpUnit(plain(40, 0x33));
	UnitSpec broken = plain(48, 0x66);
	broken.breakParity = true;
	const Bytes bad = mlpUnit(broken);
	UnitSpec other;
	other.fill = 0x77;
	const Bytes e = mlpUnit(other);

	// A start in the middle of a unit: everything up to the unit whose major
	// sync comes first is skipped.
	Parsed parsed = parse(concat({Bytes(b.begin() + 5, b.end()), b, a, b}));
	ASSERT_EQ(2u, parsed.units.size());
	EXPECT_EQ(a, parsed.units[0]);
	EXPECT_EQ(b, parsed.units[1]);

	// A bad parity nibble costs the unit and what follows up to the next
	// major sync.
	parsed = parse(concat({a, bad, b, e, b}));
	ASSERT_EQ(3u, parsed.units.size());
	EXPECT_EQ(a, parsed.units[0]);
	EXPECT_EQ(e, parsed.units[1]);
	EXPECT_EQ(b, parsed.units[2]);

	// Garbage without any sync gives nothing and no error.
	parsed = parse(Bytes(4000, 0xA5));
	EXPECT_TRUE(parsed.units.empty());
}
