/*
 * Checks both directions between attributed text and ASS events, with the style lines the events
 * refer to. The exporter turns runs of attributes into override blocks, written where a run
 * differs from the one before, and the parser turns an event back into runs. Most checks compare
 * whole strings, and parsed text goes through describe() to become comparable. The last test feeds
 * the exporter's output to the parser, so a change to the event layout on one side has to be
 * matched on the other.
 */
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/ASSExporter.h"
#include "Vornex/Tindral/Subtitles/ASSParser.h"

#include <gtest/gtest.h>

#include <functional>

using namespace SubtitlesTest;
using Vornex::Tindral::Subtitles::ASSExporter;
using Vornex::Tindral::Subtitles::ASSParser;
using Vornex::Tindral::Subtitles::ASSStyle;
using Vornex::Tindral::Subtitles::Color;
using Vornex::Tindral::Subtitles::colorToASS;

namespace {

// A() is a run with no attribute set, which takes its look from the style.
typedef TextAttributes A;

// Builds attributes with one field filled in by set and its bit marked in setMask. The bit is
// needed because "set to false" and "not set" are different states for the exporter. Several bits
// may be passed together.
TextAttributes with(std::uint32_t bit, std::function<void(TextAttributes&)> set)
{
	TextAttributes a;
	set(a);
	a.setMask |= bit;
	return a;
}

TEST(ASSStyle, WritesFormatAndStyleLines)
{
	ASSStyle style;
	// Field order here must match the value order in getStyle(), since the values carry no names.
	EXPECT_EQ("Format:Name,Fontname,Fontsize,PrimaryColour,OutlineColour,BackColour,Bold,Italic,BorderStyle,"
		"Outline,Shadow,Alignment,MarginL,MarginR,MarginV\n", style.getFormat());
	EXPECT_EQ("Style:Default,Arial,38,&H00FFFFFF,&H3F000000,&H7F000000,-1,0,1,2.5,0,2,20,20,20\n",
		style.getStyle("Default"));

	style.fontName = "DejaVu Sans";
	style.fontSize = 38.0f * 1.5f;
	style.bold = false;
	style.italic = true;
	style.primaryColor = Color(255, 128, 0);
	style.outlineOpacity = 0;
	style.backOpacity = 255;
	style.outlineWidth = 0.1f;
	style.shadowDepth = 3;
	// Written as a subtraction because 2147483648 does not fit an int before the minus is applied.
	// The one horizontal margin fills both MarginL and MarginR.
	style.horizontalMargin = -2147483647 - 1;
	style.verticalMargin = 2147483647;
	EXPECT_EQ("Style:Other,DejaVu Sans,57,&H000080FF,&HFF000000,&H00000000,0,1,1,0.1,3,2,-2147483648,-2147483648,2147483647\n",
		style.getStyle("Other"));

	// Colours are written blue, green, red, so (255, 128, 0) ends in 0080FF. Alpha is inverted
	// opacity: 255 gives 00, and 192 gives 255 - 192 = 63, hex 3F. The last argument decides
	// whether the alpha byte is written.
	EXPECT_EQ("&H000080FF", colorToASS(Color(255, 128, 0), 255, true));
	EXPECT_EQ("&H0080FF", colorToASS(Color(255, 128, 0), 255, false));
	EXPECT_EQ("&H3F000000", colorToASS(Color(), 192, true));
}

TEST(ASSExporter, WritesHeaderAndEventLines)
{
	ASSExporter exporter;
	EXPECT_EQ("[Script Info]\nScriptType: v4.00\nPlayResX: 800\n\n[V4+ Styles]\n" + ASSStyle().getFormat()
		+ ASSStyle().getStyle("Default") + "\n", exporter.getPrefix());
	AttributedText hello = text({{A(), "Hello "}, {bold(), "world"}, {A(), "\nagain"}});
	// The leading number counts the blocks of this exporter, so the next call yields 1, even for
	// an empty text.
	EXPECT_EQ("0,,Default,,0000,0000,0000,,Hello {\\b700}world{\\b0}\\Nagain", exporter.getBlockData(hello));
	EXPECT_EQ("1,,Default,,0000,0000,0000,,", exporter.getBlockData(AttributedText()));
}

struct ExportCase
{
	AttributedText text;
	std::string expected;
};

TEST(ASSExporter, WritesOverrideBlocksWhereAttributesChange)
{
	A red = with(A::FOREGROUND_COLOR, [](A& a) { a.foregroundColor = Color(255, 0, 0); });
	// The expected sizes fit a factor of 1.2 per step, rounded: from 38, one step up is 45.6,
	// written 46, one down is 31.7, written 32, and two up is 54.7, written 55.
	A size1 = with(A::FONT_SIZE_RELATIVE, [](A& a) { a.fontSizeRelative = 1; });
	A sizeMinus1 = with(A::FONT_SIZE_RELATIVE, [](A& a) { a.fontSizeRelative = -1; });
	A size2 = with(A::FONT_SIZE_RELATIVE, [](A& a) { a.fontSizeRelative = 2; });
	A absolute = with(A::FONT_SIZE_ABSOLUTE, [](A& a) { a.fontSizeAbsolute = 20; });
	A family = with(A::FONT_FAMILY, [](A& a) { a.fontFamily = "Monospace"; });
	A strike = with(A::STRIKE_THROUGH, [](A& a) { a.strikeThrough = true; });
	// Set to false, not unset: going from this run to A() still counts as a change and writes
	// {\s0} a second time.
	A unstrike = with(A::STRIKE_THROUGH, [](A& a) { a.strikeThrough = false; });
	A notExported = with(A::RISE | A::LANGUAGE | A::BACKGROUND_COLOR | A::LETTER_SPACING,
		[](A& a) { a.rise = 5; a.language = "de"; });
	// Extreme steps leave the floating-point range: the largest is printed as inf, the smallest
	// ends at 0.
	A hugeStep = with(A::FONT_SIZE_RELATIVE, [](A& a) { a.fontSizeRelative = 2147483647; });
	A hugeNegative = with(A::FONT_SIZE_RELATIVE, [](A& a) { a.fontSizeRelative = -2147483647 - 1; });
	A hugeAbsolute = with(A::FONT_SIZE_ABSOLUTE, [](A& a) { a.fontSizeAbsolute = -2147483647 - 1; });

	// Leaving an attribute for an unset one restores the style's value, but going from one set
	// weight to another writes the new weight directly, as in {\b400}. Weights above 900 are
	// capped, negative ones pass through, and equal neighbours share one block.
	const ExportCase cases[] = {
		{AttributedText(), ""},
		{text({{A(), "a\nb\n"}}), "a\\Nb\\N"},
		{text({{merged({italic(), red}), "x"}, {A(), "y"}}), "{\\i1\\c&H0000FF&}x{\\i0\\c&HFFFFFF&}y"},
		{text({{bold(), "a"}, {bold(400), "b"}}), "{\\b700}a{\\b400}b"},
		{text({{bold(1000), "a"}}), "{\\b900}a"},
		{text({{bold(-5), "a"}}), "{\\b-5}a"},
		{text({{bold(), "a"}, {bold(), "b"}}), "{\\b700}ab"},
		{text({{A(), "{\\an8}C:\\path"}}), "{\\an8}C:\\path"},
		{text({{size1, "a"}, {sizeMinus1, "b"}, {size2, "c"}, {A(), "d"}}),
			"{\\fs46}a{\\fs32}b{\\fs55}c{\\fs38}d"},
		{text({{absolute, "a"}, {size1, "b"}}), "{\\fs20}a{\\fs46\\fs38}b"},
		{text({{family, "a"}, {A(), "b"}}), "{\\fnMonospace}a{\\fnArial}b"},
		{text({{strike, "a"}, {unstrike, "b"}, {A(), "c"}}), "{\\s1}a{\\s0}b{\\s0}c"},
		{text({{underlined(2), "a"}, {underlined(0), "b"}, {A(), "c"}}), "{\\u1}a{\\u0}b{\\u0}c"},
		{text({{notExported, "a"}}), "a"},
		{text({{hugeStep, "a"}}), "{\\fsinf}a"},
		{text({{hugeNegative, "a"}}), "{\\fs0}a"},
		{text({{hugeAbsolute, "a"}}), "{\\fs-2147483648}a"},
	};
	ASSExporter exporter;
	// Each call starts from the plain style: a case that ends in bold adds no {\b0} to the next
	// one.
	for (const ExportCase& c : cases)
		EXPECT_EQ(c.expected, exporter.attributedTextToString(c.text)) << describe(c.text);
}

TEST(ASSExporter, UndoesChangesWithTheStyleInUse)
{
	ASSStyle style;
	style.fontName = "Liberation Sans";
	style.fontSize = 20;
	style.primaryColor = Color(0, 255, 0);
	ASSExporter exporter(style);
	A red = with(A::FOREGROUND_COLOR, [](A& a) { a.foregroundColor = Color(255, 0, 0); });
	A family = with(A::FONT_FAMILY, [](A& a) { a.fontFamily = "Serif"; });
	A size1 = with(A::FONT_SIZE_RELATIVE, [](A& a) { a.fontSizeRelative = 1; });
	// Tags follow the exporter's own order, font, size, colour, not the order given to merged().
	// The second block restores this style's font, size 20 and green instead of the defaults.
	EXPECT_EQ("{\\fnSerif\\fs24\\c&H0000FF&}a{\\fnLiberation Sans\\fs20\\c&H00FF00&}b",
		exporter.attributedTextToString(text({{merged({red, family, size1}), "a"}, {A(), "b"}})));
}

struct EventCase
{
	std::string event;
	// As describe() prints it: each run's text, then its attributes in brackets, with | between
	// runs.
	std::string expected;
};

TEST(ASSParser, ReadsEventTextWithTheSimpleSwitches)
{
	// Text begins after the eighth comma, so the first case, with seven, is empty, while later
	// commas belong to the text. A block ends at the first closing brace; without one it stays
	// text. Weight 500 reads as 700, while 400 and 100 read as not bold. The no-break space
	// literal is split because the b after \xA0 would be taken as another hex digit.
	const EventCase cases[] = {
		{"0,0,Default,,0,0,0,Hello", ""},
		{"", ""},
		{"0,0,Default,,0,0,0,,Hello, world", "Hello, world[]"},
		{"0,0,Default,,0,0,0,,{\\i1}Hi{\\i0}", "Hi[FONT_STYLE: 2]"},
		{"0,0,Default,,0,0,0,,{\\b700}Bold{\\b0}", "Bold[FONT_WEIGHT: 700]"},
		{"0,0,Default,,0,0,0,,{\\b500}a{\\b400}b{\\b100}c", "a[FONT_WEIGHT: 700]|b[]|c[]"},
		{"0,0,Default,,0,0,0,,{\\u1}u{\\u0}{\\s1}s{\\s0}", "u[UNDERLINE: 1]|s[]"},
		{"0,0,Default,,0,0,0,,{\\b1}a{\\b900}b{\\i1\\b1}c{\\an8}d", "abcd[]"},
		{"0,0,Default,,0,0,0,,{\\p1}m 0 0 l 100 0 100 100{\\p0}", ""},
		{"0,0,Default,,0,0,0,,Line1\\NLine2", "Line1\nLine2[]"},
		{"0,0,Default,,0,0,0,,Line1\\nLine2", "Line1\nLine2[]"},
		{"0,0,Default,,0,0,0,,a\\hb", "a\xC2\xA0" "b[]"},
		{"0,0,Default,,0,0,0,,{\\pos(10,20)\\c&H0000FF&}Top", "Top[]"},
		{"0,0,Default,,0,0,0,,{a\n}b", "b[]"},
		{"0,0,Default,,0,0,0,,{unclosed", "{unclosed[]"},
		{"0,0,Default,,0,0,0,,{x{y}z}w", "z}w[]"},
		{"0,0,Default,,0,0,0,,{\\I1}X", "X[]"},
		{"0,0,Default,,0,0,0,,{\\i1}a{\\b700}b{\\i0}c{\\b0}d",
			"a[FONT_STYLE: 2]|b[FONT_STYLE: 2, FONT_WEIGHT: 700]|c[FONT_WEIGHT: 700]|d[]"},
		{"0,0,Default,,0,0,0,,{\\i1}open", "open[FONT_STYLE: 2]"},
		{"0,0,Default,,0,0,0,,{\\i0}{\\b0}{\\u0}closed", "closed[]"},
		{"12,0,Sign,Narrator,0010,0010,0010,Banner;30,{\\an8}{\\fad(200,200)}Top\\Nline", "Top\nline[]"},
		{"0,0,Default,,0,0,0,,\\N", "\n[]"},
		{"0,0,Default,,0,0,0,,a&b<c", "a&b<c[]"},
		{"0,0,Default,,0,0,0,,<font color=\"red\">r</font>", "r[FOREGROUND_COLOR: #FF0000]"},
	};
	ASSParser parser;
	for (const EventCase& c : cases)
		EXPECT_EQ(c.expected, describe(parser.parseEntry(c.event))) << c.event;
}

TEST(ASSRoundTrip, ExportedBoldItalicAndUnderlineReadBack)
{
	ASSExporter exporter;
	ASSParser parser;
	// One switch per boundary: a block of several tags is not read back.
	AttributedText original = text({{A(), "plain "}, {bold(), "bold "}, {merged({bold(), italic()}), "both"},
		{bold(), " b"}, {A(), " p"}, {underlined(), " u"}, {A(), "\nend"}});
	// getBlockData() is needed here because the parser expects the leading fields. Bold survives
	// because the exporter writes 700, the weight the parser assigns to bold text.
	AttributedText back = parser.parseEntry(exporter.getBlockData(original));
	EXPECT_EQ(describe(original), describe(back));
}

} // namespace
