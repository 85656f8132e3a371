// The CSS reader and the style sheet's text form: worked examples, the
// reader's recovery (with its warning count) and the values it makes.
#include "../Logging/Logging/LoggingTestSupport.h"

#include "Vornex/Tindral/Subtitles/StyleSheet.h"
#include "Vornex/Tindral/Subtitles/StyleSheetParser.h"

#include <gtest/gtest.h>

using namespace Vornex::Tindral::Subtitles;
using Vornex::Foundation::String;

namespace {

// Parses into the given sheet and returns how many warnings the parser logged. The sink is one
// shared instance, so it is cleared first; otherwise records of earlier work would be counted.
int parseCountingWarnings(StyleSheet& sheet, const std::string& css)
{
	LoggingTest::CaptureSink::instance().clear();
	sheet.parse(css);
	int warnings = 0;
	for (const LoggingTest::Record& record : LoggingTest::CaptureSink::instance().take())
	{
		// Other categories and priorities may be captured as well, and only parser warnings count
		// as recovery.
		if (record.category == "subtitle.parser" && record.message.priority() == Vornex::Tindral::Logging::Message::PRIO_WARNING)
			++warnings;
	}
	return warnings;
}


} // namespace

TEST(StyleSheet, WorkedExampleTextForm)
{
	StyleSheet sheet;
	// The text form is normalised: .5em becomes 0.5em, the comma between font names is dropped,
	// and the blanks inside url() shrink to one. In #0a0 each digit is doubled, so "a" becomes
	// 0xaa = 170. The declaration after the closing brace belongs to the sheet itself and not to a
	// rule set.
	int warnings = parseCountingWarnings(sheet,
		"p.note, a:hover, td[lang] { font-size: 12px; color: rgb(255, 0, 0) ; font-family: \"Open Sans\", serif; "
		"margin: .5em -2 10%; x: url( a  b ) }\ncolor: #0a0");
	EXPECT_EQ(0, warnings);
	ASSERT_EQ(1u, sheet.ruleSets.size());
	EXPECT_EQ(3u, sheet.ruleSets[0].selectors.size());
	EXPECT_EQ(5u, sheet.ruleSets[0].properties.size());
	EXPECT_EQ(1u, sheet.properties.size());
	EXPECT_EQ("p.note,\na:hover,\ntd[lang] {\n\tfont-size: 12px;\n\tcolor: rgba(255,0,0,255);\n"
		"\tfont-family: \"Open Sans\" serif;\n\tmargin: 0.5em -2 10%;\n\tx: url(a b);\n}\ncolor: rgba(0,170,0,255);\n",
		sheet.toString());
}

TEST(StyleSheet, SamiStyleBlockAndBareDeclarations)
{
	StyleSheet sheet;
	EXPECT_EQ(0, parseCountingWarnings(sheet, "P { margin-left: 8pt; }\n.ENCC { Name: English; lang: en-US; }"));
	ASSERT_EQ(2u, sheet.ruleSets.size());
	EXPECT_EQ("P", sheet.ruleSets[0].selectors[0].segments[0].name);
	// A dimension is split into number and unit, here 8 and "pt".
	EXPECT_EQ(8, sheet.ruleSets[0].properties[0].values[0].number);
	EXPECT_EQ("pt", sheet.ruleSets[0].properties[0].values[0].unit);
	EXPECT_EQ("ENCC", sheet.ruleSets[1].selectors[0].segments[0].classes[0]);
	// The hyphen does not end the word, so the language tag stays one value with its case kept.
	EXPECT_EQ("en-US", sheet.ruleSets[1].properties[1].values[0].text);

	StyleSheet bare;
	EXPECT_EQ(0, parseCountingWarnings(bare, "color: red; font-size: 12px"));
	EXPECT_TRUE(bare.ruleSets.empty());
	EXPECT_EQ("color: red;\nfont-size: 12px;\n", bare.toString());
}

TEST(StyleSheet, RecoveryTable)
{
	struct Case
	{
		const char* css;
		const char* text;
		int warnings;
	};
	// The size of the loss depends on where the error lies. A bad value costs its declaration, a
	// bad selector its rule set, and a missing or surplus closing brace the whole result. "div p"
	// gives two selectors, the second holding both segments, which are written without a gap. In
	// rgb(10%, 300, -4) the parts become 25.5 rounded to 26, 255 and 0. Some losses, such as an
	// @import, log no warning.
	const Case cases[] = {
		{"", "", 0},
		{"div p {}", "div,\ndivp {\n}\n", 0},
		{"p { color: ; font-size: 1px }", "p {\n\tfont-size: 1px;\n}\n", 1},
		{"{ color: red }", "", 0},
		{"@import x; p { a: b }", "", 0},
		{"p { a: b } @x", "p {\n\ta: b;\n}\n", 0},
		{"p { color: red !important; x: y }", "p {\n\tx: y;\n}\n", 1},
		{"#1a { a: b } p { c: d }", "p {\n\tc: d;\n}\n", 1},
		{"div  p { a: b } q { c: d }", "q {\n\tc: d;\n}\n", 1},
		{"p { a: b", "", 1},
		{"p { a: b }", "p {\n\ta: b;\n}\n", 0},
		{"p { a: b }/x q { c: d }", "p {\n\ta: b;\n}\n", 0},
		{"p { a: b } 5", "p {\n\ta: b;\n}\n", 0},
		{"p { a: b }}", "", 1},
		{"[lang] { a: b }", "a: b;\n", 0},
		{"p { a: 1 /* c */ 2, 3 }", "p {\n\ta: 1 2 3;\n}\n", 0},
		{"p { c: #abcd; d: e }", "p {\n\td: e;\n}\n", 1},
		{"p { c: rgba(1,2,3,4,5) }", "p {\n\tc: rgba(1,2,3,4);\n}\n", 0},
		{"p { c: rgb(10%, 300, -4) }", "p {\n\tc: rgba(26,255,0,255);\n}\n", 0},
		{"p { a: f(a(b)c) \"\" }", "p {\n\ta: f(a(b)c);\n}\n", 0},
		{"p { a: f(\"x'y\") } q { b: c }", "", 0},
		{"p { a: f('x\"y') }", "p {\n\ta: f('x\"y');\n}\n", 0},
		{"p { a: -5(q) }", "p {\n\ta: -5(q);\n}\n", 0},
		{"p { a: -5px(z) }", "p {\n\ta: px(z);\n}\n", 0},
		{"p\\41 x { a: b }", "px {\n\ta: b;\n}\n", 0},
		{"p::!x:!y.!z { a: b }", "p.!z::!x:!y {\n\ta: b;\n}\n", 0},
		{"p { a: \"x\\ny\\\"\\\\\" }", "p {\n\ta: \"x\\ny\\\"?\";\n}\n", 0},
		{"p { a: 3.0 -.25 50% 'it_s' '' }", "p {\n\ta: 3 -0.25 50% \"it_s\";\n}\n", 0},
		{"p { a: #fff hsv(10,20,30) }", "p {\n\ta: rgba(255,255,255,255) hsva(10,20,30,255);\n}\n", 0},
		{"#i, *.c { a: b }", "#i,\n*.c {\n\ta: b;\n}\n", 0},
		{"p { a: b } /* open", "p {\n\ta: b;\n}\n", 0},
	};
	for (const Case& c : cases)
	{
		// parse() appends, so each row needs a sheet of its own.
		StyleSheet sheet;
		int warnings = parseCountingWarnings(sheet, c.css);
		EXPECT_EQ(c.text, sheet.toString()) << c.css;
		EXPECT_EQ(c.warnings, warnings) << c.css;
	}
}

TEST(StyleSheet, ParseAppendsAndStopsAtZeroByte)
{
	StyleSheet sheet;
	sheet.parse("a { b: c }");
	// The explicit length, 10 + 1 + 10 = 21, keeps the zero byte and the rule after it in the
	// string. Without it the string would end at the zero and the check would prove nothing.
	sheet.parse(std::string("d { e: f }\0g { h: i }", 21));
	EXPECT_EQ("a {\n\tb: c;\n}\nd {\n\te: f;\n}\n", sheet.toString());
}

TEST(StyleSheetParserState, ColourComponents)
{
	struct Case
	{
		const char* text;
		int expected[4];
	};
	// Percentages are taken of 255 and rounded, so 50% is 127.5 and gives 128. Plain numbers are
	// rounded and clamped, alpha included, so 0.5 gives 1 and not half of 255. Missing parts are
	// 0, missing alpha is 255, and a fifth part is ignored. A number too large to read counts as 0
	// and is not clamped to 255.
	const Case cases[] = {
		{"255, 50%, 0", {255, 128, 0, 255}},
		{"300, -4, 10.4, 0.5", {255, 0, 10, 1}},
		{"", {0, 0, 0, 255}},
		{"120, 100%, 50%", {120, 255, 128, 255}},
		{"1,2,3,4,5", {1, 2, 3, 4}},
		{"99999999999, x", {0, 0, 0, 255}},
	};
	for (const Case& c : cases)
	{
		// Left uninitialised, so parseComponents() has to set all four even for an empty text.
		int components[4];
		ParserState::parseComponents(c.text, components);
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(c.expected[i], components[i]) << c.text << " component " << i;
	}
}

// Calls the parser's actions directly, with the token set by hand where the scanner would have
// left it.
TEST(StyleSheetParserState, ValuesFromTokens)
{
	StyleSheet sheet;
	ParserState state(sheet);
	// Three digits are doubled (8 becomes 0x88 = 136), six are opaque and eight carry alpha. Four
	// or five still add a value here, opaque black, whereas a full parse drops the declaration.
	for (const char* digits : {"f80", "ff8000", "ff800080", "ff80", "ff800"})
	{
		state.token = digits;
		state.addHexPropertyValue();
	}
	const auto& v = state.property.values;
	ASSERT_EQ(5u, v.size());
	EXPECT_EQ((std::vector<int>{255, 136, 0, 255}), (std::vector<int>{v[0].r, v[0].g, v[0].b, v[0].a}));
	EXPECT_EQ((std::vector<int>{255, 128, 0, 255}), (std::vector<int>{v[1].r, v[1].g, v[1].b, v[1].a}));
	EXPECT_EQ(128, v[2].a);
	EXPECT_EQ((std::vector<int>{0, 0, 0, 255}), (std::vector<int>{v[3].r, v[3].g, v[3].b, v[3].a}));
	EXPECT_EQ((std::vector<int>{0, 0, 0, 255}), (std::vector<int>{v[4].r, v[4].g, v[4].b, v[4].a}));

	// v refers to the values replaced here, so the checks through it have to come first.
	state.property = StyleSheet::Property();
	state.token = "";
	state.addStringPropertyValue();
	EXPECT_TRUE(state.property.values.empty());
	state.token = "12";
	state.number = 12;
	// The flag says whether the token is a unit. With false, the "12" still in the token must not
	// end up as one.
	state.addNumberPropertyValue(false);
	state.token = "px";
	state.addNumberPropertyValue(true);
	EXPECT_TRUE(state.token.empty());
	EXPECT_EQ("", state.property.values[0].unit);
	EXPECT_EQ("px", state.property.values[1].unit);

	StyleSheet urls;
	urls.parse("p { a: url( a.png ) URL(b) }");
	const auto& values = urls.ruleSets[0].properties[0].values;
	EXPECT_EQ("url", values[0].functionName);
	EXPECT_EQ("a.png", values[0].text);
	EXPECT_EQ("URL", values[1].functionName);
}

TEST(StyleSheetParserState, SelectorsAndRuleSets)
{
	StyleSheet sheet;
	ParserState state(sheet);
	state.beginRuleSet(nullptr);
	state.beginSelector();
	state.beginSelectorSegment();
	state.token = "a";
	state.setSelectorSegmentName();
	state.endSelectorSegment();
	state.endSelector();
	// No beginSelector() comes before this segment, as when a blank follows a segment name in a
	// selector.
	state.beginSelectorSegment();
	state.token = "x";
	state.addSelectorSegmentAttribute();
	state.endSelectorSegment();
	state.beginSelectorSegment();
	state.token = "hover";
	state.addSelectorSegmentPseudoClass();
	state.endSelectorSegment();
	state.endSelector();
	ASSERT_EQ(2u, state.selectors.size());
	EXPECT_EQ(1u, state.selectors[0].segments.size());
	// Three segments have been begun since beginSelector(), but the second selector holds two.
	EXPECT_EQ(2u, state.selectors[1].segments.size());
	state.endRuleSet();
	EXPECT_EQ(1u, sheet.ruleSets.size());

	// A rule set without selectors is not added. The count also shows that the selectors of the
	// rule set before it are not reused.
	state.beginRuleSet(nullptr);
	state.endRuleSet();
	EXPECT_EQ(1u, sheet.ruleSets.size());
}
