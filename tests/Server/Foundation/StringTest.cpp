/*
 * Exercises String from its standard-string behaviour through case mapping, number formatting and
 * parsing, splitting and escapes to Unicode and charset conversion, with WideString and the local
 * time offset alongside. Many tests feed a table of inputs and expected values through one method,
 * so a new edge case is usually a new row. Two helpers turn split results into plain string
 * vectors and build strings from raw byte values. The tests are independent of each other; the one
 * that changes the process-wide TZ variable puts it back at its end.
 */
#include "Vornex/Foundation/BasicStringList.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/TimeUtil.h"
#include "Vornex/Foundation/WideString.h"

#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vornex::Foundation;

namespace {

std::vector<std::string> parts(const String& text, char separator, int max, int flags)
{
	// The copy into std::string lets results be compared with brace-initialised vectors.
	Vector<String> result = text.split(separator, max, flags);
	return std::vector<std::string>(result.begin(), result.end());
}

String bytes(std::initializer_list<unsigned char> values)
{
	// Taking unsigned char allows values such as 0xFF without a narrowing error where char is
	// signed, and the iterator range keeps zero bytes that a C string would end at.
	return String(values.begin(), values.end());
}

}

TEST(StringTest, BehavesAsAStandardString)
{
	String s = "abc";
	s += "def";
	String joined = s + "!";
	EXPECT_EQ("abcdef!", joined);
	EXPECT_EQ(6u, s.length());
	EXPECT_EQ(String("x"), String(1, 'x'));

	// Byte-wise ordering makes String a map and set key.
	Map<String, int> map;
	map["b"] = 2;
	map["a"] = 1;
	// The lead byte 0xC3 must sort behind 'b' (0x62): bytes compare as unsigned values even where
	// char is signed.
	map["\xC3\xA4"] = 3;
	std::vector<std::string> keys;
	for (const auto& entry: *map)
		keys.push_back(entry.first);
	EXPECT_EQ((std::vector<std::string>{"a", "b", "\xC3\xA4"}), keys);

	// This relies on a virtual destructor in the base; without one the delete would be undefined
	// behaviour.
	BasicString<char>* base = new String("deleted through its base");
	delete base;
}

TEST(StringTest, SubstrReplaceAllEndsWith)
{
	String s = "hello world";
	String sub = s.substr(6);
	EXPECT_EQ("world", sub);
	EXPECT_EQ("wor", s.substr(6, 3));
	// The text has 11 bytes: a start equal to the length is valid and gives an empty string, one
	// further throws.
	EXPECT_EQ("", s.substr(11));
	EXPECT_THROW(s.substr(12), std::out_of_range);

	String aa = "aa";
	// Inserted text is not searched again. Each of the two original letters doubles, giving four;
	// rescanning the replacement would never end.
	aa.replaceAll("a", "aa");
	EXPECT_EQ("aaaa", aa);
	String text = "a-b-c";
	text.replaceAll("-", "");
	EXPECT_EQ("abc", text);
	// An empty search text would match at every position, so it is treated as no match.
	text.replaceAll("", "x");
	EXPECT_EQ("abc", text);

	EXPECT_TRUE(s.endsWith("world"));
	EXPECT_TRUE(s.endsWith(""));
	EXPECT_TRUE(s.endsWith(std::string("d")));
	EXPECT_FALSE(s.endsWith("worl"));
	EXPECT_FALSE(String("ld").endsWith("world"));
}

TEST(StringTest, CaseMapping)
{
	String s = "\xC3\x84pfel \xC3\xA9t\xC3\xA9";
	EXPECT_EQ("\xC3\xA4pfel \xC3\xA9t\xC3\xA9", s.toLowerCase());
	EXPECT_EQ("\xC3\x84PFEL \xC3\x89T\xC3\x89", s.toUpperCase());
	// The ASCII variants touch single-byte letters only, so the two-byte capital at the start
	// keeps its case here while the full mapping above lowers it.
	EXPECT_EQ("\xC3\x84pfel \xC3\xA9t\xC3\xA9", s.toLowerCaseASCII());
	EXPECT_EQ("\xC3\x84PFEL \xC3\xA9T\xC3\xA9", s.toUpperCaseASCII());
	// A byte that is not valid UTF-8 is replaced by a question mark in the mapped text.
	EXPECT_EQ("?", String("\xFF").toLowerCase());

	EXPECT_EQ(0, String("\xC3\x84pfel").icompare("\xC3\xA4PFEL"));
	EXPECT_LT(String("apple").icompare(std::string("BANANA")), 0);
	EXPECT_GT(String("b").icompare("A"), 0);
	EXPECT_EQ(0, String("xxHELLOxx").icompare(2, 5, "hello"));
	// Both sides take a start and a count: bytes 2 to 6 of each text are compared, which skips the
	// differing padding.
	EXPECT_EQ(0, String("xxHELLOxx").icompare(2, 5, std::string("__hello__"), 2, 5));
	// With a C string the last argument is how much of it to use, here only "hello".
	EXPECT_EQ(0, String("xxHELLOxx").icompare(2, 5, "helloWORLD", 5));
	// Ranges reaching past the end are clipped.
	EXPECT_EQ(0, String("xxHELLO").icompare(2, String::npos, "hello"));
	EXPECT_EQ(0, String("xxHELLO").icompare(2, String::npos, std::string("--hello"), 2, String::npos));
	// A start behind the end gives an empty range, where substr() would throw.
	EXPECT_EQ(0, String("xx").icompare(5, 3, ""));
}

TEST(StringTest, IntegerFormatting)
{
	// The width counts the sign, and the zeros go between sign and digits: one sign, two zeros and
	// one digit make 4.
	EXPECT_EQ("-005", String::number0(-5, 4));
	EXPECT_EQ("0042", String::number0(42u, 4));
	EXPECT_EQ("  5", String::number(5, 3));
	// The width is a minimum; longer numbers are not cut.
	EXPECT_EQ("123456", String::number(123456, 3));
	EXPECT_EQ("-42", String::number(-42));
	EXPECT_EQ("18446744073709551615", String::number(std::numeric_limits<unsigned long long>::max()));
	EXPECT_EQ("-9223372036854775808", String::number(std::numeric_limits<long>::min()));
	EXPECT_EQ("FF", String::numberHex(255));
	EXPECT_EQ("00FF", String::numberHex(255, 4));
	// Negative values print as two's complement in the width of their own type, so an int gives 8
	// digits and a 64-bit long 16. The argument type therefore changes the result for the same
	// value.
	EXPECT_EQ("FFFFFFFF", String::numberHex(-1));
	EXPECT_EQ("FFFFFFFFFFFFFFFF", String::numberHex(-1L));
	EXPECT_EQ("FFFFFFFFFFFFFFFF", String::numberHex(-1LL, 4));
	EXPECT_EQ("0A", String::numberHex(10u, 2));
	EXPECT_EQ("0000000000001234", String::pointer(reinterpret_cast<const void*>(0x1234)));
}

TEST(StringTest, RealFormatting)
{
	EXPECT_EQ("5", String::number(5.0));
	EXPECT_EQ("2.5", String::number(2.5));
	EXPECT_EQ("0.1", String::number(0.1));
	// A float is formatted to its own precision; the digits of the value widened to double would
	// begin 0.10000000149.
	EXPECT_EQ("0.1", String::number(0.1f));
	// For a real number a single extra argument is the count of decimals, while for an integer it
	// is the width. With two, the width comes first.
	EXPECT_EQ("2.50", String::number(2.5, 2));
	EXPECT_EQ("  2.50", String::number(2.5, 6, 2));
	EXPECT_EQ("1e+20", String::number(1e20));
	// The short form must still read back as exactly the same double, so the comparison is exact
	// on purpose.
	EXPECT_EQ(0.1, std::strtod(String::number(0.1).c_str(), nullptr));
}

TEST(StringTest, ParsesNumericPrefixes)
{
	struct Case
	{
		const char* text;
		int expected;
	};
	// The argument 7 is the fallback, returned for blank text and for values out of range. Text
	// without leading digits gives 0 instead, so "abc" and "" differ. Commas between digits are
	// skipped, and parsing stops at the first other character: "1,000" is 1000, "3/12" is 3.
	const Case cases[] =
	{
		{"", 7},
		{"   ", 7},
		{"42", 42},
		{"  42", 42},
		{"+42", 42},
		{"-42", -42},
		{"1,000", 1000},
		{"12abc", 12},
		{"-12abc", -12},
		{"3/12", 3},
		{"12 34", 12},
		{"abc", 0},
		{"-", 0},
		{"2147483647", 2147483647},
		{"-2147483648", std::numeric_limits<int>::min()},
		{"2147483648", 7},
		{"99999999999", 7},
	};
	for (const Case& c: cases)
		EXPECT_EQ(c.expected, String(c.text).toInt(7)) << '"' << c.text << '"';

	EXPECT_EQ(0, String("").toInt());
	EXPECT_EQ(Poco::Int64(-9000000000LL), String("-9,000,000,000x").toInt64(1));
	EXPECT_EQ(std::numeric_limits<Poco::Int64>::min(), String("-9223372036854775808").toInt64(1));
	// This is one more than the largest signed 64-bit value, so the fallback comes back; the
	// minimum in the line above still fits.
	EXPECT_EQ(Poco::Int64(1), String("9223372036854775808").toInt64(1));
	EXPECT_EQ(Poco::Int64(5), String(" ").toInt64(5));

	EXPECT_EQ(4294967295u, String("4294967295").toUnsignedInt(7));
	EXPECT_EQ(7u, String("4294967296").toUnsignedInt(7));
	// A negative number counts as out of range and does not wrap around to 4294967291.
	EXPECT_EQ(7u, String("-5").toUnsignedInt(7));
	EXPECT_EQ(12u, String("12kb").toUnsignedInt(7));
}

TEST(StringTest, ParsesHexadecimalPrefixes)
{
	struct Case
	{
		const char* text;
		unsigned int expected;
	};
	// The prefix 0x is optional. Nine digits, "100000000", are 2 to the power of 32 and no longer
	// fit, which gives the fallback. Unlike in decimal parsing, a comma ends the number, so "1,0"
	// is 1.
	const Case cases[] =
	{
		{"", 7}, {"  ", 7}, {"ff", 255}, {"FF", 255}, {"0x1F", 31}, {"1Fzz", 31},
		{"FFFFFFFF", 0xFFFFFFFFu}, {"100000000", 7}, {"zz", 0}, {"1,0", 1},
	};
	for (const Case& c: cases)
		EXPECT_EQ(c.expected, String(c.text).toUnsignedIntHex(7)) << '"' << c.text << '"';

	EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, String("FFFFFFFFFFFFFFFF").toUnsignedInt64Hex(7));
	EXPECT_EQ(7ull, String("1FFFFFFFFFFFFFFFF").toUnsignedInt64Hex(7));
	EXPECT_EQ(0xABCull, String("abc-").toUnsignedInt64Hex(7));
}

TEST(StringTest, ParsesFloatPrefixes)
{
	struct Case
	{
		const char* text;
		double expected;
	};
	// An exponent counts only when digits follow it: "1e3" is 1000, while "1e" stops before the
	// letter and is 1. As with integers, blank text gives the fallback and non-numeric text gives
	// 0.
	const Case cases[] =
	{
		{"", 7.5}, {"  ", 7.5}, {"2.5", 2.5}, {"-2.5", -2.5}, {"1,000.25", 1000.25}, {".5", 0.5},
		{"5.", 5.0}, {"1e3", 1000.0}, {"1e", 1.0}, {"2.5kg", 2.5}, {"abc", 0.0}, {"  -3", -3.0},
	};
	for (const Case& c: cases)
		EXPECT_DOUBLE_EQ(c.expected, String(c.text).toFloat(7.5)) << '"' << c.text << '"';
	EXPECT_TRUE(std::isinf(String("inf").toFloat()));
	// NaN is unequal even to itself, so it cannot be a row of the table.
	EXPECT_TRUE(std::isnan(String("nan").toFloat()));
}

TEST(StringTest, ToBool)
{
	for (const char* text: {"", "0", "no", "NO", "No", "false", "False", "FALSE"})
		EXPECT_FALSE(String(text).toBool()) << '"' << text << '"';
	// Only the exact words above are false, in whatever case. The text is neither trimmed nor read
	// as a number, so " 0" and "00" are true, and "nope" is not taken for "no".
	for (const char* text: {" 0", "1", "yes", "true", "nope", "00"})
		EXPECT_TRUE(String(text).toBool()) << '"' << text << '"';
}

TEST(StringTest, Trim)
{
	EXPECT_EQ("", String("   ").trim());
	EXPECT_EQ("", String(" \t\n").ltrim());
	EXPECT_EQ("", String("\r\f\v ").rtrim());
	EXPECT_EQ(" a", String(" a ").rtrim());
	EXPECT_EQ("a ", String(" a ").ltrim());
	EXPECT_EQ("a b", String("\t a b \n").trim());
	// Only the six whitespace bytes count; non-breaking space stays.
	EXPECT_EQ("\xC2\xA0" "a", String("\xC2\xA0" "a").trim());
	String original = " x ";
	// The trimmed text is the return value; the string itself stays as it was.
	original.trim();
	EXPECT_EQ(" x ", original);
}

TEST(StringTest, Split)
{
	typedef std::vector<std::string> Parts;
	// Empty text has no parts at all, whereas a lone separator has an empty part on each side.
	EXPECT_EQ(Parts(), parts("", ',', -1, 0));
	EXPECT_EQ((Parts{"", ""}), parts(",", ',', -1, 0));
	EXPECT_EQ((Parts{"a", "", "b"}), parts("a,,b", ',', -1, 0));
	EXPECT_EQ((Parts{"a", "b", ""}), parts("a,b,", ',', -1, 0));
	EXPECT_EQ((Parts{"a", "b"}), parts("a,b,", ',', -1, String::SPLIT_SKIP_EMPTY));
	// Parts are trimmed before empty ones are dropped, so the blank between the two commas
	// disappears too.
	EXPECT_EQ((Parts{"a", "b"}), parts("a , , b", ',', -1, 3));
	// The limit counts parts, and the last one keeps the rest with its separators. Zero and
	// negative limits mean no limit.
	EXPECT_EQ((Parts{"a", "b,c"}), parts("a,b,c", ',', 2, 0));
	EXPECT_EQ((Parts{"a,b,c"}), parts("a,b,c", ',', 1, 0));
	EXPECT_EQ((Parts{"a", "b", "c"}), parts("a,b,c", ',', 0, 0));
	EXPECT_EQ((Parts{"abc"}), parts("abc", ',', -1, 0));
	EXPECT_EQ((Parts{"a", ""}), parts("a=", '=', -1, 0));
	EXPECT_EQ(Parts(), parts(" , ", ',', -1, 3));
	EXPECT_EQ((Parts{"a", " b "}), parts("a, b ", ',', -1, 0));
}

TEST(StringTest, RemoveEnclosedAndUTF8Validity)
{
	const struct
	{
		const char* text;
		const char* kept;
	} enclosed[] = {
		{"", ""},
		{"plain", "plain"},
		{"{\\an8}Top", "Top"},
		{"a{b}c{d}e", "ace"},
		{"a{{b}c", "ac"},          // the next "}" ends the block, "{" inside or not
		{"a{b\nc}d", "ad"},        // across line feeds
		{"a}b{c", "a}b{c"},        // no block: a "}" first, a "{" without "}"
		{"{x}{y", "{y"},
		{"{}", ""},
	};
	for (const auto& c : enclosed)
	{
		String text = c.text;
		text.removeEnclosed('{', '}');
		EXPECT_EQ(c.kept, text) << c.text;
	}

	EXPECT_TRUE(String("").isValidUTF8());
	EXPECT_TRUE(String("caf\xC3\xA9 \xF0\x9F\x98\x80").isValidUTF8());
	// The explicit length keeps the NUL inside the text; a NUL is valid UTF-8.
	EXPECT_TRUE(String("a\0b", 3).isValidUTF8());
	// In order: a byte that never occurs in UTF-8, a lead byte without its continuation, an
	// overlong NUL, the surrogate U+D800, U+110000 just above the Unicode range, and a
	// continuation byte without a lead.
	for (const char* invalid : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"})
		EXPECT_FALSE(String(invalid).isValidUTF8()) << invalid;
}

TEST(StringTest, RewritesOfLongTextsTakeOnePass)
{
	// A rewrite in place moves the rest of the text at every occurrence:
	// with a million of them these would not end in any usable time.
	const std::size_t count = 1000000;
	String tags;
	for (std::size_t i = 0; i < count; ++i)
		tags += "{y:i}";
	tags.replaceAll("{y:i}", "<i>");
	// Each tag of 5 bytes becomes one of 3.
	EXPECT_EQ(3 * count, tags.size());
	EXPECT_EQ("<i><i>", tags.substr(0, 6));

	String blocks;
	for (std::size_t i = 0; i < count; ++i)
		blocks += "{a}b";
	blocks.removeEnclosed('{', '}');
	EXPECT_EQ(String(count, 'b'), blocks);

	const String commas(count, ',');
	const Vector<String> all = commas.split(',');
	const Vector<String> ten = commas.split(',', 10);
	EXPECT_EQ(count + 1, all.size());
	ASSERT_EQ(10u, ten.size());
	// Nine separators are used up between ten parts, so the last part holds the remaining count -
	// 9 commas.
	EXPECT_EQ(String(count - 9, ','), ten[9]);
}

TEST(StringTest, Join)
{
	BasicStringList<String> list;
	EXPECT_EQ("", list.join(","));
	list = BasicStringList<String>{"", "a"};
	// A leading empty entry leaves no separator, but empty entries behind a non-empty one do:
	// compare "a,,b" and "a," below.
	EXPECT_EQ("a", list.join(","));
	list = BasicStringList<String>{"a", "", "b"};
	EXPECT_EQ("a,,b", list.join(","));
	list = BasicStringList<String>{"a", ""};
	EXPECT_EQ("a,", list.join(","));

	BasicStringList<String> fromSplit(String("x;y").split(';'));
	EXPECT_EQ("x + y", fromSplit.join(" + "));
}

TEST(StringTest, NormalizeUnicode)
{
	const String composed = "\xC3\xA9";         // U+00E9
	const String decomposed = "e\xCC\x81";      // e + U+0301
	const String ligature = "\xEF\xAC\x81";     // U+FB01 "fi"
	EXPECT_EQ(decomposed, composed.normalizeUnicode(String::NormalizationFormD));
	EXPECT_EQ(composed, decomposed.normalizeUnicode(String::NormalizationFormC));
	// The canonical forms keep the ligature; only the compatibility forms, with a K, break it into
	// two letters.
	EXPECT_EQ(ligature, ligature.normalizeUnicode(String::NormalizationFormC));
	EXPECT_EQ("fi", ligature.normalizeUnicode(String::NormalizationFormKC));
	EXPECT_EQ("fi", ligature.normalizeUnicode(String::NormalizationFormKD));

	// Unknown forms and invalid UTF-8 come back unchanged; NUL bytes stay.
	EXPECT_EQ(composed, composed.normalizeUnicode(static_cast<String::NormalizationForm>(9)));
	EXPECT_EQ("\xFF" "e", String("\xFF" "e").normalizeUnicode(String::NormalizationFormD));
	// Explicit lengths carry the text past the NUL. Each accented letter grows from 2 bytes to 3,
	// so 2 + 1 + 2 becomes 3 + 1 + 3.
	EXPECT_EQ(String("e\xCC\x81\0e\xCC\x81", 7), String("\xC3\xA9\0\xC3\xA9", 5).normalizeUnicode(String::NormalizationFormD));
}

TEST(StringTest, AppendUTF32)
{
	String s = "a";
	s.appendUTF32(0x1F600);
	EXPECT_EQ(bytes({'a', 0xF0, 0x9F, 0x98, 0x80}), s);
	s.appendUTF32(0xE9);
	EXPECT_EQ(bytes({'a', 0xF0, 0x9F, 0x98, 0x80, 0xC3, 0xA9}), s);

	String t = "x";
	// The first and last surrogate and the first value above U+10FFFF cannot be encoded.
	for (std::uint32_t bad: {0xD800u, 0xDFFFu, 0x110000u})
	{
		try
		{
			t.appendUTF32(bad);
			ADD_FAILURE() << "no exception for " << bad;
		}
		catch (const std::exception& e)
		{
			EXPECT_STREQ("Invalid code point", e.what());
		}
	}
	// A refused code point must leave the text as it was, without a partly written sequence.
	EXPECT_EQ("x", t);
}

TEST(StringTest, Deescape)
{
	struct Case
	{
		const char* text;
		String expected;
	};
	// Octal \101 is 65, "A", and \60 is 48, "0"; hexadecimal \x4a is 74, "J". An unknown escape,
	// or \x without digits, loses its backslash and keeps the letter.
	const Case cases[] =
	{
		{"plain", "plain"},
		{"a\\nb\\tc", "a\nb\tc"},
		{"\\r\\b\\f\\v\\a", "\r\b\f\v\a"},
		{"\\x41\\x4a!", "AJ!"},
		{"\\101\\60", "A0"},
		{"\\u00e9", "\xC3\xA9"},
		{"\\U0001F600", bytes({0xF0, 0x9F, 0x98, 0x80})},
		{"\\q\\\\\\\\", "q\\\\"},
		{"\\x", "x"},
		// Non-ASCII text passes through unchanged, also after a backslash.
		{"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
		{"\\\xC3\xA9", "\xC3\xA9"},
		// A backslash at the very end stays.
		{"end\\", "end\\"},
	};
	for (const Case& c: cases)
		EXPECT_EQ(c.expected, String(c.text).deescape()) << '"' << c.text << '"';
}

TEST(StringTest, WithEncodingPicksByteOrder)
{
	struct Case
	{
		const char* encoding;
		String input;
		String expected;
	};
	// A byte order mark decides the order for UTF-16 and UTF-32, even against the NE names, and is
	// converted along with the text, which gives the leading EF BB BF. Without a mark the plain
	// names read big-endian and the NE names the machine's order, so these rows expect a
	// little-endian machine. UTF-8 input loses a complete mark but is otherwise passed through,
	// invalid bytes included. An unknown charset gives an empty string.
	const Case cases[] =
	{
		{"utf-16", bytes({0xFF, 0xFE, 0x41, 0x00}), bytes({0xEF, 0xBB, 0xBF, 0x41})},
		{"UTF-16", bytes({0x00, 0x41}), "A"},
		{"UTF-16NE", bytes({0x41, 0x00}), "A"},
		{"UTF-16NE", bytes({0xFE, 0xFF, 0x00, 0x41}), bytes({0xEF, 0xBB, 0xBF, 0x41})},
		{"UTF-32", bytes({0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}), bytes({0xEF, 0xBB, 0xBF, 0x41})},
		{"UTF-32", bytes({0x00, 0x00, 0x00, 0x41}), "A"},
		{"UTF-32NE", bytes({0x41, 0x00, 0x00, 0x00}), "A"},
		{"UTF-32NE", bytes({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}), bytes({0xEF, 0xBB, 0xBF, 0x41})},
		{"UTF-8", bytes({0xEF, 0xBB, 0xBF, 0x41}), "A"},
		{"UTF-8", bytes({0xEF, 0xBB}), bytes({0xEF, 0xBB})},
		{"utf-8", bytes({0xFF, 0x41}), bytes({0xFF, 0x41})},
		{"ISO-8859-1", bytes({0x47, 0x72, 0xFC, 0xDF}), "Gr\xC3\xBC\xC3\x9F"},
		{"windows-1252", bytes({0x80}), "\xE2\x82\xAC"},
		{"UTF-16LE", String(), String()},
		// An invalid sequence is dropped; conversion goes on behind it.
		{"UTF-16LE", bytes({0x41, 0x00, 0x00, 0xDC, 0x42, 0x00}), "AB"},
		// An incomplete sequence at the end ends the conversion.
		{"UTF-16LE", bytes({0x41, 0x00, 0x42}), "A"},
		{"no-such-charset", "abc", ""},
	};
	// The size is passed along because the UTF-16 and UTF-32 inputs contain zero bytes.
	for (const Case& c: cases)
		EXPECT_EQ(c.expected, String::withEncoding(c.input.data(), c.input.size(), c.encoding)) << c.encoding;
}

TEST(StringTest, WithEncodingConvertsInputLargerThanOneChunk)
{
	// 100,000 two-byte characters give 200,000 output bytes: several rounds.
	String latin1(100000, '\xE9');
	String utf8 = String::withEncoding(latin1.data(), latin1.size(), "ISO-8859-1");
	ASSERT_EQ(200000u, utf8.size());
	// The last character has to arrive whole, at bytes 199,998 and 199,999.
	EXPECT_EQ("\xC3\xA9", utf8.substr(199998));
}

TEST(StringTest, FromFile)
{
	QuillonTest::TempDir dir;
	// The literal is split because "e" is a hexadecimal digit and would otherwise be read as part
	// of the escape before it.
	QuillonTest::writeFile(dir.file("latin1.txt"), std::string("Gr\xFC\xDF" "e"));
	QuillonTest::writeFile(dir.file("bom.txt"), std::string("\xEF\xBB\xBF" "text"));

	EXPECT_EQ("Gr\xC3\xBC\xC3\x9F" "e", String::fromFile(dir.file("latin1.txt"), "ISO-8859-1", -1));
	// The limit counts bytes in the file, before conversion: 3 bytes of Latin-1 become 4 bytes of
	// UTF-8.
	EXPECT_EQ("Gr\xC3\xBC", String::fromFile(dir.file("latin1.txt"), "ISO-8859-1", 3));
	EXPECT_EQ("text", String::fromFile(dir.file("bom.txt"), String::ENCODING_UTF8));
	// A missing file, a directory and a limit of zero each give an empty string and no exception,
	// so callers cannot tell them from an empty file.
	EXPECT_EQ("", String::fromFile(dir.file("missing.txt"), String::ENCODING_UTF8, -1));
	EXPECT_EQ("", String::fromFile(dir.path(), String::ENCODING_UTF8, -1));
	EXPECT_EQ("", String::fromFile(dir.file("latin1.txt"), "ISO-8859-1", 0));
	QuillonTest::writeFile(dir.file("empty.txt"), "");
	EXPECT_EQ("", String::fromFile(dir.file("empty.txt"), String::ENCODING_UTF8));
}

TEST(StringTest, WideString)
{
	WideString wide = WideString::fromUTF8("A\xC3\xA9\xE2\x82\xAC");
	ASSERT_EQ(3u, wide.size());
	EXPECT_EQ(0x41, wide[0]);
	EXPECT_EQ(0xE9, wide[1]);
	EXPECT_EQ(0x20AC, wide[2]);
	EXPECT_EQ("A\xC3\xA9\xE2\x82\xAC", wide.toUTF8());

	// Above U+FFFF only the low 16 bits remain.
	WideString emoji = WideString::fromUTF8(std::string("\xF0\x9F\x98\x80"));
	// One unit, because no surrogate pair is made: 0x1F600 is cut to 0xF600.
	ASSERT_EQ(1u, emoji.size());
	EXPECT_EQ(0xF600, emoji[0]);

	EXPECT_EQ(2u, WideString::fromUTF8("abc", 2).size());
	EXPECT_EQ(WideString::fromUTF8(String("xyz")), WideString::fromUTF8("xyz"));
	EXPECT_TRUE(WideString::fromUTF8("").toUTF8().empty());
	// Only an upper bound is checked, which leaves open whether the invalid byte is dropped or
	// replaced.
	EXPECT_LE(WideString::fromUTF8("a\xFF" "b").size(), 3u);
	EXPECT_EQ(WideString::fromUTF8("bc"), WideString::fromUTF8("abc").substr(1));
	EXPECT_TRUE(WideString::fromUTF8("abc").endsWith(WideString::fromUTF8("bc")));
}

TEST(StringTest, LocalTimeDifferenceFromGMT)
{
	const char* previous = std::getenv("TZ");
	// Copied because setenv() below may invalidate the pointer that getenv() returned.
	std::string saved = previous ? previous : "";

	struct Case
	{
		const char* zone;
		int offset;
	};
	// Zones without daylight saving time, so the answer does not depend on
	// the date.
	const Case cases[] = {{"UTC0", 0}, {"<+0530>-5:30", 19800}, {"<-03>3", -10800}};
	for (const Case& c: cases)
	{
		setenv("TZ", c.zone, 1);
		// Makes the C library read the changed variable.
		tzset();
		EXPECT_EQ(c.offset, TimeUtil::localTimeDifferenceFromGMT()) << c.zone;
	}

	// TZ belongs to the whole process, so later tests would run in the last zone. A variable that
	// was unset is removed again, since an empty value is not the same as none.
	if (previous)
		setenv("TZ", saved.c_str(), 1);
	else
		unsetenv("TZ");
	tzset();
}
