/*
 * Runs mark-up through the Pango-style reader and the simpler SRT reader and compares the runs in
 * the text form that describe() gives. That form is a run's text followed by its set attributes in
 * brackets, with a bar between runs. Input that is not well-formed XML goes from the first reader
 * to the second, which one test checks by comparing the two results. The other cases fix how tags
 * nest, which values are accepted and how blanks and line breaks are kept.
 */
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/MarkupReader.h"
#include "Vornex/Tindral/Subtitles/SRTFormatting.h"

#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

using namespace SubtitlesTest;
using Vornex::Tindral::Subtitles::pangoParkupToAttributedText;
using Vornex::Tindral::Subtitles::parseSRTFormatting;
using Vornex::Tindral::Subtitles::plainToAttributedText;

namespace {

struct MarkupCase
{
	std::string markup;
	std::string expected; // describe() of the result
};

void expectAll(const std::vector<MarkupCase>& cases)
{
	for (const MarkupCase& c : cases)
		EXPECT_EQ(c.expected, describe(pangoParkupToAttributedText(c.markup))) << c.markup;
}

TEST(PlainText, IsOneRunWithDefaultAttributes)
{
	// Empty plain text is still one run, shown as [], whereas empty mark-up gives no run and an
	// empty string.
	EXPECT_EQ("[]", describe(plainToAttributedText("")));
	EXPECT_EQ(1u, plainToAttributedText("").runs.size());
	EXPECT_EQ("<b>x</b> &amp;\n[]", describe(plainToAttributedText("<b>x</b> &amp;\n")));
}

TEST(MarkupReader, ReadsTagsIntoRuns)
{
	// Nested size tags stop at 3 and -3, so the fourth big changes nothing. Tag names are
	// case-sensitive, and unknown tags keep their text. A closing span ends the run even though no
	// attribute changes, but comments, processing instructions and CDATA do not split the text.
	// CRLF becomes LF, as XML requires.
	expectAll({
		{"", ""},
		{"<b></b>", ""},
		{"Hello <b>World</b>", "Hello []|World[FONT_WEIGHT: 700]"},
		{"<b>a<i>b</i>c</b>", "a[FONT_WEIGHT: 700]|b[FONT_STYLE: 2, FONT_WEIGHT: 700]|c[FONT_WEIGHT: 700]"},
		{"<B>x</B>", "x[]"},
		{"<b/>x", "x[]"},
		{"<big><big><big><big>x</big></big></big></big>", "x[FONT_SIZE_RELATIVE: 3]"},
		{"<small><small><small><small>x</small></small></small></small>", "x[FONT_SIZE_RELATIVE: -3]"},
		{"<sub>x</sub>", "x[FONT_SIZE_RELATIVE: -1, RISE: -5000]"},
		{"<sup>x</sup>", "x[FONT_SIZE_RELATIVE: -1, RISE: 5000]"},
		{"<s>x</s><u>y</u><tt>z</tt>", "x[STRIKE_THROUGH: 1]|y[UNDERLINE: 1]|z[FONT_FAMILY: Monospace]"},
		{"<span>a</span>b", "a[]|b[]"},
		{"<q>a<b>b</b></q>", "a[]|b[FONT_WEIGHT: 700]"},
		{"a &amp; b", "a & b[]"},
		{"&lt;&#65;&#x42;&gt;", "<AB>[]"},
		{"a<!-- note -->b<?pi x?>c<![CDATA[d]]>e", "abce[]"},
		{"x\r\ny", "x\ny[]"},
		{"<b>x</b>\r\n<i>y</i>", "x[FONT_WEIGHT: 700]|\n[]|y[FONT_STYLE: 2]"},
	});
}

TEST(MarkupReader, KeepsBlankTextBetweenTags)
{
	// A blank between two tags is text the viewer sees; dropped like XML indentation, it would
	// join the two words.
	expectAll({
		{"<b>x</b> <i>y</i>", "x[FONT_WEIGHT: 700]| []|y[FONT_STYLE: 2]"},
		{"<b>x</b>\n<i>y</i>", "x[FONT_WEIGHT: 700]|\n[]|y[FONT_STYLE: 2]"},
		{"<b> </b>", " [FONT_WEIGHT: 700]"},
		{"  ", "  []"},
	});
}

TEST(MarkupReader, ReadsSpanAttributes)
{
	// A number is an absolute size and the named sizes are relative, but 0 gives relative 0, and
	// larger stops at the limit of 3. Where an attribute has several spellings, position alone
	// does not decide: color wins here though it comes later, and face though it comes first. An
	// unknown colour leaves the attribute unset, while strikethrough false is set with the value
	// 0.
	expectAll({
		{"<span size=\"12\">x</span>", "x[FONT_SIZE_ABSOLUTE: 12]"},
		{"<span size=\"x-large\">x</span>", "x[FONT_SIZE_RELATIVE: 2]"},
		{"<span size=\"0\">x</span>", "x[FONT_SIZE_RELATIVE: 0]"},
		{"<span size=\"1,000\">x</span>", "x[FONT_SIZE_ABSOLUTE: 1000]"},
		{"<big><big><big><span size=\"larger\">x</span></big></big></big>", "x[FONT_SIZE_RELATIVE: 3]"},
		{"<span font_size=\"smaller\">x</span>", "x[FONT_SIZE_RELATIVE: -1]"},
		{"<span foreground=\"blue\" color=\"#FF0000\">x</span>", "x[FOREGROUND_COLOR: #FF0000]"},
		{"<span color=\"nosuchcolour\">x</span>", "x[]"},
		{"<span fgcolor=\"#12G\" bgcolor=\"lime\" underline_color=\" red\">x</span>", "x[]"},
		{"<span background=\"navy\">x</span>", "x[BACKGROUND_COLOR: #000080]"},
		{"<span strikethrough=\"false\">x</span>", "x[STRIKE_THROUGH: 0]"},
		{"<span strikethrough=\"true\" strikethrough_color=\"red\">x</span>",
			"x[STRIKE_THROUGH: 1, STRIKE_THROUGH_COLOR: #FF0000]"},
		{"<span font=\"Sans Bold 12\" face=\"Serif\" font_family=\"Mono\">x</span>",
			"x[FONT_DESCRIPTION: Sans Bold 12, FONT_FAMILY: Serif]"},
		{"<span style=\"italic\" weight=\"bold\" variant=\"smallcaps\" stretch=\"condensed\">x</span>",
			"x[FONT_STYLE: 2, FONT_WEIGHT: 700, FONT_VARIANT: 1, FONT_STRETCH: -2]"},
		{"<span underline=\"double\" rise=\"-300\" fallback=\"no\" lang=\"de\">x</span>",
			"x[UNDERLINE: 2, RISE: -300, FALLBACK: 0, LANGUAGE: de]"},
		{"<span letter_spacing=\"1024\" gravity=\"east\" gravity_hint=\"line\">x</span>",
			"x[LETTER_SPACING: 1024, GRAVITY: 2, GRAVITY_HINT: 2]"},
		{"<span Weight=\"bold\" unknown=\"1\">x</span>", "x[]"},
		{"<b><span weight=\"normal\">x</span></b>", "x[FONT_WEIGHT: 400]"},
	});
}

TEST(MarkupReader, HugeAndNegativeNumbersDoNotOverflow)
{
	// A number outside 32 bits counts as no number: the size becomes relative 0, the weight 400,
	// rise and spacing 0. The limits themselves are still read, so -2147483648 as a weight gives
	// 100 instead of 400.
	expectAll({
		{"<span size=\"99999999999\">x</span>", "x[FONT_SIZE_RELATIVE: 0]"},
		{"<span size=\"-2147483649\">x</span>", "x[FONT_SIZE_RELATIVE: 0]"},
		{"<span size=\"-12\">x</span>", "x[FONT_SIZE_ABSOLUTE: -12]"},
		{"<span size=\"2147483647\">x</span>", "x[FONT_SIZE_ABSOLUTE: 2147483647]"},
		{"<span weight=\"99999999999\">x</span>", "x[FONT_WEIGHT: 400]"},
		{"<span weight=\"-2147483649\">x</span>", "x[FONT_WEIGHT: 400]"},
		{"<span weight=\"-2147483648\">x</span>", "x[FONT_WEIGHT: 100]"},
		{"<span rise=\"99999999999\" letter_spacing=\"-2147483649\">x</span>", "x[RISE: 0, LETTER_SPACING: 0]"},
		{"<span rise=\"-2147483648\" letter_spacing=\"2147483647\">x</span>",
			"x[RISE: -2147483648, LETTER_SPACING: 2147483647]"},
	});
}

TEST(MarkupReader, MalformedMarkupFallsBackToTheSRTReader)
{
	const char* cases[] = {
		"a & b",
		"a&nbsp;b",
		"<b>x</i>",
		"<b><i>x</b></i>y",
		"<b>x",
		"<span size=12>x</span>",
		"<i>unclosed <b>bold</b>",
		"x</b>",
	};
	// The SRT reader's own result is the expected value, so a change there does not break these
	// cases; the fixed strings below pin two of them.
	for (const char* markup : cases)
		EXPECT_EQ(describe(parseSRTFormatting(markup)), describe(pangoParkupToAttributedText(markup))) << markup;
	EXPECT_EQ("a & b[]", describe(pangoParkupToAttributedText("a & b")));
	EXPECT_EQ("x[FONT_WEIGHT: 700]", describe(pangoParkupToAttributedText("<b>x")));
	// The SRT reader gets the text as passed in, carriage returns included.
	EXPECT_EQ("a &\r\nb[]", describe(pangoParkupToAttributedText("a &\r\nb")));
}

TEST(MarkupReader, ReadsNoFileThroughDoctypesOrEntities)
{
	QuillonTest::TempDir dir;
	QuillonTest::writeFile(dir.file("secret.txt"), "SECRET");
	std::string url = "file://" + dir.file("secret.txt");
	// The inputs try an external entity, the same after text that would close an enclosing
	// declaration, an entity that is not declared, and an XInclude element. The word in the file
	// must not turn up in a result.
	const std::string cases[] = {
		"<!DOCTYPE root [<!ENTITY x SYSTEM \"" + url + "\">]>&x;",
		"]><!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]><r>&x;</r>",
		"&x;",
		"<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + url + "\"/>",
	};
	for (const std::string& markup : cases)
	{
		std::string result = describe(pangoParkupToAttributedText(markup));
		EXPECT_EQ(std::string::npos, result.find("SECRET")) << markup;
	}
	// A document type sends the whole text to the SRT reader.
	EXPECT_EQ(describe(parseSRTFormatting(cases[0])), describe(pangoParkupToAttributedText(cases[0])));
}

struct SRTCase
{
	std::string text;
	std::string expected;
};

TEST(SRTFormatting, ReadsTheSRTTags)
{
	// A closing tag ends its own kind whatever the nesting: in the third case bold goes on after
	// italic ends. Repeated bold is counted, so z is still bold after the first close. Unknown
	// tags such as br vanish, but a lone opening bracket stays as text. An unreadable colour gives
	// black, an empty one no colour.
	const SRTCase cases[] = {
		{"<b>x</b>", "x[FONT_WEIGHT: 700]"},
		{"<b><i>x</i>y</b>", "x[FONT_STYLE: 2, FONT_WEIGHT: 700]|y[FONT_WEIGHT: 700]"},
		{"<i>a<b>b</i>c</b>d", "a[FONT_STYLE: 2]|b[FONT_STYLE: 2, FONT_WEIGHT: 700]|c[FONT_WEIGHT: 700]|d[]"},
		{"<font color=\"red\"><u>x</u>y</font>z",
			"x[FOREGROUND_COLOR: #FF0000, UNDERLINE: 1]|y[FOREGROUND_COLOR: #FF0000]|z[]"},
		{"< b >x</ b >y", "x[FONT_WEIGHT: 700]|y[]"},
		{"<b\n>x", "x[FONT_WEIGHT: 700]"},
		{"< /b>x<B>y", "xy[]"},
		{"<b>", ""},
		{"", ""},
		{"<b></b>", ""},
		{"<s>x</s>", "x[]"},
		{"<br>x", "x[]"},
		{"<font face=\"Arial\">x</font>", "x[]"},
		{"a < b", "a < b[]"},
		{"x<a\nb>y", "x<a\nb>y[]"},
		{"x>y", "x>y[]"},
		{"&amp;x", "&amp;x[]"},
		{"{\\an8}x", "{\\an8}x[]"},
		{"x\ny", "x\ny[]"},
		{"<font color=\"nonsense\">x", "x[FOREGROUND_COLOR: #000000]"},
		{"<font  color = \"#00FF00\" >x</font >y", "x[FOREGROUND_COLOR: #00FF00]|y[]"},
		{"<font color=\"\">x", "x[]"},
		{"<b>x<b>y</b>z</b>w", "x[FONT_WEIGHT: 700]|y[FONT_WEIGHT: 700]|z[FONT_WEIGHT: 700]|w[]"},
		{std::string("a\0<b>b", 6), "a[]"},
	};
	for (const SRTCase& c : cases)
		EXPECT_EQ(c.expected, describe(parseSRTFormatting(c.text))) << c.text;
}

} // namespace
