// mlpparse on hand-built access units: rate and channels from the major
// sync, AC-3 and E-AC-3 frames skipped whole, resynchronisation after a bad
// parity nibble or a start in the middle of a unit.

#include "MlpUnitMaker.h"

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using QuillonTest::ElementHarness;
using Bytes = std::vector<std::uint8_t>;
using QuillonTest::MlpUnitSpec;
using QuillonTest::ac3Frame;
using QuillonTest::eac3Frame;
using QuillonTest::mlpUnit;

namespace {

class MlpParseTest: public QuillonTest::GStreamerTest
{
};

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
	std::vector<bool> discont;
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
		parsed.discont.push_back(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT));
	}
	ElementHarness::unrefAll(buffers);
	parsed.caps = harness.outputCaps();
	return parsed;
}

MlpUnitSpec plain(std::size_t length, std::uint8_t fill)
{
	MlpUnitSpec spec;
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
		MlpUnitSpec spec;
		const char* caps;
		GstClockTime secondPts;
	};
	auto spec = [](std::uint8_t type, unsigned rate, unsigned a1, unsigned a2)
	{
		MlpUnitSpec s;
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
	const Bytes a = mlpUnit(MlpUnitSpec());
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
		// Skipped AC-3 frames are no gap: a decoder must not restart.
		EXPECT_EQ(std::vector<bool>({true, false, false, false}), parsed.discont);
	}
}

TEST_F(MlpParseTest, ResynchronisesAtTheNextMajorSync)
{
	const Bytes a = mlpUnit(MlpUnitSpec());
	const Bytes b = mlpUnit(plain(40, 0x33));
	MlpUnitSpec broken = plain(48, 0x66);
	broken.breakParity = true;
	const Bytes bad = mlpUnit(broken);
	MlpUnitSpec other;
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
	EXPECT_EQ(std::vector<bool>({true, true, false}), parsed.discont) << "units were lost";
	EXPECT_EQ(a, parsed.units[0]);
	EXPECT_EQ(e, parsed.units[1]);
	EXPECT_EQ(b, parsed.units[2]);

	// Garbage without any sync gives nothing and no error.
	parsed = parse(Bytes(4000, 0xA5));
	EXPECT_TRUE(parsed.units.empty());
}
