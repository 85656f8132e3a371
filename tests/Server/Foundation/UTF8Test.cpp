/*
 * Checks the low-level UTF-8 routines, which work on C strings and caller-supplied buffers:
 * decoding to code points and back, stepping through text by character, and reading and writing
 * backslash escapes. Much of it concerns limits: output stops before a character that does not
 * fit, and positions stay within the text. Return values differ by routine, some counting code
 * points and others bytes, so the expected numbers are worth tracing.
 */
#include "Vornex/Foundation/UTF8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vornex::Foundation;

TEST(UTF8Test, SequenceLengths)
{
	// The lead byte alone decides the length, without a look at what follows. Stray continuation
	// bytes count as 1, so a caller stepping through invalid text still moves forward.
	const std::pair<const char*, int> cases[] =
	{
		{"a", 1}, {"\x80", 1}, {"\xBF", 1}, {"\xC3", 2}, {"\xDF", 2}, {"\xE2", 3}, {"\xEF", 3},
		{"\xF0", 4}, {"\xF7", 4}, {"\xF8", 5}, {"\xFB", 5}, {"\xFC", 6}, {"\xFF", 6},
	};
	for (const auto& c: cases)
		EXPECT_EQ(c.second, UTF8::u8_seqlen(c.first)) << int(static_cast<unsigned char>(c.first[0]));

	// The lengths change right behind 0x7F, 0x7FF and 0xFFFF; a value above 0x10FFFF cannot be
	// encoded and gives 0.
	const std::pair<std::uint32_t, int> encoded[] =
	{
		{0x41, 1}, {0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}, {0x110000, 0},
	};
	for (const auto& c: encoded)
	{
		char out[4];
		EXPECT_EQ(c.second, UTF8::wc_toutf8(out, c.first)) << c.first;
	}
}

TEST(UTF8Test, DecodeAndEncode)
{
	const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
	std::uint32_t cps[8];
	// A length of -1 means reading up to the terminating NUL.
	ASSERT_EQ(4, UTF8::toucs(cps, 8, text, -1));
	EXPECT_EQ(0x61u, cps[0]);
	EXPECT_EQ(0xE9u, cps[1]);
	EXPECT_EQ(0x20ACu, cps[2]);
	EXPECT_EQ(0x1F600u, cps[3]);
	EXPECT_EQ(0u, cps[4]);

	// At most sz - 1 code points; a length stops before a cut sequence.
	EXPECT_EQ(2, UTF8::toucs(cps, 3, text, -1));
	// Five bytes hold "a" (1) and the next character (2), but only two of the three bytes of the
	// third.
	EXPECT_EQ(2, UTF8::toucs(cps, 8, text, 5));
	EXPECT_EQ(0, UTF8::toucs(cps, 0, text, -1));
	// A sequence cut by the terminating NUL ends decoding there.
	EXPECT_EQ(1, UTF8::toucs(cps, 8, "a\xE2\x82", -1));
	// Five- and six-byte forms are consumed whole.
	EXPECT_EQ(2, UTF8::toucs(cps, 8, "\xF8\x80\x80\x80\x80z", -1));
	EXPECT_EQ(0x7Au, cps[1]);

	char out[16];
	const std::uint32_t source[] = {0x61, 0xE9, 0x110000, 0x20AC, 0};
	// The result counts source code points used, including the skipped 0x110000: four here, though
	// only three characters, 6 bytes long, are written.
	EXPECT_EQ(4, UTF8::toutf8(out, sizeof(out), source, -1));
	EXPECT_STREQ("a\xC3\xA9\xE2\x82\xAC", out);
	// Stops before a character that does not fit; NUL when room is left.
	std::memset(out, 'x', sizeof(out));
	EXPECT_EQ(1, UTF8::toutf8(out, 2, source, 4));
	EXPECT_EQ('a', out[0]);
	EXPECT_EQ('\0', out[1]);
	// No room for the NUL: none is written; the unencodable code point is skipped.
	EXPECT_EQ(3, UTF8::toutf8(out, 3, source, 4));
	EXPECT_EQ(std::string("a\xC3\xA9"), std::string(out, 3));
}

TEST(UTF8Test, Navigation)
{
	const char* text = "a\xC3\xA9\xE2\x82\xAC" "b";
	EXPECT_EQ(4, UTF8::u8_strlen(text));
	EXPECT_EQ(0, UTF8::u8_strlen(""));
	EXPECT_EQ(0, UTF8::u8_offset(text, 0));
	EXPECT_EQ(1, UTF8::u8_offset(text, 1));
	EXPECT_EQ(3, UTF8::u8_offset(text, 2));
	// The text is 1 + 2 + 3 + 1 = 7 bytes long, and a character index past the end stops there.
	EXPECT_EQ(7, UTF8::u8_offset(text, 9));
	EXPECT_EQ(0, UTF8::u8_charnum(text, 0));
	EXPECT_EQ(2, UTF8::u8_charnum(text, 3));
	EXPECT_EQ(3, UTF8::u8_charnum(text, 4));
	EXPECT_EQ(4, UTF8::u8_charnum(text, 100));

	int i = 1;
	// Returns the character at the byte index and moves the index behind it: 1 + 2 = 3, then 3 + 3
	// = 6.
	EXPECT_EQ(0xE9u, UTF8::u8_nextchar(text, &i));
	EXPECT_EQ(3, i);
	EXPECT_EQ(0x20ACu, UTF8::u8_nextchar(text, &i));
	EXPECT_EQ(6, i);

	// Neither step leaves the text.
	i = 7;
	UTF8::u8_inc(text, &i);
	EXPECT_EQ(7, i);
	i = 3;
	UTF8::u8_inc(text, &i);
	EXPECT_EQ(6, i);
	UTF8::u8_dec(text, &i);
	EXPECT_EQ(3, i);
	UTF8::u8_dec(text, &i);
	EXPECT_EQ(1, i);
	UTF8::u8_dec(text, &i);
	EXPECT_EQ(0, i);
	UTF8::u8_dec(text, &i);
	EXPECT_EQ(0, i);

	EXPECT_TRUE(UTF8::octal_digit('7'));
	EXPECT_FALSE(UTF8::octal_digit('8'));
	EXPECT_TRUE(UTF8::hex_digit('f'));
	EXPECT_TRUE(UTF8::hex_digit('F'));
	EXPECT_FALSE(UTF8::hex_digit('g'));
}

TEST(UTF8Test, EscapeSequences)
{
	struct Case
	{
		const char* text;
		std::uint32_t ch;
		int consumed;
	};
	const Case cases[] =
	{
		{"n", '\n', 1}, {"t", '\t', 1}, {"r", '\r', 1}, {"b", '\b', 1}, {"f", '\f', 1}, {"v", '\v', 1}, {"a", '\a', 1},
		{"101x", 'A', 3}, {"7", 7, 1}, {"1234", 0123, 3}, {"18", 1, 1},
		{"x41z", 'A', 3}, {"x414", 'A', 3}, {"xz", 'x', 1},
		{"u20AC", 0x20AC, 5}, {"u20", 0x20, 3}, {"U0001F600", 0x1F600, 9}, {"U", 'U', 1},
		{"q", 'q', 1}, {"\\", '\\', 1}, {"\xC3\xA9", 0xE9, 2},
	};
	for (const Case& c: cases)
	{
		std::uint32_t ch = 0;
		EXPECT_EQ(c.consumed, UTF8::u8_read_escape_sequence(c.text, &ch)) << c.text;
		EXPECT_EQ(c.ch, ch) << c.text;
	}

	char buffer[8];
	// Counts output bytes without the NUL: 3 for the euro sign and 1 for the line feed.
	EXPECT_EQ(4, UTF8::unescape(buffer, sizeof(buffer), "\\u20AC\\n"));
	EXPECT_STREQ("\xE2\x82\xAC\n", buffer);
	// A character that does not fit is left out whole.
	std::memset(buffer, 'x', sizeof(buffer));
	EXPECT_EQ(1, UTF8::unescape(buffer, 3, "a\\u20AC"));
	EXPECT_EQ('\0', buffer[1]);
	EXPECT_EQ(1, UTF8::unescape(buffer, 2, "a\xC3\xA9"));
}

TEST(UTF8Test, Escape)
{
	const std::pair<std::uint32_t, const char*> cases[] =
	{
		{'\n', "\\n"}, {'\t', "\\t"}, {'\r', "\\r"}, {'\b', "\\b"}, {'\f', "\\f"}, {'\v', "\\v"}, {'\a', "\\a"},
		{'\\', "\\\\"}, {1, "\\x1"}, {0x1F, "\\x1F"}, {0x7F, "\\x7F"}, {'A', "A"}, {'"', "\""},
		{0xE9, "\\u00E9"}, {0xFFFF, "\\uFFFF"}, {0x1F600, "\\U0001F600"},
	};
	for (const auto& c: cases)
	{
		char buffer[16];
		EXPECT_EQ(static_cast<int>(std::strlen(c.second)), UTF8::escape_wchar(buffer, sizeof(buffer), c.first));
		EXPECT_STREQ(c.second, buffer);
	}

	char out[32];
	// 1 + 2 + 6 + 2 + 2 = 13 bytes with the quotes escaped; without the flag each quote takes one
	// byte less, giving 11.
	EXPECT_EQ(13, UTF8::escape(out, sizeof(out), "a\"\xC3\xA9\n\"", true));
	EXPECT_STREQ("a\\\"\\u00E9\\n\\\"", out);
	EXPECT_EQ(11, UTF8::escape(out, sizeof(out), "a\"\xC3\xA9\n\"", false));
	EXPECT_STREQ("a\"\\u00E9\\n\"", out);

	// An escape that does not fit is left out whole and counted nowhere.
	std::memset(out, 'x', sizeof(out));
	// The escape needs 6 bytes and does not fit into 5 next to the "a" and the NUL.
	EXPECT_EQ(1, UTF8::escape(out, 5, "a\xC3\xA9", false));
	EXPECT_EQ(std::string("a"), std::string(out));
}
