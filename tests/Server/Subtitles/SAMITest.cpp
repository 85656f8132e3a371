// The SAMI document reader: cues per SYNC, classes, styles and the
// languages its style sheet gives.
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/SMILoader.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileParsers.h"

#include <gtest/gtest.h>

using namespace SubtitlesTest;
using namespace Vornex::Tindral::Subtitles;

namespace {

// A cue as the tables compare it: start in nanoseconds and described text. Durations are left out,
// so a passing table says nothing about how long a cue lasts.
struct SamiCue
{
	std::uint64_t start;
	std::string text; /// describe() of the payload; "(empty)" for an empty buffer

	bool operator==(const SamiCue& o) const { return start == o.start && text == o.text; }
};

// GoogleTest finds this operator by argument-dependent lookup and prints cues with it when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const SamiCue& cue)
{
	return out << "{" << cue.start << ", \"" << cue.text << "\"}";
}

// Runs a whole document through the reader and describes the buffers it leaves, in their order. An
// empty wantedClass takes the paragraphs of all classes. The class has to be set before
// parseText(), which does the collecting.
std::vector<SamiCue> read(const std::string& document, const std::string& wantedClass = "", bool styles = false)
{
	initGStreamer();
	SMILoader reader(styles);
	reader.wantedClass = wantedClass;
	reader.parseText(document);
	std::vector<SamiCue> cues;
	for (GstBuffer* buffer : reader.buffers)
	{
		// A cue that clears the screen is a buffer of size 0. It is told apart by its size and
		// never decoded, so it cannot be mistaken for a cue with blank text.
		cues.push_back(SamiCue{GST_BUFFER_PTS(buffer),
			gst_buffer_get_size(buffer) == 0 ? "(empty)" : describe(attributedTextFromBuffer(buffer))});
	}
	return cues;
}

// Flattens the language list to "class/code/name;" per entry. A missing part leaves its place
// empty, so "encc//;" is a class with neither code nor name.
std::string languagesOf(const std::string& document)
{
	SMILoader reader(true);
	reader.parseText(document);
	std::string result;
	for (const SMILoader::LanguageEntry& entry : reader.getLanguages())
		result += entry.className + "/" + entry.languageCode + "/" + entry.languageName + ";";
	return result;
}

// Start attributes count milliseconds and buffer times nanoseconds: Start=1000 is expected as 1000
// * MS = 1000000000.
const std::uint64_t MS = 1000000;
// What describe() appends to a run without any attributes.
const std::string plain = "[]";

} // namespace

TEST(SAMIReader, CuesTable)
{
	const std::string b = "[" + bold().toString() + "]";
	const std::string bi = "[" + merged({bold(), italic()}).toString() + "]";
	struct Case
	{
		const char* name;
		std::string document;
		std::vector<SamiCue> cues;
	};
	// Text before the first SYNC, or under a SYNC without a usable Start, makes no cue. In the
	// "start values" row "abc" reads as 0 and "2500ms" as 2500, while -40 and the empty value lose
	// their paragraphs. Rows 3 and 11 are used again by index below, so a new row belongs at the
	// end.
	const Case cases[] = {
		{"two syncs, the second clears",
			"<SAMI><BODY><SYNC Start=1000><P Class=ENCC>Hello<br>world<SYNC Start=3000><P Class=ENCC>&nbsp;</BODY></SAMI>",
			{{1000 * MS, "Hello\nworld" + plain}, {3000 * MS, "(empty)"}}},
		{"nested styles", "<sync start=500><p>a<b>b<i>c</i></b>d",
			{{500 * MS, "a" + plain + "|b" + b + "|c" + bi + "|d" + plain}}},
		{"outer style survives the inner end", "<sync start=1><p><b>x<i>y</i>z</b>",
			{{1 * MS, "x" + b + "|y" + bi + "|z" + b}}},
		{"two classes", "<sync start=1000><p class=ENCC>Hi<p class=KRCC>Annyeong",
			{{1000 * MS, "Hi" + plain + "|\n" + plain + "|Annyeong" + plain}}},
		{"no sync, no start", "<p>before<sync><p>untimed<sync start=2000><p>timed", {{2000 * MS, "timed" + plain}}},
		{"start values", "<sync start=abc><p>a<sync start=-40><p>b<sync start=''><p>c<sync start=2500ms><p>d",
			{{0, "a" + plain}, {2500 * MS, "d" + plain}}},
		{"line feeds join, tabs are blanks", "<sync start=1><p>a\nb\tc", {{1 * MS, "ab c" + plain}}},
		{"blank and nbsp only", "<sync start=1><p> &nbsp;<sync start=2><p><b> </b> ", {{1 * MS, "(empty)"}, {2 * MS, " " + b + "| " + plain}}},
		{"no collected text makes no buffer", "<sync start=1><p class=a>x</p><sync start=5></sync>", {{1 * MS, "x" + plain}}},
		{"title text ignored", "<head><title>T</title></head><body><sync start=1><p>x", {{1 * MS, "x" + plain}}},
		{"a charset hint in the document does not re-decode the text",
			"<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\"></head>"
			"<sync start=1><p>\xEC\x95\x88\xEB\x85\x95 \xC3\xA9", {{1 * MS, "\xEC\x95\x88\xEB\x85\x95 \xC3\xA9" + plain}}},
		{"valueless attribute keeps the class", "<sync start=1><p nowrap class=ENCC>x", {{1 * MS, "x" + plain}}},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.cues, read(c.document)) << c.name;

	// One class, as the loader asks for it; a class in capitals matches none.
	const std::string twoClasses = cases[3].document;
	// The reader keeps class names in lower case and compares wantedClass as given, so "encc"
	// finds Class=ENCC. With one class chosen, the line feed that joined the two paragraphs is
	// gone too.
	EXPECT_EQ((std::vector<SamiCue>{{1000 * MS, "Hi" + plain}}), read(twoClasses, "encc"));
	EXPECT_EQ((std::vector<SamiCue>{{1000 * MS, "Annyeong" + plain}}), read(twoClasses, "krcc"));
	EXPECT_TRUE(read(twoClasses, "ENCC").empty());
	// The table row alone would pass even if the class were lost after the valueless attribute;
	// asking for the class shows that it was read.
	EXPECT_EQ((std::vector<SamiCue>{{1 * MS, "x" + plain}}), read(cases[11].document, "encc"));
}

TEST(SAMIReader, LanguagesFromTheStyleSheet)
{
	struct Case
	{
		const char* rule;
		const char* expected;
	};
	// The code is the part before the hyphen, kept only when it has two letters: en-US gives "en",
	// while tlh-X gives no code and "tlh" serves as the name. A name is listed only where there is
	// no code. A later rule for the same class replaces the earlier one whole, so "de" is gone in
	// the last row. "#ENCC" is an id and not a class, which leaves the class without a rule.
	const Case cases[] = {
		{".ENCC { Name: English; lang: en-US; }", "encc/en/;"},
		{".ENCC { lang: ko-KR; Name: Korean; }", "encc/ko/;"},
		{".ENCC { Name: Klingon; lang: tlh; }", "encc//Klingon;"},
		{".ENCC { lang: tlh-X; }", "encc//tlh;"},
		{".ENCC { Name: Subtitles; }", "encc//Subtitles;"},
		{".ENCC { SAMIType: CC; }", "encc//;"},
		{".ENCC { lang: EN; }", "encc/EN/;"},
		{".AA, .ENCC { NAME: Fr; Lang: fr-FR }", "encc/fr/;"},
		{"P.ENCC { Name: 5 x; }", "encc//;"},
		{"P { lang: en; } #ENCC { lang: fr; }", "encc//ENCC;"},
		{".ENCC { lang: de; } .encc { Name: Later; }", "encc//Later;"},
	};
	for (const Case& c : cases)
	{
		// The paragraph has to use the class, because a rule by itself adds no language.
		std::string document = std::string("<SAMI><HEAD><STYLE><!--\n") + c.rule + "\n--></STYLE></HEAD><BODY>"
			"<SYNC Start=1><P Class=ENCC>x</BODY></SAMI>";
		EXPECT_EQ(c.expected, languagesOf(document)) << c.rule;
	}

	// Classes in byte order, only those the paragraphs use; an unnamed class
	// is named in capitals.
	EXPECT_EQ("encc/en/;krcc/ko/;", languagesOf("<style>.KRCC {lang: ko-KR} .ENCC {lang: en-US} .FRCC {lang: fr}</style>"
		"<sync start=1><p class=KRCC>a<p class=encc>b"));
	EXPECT_EQ("subs//SUBS;", languagesOf("<sync start=1><p class=SUBS>a"));
	EXPECT_EQ("", languagesOf("<style>.ENCC {lang: en}</style><sync start=1><p>a"));

	// Without style reading the STYLE block is ignored, the classes are not.
	SMILoader reader(false);
	reader.parseText("<style>.ENCC {lang: en}</style><p class=ENCC>x");
	EXPECT_TRUE(reader.languages.empty());
	// The paragraph stands under no SYNC, yet its class is recorded.
	EXPECT_EQ(1u, reader.paragraphClasses.size());
}

TEST(SAMIReader, ACueHoldsAtMostTheLongestLine)
{
	// An endless paragraph (text, line breaks, or multi-byte letters cut at
	// the bound) stops growing at the bound; the next SYNC starts afresh.
	const std::string letters(SUBTITLE_LINE_MAX_BYTES * 2, 'a');
	// Each round adds two bytes, "x" and a line feed, so the text would reach twice the bound.
	std::string breaks;
	for (std::size_t i = 0; i < SUBTITLE_LINE_MAX_BYTES; ++i)
		breaks += "x<br>";
	// These letters take two bytes each. After the leading "z", k of them end at byte 1 + 2k, so
	// with an even bound the last whole letter ends one byte short of it.
	std::string accents;
	for (std::size_t i = 0; i < SUBTITLE_LINE_MAX_BYTES; ++i)
		accents += "\xC3\xA9";
	initGStreamer();
	SMILoader reader(false);
	reader.parseText("<SAMI><BODY><SYNC Start=1><P>" + letters + "<SYNC Start=2><P>" + breaks + "<SYNC Start=3><P>z"
		+ accents + "<SYNC Start=4><P>short</BODY></SAMI>");
	std::vector<std::size_t> sizes;
	for (GstBuffer* buffer : reader.buffers)
	{
		std::string text;
		for (const AttributedText::Run& run : attributedTextFromBuffer(buffer).runs)
			text += run.text;
		// Cutting in the middle of a letter would leave a lone lead byte and fail here.
		EXPECT_TRUE(Vornex::Foundation::String(text).isValidUTF8());
		sizes.push_back(text.size());
	}
	// The 5 is the length of "short": nothing of the full cue before it is carried over.
	EXPECT_EQ((std::vector<std::size_t>{SUBTITLE_LINE_MAX_BYTES, SUBTITLE_LINE_MAX_BYTES, SUBTITLE_LINE_MAX_BYTES - 1, 5}),
		sizes);
}
