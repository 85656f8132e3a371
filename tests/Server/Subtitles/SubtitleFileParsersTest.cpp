// The SRT, MicroDVD and ASS/SSA file parsers: tables of valid and broken
// texts and the tracks they give.
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileParsers.h"

#include <gtest/gtest.h>

using namespace SubtitlesTest;
using namespace Vornex::Tindral::Subtitles;

namespace {

const std::uint64_t MS = 1000000;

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

std::string bytesOf(GstBuffer* buffer)
{
	GstMapInfo map;
	gst_buffer_map(buffer, &map, GST_MAP_READ);
	std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
	gst_buffer_unmap(buffer, &map);
	return bytes;
}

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
	EXPECT_EQ(3u, parseMicroDVD(five, 3)->buffers.size());
	EXPECT_EQ(5u, parseMicroDVD(five, -1)->buffers.size());
}

TEST_F(SubtitleFileParsers, ASSScript)
{
	const std::string header = "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
		"Format: Name, Fontname, Fontsize\nStyle: Default,Arial,20\n\n";
	std::string script = "\xEF\xBB\xBF" + header;
	script.erase(0, 3);
	script += "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
		"Dialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,Hello, world\n"
		"Comment: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,hidden\n"
		"Dialogue: 0,x,0:00:03.00,Default,,0,0,0,,no start\n"
		"DIALOGUE: 1,0:01:02.03,0:01:01.00,Default,,0,0,0,,{\\i1}Back\n"
		"Dialogue: 2,0:00:01.5\n";
	SubtitleData::Ptr data = parseASS(script);
	EXPECT_EQ("application/x-ass", data->mimeType);
	ASSERT_NE(nullptr, data->codecData);
	EXPECT_EQ(header, bytesOf(data->codecData));
	std::vector<Cue> expected = {
		{1000 * MS, 2500 * MS, "0, 0,Default,,0,0,0,,Hello, world"},
		{62030 * MS, std::uint64_t(-1), "1, 1,Default,,0,0,0,,{\\i1}Back"},
		{1500 * MS, std::uint64_t(-1), "2, 2,,,,,,,"}};
	EXPECT_EQ(expected, cuesOf(data, true));

	// SSA: no Layer field; "[EVENTS]" with blanks and a lower-case format.
	SubtitleData::Ptr ssa = parseASS("[Script Info]\n  [EVENTS]  \nformat: Marked, Start, End, Style, Name, MarginL, "
		"MarginR, MarginV, Effect, Text\nDialogue: Marked=0,0:00:01.5,0:00:02.50,Default,,0,0,0,,Hi\n");
	EXPECT_EQ((std::vector<Cue>{{1500 * MS, 1000 * MS, "0,,Default,,0,0,0,,Hi"}}), cuesOf(ssa, true));

	// A Format line before the events does not count; no events line at all
	// keeps the whole text as header.
	EXPECT_TRUE(parseASS("Format: Start, End, Text\n[Events]\nDialogue: 0:00:01.00,0:00:02.00,x\n")->buffers.empty());
	SubtitleData::Ptr noEvents = parseASS("a\nb");
	EXPECT_EQ("a\nb\n", bytesOf(noEvents->codecData));
	EXPECT_TRUE(noEvents->buffers.empty());
}
