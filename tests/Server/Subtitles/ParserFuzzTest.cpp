// Seeded random input for the readers of outside bytes: the mark-up
// reader, the SRT tag reader, the ASS override-tag reader, the
// attributed-text payload reader, the subtitle-reference reader, the CSS
// reader and the SRT, MicroDVD, ASS/SSA and SAMI file readers. Each
// runs for a bounded time; the sanitizer build catches reads past buffers.
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/ASSExporter.h"
#include "Vornex/Tindral/Subtitles/ASSParser.h"
#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/MarkupReader.h"
#include "Vornex/Tindral/Subtitles/SMILoader.h"
#include "Vornex/Tindral/Subtitles/SRTFormatting.h"
#include "Vornex/Tindral/Subtitles/StyleSheet.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileParsers.h"
#include "Vornex/Tindral/Subtitles/SubtitleReference.h"
#include "Vornex/Tindral/Subtitles/WebVTTExporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

using namespace SubtitlesTest;
using namespace Vornex::Tindral::Subtitles;

namespace {

// Each test below runs its rounds for this long, so the five together take about seven and a half
// seconds.
const auto BUDGET = std::chrono::milliseconds(1500);
// A fixed seed gives one build the same inputs in the same order on each run, though a slower
// machine gets less far along the series.
const std::uint32_t SEED = 20261217;

std::string repeated(const std::string& piece, int count)
{
	std::string text;
	for (int i = 0; i < count; ++i)
		text += piece;
	return text;
}

// Pieces the readers react to, mixed with random bytes.
const std::vector<std::string> markupPieces = {
	"<b>", "</b>", "<i>", "</i>", "<u>", "</u>", "<s>", "<span", " size=\"", " weight=\"", " color=\"", " rise=\"",
	" letter_spacing=\"", "\"", ">", "</span>", "<big>", "</big>", "<sub>", "<sup>", "<small>", "<tt>", "&amp;",
	"&", "&#x41;", "&nbsp;", "<!DOCTYPE x>", "<![CDATA[", "]]>", "<!--", "-->", "\r\n", "\n", " ", "<", "/>",
	"99999999999", "-2147483649", "red", "#12G", "#fff", "<font color=\"", "</font>", "< b >", "{\\an8}", "\0",
	"{\\i1}", "{\\b700}", "{\\b0}", "\\N", "\\h", "{\\p1}", "{", "}", ",", "0,0,Default,,0,0,0,,"};

const std::vector<std::string> jsonPieces = {
	"{", "}", "[", "]", "\"type\"", "\"path\"", "\"loader-properties\"", "\"name\"", "\"stream-name\"", ":", ",",
	"0", "1", "-1", "2", "1e400", "4294967296", "null", "true", "\"x\"", "\"\\u00e9\"", "\"\\ud800\"", "/*", "*/",
	" ", "\"mime-type\"", "\"language-name\""};

const std::vector<std::string> cssPieces = {
	"p", ".ENCC", "#id", "*", ":hover", "::", "!", "[lang", "]", " ", "  ", ",", "{", "}", ";", ":", "/*", "*/", "/",
	"\\", "\\41 ", "\\\n", "\"", "'", "#fff", "#abcd", "12", ".5", "-", "-5", "px", "%", "rgb(", "hsva(", "url(",
	"(", ")", "Name", "lang", "en-US", "@", "\0", "\n", "\xC3\xA9"};

// One time line ends before it starts, and one has hours beyond 32 bits. The Format line with only
// Start lacks the other columns a Dialogue line fills, KRCC has no style rule, and C3 alone is
// half a UTF-8 character.
const std::vector<std::string> filePieces = {
	"1\n", "00:00:01,000 --> 00:00:02,500", "00:00:03.5 --> 00:00:01,0", "99999999999:0:0,0 --> 0:0:0,1", "\n", "\r\n",
	"\n\n", "<b>", "</i>", "<font color=\"", "\"", ">", "<", "{1}{50}", "{y:i}", "{Y:b}", "{c:$FF}", "{", "}", "|",
	"{4294967296}{-1}", "[Script Info]\n", "[Events]\n", "Format: Layer, Start, End, Style, Name, MarginL, MarginR, "
	"MarginV, Effect, Text\n", "Format: Start\n", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,", "Dialogue:",
	"0:00:01.5", ",", "<SAMI>", "<STYLE>", ".ENCC { lang: en-US; Name: x }", "</STYLE>", "<SYNC Start=", "1000>",
	"<P Class=ENCC>", "<P nowrap class=KRCC>", "&nbsp;", "<br>", "<b>", "</b>", "<i>", "</SYNC>", "</P>", "<!--",
	"-->", "\xEF\xBB\xBF", "\xFF", "\xC3", "\0", "x", "Hello",
	// Long runs: the shapes that cost a backtracking or in-place reader
	// time in the square of the line.
	std::string(3000, '7'), std::string(2000, '{'), std::string(2000, ','), std::string(1000, ' '),
	repeated("<b>x", 500), repeated("{y:i}a", 300), repeated("1:", 1000), repeated("<P>", 500)};

// About a quarter of the steps add a raw byte, the rest a whole piece, as bytes alone would rarely
// form a tag or keyword. The count starts at 0, so empty input occurs as well. With 60 file pieces
// of at most 3000 bytes, a text stays within 180,000 bytes.
std::string randomText(std::mt19937& random, const std::vector<std::string>& pieces, int maxPieces = 24)
{
	std::string text;
	int count = std::uniform_int_distribution<int>(0, maxPieces)(random);
	for (int i = 0; i < count; ++i)
	{
		if (random() % 4 == 0)
			text += static_cast<char>(random() & 0xFF);
		else
			text += pieces[random() % pieces.size()];
	}
	return text;
}

// One generator runs through all the rounds, so they do not repeat the same input. The clock is
// read only between rounds: a round that hangs is not cut off, and a slow one can exceed the
// budget.
void runFor(const std::function<void(std::mt19937&)>& round)
{
	std::mt19937 random(SEED);
	auto end = std::chrono::steady_clock::now() + BUDGET;
	int rounds = 0;
	while (std::chrono::steady_clock::now() < end)
	{
		round(random);
		++rounds;
	}
	EXPECT_GT(rounds, 0);
}

TEST(ParserFuzz, MarkupAndTagReaders)
{
	ASSParser assParser;
	ASSExporter assExporter;
	WebVTTExporter webvtt;
	// The three readers get the same text, and both exporters then write each result. The output
	// is dropped, so only a crash, an exception or a sanitizer report fails this test. The parser
	// and exporters are kept across rounds, so anything they remember is exercised too.
	runFor([&](std::mt19937& random)
	{
		std::string input = randomText(random, markupPieces);
		AttributedText markup = pangoParkupToAttributedText(input);
		AttributedText srt = parseSRTFormatting(input);
		AttributedText ass = assParser.parseEntry(input);
		for (const AttributedText* text : {&markup, &srt, &ass})
		{
			assExporter.attributedTextToString(*text);
			webvtt.attributedTextToString(*text);
		}
	});
}

TEST(ParserFuzz, PayloadReader)
{
	initGStreamer();
	AttributedText sample = text({{bold(), "first"}, {italic(), "\xC3\xA9"}, {underlined(), ""}});
	GstBuffer* buffer = attributedTextToBuffer(sample);
	GstMapInfo map;
	ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
	const std::string valid(reinterpret_cast<const char*>(map.data), map.size);
	gst_buffer_unmap(buffer, &map);
	gst_buffer_unref(buffer);

	// Starting from a valid payload lets the damage reach later fields, which purely random bytes
	// would seldom do.
	runFor([&](std::mt19937& random)
	{
		std::string payload = valid;
		int flips = std::uniform_int_distribution<int>(0, 8)(random);
		for (int i = 0; i < flips; ++i)
			payload[random() % payload.size()] = static_cast<char>(random() & 0xFF);
		// The + 1 lets the full length occur too; otherwise every payload would lose its end.
		payload.resize(random() % (payload.size() + 1));
		GstBuffer* input = (payload.empty() ? gst_buffer_new() : gst_buffer_new_memdup(payload.data(), payload.size()));
		AttributedText read = attributedTextFromBuffer(input);
		gst_buffer_unref(input);
		// A run takes at least 78 bytes, so 200 bytes allow at most 200 / 78 + 1 = 3, however
		// large a count the payload claims.
		EXPECT_LE(read.runs.size(), payload.size() / 78 + 1);
	});
}

TEST(ParserFuzz, SubtitleReferenceReader)
{
	runFor([&](std::mt19937& random)
	{
		SubtitleReference reference;
		// Rejected input is fine; what is accepted must still be readable after serialize(),
		// though the contents are not compared.
		if (reference.deserialize(randomText(random, jsonPieces)))
		{
			SubtitleReference back;
			EXPECT_TRUE(back.deserialize(reference.serialize()));
		}
	});
}

TEST(ParserFuzz, StyleSheetReader)
{
	runFor([&](std::mt19937& random)
	{
		StyleSheet sheet;
		sheet.parse(randomText(random, cssPieces, 40));
		sheet.toString();
	});
}

TEST(ParserFuzz, SubtitleFileReaders)
{
	initGStreamer();
	runFor([&](std::mt19937& random)
	{
		std::string input = randomText(random, filePieces, 60);
		// The results are used without a null test, so each reader has to return an object even
		// for unusable text. After sanitize() each buffer left must have a start time.
		for (SubtitleData::Ptr data : {parseSRT(input), parseMicroDVD(input, -1), parseMicroDVD(input, 3), parseASS(input)})
		{
			data->sanitize();
			for (GstBuffer* buffer : data->buffers)
				EXPECT_TRUE(GST_BUFFER_PTS_IS_VALID(buffer));
		}
		SMILoader reader(true);
		reader.parseText(input);
		reader.getLanguages();
	});
}

} // namespace
