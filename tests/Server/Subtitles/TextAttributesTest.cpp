#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/TextAttributesDelta.h"
#include "Vornex/Tindral/Subtitles/TextAttributesStack.h"

#include <gtest/gtest.h>

using namespace SubtitlesTest;
using Vornex::Tindral::Subtitles::Color;
using Vornex::Tindral::Subtitles::TextAttributesDelta;
using Vornex::Tindral::Subtitles::TextAttributesStack;

namespace {

typedef TextAttributes A;

struct KeywordCase
{
	std::int32_t (*parse)(const String&);
	const char* text;
	std::int32_t expected;
};

TEST(TextAttributes, KeywordReadersFoldCaseAndCompareWholeWords)
{
	const KeywordCase cases[] = {
		{A::fontWeightFromString, "bold", 700}, {A::fontWeightFromString, "BOLD", 700},
		{A::fontWeightFromString, "Heavy", 900}, {A::fontWeightFromString, "ultralight", 200},
		{A::fontWeightFromString, "light", 300}, {A::fontWeightFromString, "normal", 400},
		{A::fontWeightFromString, "ultrabold", 800},
		{A::fontWeightFromString, "650", 700}, {A::fontWeightFromString, "649", 600},
		{A::fontWeightFromString, "340", 380}, {A::fontWeightFromString, "390", 400},
		{A::fontWeightFromString, "950", 1000}, {A::fontWeightFromString, "-5", 100},
		{A::fontWeightFromString, "", 400}, {A::fontWeightFromString, "   ", 400},
		{A::fontWeightFromString, "abc", 100}, {A::fontWeightFromString, " bold", 100},
		{A::fontWeightFromString, "99999999999", 400}, {A::fontWeightFromString, "-2147483649", 400},
		{A::fontWeightFromString, "2147483647", 1000}, {A::fontWeightFromString, "-2147483648", 100},
		{A::fontSizeFromString, "Large", 1}, {A::fontSizeFromString, "larger", 0},
		{A::fontSizeFromString, "xx-small", -3}, {A::fontSizeFromString, "XXSMALL", -3},
		{A::fontSizeFromString, "x-small", -2}, {A::fontSizeFromString, "small", -1},
		{A::fontSizeFromString, "medium", 0}, {A::fontSizeFromString, "xlarge", 2},
		{A::fontSizeFromString, "xx-large", 3}, {A::fontSizeFromString, " large", 0},
		{A::fontStretchFromString, "normal", 0}, {A::fontStretchFromString, "wide", 0},
		{A::fontStretchFromString, "Ultra-Condensed", -4}, {A::fontStretchFromString, "extracondensed", -3},
		{A::fontStretchFromString, "condensed", -2}, {A::fontStretchFromString, "semi-condensed", -1},
		{A::fontStretchFromString, "semiexpanded", 1}, {A::fontStretchFromString, "expanded", 2},
		{A::fontStretchFromString, "extra-expanded", 3}, {A::fontStretchFromString, "ultraexpanded", 4},
		{A::gravityFromString, "EAST", 2}, {A::gravityFromString, "south", 1},
		{A::gravityFromString, "north", 3}, {A::gravityFromString, "west", 4}, {A::gravityFromString, "up", 0},
		{A::gravityHintFromString, "Strong", 1}, {A::gravityHintFromString, "line", 2},
		{A::underlineFromString, "Double", 2}, {A::underlineFromString, "low", 3},
		{A::underlineFromString, "error", 4}, {A::underlineFromString, "wavy", 0},
		{A::fontStyleFromString, "Italic", 2}, {A::fontStyleFromString, "oblique", 1},
		{A::fontStyleFromString, "slanted", 0},
		{A::fontVariantFromString, "Small-Caps", 1}, {A::fontVariantFromString, "smallcaps", 1},
		{A::fontVariantFromString, "caps", 0},
	};
	for (const KeywordCase& c : cases)
		EXPECT_EQ(c.expected, c.parse(c.text)) << c.text;
}

TEST(TextAttributes, WeightScaleBoundariesBelongToTheUpperBand)
{
	const std::pair<int, int> cases[] = {
		{-2147483647 - 1, 100}, {149, 100}, {150, 200}, {249, 200}, {250, 300}, {339, 300}, {340, 380},
		{389, 380}, {390, 400}, {449, 400}, {450, 500}, {549, 500}, {550, 600}, {649, 600}, {650, 700},
		{749, 700}, {750, 800}, {849, 800}, {850, 900}, {949, 900}, {950, 1000}, {2147483647, 1000}};
	for (const auto& c : cases)
		EXPECT_EQ(c.second, A::fontWeightFromInt(c.first)) << c.first;
}

TEST(TextAttributes, DefaultsApplyAndText)
{
	A defaults;
	EXPECT_EQ(400, defaults.fontWeight);
	EXPECT_TRUE(defaults.fallback);
	EXPECT_EQ(0u, defaults.setMask);
	EXPECT_EQ("", defaults.toString());

	A spacing;
	spacing.letterSpacing = 12;
	spacing.fontWeight = 900; // unset: not copied
	spacing.setMask = A::LETTER_SPACING;
	A target;
	target.applyTextAttributes(spacing);
	EXPECT_EQ(unsigned(A::LETTER_SPACING), target.setMask);
	EXPECT_EQ(12, target.letterSpacing);
	EXPECT_EQ(400, target.fontWeight);

	A unchanged = target;
	A nothing;
	nothing.rise = 7;
	unchanged.applyTextAttributes(nothing);
	EXPECT_EQ(target.toString(), unchanged.toString());
	EXPECT_EQ(0, unchanged.rise);

	A shown = bold();
	shown.foregroundColor = Color(255, 0, 0);
	shown.setMask |= A::FOREGROUND_COLOR;
	EXPECT_EQ("FONT_WEIGHT: 700, FOREGROUND_COLOR: #FF0000", shown.toString());
	shown.backgroundColor = Color(0, 0, 255);
	shown.setMask |= A::BACKGROUND_COLOR;
	EXPECT_EQ("FONT_WEIGHT: 700, FOREGROUND_COLOR: #FF0000, BACKGROUND_COLOR: #0000FF", shown.toString());

	A all;
	all.setMask = A::ALL_ATTRIBUTES;
	all.fontFamily = "Sans";
	EXPECT_EQ("FONT_DESCRIPTION: , FONT_FAMILY: Sans, FONT_SIZE_RELATIVE: 0, FONT_SIZE_ABSOLUTE: 0, FONT_STYLE: 0, "
		"FONT_WEIGHT: 400, FONT_VARIANT: 0, FONT_STRETCH: 0, FOREGROUND_COLOR: #000000, BACKGROUND_COLOR: #000000, "
		"UNDERLINE: 0, UNDERLINE_COLOR: #000000, RISE: 0, STRIKE_THROUGH: 0, STRIKE_THROUGH_COLOR: #000000, "
		"FALLBACK: 1, LANGUAGE: , LETTER_SPACING: 0, GRAVITY: 0, GRAVITY_HINT: 0", all.toString());
}

TEST(TextAttributesDelta, RecordsNewValuesAndRemovedAttributes)
{
	{
		TextAttributesDelta delta(bold(), A());
		EXPECT_EQ(0u, delta.changedAttributes.setMask);
		EXPECT_EQ(unsigned(A::FONT_WEIGHT), delta.removedAttributes.setMask);
		EXPECT_EQ(700, delta.removedAttributes.fontWeight);
	}
	{
		TextAttributesDelta delta(bold(), bold());
		EXPECT_EQ(0u, delta.changedAttributes.setMask | delta.removedAttributes.setMask);
	}
	{
		TextAttributesDelta delta(bold(), bold(400));
		EXPECT_EQ(unsigned(A::FONT_WEIGHT), delta.changedAttributes.setMask);
		EXPECT_EQ(400, delta.changedAttributes.fontWeight);
		EXPECT_EQ(0u, delta.removedAttributes.setMask);
	}
	{
		A red, almostRed;
		red.foregroundColor = Color(255, 0, 0);
		red.setMask = A::FOREGROUND_COLOR;
		almostRed.foregroundColor = Color(255, 0, 1);
		almostRed.setMask = A::FOREGROUND_COLOR;
		TextAttributesDelta delta(red, almostRed);
		EXPECT_EQ(unsigned(A::FOREGROUND_COLOR), delta.changedAttributes.setMask);
		EXPECT_EQ(Color(255, 0, 1), delta.changedAttributes.foregroundColor);
	}
	{
		A family, other;
		family.fontFamily = "Sans";
		family.setMask = A::FONT_FAMILY;
		other.fontFamily = "Sans";
		other.setMask = A::FONT_FAMILY | A::STRIKE_THROUGH;
		TextAttributesDelta delta(family, other);
		EXPECT_EQ(unsigned(A::STRIKE_THROUGH), delta.changedAttributes.setMask);
	}
}

TEST(TextAttributesStack, RemovesFromTheInnermostSetAndDropsEmptyTops)
{
	TextAttributesStack stack;
	stack.pushAttributes(bold());
	stack.pushAttributes(italic());
	EXPECT_EQ("FONT_STYLE: 2, FONT_WEIGHT: 700", stack.cummulativeAttributes().toString());

	stack.removeAttributes(A::FONT_WEIGHT);
	EXPECT_EQ(2u, stack.entries.size());
	EXPECT_EQ("FONT_STYLE: 2", stack.cummulativeAttributes().toString());

	stack.pushAttributes(bold());
	stack.pushAttributes(bold(900));
	stack.removeAttributes(A::FONT_WEIGHT);
	EXPECT_EQ("FONT_STYLE: 2, FONT_WEIGHT: 700", stack.cummulativeAttributes().toString());
	stack.removeAttributes(A::FONT_WEIGHT | A::FONT_STYLE);
	EXPECT_TRUE(stack.entries.empty());
	EXPECT_EQ("", stack.cummulativeAttributes().toString());
	stack.removeAttributes(A::UNDERLINE);
	stack.popAttributes();
	EXPECT_TRUE(stack.entries.empty());
}

TEST(TextAttributesStack, KeepsABoundedDepthAndPairsPushesWithPops)
{
	// Tags opened without end in outside text must not make every later
	// step slower: sets beyond the depth are ignored, and their pops undo
	// nothing real.
	TextAttributesStack stack;
	stack.pushAttributes(italic());
	for (int i = 0; i < 1000; ++i)
		stack.pushAttributes(bold());
	EXPECT_EQ(TextAttributesStack::MAX_DEPTH, stack.entries.size());
	EXPECT_EQ("FONT_STYLE: 2, FONT_WEIGHT: 700", stack.cummulativeAttributes().toString());
	for (std::size_t i = 0; i < 1000 - (TextAttributesStack::MAX_DEPTH - 1); ++i)
		stack.popAttributes();
	EXPECT_EQ(TextAttributesStack::MAX_DEPTH, stack.entries.size());
	for (std::size_t i = 0; i < TextAttributesStack::MAX_DEPTH - 1; ++i)
		stack.popAttributes();
	EXPECT_EQ("FONT_STYLE: 2", stack.cummulativeAttributes().toString());

	// The cache follows pushes on top of a valid cache, and a close tag
	// without open one changes nothing.
	stack.pushAttributes(underlined());
	EXPECT_EQ("FONT_STYLE: 2, UNDERLINE: 1", stack.cummulativeAttributes().toString());
	stack.removeAttributes(A::FONT_WEIGHT);
	EXPECT_EQ("FONT_STYLE: 2, UNDERLINE: 1", stack.cummulativeAttributes().toString());
	stack.removeAttributes(A::UNDERLINE);
	EXPECT_EQ("FONT_STYLE: 2", stack.cummulativeAttributes().toString());
}

} // namespace
