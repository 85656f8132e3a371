#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/WebVTTExporter.h"

#include <gtest/gtest.h>

using namespace SubtitlesTest;
using Vornex::Tindral::Subtitles::Color;
using Vornex::Tindral::Subtitles::WebVTTExporter;

namespace {

typedef TextAttributes A;

struct CueCase
{
	AttributedText text;
	std::string expected;
};

TEST(WebVTTExporter, WritesEscapedLinesBehindMarks)
{
	A red;
	red.foregroundColor = Color(255, 0, 0);
	red.setMask = A::FOREGROUND_COLOR;
	const CueCase cases[] = {
		{AttributedText(), ""},
		{text({{A(), ""}}), ""},
		{text({{bold(), ""}}), "\n<b>"},
		{text({{bold(), "Hello"}, {A(), " world & more"}}), "\n<b>&lrm;Hello</b>&lrm; world &amp; more"},
		{text({{A(), "a\n\nb"}}), "\n&lrm;a\n&lrm;&nbsp;\n&lrm;b"},
		{text({{A(), "a\n"}}), "\n&lrm;a\n&lrm;&nbsp;"},
		{text({{A(), "\r\n"}}), "\n&lrm;\r\n&lrm;&nbsp;"},
		{text({{A(), "<&>"}}), "\n&lrm;&lt;&amp;&gt;"},
		{text({{A(), "&amp;"}}), "\n&lrm;&amp;amp;"},
		{text({{A(), "\xE2\x80\x8E|\xE2\x80\x8F|\xC2\xA0"}}), "\n&lrm;&lrm;|&rlm;|&nbsp;"},
		{text({{A(), "x"}, {A(), "y"}}), "\n&lrm;x&lrm;y"},
		{text({{red, "r"}}), "\n&lrm;r"},
		{text({{italic(), "i"}, {underlined(2), "u"}}), "\n<i>&lrm;i</i><u>&lrm;u"},
	};
	WebVTTExporter exporter;
	for (const CueCase& c : cases)
		EXPECT_EQ(c.expected, exporter.attributedTextToString(c.text)) << describe(c.text);
}

TEST(WebVTTExporter, WritesTagsThatNest)
{
	const CueCase cases[] = {
		// Closing runs from the innermost tag outwards.
		{text({{merged({bold(), italic()}), "x"}, {A(), "y"}}), "\n<b><i>&lrm;x</i></b>&lrm;y"},
		// Closing an outer tag closes and reopens the inner one.
		{text({{bold(), "a"}, {merged({bold(), italic()}), "b"}, {italic(), "c"}, {A(), "d"}}),
			"\n<b>&lrm;a<i>&lrm;b</i></b><i>&lrm;c</i>&lrm;d"},
		{text({{merged({bold(), italic(), underlined()}), "a"}, {merged({italic(), underlined()}), "b"}}),
			"\n<b><i><u>&lrm;a</u></i></b><i><u>&lrm;b"},
		// A weight below 600 is not bold, and ends an open <b>.
		{text({{bold(), "a"}, {bold(400), "b"}, {bold(600), "c"}}), "\n<b>&lrm;a</b>&lrm;b<b>&lrm;c"},
		{text({{bold(300), "a"}}), "\n&lrm;a"},
		{text({{merged({bold(), bold(400)}), "a"}}), "\n&lrm;a"},
		// Italic switched off while set; underline kind changes keep the tag.
		{text({{italic(), "a"}, {[] { A a = italic(); a.fontStyle = 0; return a; }(), "b"}}), "\n<i>&lrm;a</i>&lrm;b"},
		{text({{underlined(1), "a"}, {underlined(2), "b"}}), "\n<u>&lrm;a&lrm;b"},
		{text({{bold(), "a"}, {bold(), "b"}}), "\n<b>&lrm;a&lrm;b"},
	};
	WebVTTExporter exporter;
	for (const CueCase& c : cases)
		EXPECT_EQ(c.expected, exporter.attributedTextToString(c.text)) << describe(c.text);
}

} // namespace
