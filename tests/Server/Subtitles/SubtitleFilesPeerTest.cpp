// The file readers judged by real peers: cue times against what ffprobe
// reads from the same files, and ASS codec data and events in libass.
#include "SubtitlesTestSupport.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Subtitles/SubtitleFileParsers.h"
#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"

#include <ass/ass.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace SubtitlesTest;
using namespace Vornex::Tindral::Subtitles;

namespace {

// Checks the subtitle readers against two independent programs. Each sample is written to a
// temporary file for ffprobe and also read by our parser or loader; both results become lists of
// Timing, which expectSameCues compares in the packet time base of the format. The unit passed to
// ours must therefore match ffprobe's: milliseconds for SRT and SAMI, frames for MicroDVD,
// hundredths of a second for ASS. The ASS test also feeds codec data and cues to libass and reads
// the events back.
struct Timing
{
	std::int64_t start;
	std::int64_t duration;
};

std::vector<Timing> ffprobePackets(const std::string& path)
	/// pts and duration of every packet, in the stream's time base.
{
	QuillonTest::CommandResult result = QuillonTest::runCommand("ffprobe",
		{"-v", "error", "-show_packets", "-show_entries", "packet=pts,duration", "-of", "csv=p=0", path});
	EXPECT_EQ(0, result.exitCode) << result.err;
	std::vector<Timing> packets;
	std::istringstream lines(result.out);
	std::string line;
	while (std::getline(lines, line))
	{
		// A line without a leading number is dropped. A duration that is not a number, as in
		// "1000,N/A", stays -1, which expectSameCues leaves out because its threshold is 0 or
		// more.
		Timing t{0, -1};
		if (std::sscanf(line.c_str(), "%lld,%lld", reinterpret_cast<long long*>(&t.start),
			reinterpret_cast<long long*>(&t.duration)) >= 1)
			packets.push_back(t);
	}
	return packets;
}

// Starts are cut to the unit and durations rounded: 1999999999 ns in milliseconds gives
// (1999999999 + 500000) / 1000000 = 2000, where plain division would give 1999. Sanitizing changes
// the shared data itself, so a caller that needs the parser's own output must parse again.
std::vector<Timing> ours(const SubtitleData::Ptr& data, std::int64_t unit, bool sanitize = true)
	/// Durations rounded: a cue that lasts until the next one ends 1 ns early.
{
	if (sanitize)
		data->sanitize();
	std::vector<Timing> timings;
	for (GstBuffer* buffer : data->buffers)
		timings.push_back(Timing{static_cast<std::int64_t>(GST_BUFFER_PTS(buffer)) / unit,
			(static_cast<std::int64_t>(GST_BUFFER_DURATION(buffer)) + unit / 2) / unit});
	return timings;
}

// Starts must match for every cue, durations only where the peer reports at least "second",
// counted in the peer's unit. The size check returns from this function before the loop could
// index past the shorter list.
void expectSameCues(const std::vector<Timing>& peer, const std::vector<Timing>& own, std::int64_t second,
	const std::string& name)
{
	ASSERT_EQ(peer.size(), own.size()) << name;
	for (std::size_t i = 0; i < peer.size(); ++i)
	{
		EXPECT_EQ(peer[i].start, own[i].start) << name << " cue " << i;
		if (peer[i].duration >= second)
		{
			EXPECT_EQ(peer[i].duration, own[i].duration) << name << " cue " << i;
		}
	}
}

const std::string assHeader =
	"[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
	"Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
	"Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
	"MarginV, Encoding\nStyle: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,"
	"2,10,10,10,1\n\n";

} // namespace

TEST(SubtitleFilesPeer, SRTCueTimesMatchFFprobe)
{
	QuillonTest::TempDir dir("srt-peer");
	const std::pair<const char*, std::string> files[] = {
		{"plain", "1\n00:00:01,500 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:05,250\n<b>B</b>\n\n"},
		{"crlf", "1\r\n00:00:01,000 --> 00:00:04,000\r\nA\r\nB\r\n\r\n2\r\n00:01:00,123 --> 00:01:02,456\r\nC\r\n\r\n"},
		{"overlap", "1\n00:00:01,000 --> 00:00:06,000\nA\n\n2\n00:00:02,000 --> 00:00:04,000\nB\n\n"},
		{"tags", "1\n00:00:10,000 --> 00:00:12,000\n<font color=\"red\">x</font> <i>y</i> <unknown>z\n\n"},
		{"long", "1\n01:02:03,004 --> 01:02:05,000\nA\n\n"},
	};
	for (const auto& file : files)
	{
		std::string path = dir.file(std::string(file.first) + ".srt");
		QuillonTest::writeFile(path, file.second);
		initGStreamer();
		// One unit is 1000000 ns, so 00:00:01,500 becomes 1500. The threshold of 1000 leaves the
		// 500 ms of the first plain cue uncompared, while 5250 - 3000 = 2250 is compared.
		expectSameCues(ffprobePackets(path), ours(parseSRT(file.second), 1000000), 1000, file.first);
	}
}

TEST(SubtitleFilesPeer, MicroDVDFramesMatchFFprobe)
{
	QuillonTest::TempDir dir("sub-peer");
	const std::pair<const char*, std::string> files[] = {
		{"plain", "{10}{20}Hello|World\n{30}{90}B\n{100}{125}C\n"},
		{"styles", "{100}{150}{y:i}Hello\n{200}{260}{c:$0000FF}Blue\n{300}{400}a<b>b\n"},
		{"crlf", "{1}{25}A\r\n{50}{75}B\r\n{80}{99}C\r\n"},
	};
	for (const auto& file : files)
	{
		std::string path = dir.file(std::string(file.first) + ".sub");
		QuillonTest::writeFile(path, file.second);
		initGStreamer();
		// Frames stay as they are with a unit of 1: {10}{20} gives start 10 and duration 10. The
		// threshold of 0 compares each duration that ffprobe knows.
		expectSameCues(ffprobePackets(path), ours(parseMicroDVD(file.second, -1), 1), 0, file.first);
	}
}

TEST(SubtitleFilesPeer, ASSEventsMatchFFprobeAndLoadInLibass)
{
	QuillonTest::TempDir dir("ass-peer");
	// The first text holds a comma to prove that the last field takes the rest of the line. The
	// Comment line must give no cue: four lines, three events.
	const std::string events = "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
		"Dialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,Hello, world\n"
		"Comment: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,hidden\n"
		"Dialogue: 1,0:00:04.25,0:00:06.00,Default,,0,0,0,,{\\i1}Italic{\\i0} text\n"
		"Dialogue: 0,0:01:02.03,0:01:05.00,Default,,0,0,0,,Later\n";
	std::string script = assHeader + events;
	std::string path = dir.file("a.ass");
	QuillonTest::writeFile(path, script);
	initGStreamer();
	SubtitleData::Ptr data = parseASS(script);
	// Parsed a second time because ours sanitizes what it gets; data keeps the parser's own result
	// for libass.
	expectSameCues(ffprobePackets(path), ours(parseASS(script), 10000000), 100, "ass");

	ASS_Library* library = ass_library_init();
	ASS_Track* track = ass_new_track(library);
	GstMapInfo map;
	ASSERT_TRUE(gst_buffer_map(data->codecData, &map, GST_MAP_READ));
	ass_process_codec_private(track, reinterpret_cast<char*>(map.data), static_cast<int>(map.size));
	gst_buffer_unmap(data->codecData, &map);
	ASSERT_GE(track->n_styles, 1);
	EXPECT_STREQ("Default", track->styles[track->n_styles - 1].Name);
	EXPECT_EQ(384, track->PlayResX);
	for (GstBuffer* buffer : data->buffers)
	{
		ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
		// A chunk carries no times, so they are passed beside it, in milliseconds as libass counts
		// them.
		ass_process_chunk(track, reinterpret_cast<char*>(map.data), static_cast<int>(map.size),
			GST_BUFFER_PTS(buffer) / 1000000, GST_BUFFER_DURATION(buffer) / 1000000);
		gst_buffer_unmap(buffer, &map);
	}
	ASSERT_EQ(3, track->n_events);
	EXPECT_STREQ("Hello, world", track->events[0].Text);
	EXPECT_EQ(1000, track->events[0].Start);
	EXPECT_EQ(2500, track->events[0].Duration);
	EXPECT_STREQ("{\\i1}Italic{\\i0} text", track->events[1].Text);
	EXPECT_EQ(1, track->events[1].Layer);
	EXPECT_EQ(62030, track->events[2].Start);
	ass_free_track(track);
	ass_library_done(library);
}

TEST(SubtitleFilesPeer, SAMICueTimesMatchFFprobe)
{
	QuillonTest::TempDir dir("sami-peer");
	std::string path = dir.file("a.smi");
	QuillonTest::writeFile(path, "<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\">\n<!--\n.ENCC { Name: English; lang: en-US; }\n-->\n"
		"</STYLE>\n</HEAD>\n<BODY>\n<SYNC Start=1000><P Class=ENCC>Hello<br>world\n<SYNC Start=3000><P Class=ENCC>&nbsp;\n"
		"<SYNC Start=4500><P Class=ENCC><i>Again</i>\n<SYNC Start=7000><P Class=ENCC>&nbsp;\n"
		"<SYNC Start=8000><P Class=ENCC>Last one\n<SYNC Start=9999><P Class=ENCC>&nbsp;\n</BODY>\n</SAMI>\n");
	initGStreamer();
	// ffmpeg keeps the clearing SYNCs as empty packets; they end our cues.
	std::vector<Timing> peer;
	for (const Timing& t : ffprobePackets(path))
	{
		if (t.start != 3000 && t.start != 7000 && t.start != 9999)
			peer.push_back(t);
	}
	SubtitleReference reference;
	reference.type = SubtitleReference::TYPE_FILE;
	reference.mimeType = "application/x-smi";
	reference.path = path;
	SubtitleData::Ptr data = SubtitleLoader::getAllLoaders()->back()->loadSubtitle(reference, "");
	// The cue at 1000 ends 1 ns before the SYNC at 3000 and is rounded back to 2000. The loader's
	// result is compared as returned, without a sanitize call here.
	expectSameCues(peer, ours(data, 1000000, false), 1000, "sami");
}
