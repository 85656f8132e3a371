// The SRT, MicroDVD and ASS/SSA file parsers: tables of valid and broken
// texts and the tracks they give, random lines read as the patterns they
// implement read them, the longest line, and hostile long lines.
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/SRTFormatting.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileParsers.h"

#include <Poco/RegularExpression.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace SubtitlesTest;
using namespace Vornex::Tindral::Subtitles;

namespace {

// Nanoseconds in a millisecond, for the SRT and ASS times; MicroDVD cues are counted in frames.
const std::uint64_t MS = 1000000;

// A parsed cue in the unit of its track, nanoseconds or frames.
struct Cue
{
	std::uint64_t start;
	std::uint64_t duration; /// -1: unset
	std::string text;       /// describe() of the payload, or the raw bytes for ASS

	bool operator==(const Cue& o) const { return start == o.start && duration == o.duration && text == o.text; }
};

std::ostream& operator<<(std::ostream& out, const Cue& cue)
{
	return out << "{" << cue.start << ", " << cue.duration << ", \"" << cue.text << "\"}";
}

// Copies the bytes out before unmapping, since the mapped pointer is not valid afterwards.
std::string bytesOf(GstBuffer* buffer)
{
	GstMapInfo map;
	gst_buffer_map(buffer, &map, GST_MAP_READ);
	std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
	gst_buffer_unmap(buffer, &map);
	return bytes;
}

// Reads a track back as cues. ASS needs raw, because its payload is a line of fields and not
// attributed text.
std::vector<Cue> cuesOf(const SubtitleData::Ptr& data, bool raw = false)
{
	std::vector<Cue> cues;
	for (GstBuffer* buffer : data->buffers)
	{
		cues.push_back(Cue{GST_BUFFER_PTS(buffer),
			GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : std::uint64_t(-1),
			raw ? bytesOf(buffer) : describe(attributedTextFromBuffer(buffer))});
	}
	return cues;
}

class SubtitleFileParsers: public ::testing::Test
{
protected:
	void SetUp() override { initGStreamer(); }
};

} // namespace

TEST_F(SubtitleFileParsers, SRTTable)
{
	const std::string plain = "[]";
	const std::string boldText = "[" + bold().toString() + "]";
	struct Case
	{
		const char* name;
		std::string text;
		std::vector<Cue> cues;
	};
	// Digits after the seconds are read as a count of milliseconds and not as a decimal fraction:
	// 1.5 is 1005 ms, which leaves 995 ms up to 2.0. The fraction is required, and the end has to
	// lie after the start. A blank line ends a cue, so text after it is lost unless a new time
	// line comes first. Where that blank line is missing, the next time line ends the cue, and the
	// cue number above it is not shown as text.
	const Case cases[] = {
		{"plain", "1\n00:00:01,500 --> 00:00:02,000\nHello\n\n", {{1500 * MS, 500 * MS, "Hello" + plain}}},
		{"dot fraction in ms", "1\n00:00:01.5 --> 00:00:02.0\nA\n\n", {{1005 * MS, 995 * MS, "A" + plain}}},
		{"CRLF and trimming", "1\r\n00:00:01,000 --> 00:00:02,000\r\n  Hello  \r\nWorld\r\n\r\n",
			{{1000 * MS, 1000 * MS, "Hello\nWorld" + plain}}},
		{"tags", "1\n00:00:01,000 --> 00:00:02,000\n<b>x</b>\n\n", {{1000 * MS, 1000 * MS, "x" + boldText}}},
		{"lone < is text", "1\n00:00:01,000 --> 00:00:02,000\na < b\n\n", {{1000 * MS, 1000 * MS, "a < b" + plain}}},
		{"no fraction", "1\n00:00:01 --> 00:00:02\nA\n\n", {}},
		{"end not after start", "1\n00:00:05,000 --> 00:00:05,000\nA\n\n", {}},
		{"empty block", "1\n00:00:01,000 --> 00:00:02,000\n\nA\n", {}},
		{"last line without line feed", "1\n00:00:01,000 --> 00:00:02,000\nEnd", {{1000 * MS, 1000 * MS, "End" + plain}}},
		{"time line last", "1\n00:00:01,000 --> 00:00:02,000", {}},
		{"missing blank line",
			"1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
			{{1000 * MS, 1000 * MS, "A" + plain}, {3000 * MS, 1000 * MS, "B" + plain}}},
		{"overlapping cues", "1\n00:00:01,000 --> 00:00:05,000\nA\n\n2\n00:00:02,000 --> 00:00:03,000\nB\n\n",
			{{1000 * MS, 4000 * MS, "A" + plain}, {2000 * MS, 1000 * MS, "B" + plain}}},
		{"position after the time", "1\n00:00:01,000 --> 00:00:02,000 X1:10 X2:20\nA\n\n", {{1000 * MS, 1000 * MS, "A" + plain}}},
		{"invalid UTF-8 line costs only itself",
			"1\n00:00:01,000 --> 00:00:02,000\nA\n\xff\xfe\nB\n\n2\n00:00:03,000 --> 00:00:04,000\nC\n\n",
			{{1000 * MS, 1000 * MS, "A\nB" + plain}, {3000 * MS, 1000 * MS, "C" + plain}}},
		{"unknown tags dropped", "1\n00:00:01,000 --> 00:00:02,000\n<s>x</s> <font face=\"A\">y</font>\n\n",
			{{1000 * MS, 1000 * MS, "x y" + plain}}},
		{"bad timestamps", "1\n00:00:xx,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 -> 00:00:04,000\nB\n\n", {}},
		{"garbage", "no subtitles here\n\n", {}},
	};
	for (const Case& c : cases)
	{
		SubtitleData::Ptr data = parseSRT(c.text);
		EXPECT_EQ("application/x-attributed-text", data->mimeType) << c.name;
		EXPECT_EQ(SubtitleData::NANOSECONDS, data->timestampUnit);
		EXPECT_EQ(c.cues, cuesOf(data)) << c.name;
	}
}

TEST_F(SubtitleFileParsers, MicroDVDTable)
{
	const std::string plain = "[]";
	struct Case
	{
		const char* name;
		std::string text;
		std::vector<Cue> cues;
	};
	// Times are frames. A missing end, or one not after the start, lasts until one frame before
	// the next cue: 30 - 10 - 1 = 19. The last cue gets 125 frames, 5 s at 25 frames a second. A
	// frame-rate line gets no special treatment: its text is shown from frame 1 for 100 - 1 - 1 =
	// 98 frames.
	const Case cases[] = {
		{"line break", "{10}{20}Hello|World\n", {{10, 10, "Hello\nWorld" + plain}}},
		{"missing end lasts to the next", "{10}{}Hello\n{30}{40}Next\n", {{10, 19, "Hello" + plain}, {30, 10, "Next" + plain}}},
		{"backwards end, last: about 5 s", "{10}{5}Hello\n", {{10, 125, "Hello" + plain}}},
		{"italic", "{1}{2}{y:i}Hello\n", {{1, 1, "Hello[" + italic().toString() + "]"}}},
		{"bold with break", "{1}{2}{Y:b}A|B\n", {{1, 1, "A\nB[" + bold().toString() + "]"}}},
		{"colour code dropped", "{1}{2}{c:$0000FF}Hello\n", {{1, 1, "Hello" + plain}}},
		{"frame-rate line", "{1}{1}23.976\n{100}{200}A\n", {{1, 98, "23.976" + plain}, {100, 100, "A" + plain}}},
		{"searched, not anchored", "junk {5}{6}Text\n", {{5, 1, "Text" + plain}}},
		{"html tags", "{5}{6}a<b>b\n", {{5, 1, "a" + plain + "|b[" + bold().toString() + "]"}}},
		{"CRLF", "{1}{2}A\r\n{3}{4}B\r\n", {{1, 1, "A" + plain}, {3, 1, "B" + plain}}},
		{"no line feed at the end", "{1}{2}A", {{1, 1, "A" + plain}}},
		{"invalid UTF-8 line skipped", "{1}{2}\xff\n{3}{4}B\n", {{3, 1, "B" + plain}}},
		{"empty", "", {}},
		{"another format", "1\n00:00:01,000 --> 00:00:02,000\nA\n", {}},
	};
	for (const Case& c : cases)
	{
		SubtitleData::Ptr data = parseMicroDVD(c.text, -1);
		EXPECT_EQ(SubtitleData::FRAMES, data->timestampUnit);
		EXPECT_EQ(c.cues, cuesOf(data)) << c.name;
	}
	std::string five = "{1}{2}a\n{3}{4}b\n{5}{6}c\n{7}{8}d\n{9}{10}e\n";
	// The second argument limits how much is read, here three of five lines; -1 sets no limit.
	EXPECT_EQ(3u, parseMicroDVD(five, 3)->buffers.size());
	EXPECT_EQ(5u, parseMicroDVD(five, -1)->buffers.size());
}

TEST_F(SubtitleFileParsers, ASSScript)
{
	const std::string header = "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
		"Format: Name, Fontname, Fontsize\nStyle: Default,Arial,20\n\n";
	std::string script = "\xEF\xBB\xBF" + header;
	script.erase(0, 3);
	// Of these five lines three give events. The comment and the line without a readable start are
	// passed over.
	script += "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
		"Dialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,Hello, world\n"
		"Comment: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,hidden\n"
		"Dialogue: 0,x,0:00:03.00,Default,,0,0,0,,no start\n"
		"DIALOGUE: 1,0:01:02.03,0:01:01.00,Default,,0,0,0,,{\\i1}Back\n"
		"Dialogue: 2,0:00:01.5\n";
	SubtitleData::Ptr data = parseASS(script);
	EXPECT_EQ("application/x-ass", data->mimeType);
	ASSERT_NE(nullptr, data->codecData);
	// Everything before the events line is the codec data, byte for byte.
	EXPECT_EQ(header, bytesOf(data->codecData));
	// A payload is a running number, then Layer, Style, Name, the margins, Effect and Text. Only
	// events that are kept are numbered, so the second is 1. The blank after "Dialogue:" stays in
	// the first field, hence "0, 0". An end before the start leaves the duration unset, and fields
	// the line lacks are empty. The text may hold commas, because it is the last field. Unlike in
	// SRT, the fraction is decimal: 1.5 is 1500 ms.
	std::vector<Cue> expected = {
		{1000 * MS, 2500 * MS, "0, 0,Default,,0,0,0,,Hello, world"},
		{62030 * MS, std::uint64_t(-1), "1, 1,Default,,0,0,0,,{\\i1}Back"},
		{1500 * MS, std::uint64_t(-1), "2, 2,,,,,,,"}};
	EXPECT_EQ(expected, cuesOf(data, true));

	// SSA: no Layer field; "[EVENTS]" with blanks and a lower-case format.
	SubtitleData::Ptr ssa = parseASS("[Script Info]\n  [EVENTS]  \nformat: Marked, Start, End, Style, Name, MarginL, "
		"MarginR, MarginV, Effect, Text\nDialogue: Marked=0,0:00:01.5,0:00:02.50,Default,,0,0,0,,Hi\n");
	// The Marked field is not passed on, so Layer stays empty between its commas.
	EXPECT_EQ((std::vector<Cue>{{1500 * MS, 1000 * MS, "0,,Default,,0,0,0,,Hi"}}), cuesOf(ssa, true));

	// A Format line before the events does not count; no events line at all
	// keeps the whole text as header.
	EXPECT_TRUE(parseASS("Format: Start, End, Text\n[Events]\nDialogue: 0:00:01.00,0:00:02.00,x\n")->buffers.empty());
	SubtitleData::Ptr noEvents = parseASS("a\nb");
	// Header lines are written back with a line feed each, so "b" gains one the input lacks.
	EXPECT_EQ("a\nb\n", bytesOf(noEvents->codecData));
	EXPECT_TRUE(noEvents->buffers.empty());
}

namespace {

// The patterns the readers once matched with a backtracking engine, kept
// here as the reference for what the one-pass readers must find.
std::string group(const std::string& line, const Poco::RegularExpression::MatchVec& m, std::size_t i)
{
	// A group that took no part in the match has no offset, and substr() would throw on it.
	return m[i].offset == std::string::npos ? std::string() : line.substr(m[i].offset, m[i].length);
}

// Reads a run of digits, with 0 as the fallback. Negative values become 0 as well, because the
// cast would turn them into huge times.
std::uint64_t part(const std::string& text)
{
	const int value = Vornex::Foundation::String(text).toInt(0);
	return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// Combines the hour, minute and second groups, starting at group first, into nanoseconds. No part
// is checked for its range: 1:2:3 is 3723 s, and 99 minutes would simply be added.
std::uint64_t clock(const std::string& line, const Poco::RegularExpression::MatchVec& m, std::size_t first)
{
	return (part(group(line, m, first)) * 3600 + part(group(line, m, first + 1)) * 60 + part(group(line, m, first + 2)))
		* 1000000000ULL;
}

std::uint64_t patternASSTime(const std::string& text)
{
	// The last "." matches any character and not only a point. In "1:2:345" the seconds give back
	// digits until 3 is left, 4 stands for the point and 5 is the fraction: 3723.5 s.
	static const Poco::RegularExpression pattern("(\\d+):(\\d+):(\\d+).(\\d+)", 0, true);
	Poco::RegularExpression::MatchVec m;
	if (pattern.match(text, 0, m) == 0)
		return GST_CLOCK_TIME_NONE;
	const std::string fraction = group(text, m, 4);
	// Scaled by the number of digits, so "5" is half a second and "03" is 30 ms.
	const double scaled = part(fraction) * 1e9 / std::pow(10.0, static_cast<double>(fraction.size()));
	return clock(text, m, 1) + static_cast<std::uint64_t>(scaled);
}

// Joins up to most pieces picked at random. The pieces are whole tokens and not single letters, so
// that valid lines turn up often enough among the broken ones.
std::string randomLine(std::mt19937& random, const std::vector<std::string>& pieces, int most)
{
	std::string line;
	const int count = std::uniform_int_distribution<int>(0, most)(random);
	for (int i = 0; i < count; ++i)
		line += pieces[random() % pieces.size()];
	return line;
}

} // namespace

TEST_F(SubtitleFileParsers, OnePassReadersFindWhatTheirPatternsFound)
{
	// A fixed seed makes a failing run repeatable. The lines may still differ between standard
	// libraries, since the standard does not fix how uniform_int_distribution draws its numbers.
	std::mt19937 random(4711);
	// The colon is listed twice to be drawn more often, as a time needs two of them. The complete
	// times at the end make sure that both outcomes occur.
	const std::vector<std::string> clockPieces = {"0", "1", "12", "123", "4567", ":", ":", ",", ".", " ", "\t", "-->",
		"-", ">", "x", "\r", "00:00:01,000", "1:2:3", "0:00:01.5"};
	const std::vector<std::string> microPieces = {"{", "}", "{1}", "{23}", "{}", "1", "45", " ", "\t", "x", "|", "{y:i}",
		"{Y:b}", "{c:$FF}", "<b>", "\r"};
	const Poco::RegularExpression srtPattern(
		"(\\d+):(\\d+):(\\d+)[\\.,](\\d+)\\s*-->\\s*(\\d+):(\\d+):(\\d+)[\\.,](\\d+).*", Poco::RegularExpression::RE_UTF8, true);
	const Poco::RegularExpression microPattern("\\{(\\d+)\\}\\s*\\{(\\d*)\\}\\s*(.*)", Poco::RegularExpression::RE_UTF8, true);
	const Poco::RegularExpression codePattern("\\{[^\\}]*\\}", Poco::RegularExpression::RE_UTF8, true);
	Poco::RegularExpression::MatchVec m;

	for (int round = 0; round < 3000; ++round)
	{
		// ASS: a start time anywhere in its field, with the pattern's "."
		// standing for any byte.
		std::string field = randomLine(random, clockPieces, 8);
		std::replace(field.begin(), field.end(), ',', ';'); // a comma ends the field
		// Worked out after the commas are replaced, so that pattern and parser see the same field.
		const std::uint64_t expected = patternASSTime(field);
		const SubtitleData::Ptr ass = parseASS("[Events]\nFormat: Start, Text\nDialogue:" + field + ",t\n");
		if (expected == GST_CLOCK_TIME_NONE)
			EXPECT_TRUE(ass->buffers.empty()) << "ASS \"" << field << "\"";
		else
		{
			// Stops the test here, because front() on an empty list is undefined.
			ASSERT_EQ(1u, ass->buffers.size()) << "ASS \"" << field << "\"";
			EXPECT_EQ(expected, GST_BUFFER_PTS(ass->buffers->front())) << "ASS \"" << field << "\"";
		}

		// SRT: the time line.
		const std::string line = randomLine(random, clockPieces, 12);
		std::vector<Cue> cues;
		if (srtPattern.match(line, 0, m) > 0)
		{
			// The fraction counts milliseconds, as in the SRT table, and is not scaled by its
			// digits as in ASS.
			const std::uint64_t start = clock(line, m, 1) + part(group(line, m, 4)) * 1000000ULL;
			const std::uint64_t end = clock(line, m, 5) + part(group(line, m, 8)) * 1000000ULL;
			// A match alone is not enough: a time line whose end is not after its start gives no
			// cue, and the "A" below it is dropped too.
			if (end > start)
				cues.push_back(Cue{start, end - start, "A[]"});
		}
		EXPECT_EQ(cues, cuesOf(parseSRT(line + "\nA\n\n"))) << "SRT \"" << line << "\"";

		// MicroDVD: the frames and the text with its codes rewritten.
		const std::string micro = randomLine(random, microPieces, 10);
		const SubtitleData::Ptr read = parseMicroDVD(micro + "\n", -1);
		if (microPattern.match(micro, 0, m) == 0)
		{
			EXPECT_TRUE(read->buffers.empty()) << "MicroDVD \"" << micro << "\"";
			// Nothing to compare without a match. The MicroDVD check has to stay last in the
			// round, or this would skip what follows it.
			continue;
		}
		Vornex::Foundation::String body = group(micro, m, 3);
		// Only one carriage return belongs to the line ending; others stay part of the text.
		if (!body.empty() && body.back() == '\r')
			body.pop_back();
		// The style codes have to become tags before the next step deletes whatever is left in
		// braces; the other way round every style would be lost.
		for (const auto& code : std::vector<std::pair<const char*, const char*>>{{"|", "\n"}, {"{y:i}", "<i>"},
			{"{y:u}", "<u>"}, {"{y:b}", "<b>"}, {"{Y:i}", "<i>"}, {"{Y:u}", "<u>"}, {"{Y:b}", "<b>"}})
			body.replaceAll(code.first, code.second);
		// Takes out the remaining codes, such as {c:$FF}. A brace that is never closed does not
		// match and stays as text.
		codePattern.subst(body, "", Poco::RegularExpression::RE_GLOBAL);
		ASSERT_EQ(1u, read->buffers.size()) << "MicroDVD \"" << micro << "\"";
		EXPECT_EQ(Vornex::Foundation::String(group(micro, m, 1)).toUnsignedInt(0), GST_BUFFER_PTS(read->buffers->front()))
			<< "MicroDVD \"" << micro << "\"";
		// Both sides go through the same tag reader, so this compares how the line was split and
		// its codes rewritten, not how tags are read.
		EXPECT_EQ(describe(srt::parseFormatting(body)), describe(attributedTextFromBuffer(read->buffers->front())))
			<< "MicroDVD \"" << micro << "\"";
	}
}

TEST_F(SubtitleFileParsers, LinesBeyondTheLongestLineAreSkipped)
{
	// A line of exactly the bound is still read; one byte more and it is skipped.
	const std::string fits(SUBTITLE_LINE_MAX_BYTES, 'a');
	const std::string tooLong(SUBTITLE_LINE_MAX_BYTES + 1, 'a');
	// Adds up the text bytes over all runs of each cue.
	auto sizes = [](const SubtitleData::Ptr& data)
	{
		std::vector<std::size_t> result;
		for (GstBuffer* buffer : data->buffers)
		{
			std::size_t bytes = 0;
			for (const AttributedText::Run& run : attributedTextFromBuffer(buffer).runs)
				bytes += run.text.size();
			result.push_back(bytes);
		}
		return result;
	};
	const std::string srtCue = "1\n00:00:01,000 --> 00:00:02,000\n";
	// The bound holds for a cue's whole text as well as for a line: two bytes less than the bound,
	// a line feed and "b" fill it exactly, so "c" is left out. A MicroDVD line is measured with
	// its frame numbers, so the six bytes of "{1}{2}" leave six fewer for the text.
	const struct
	{
		const char* name;
		SubtitleData::Ptr data;
		std::vector<std::size_t> textSizes; /// text bytes of each cue
	} cases[] = {
		{"SRT line that fits", parseSRT(srtCue + fits + "\n\n"), {fits.size()}},
		{"SRT block: a line feed and b fit, c not", parseSRT(srtCue + fits.substr(2) + "\nb\nc\n\n"), {fits.size()}},
		{"SRT line too long: B is left", parseSRT(srtCue + tooLong + "\nB\n\n"), {1}},
		{"MicroDVD", parseMicroDVD("{1}{2}" + fits.substr(6) + "\n{3}{4}" + tooLong + "\n{5}{6}b\n", -1),
			{fits.size() - 6, 1}},
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.textSizes, sizes(c.data)) << c.name;

	// ASS: the long header line is left out of the header, a long event is
	// not read.
	const SubtitleData::Ptr ass = parseASS("[Script Info]\n" + tooLong + "\n[Events]\nFormat: Start, End, Text\n"
		"Dialogue: 0:00:01.00,0:00:02.00," + tooLong + "\nDialogue: 0:00:03.00,0:00:04.00,b\n");
	EXPECT_EQ("[Script Info]\n", bytesOf(ass->codecData));
	// The skipped event takes no running number, so the next one is 0.
	EXPECT_EQ((std::vector<Cue>{{3000 * MS, 1000 * MS, "0,,,,,,,,b"}}), cuesOf(ass, true));
}

TEST_F(SubtitleFileParsers, HostileLinesAreReadInOnePass)
{
	// Lines just under the bound in the shapes that cost a backtracking or
	// in-place reader time in the square of the line: each line here would
	// take such a reader many seconds.
	const std::size_t n = SUBTITLE_LINE_MAX_BYTES - 100;
	// n stays 100 bytes under the bound, which leaves room for the time and field prefixes.
	// Otherwise the lines would be skipped for their length and never reach the code under test.
	const std::string digits(n, '7');
	// Every end tag closes a style that is not open, so the bold runs pile up without ever being
	// closed.
	std::string tags;
	while (tags.size() < n)
		tags += "<b>x</i>";
	std::string codes;
	while (codes.size() < n)
		codes += "{y:i}a";
	const std::string head = "1\n00:00:01,000 --> 00:00:02,000\n";
	const std::string assHead = "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
		"Text\n";
	// No time is measured here; a reader whose work grows with the square of the line shows up as
	// a test that takes very long.
	for (int copy = 0; copy < 4; ++copy)
	{
		// Digits with no colon tempt a backtracking search to start again at each of them.
		EXPECT_TRUE(parseSRT(digits + "\n" + digits + "\n")->buffers.empty());
		const SubtitleData::Ptr tagged = parseSRT(head + tags + "\n");
		ASSERT_EQ(1u, tagged->buffers.size());
		std::string shown;
		for (const AttributedText::Run& run : attributedTextFromBuffer(tagged->buffers->front()).runs)
			shown += run.text;
		// Each piece of 8 bytes holds one visible "x", so the tags are all taken out and no letter
		// is lost.
		EXPECT_EQ(std::string(tags.size() / 8, 'x'), shown);

		// The first event has no readable start and is dropped. In the second only the end is
		// unreadable, and the event is kept.
		EXPECT_TRUE(parseASS(assHead + "Dialogue: 0," + digits + "\nDialogue: 0,0:00:01.00," + digits + "\n")
			->buffers.size() == 1);
		// All n commas belong to Text, the last field, and must not be split further.
		EXPECT_EQ(1u, parseASS(assHead + "Dialogue: 0,0:00:01.00,0:00:02.00,,,0,0,0,," + std::string(n, ',') + "\n")
			->buffers.size());

		// The first line opens a brace n times and never closes one, which would send a search for
		// "}" to the end of the line each time.
		EXPECT_EQ(2u, parseMicroDVD("{1}{}" + std::string(n, '{') + "\n{2}{}" + codes + "\n", -1)->buffers.size());
		// No frame number is ever closed, so there is no cue, though every brace looks like the
		// start of one.
		EXPECT_TRUE(parseMicroDVD(std::string(n / 2, '{') + std::string(n / 2, '1') + "\n", -1)->buffers.empty());
	}
}
