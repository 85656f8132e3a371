/*
 * Checks how colours are read from hex digits and X11 names and written back as hex. A fixed table
 * covers accepted and rejected spellings, a loop takes colours through toString() and parse(), and
 * the last test compares the built-in names with the system's rgb.txt where that is installed. A
 * failed parse() returns false and must leave the colour as it was.
 */
#include "Vornex/Tindral/Subtitles/Color.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using Vornex::Foundation::String;
using Vornex::Tindral::Subtitles::Color;

namespace {

// No successful case gives this colour, so a value written in part before a failure shows up.
const Color previous(1, 2, 3);

struct ParseCase
{
	const char* specification;
	bool ok;
	Color expected;
};

TEST(Color, ParsesTriplesAndNamesAndKeepsTheColourOnFailure)
{
	// Three, six, nine or twelve digits are split evenly over the channels. A single digit is
	// doubled, so #f80 gives FF 88 00; of three or four, the first two count, so #abcdef012 gives
	// AB DE 01. Names ignore case but not extra spaces. Where CSS differs, X11 wins: green is
	// 00FF00, and lime is no name at all.
	const ParseCase cases[] = {
		{"", false, previous},
		{"#", false, previous},
		{"#12", false, previous},
		{"#1234", false, previous},
		{"#1234567890123", false, previous},
		{"#12G", false, previous},
		{"#12345G", false, previous},
		{"#FFF", true, Color(0xFF, 0xFF, 0xFF)},
		{"#fff", true, Color(0xFF, 0xFF, 0xFF)},
		{"#f80", true, Color(0xFF, 0x88, 0x00)},
		{"#1a2b3c", true, Color(0x1A, 0x2B, 0x3C)},
		{"#abcdef012", true, Color(0xAB, 0xDE, 0x01)},
		{"#000000000", true, Color(0, 0, 0)},
		{"#123412341234", true, Color(0x12, 0x12, 0x12)},
		{"#FFFF00000000", true, Color(0xFF, 0, 0)},
		{"alice blue", true, Color(0xF0, 0xF8, 0xFF)},
		{"AliceBlue", true, Color(0xF0, 0xF8, 0xFF)},
		{"ALICEBLUE", true, Color(0xF0, 0xF8, 0xFF)},
		{"aliceblue", true, Color(0xF0, 0xF8, 0xFF)},
		{"ALICE BLUE", true, Color(0xF0, 0xF8, 0xFF)},
		{"alice  blue", false, previous},
		{" red", false, previous},
		{"red ", false, previous},
		{"RED", true, Color(0xFF, 0, 0)},
		{"Red", true, Color(0xFF, 0, 0)},
		{"gray", true, Color(0xBE, 0xBE, 0xBE)},
		{"grey", true, Color(0xBE, 0xBE, 0xBE)},
		{"grey50", true, Color(0x7F, 0x7F, 0x7F)},
		{"green", true, Color(0, 0xFF, 0)},
		{"maroon", true, Color(0xB0, 0x30, 0x60)},
		{"purple", true, Color(0xA0, 0x20, 0xF0)},
		{"YellowGreen", true, Color(0x9A, 0xCD, 0x32)},
		{"lime", false, previous},
		{"silver", false, previous},
		{"aqua", false, previous},
		{"fuchsia", false, previous},
		{"olive", false, previous},
		{"teal", false, previous},
		{"crimson", false, previous},
		{"indigo", false, previous},
		{"transparent", false, previous},
		{"DebianRed", false, previous},
		{"zzzz", false, previous},
		{"a", false, previous},
	};
	for (const ParseCase& c : cases)
	{
		Color color = previous;
		EXPECT_EQ(c.ok, color.parse(c.specification)) << c.specification;
		EXPECT_EQ(c.expected, color) << c.specification;
	}
	// A NUL inside the name is part of it.
	Color color = previous;
	// Cut at the NUL this would be red and succeed; the length 5 passes all the bytes.
	EXPECT_FALSE(color.parse(String("red\0x", 5)));
	EXPECT_EQ(previous, color);
}

TEST(Color, WritesUpperCaseHexAndReadsItBack)
{
	EXPECT_EQ("#FF8000", Color(255, 128, 0).toString());
	EXPECT_EQ("#00000A", Color(0, 0, 10).toString());
	EXPECT_EQ("#000000", Color().toString());
	// The steps reach both 0 and 255, and values below 16 need a leading zero: 15 gives #0FF007.
	for (int v = 0; v < 256; v += 15)
	{
		Color original(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2));
		Color back;
		ASSERT_TRUE(back.parse(original.toString()));
		EXPECT_EQ(original, back);
	}
}

TEST(Color, TableHoldsEveryX11NameWithItsValue)
{
	// Debian's copy of the X.Org list; the table was generated from it.
	std::ifstream file("/usr/share/X11/rgb.txt");
	if (!file)
		GTEST_SKIP() << "rgb.txt is not installed (package x11-common)";
	std::string line;
	int names = 0;
	while (std::getline(file, line))
	{
		if (line.empty() || line[0] == '!')
			continue;
		std::istringstream in(line);
		int r, g, b;
		in >> r >> g >> b;
		std::string name;
		// Skipping the blanks first leaves the name with its inner spaces, as in alice blue.
		std::getline(in >> std::ws, name);
		if (name == "DebianRed")
			continue;
		++names;
		Color color;
		ASSERT_TRUE(color.parse(name)) << name;
		EXPECT_EQ(Color(r, g, b), color) << name;
	}
	// Lines are counted, so two spellings of one colour count twice.
	EXPECT_EQ(752, names);
}

} // namespace
