// A WebVTT document written from a sanitized track of styled texts, read by
// ffprobe and converted by ffmpeg.
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Subtitles/WebVTTExporter.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

using namespace SubtitlesTest;
using namespace Vornex::Tindral::Subtitles;
using Vornex::Foundation::AutoPtr;

namespace {

const std::string LRM = "\xE2\x80\x8E";
const std::string NBSP = "\xC2\xA0";

std::string timestamp(GstClockTime time)
{
	unsigned long long ms = time / GST_MSECOND;
	char text[32];
	std::snprintf(text, sizeof(text), "%02llu:%02llu:%02llu.%03llu", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
		ms % 1000);
	return text;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
	String s(text);
	s.replaceAll(what, with);
	text = s;
}

// The plain text a reader should get back: each run's empty lines stand as
// a no-break space, and the left-to-right marks are left out of the
// comparison.
std::string expectedText(const AttributedText& text)
{
	std::string result;
	for (const AttributedText::Run& run : text.runs)
	{
		bool first = true;
		Vornex::Foundation::Vector<String> lines = run.text.split('\n');
		for (const String& line : lines)
		{
			result += (first ? "" : "\n") + (line.empty() ? NBSP : std::string(line));
			first = false;
		}
	}
	replaceAll(result, LRM, "");
	return result;
}

// The text of an ASS dialogue line without override blocks and marks.
std::string dialogueText(const std::string& line)
{
	std::size_t position = 0;
	for (int i = 0; i < 9 && position != std::string::npos; ++i)
		position = line.find(',', position + 1);
	std::string text = position == std::string::npos ? std::string() : line.substr(position + 1);
	std::string plain;
	bool inBlock = false;
	for (char c : text)
	{
		if (c == '{')
			inBlock = true;
		else if (c == '}')
			inBlock = false;
		else if (!inBlock)
			plain += c;
	}
	replaceAll(plain, "\\N", "\n");
	replaceAll(plain, "\\h", NBSP);
	replaceAll(plain, LRM, "");
	return plain;
}

TEST(WebVTTPeer, FfprobeAndFfmpegReadTheCues)
{
	initGStreamer();
	TextAttributes a;
	std::vector<std::pair<GstClockTime, AttributedText>> cues = {
		{1000 * GST_MSECOND, text({{bold(), "Fish & Chips"}, {a, " <tag> x > y"}})},
		{3600 * GST_MSECOND, text({{bold(), "b "}, {merged({bold(), italic()}), "bi "}, {italic(), "i "},
			{merged({italic(), underlined()}), "iu"}, {a, "\nplain"}})},
		{3000 * GST_MSECOND, text({{a, "left" + LRM + "mark\n\nno" + NBSP + "break"}})},
	};
	const std::vector<std::pair<long, long>> expectedTimes = {{1000, 1500}, {3000, 600}, {3600, 2000}};
	const std::vector<GstClockTime> durations = {1500 * GST_MSECOND, 2000 * GST_MSECOND, 400 * GST_MSECOND};

	AutoPtr<SubtitleData> track = new SubtitleData("application/x-attributed-text", nullptr, SubtitleData::NANOSECONDS);
	for (std::size_t i = 0; i < cues.size(); ++i)
	{
		GstBuffer* buffer = attributedTextToBuffer(cues[i].second);
		GST_BUFFER_PTS(buffer) = cues[i].first;
		GST_BUFFER_DURATION(buffer) = durations[i];
		track->buffers.push_back(buffer);
	}
	GstBuffer* empty = gst_buffer_new();
	GST_BUFFER_PTS(empty) = 5 * GST_SECOND;
	track->buffers.push_back(empty);
	track->sanitize();
	ASSERT_EQ(3u, track->buffers.size());

	WebVTTExporter exporter;
	std::string document = "WEBVTT\n\n";
	std::vector<std::string> expectedTexts;
	for (GstBuffer* buffer : track->buffers)
	{
		AttributedText cue = attributedTextFromBuffer(buffer);
		std::string cueText = exporter.attributedTextToString(cue);
		ASSERT_FALSE(cueText.empty());
		ASSERT_EQ('\n', cueText[0]);
		document += timestamp(GST_BUFFER_PTS(buffer)) + " --> "
			+ timestamp(GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer)) + cueText + "\n\n";
		expectedTexts.push_back(expectedText(cue));
	}

	QuillonTest::TempDir dir;
	std::string path = dir.file("cues.vtt");
	QuillonTest::writeFile(path, document);

	auto probe = QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries", "format=format_name",
		"-of", "default=noprint_wrappers=1:nokey=1", path});
	ASSERT_EQ(0, probe.exitCode) << probe.err;
	EXPECT_EQ("webvtt\n", probe.out);

	auto packets = QuillonTest::runCommand("ffprobe", {"-v", "error", "-show_entries", "packet=pts_time,duration_time",
		"-of", "csv=p=0", path});
	ASSERT_EQ(0, packets.exitCode) << packets.err;
	std::istringstream rows(packets.out);
	std::string row;
	std::vector<std::pair<long, long>> times;
	while (std::getline(rows, row))
	{
		double pts = 0, duration = 0;
		ASSERT_EQ(2, std::sscanf(row.c_str(), "%lf,%lf", &pts, &duration)) << row;
		times.emplace_back(std::lround(pts * 1000), std::lround(duration * 1000));
	}
	EXPECT_EQ(expectedTimes, times) << document;

	auto converted = QuillonTest::runCommand("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "ass", "-"});
	ASSERT_EQ(0, converted.exitCode) << converted.err;
	std::vector<std::string> texts;
	std::istringstream lines(converted.out);
	std::string line;
	while (std::getline(lines, line))
	{
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.rfind("Dialogue:", 0) == 0)
			texts.push_back(dialogueText(line));
	}
	EXPECT_EQ(expectedTexts, texts) << document << converted.out;
}

} // namespace
