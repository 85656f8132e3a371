/*
 * Pins the byte form in which an attributed text travels in a GStreamer buffer, and what the
 * reader makes of damaged bytes. The fixture turns text into a string of bytes and back, so the
 * tests can compare, edit or cut a payload directly. One test compares against fixed bytes,
 * because a round trip alone would still pass if writer and reader changed together. The payload
 * is a 32-bit little-endian run count, then for each run 78 bytes of fixed fields and string
 * lengths plus the strings' own bytes; the offsets used below depend on that.
 */
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"

#include <gtest/gtest.h>

using namespace SubtitlesTest;
using Vornex::Tindral::Subtitles::attributedTextFromBuffer;
using Vornex::Tindral::Subtitles::attributedTextToBuffer;
using Vornex::Tindral::Subtitles::Color;

namespace {

typedef TextAttributes A;

class AttributedTextPayload: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		initGStreamer();
	}

	static std::string bytes(const AttributedText& text)
	{
		// The reference returned by the writer is dropped here, and the bytes are copied first
		// because map.data is valid only while the buffer is mapped.
		GstBuffer* buffer = attributedTextToBuffer(text);
		GstMapInfo map;
		EXPECT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
		std::string result(reinterpret_cast<const char*>(map.data), map.size);
		gst_buffer_unmap(buffer, &map);
		gst_buffer_unref(buffer);
		return result;
	}

	static AttributedText read(const std::string& payload)
	{
		GstBuffer* buffer = (payload.empty() ? gst_buffer_new() : gst_buffer_new_memdup(payload.data(), payload.size()));
		AttributedText result = attributedTextFromBuffer(buffer);
		gst_buffer_unref(buffer);
		return result;
	}

	// Unset attributes are compared too, since the payload carries their values. The size check
	// has to come first, as the loop steps a second iterator that must not pass the end.
	static void expectEqualRuns(const AttributedText& expected, const AttributedText& actual)
	{
		ASSERT_EQ(expected.runs.size(), actual.runs.size());
		auto a = actual.runs.begin();
		for (const AttributedText::Run& e : expected.runs)
		{
			EXPECT_EQ(e.text, a->text);
			EXPECT_EQ(e.attributes.setMask, a->attributes.setMask);
			A::forEachAttribute([&](A::Attribute, const char* name, auto member)
			{
				EXPECT_TRUE(e.attributes.*member == a->attributes.*member) << name;
			});
			++a;
		}
	}
};

TEST_F(AttributedTextPayload, WritesTheDocumentedBytes)
{
	EXPECT_EQ(std::string(4, '\0'), bytes(AttributedText()));
	EXPECT_TRUE(read(std::string(4, '\0')).runs.empty());

	// The mask 0x20 is the weight bit and BC 02 is 0x02BC, 700. The lone 0x01 near the end is
	// fallback, true by default and written although its bit is clear. The text length 2 starts at
	// offset 78, so the size is 4 + 78 + 2 = 84.
	const unsigned char golden[] = {
		0x01, 0x00, 0x00, 0x00,
		0x20, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
		0xBC, 0x02, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00,
		0x00,
		0x00, 0x00, 0x00,
		0x01,
		0x00, 0x00, 0x00, 0x00,
		0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
		0x02, 0x00, 0x00, 0x00, 0x48, 0x69};
	ASSERT_EQ(84u, sizeof(golden));
	std::string expected(reinterpret_cast<const char*>(golden), sizeof(golden));
	AttributedText hi = text({{bold(), "Hi"}});
	EXPECT_EQ(expected, bytes(hi));
	expectEqualRuns(hi, read(expected));
}

TEST_F(AttributedTextPayload, RoundTripsEveryValueAndBit)
{
	A full;
	full.fontDescription = "Sans Bold 12";
	full.fontFamily = "Liberation Sans";
	full.fontSizeRelative = -3;
	full.fontSizeAbsolute = -2147483647 - 1;
	full.fontStyle = 1;
	full.fontWeight = 2147483647;
	full.fontVariant = 1;
	full.fontStretch = -4;
	full.foregroundColor = Color(1, 2, 3);
	full.backgroundColor = Color(255, 254, 253);
	full.underline = 4;
	full.underlineColor = Color(9, 8, 7);
	full.rise = -5000;
	full.strikeThrough = true;
	full.strikeThroughColor = Color(0x80, 0, 0xFF);
	full.fallback = false;
	full.language = "fr";
	full.letterSpacing = 1024;
	full.gravity = 4;
	full.gravityHint = 2;
	full.setMask = A::ALL_ATTRIBUTES;

	A unsetButChanged;
	unsetButChanged.fontWeight = 900;
	unsetButChanged.fallback = false;
	unsetButChanged.language = "xx";

	// The length 10 keeps the text after the NUL, and the run with empty text has to survive as a
	// run of its own.
	AttributedText original = text({
		{full, "line\nbreak"},
		{unsetButChanged, String("nul\0inside", 10)},
		{A(), "\xC3\xA9t\xC3\xA9 \xE2\x80\x8E \xF0\x9F\x98\x80"},
		{bold(), ""},
	});
	std::string payload = bytes(original);
	AttributedText back = read(payload);
	expectEqualRuns(original, back);
	auto second = std::next(back.runs.begin());
	EXPECT_EQ(10u, second->text.size());
	EXPECT_EQ(0u, second->attributes.setMask);
	EXPECT_EQ(900, second->attributes.fontWeight);
}

TEST_F(AttributedTextPayload, ReadsMalformedPayloadsSafely)
{
	// Bits above 19 are dropped; a boolean byte other than 0 is true.
	std::string hi = bytes(text({{bold(), "Hi"}}));
	// Byte 7 is the top byte of the mask, so 0x80 sets bit 31; byte 57 is strikeThrough.
	std::string highBits = hi;
	highBits[7] = '\x80';
	highBits[57] = '\x07';
	AttributedText back = read(highBits);
	ASSERT_EQ(1u, back.runs.size());
	EXPECT_EQ(unsigned(A::FONT_WEIGHT), back.runs.begin()->attributes.setMask);
	EXPECT_TRUE(back.runs.begin()->attributes.strikeThrough);

	EXPECT_TRUE(read("").runs.empty());
	EXPECT_TRUE(read(std::string(3, '\0')).runs.empty());
	EXPECT_TRUE(read(std::string("\xFF\xFF\xFF\x7F", 4)).runs.empty());
	// The 200 zero bytes could hold two records with empty strings, yet the count, -1 when read as
	// signed, must yield none.
	EXPECT_TRUE(read(std::string("\xFF\xFF\xFF\xFF", 4) + std::string(200, '\0')).runs.empty());

	// A run count far above what the bytes hold creates no more runs than fit.
	std::string claimsMany = hi;
	claimsMany[3] = '\x7F';
	EXPECT_EQ(1u, read(claimsMany).runs.size());

	// A text length beyond the end drops the record.
	std::string longText = hi;
	// The low byte of the length turns 2 into 255, with two bytes left.
	longText[78] = '\xFF';
	EXPECT_TRUE(read(longText).runs.empty());

	// Every truncation of a two-run payload reads safely, the first run
	// whole once its record is complete.
	std::string two = bytes(text({{bold(), "first"}, {italic(), "second"}}));
	// Lengths 0 to 86 give no run, and 87 up to one byte short of the end give one.
	const std::size_t firstEnd = 4 + 78 + 5;
	for (std::size_t length = 0; length <= two.size(); ++length)
	{
		AttributedText cut = read(two.substr(0, length));
		std::size_t expectedRuns = length == two.size() ? 2 : (length >= firstEnd ? 1 : 0);
		ASSERT_EQ(expectedRuns, cut.runs.size()) << length;
		if (expectedRuns > 0)
		{
			EXPECT_EQ("first", cut.runs.begin()->text);
		}
	}
}

} // namespace
