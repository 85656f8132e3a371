// Real pipelines with the subtitle elements: loaded tracks run beside
// generated video, are converted for the next element and burnt in; the
// burnt-in picture is judged against ffmpeg's ass filter on the same frame.
#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/SMISubtitleLoader.h"
#include "Vornex/Tindral/Subtitles/TextSubtitleLoader.h"
#include "Vornex/Tindral/Subtitles/WebVTTExporter.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using Vornex::Tindral::Subtitles::SubtitleData;
using Vornex::Tindral::Subtitles::SubtitleLoader;
using Vornex::Tindral::Subtitles::SubtitleReference;

namespace {

// The size equals PlayResX and PlayResY in the script below, so script units are pixels. The frame
// grabbing and the box search both count on WIDTH * HEIGHT luma bytes, 230400 per frame.
const int WIDTH = 640;
const int HEIGHT = 360;
const int TIMEOUT_MS = 60000;

// A bottom-aligned line from 0.5 s to 1.5 s and a centred one from 2 s to 3 s.
const char* const ASS_SCRIPT =
	"[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 360\n\n"
	"[V4+ Styles]\n"
	"Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
	"Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
	"MarginR, MarginV, Encoding\n"
	"Style: Default,Arial,40,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,10,10,20,1\n\n"
	"[Events]\n"
	"Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
	"Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Hgy bottom\n"
	"Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,{\\an5}Hgy middle\n";

// Both cues last one second, from 0.5 s and from 2 s. The tests expect the bold tag of the first
// to survive conversion to ASS and to WebVTT.
const char* const SRT_TEXT =
	"1\n00:00:00,500 --> 00:00:01,500\nHello <b>bold</b>\n\n"
	"2\n00:00:02,000 --> 00:00:03,000\nSecond <i>line</i>\n";

// A SAMI line lasts until the next SYNC, so the blank paragraph at 1500 ms is what ends the text
// that starts at 500 ms.
const char* const SAMI_TEXT =
	"<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\nP { font-family: Arial; }\n"
	".ENUSCC { Name: English; lang: en-US; }\n--></STYLE></HEAD><BODY>\n"
	"<SYNC Start=500><P Class=ENUSCC>Hello SAMI</P></SYNC>\n"
	"<SYNC Start=1500><P Class=ENUSCC>&nbsp;</P></SYNC>\n</BODY></SAMI>\n";

// Writes the content to the path, lets the loader analyse the file and loads the first track it
// reports. A file in which no track is found gives a null pointer, which callers have to check.
template <class Loader>
SubtitleData::Ptr loadTrack(const std::string& path, const std::string& content)
{
	QuillonTest::writeFile(path, content);
	Loader loader;
	Vornex::Foundation::List<SubtitleReference> references = loader.analyzeFile(Poco::Path(path));
	if (references.begin() == references.end())
		return SubtitleData::Ptr();
	return loader.loadSubtitle(*references.begin(), "UTF-8");
}

// The mapped memory may be read only until the unmap, so the bytes are copied out first. The
// caller keeps its reference to the buffer.
std::string bytesOf(GstBuffer* buffer)
{
	GstMapInfo map;
	gst_buffer_map(buffer, &map, GST_MAP_READ);
	std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
	gst_buffer_unmap(buffer, &map);
	return bytes;
}

// What a pad probe saw. The three vectors grow together, so one index describes one buffer, while
// caps holds only the latest caps event.
struct Collected
{
	std::mutex lock;
	std::vector<GstClockTime> times;
	std::vector<GstClockTime> durations;
	std::vector<std::string> bytes;
	std::string caps;
};

// Every buffer and the last caps through a pad.
GstPadProbeReturn collect(GstPad*, GstPadProbeInfo* info, gpointer data)
{
	Collected* collected = static_cast<Collected*>(data);
	// Probes run on the pad's streaming thread while the test may be reading from its own, as the
	// seek test does before playback.
	std::lock_guard<std::mutex> lock(collected->lock);
	if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
	{
		GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		collected->times.push_back(GST_BUFFER_PTS(buffer));
		collected->durations.push_back(GST_BUFFER_DURATION(buffer));
		collected->bytes.push_back(bytesOf(buffer));
	}
	else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info))
	{
		if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS)
		{
			// The parsed caps still belong to the event and are not released here; the string made
			// from them is a new allocation and is.
			GstCaps* caps = nullptr;
			gst_event_parse_caps(event, &caps);
			gchar* text = gst_caps_to_string(caps);
			collected->caps = text;
			g_free(text);
		}
	}
	// OK lets the item travel on and leaves the probe installed for the next one.
	return GST_PAD_PROBE_OK;
}

// Hooks collect onto a static pad of a named element. A failed assertion here leaves only this
// helper, not the test that called it.
void probe(GstElement* pipeline, const char* element, const char* pad, Collected* collected)
{
	GstElement* named = gst_bin_get_by_name(GST_BIN(pipeline), element);
	ASSERT_NE(nullptr, named);
	GstPad* target = gst_element_get_static_pad(named, pad);
	ASSERT_NE(nullptr, target);
	// The pad stores the bare pointer without a destroy notification, so the collected object has
	// to outlive the pipeline.
	gst_pad_add_probe(target,
		static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), collect,
		collected, nullptr);
	// Both lookups returned references of their own; dropping them leaves the pipeline's ownership
	// untouched.
	gst_object_unref(target);
	gst_object_unref(named);
}

GstElement* launch(const std::string& description, const SubtitleData::Ptr& track)
{
	GError* error = nullptr;
	// The parser can report an error and still return a pipeline, so the error and the null result
	// are handled separately.
	GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
	EXPECT_EQ(nullptr, error) << (error ? error->message : "");
	if (error)
		g_error_free(error);
	if (!pipeline)
		return nullptr;
	GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
	if (source)
	{
		// The track has to be set before the pipeline starts, since the source refuses to go to
		// PAUSED without one. The final nullptr ends the property list.
		g_object_set(source, "subtitle", track.get(), nullptr);
		gst_object_unref(source);
	}
	return pipeline;
}

// Black video through the subtitle source and the renderer, the subtitles
// through the transformer; frames end in the appsink "frames".
std::string burnInPipelineFrom(const std::string& video)
{
	// In launch syntax "source.subtitle_src" opens a second branch from the element named source,
	// and "renderer.subtitle_sink" joins it to the renderer again. With sync=false frames arrive
	// as fast as they are made, not in real time.
	return video + " ! subtitlesource name=source ! assrenderer name=renderer ! appsink name=frames sync=false "
		"source.subtitle_src ! subtitletransformer name=transformer ! renderer.subtitle_sink";
}

// At 25 frames a second 50 frames make two seconds of video, which covers the first cue of the
// test scripts, from 0.5 s to 1.5 s.
std::string burnInPipeline(int frames)
{
	return burnInPipelineFrom("videotestsrc pattern=black num-buffers=" + std::to_string(frames)
		+ " ! video/x-raw,format=I420,width=" + std::to_string(WIDTH) + ",height=" + std::to_string(HEIGHT)
		+ ",framerate=25/1");
}

struct Box
{
	int left = -1, top = -1, right = -1, bottom = -1;
	bool empty() const { return left < 0; }
	double centreX() const { return (left + right) / 2.0; }
	double centreY() const { return (top + bottom) / 2.0; }
	int height() const { return bottom - top + 1; }
};

// The box of the luma bytes clearly brighter than black.
Box litBox(const std::string& luma)
{
	Box box;
	for (int y = 0; y < HEIGHT; ++y)
		for (int x = 0; x < WIDTH; ++x)
		{
			// Without the cast a bright byte such as 235 would be negative where char is signed,
			// and would count as dark. The limit of 60 is well above video black at 16.
			if (static_cast<unsigned char>(luma[static_cast<size_t>(y * WIDTH + x)]) <= 60)
				continue;
			// The first lit pixel sets all four edges. Taking the minimum with the initial -1
			// instead would leave left and top at -1 for good.
			if (box.empty())
			{
				box.left = box.right = x;
				box.top = box.bottom = y;
			}
			box.left = std::min(box.left, x);
			box.right = std::max(box.right, x);
			box.top = std::min(box.top, y);
			box.bottom = std::max(box.bottom, y);
		}
	return box;
}

// Shared between the test and the sink's streaming thread. The wanted times are filled in before
// the pipeline runs; when none are given, frames are pulled and dropped.
struct FrameGrab
{
	std::mutex lock;
	std::map<GstClockTime, std::string> luma; // by PTS, the frames asked for
	std::vector<GstClockTime> wanted;
};

GstFlowReturn grabFrame(GstAppSink* sink, gpointer data)
{
	FrameGrab* grab = static_cast<FrameGrab*>(data);
	// The pulled sample is owned here and may be null at the end of the stream. Its buffer is only
	// lent, so the sample is released after the bytes have been copied.
	GstSample* sample = gst_app_sink_pull_sample(sink);
	if (!sample)
		return GST_FLOW_OK;
	GstBuffer* buffer = gst_sample_get_buffer(sample);
	std::lock_guard<std::mutex> lock(grab->lock);
	// Times must match a PTS exactly, so a wanted time has to be a multiple of the 40 ms frame
	// length: 2400 ms is frame 60. An I420 frame starts with its luma plane, so its first WIDTH *
	// HEIGHT bytes are the brightness and the colour planes are cut off.
	for (GstClockTime time : grab->wanted)
		if (GST_BUFFER_PTS(buffer) == time)
			grab->luma[time] = bytesOf(buffer).substr(0, static_cast<size_t>(WIDTH * HEIGHT));
	gst_sample_unref(sample);
	return GST_FLOW_OK;
}

void grabFrames(GstElement* pipeline, FrameGrab* grab)
{
	GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "frames");
	ASSERT_NE(nullptr, sink);
	// Zeroing the structure leaves the other callbacks unset. The sink copies it, so a local
	// variable is enough, whereas grab is kept by pointer and has to outlive the pipeline.
	GstAppSinkCallbacks callbacks = {};
	callbacks.new_sample = grabFrame;
	gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, grab, nullptr);
	gst_object_unref(sink);
}

class SubtitlePipelines: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		// A skip raised in SetUp also keeps the test body from running.
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP() << "ffmpeg is not installed";
	}

	QuillonTest::TempDir dir;
};

// What ffmpeg's ass filter draws on black frames of the same size: the luma
// of the frames at the given times (25 frames a second).
std::map<GstClockTime, std::string> ffmpegFrames(const std::string& video, const std::string& script,
	const std::vector<GstClockTime>& times, const std::string& outPath)
{
	// Raw gray output has one byte per pixel and no headers, so frame n starts at byte n * WIDTH *
	// HEIGHT of the file.
	const QuillonTest::CommandResult result = QuillonTest::runCommand("ffmpeg",
		{"-hide_banner", "-loglevel", "error", "-y", "-i", video, "-vf", "ass=" + script, "-pix_fmt", "gray", "-f",
			"rawvideo", outPath});
	EXPECT_EQ(0, result.exitCode) << result.err;
	const std::string all = QuillonTest::readFile(outPath);
	std::map<GstClockTime, std::string> frames;
	const size_t size = static_cast<size_t>(WIDTH * HEIGHT);
	for (GstClockTime time : times)
	{
		// One frame lasts 40 ms, so 1 s is frame 25 and 2400 ms is frame 60.
		const size_t index = static_cast<size_t>(time / (40 * GST_MSECOND));
		// A time past the end of the output is left out of the map, and the caller notices from
		// the number of frames.
		if ((index + 1) * size <= all.size())
			frames[time] = all.substr(index * size, size);
	}
	return frames;
}

TEST_F(SubtitlePipelines, BurntInLinesSitWhereFfmpegPutsThemAtTheFontScale)
{
	const std::string script = dir.file("lines.ass");
	SubtitleData::Ptr track = loadTrack<Vornex::Tindral::Subtitles::ASSSubtitleLoader>(script, ASS_SCRIPT);
	ASSERT_TRUE(track);
	// Both times fall inside their line, 0.5 s to 1.5 s and 2 s to 3 s, and on a frame boundary.
	const GstClockTime bottomLine = GST_SECOND;
	const GstClockTime middleLine = 2400 * GST_MSECOND;

	// A black H.264 video, coded losslessly so that black stays black.
	QuillonTest::MediaSpec spec;
	spec.seconds = 4;
	spec.width = WIDTH;
	spec.height = HEIGHT;
	spec.audioCodec = "";
	spec.extraArguments = {"-vf", "drawbox=c=black:t=fill", "-qp", "0"};
	const std::string video = QuillonTest::MediaMaker::make(dir.file("black.mkv"), spec);

	// The same file feeds this pipeline and ffmpeg, so differences in the picture come from
	// drawing the text.
	GstElement* pipeline = launch(burnInPipelineFrom("filesrc location=" + video
		+ " ! matroskademux ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=I420"), track);
	ASSERT_NE(nullptr, pipeline);
	FrameGrab grab;
	// No line is shown at time 0, so that frame shows whether the background alone stays dark.
	grab.wanted = {bottomLine, middleLine, 0};
	grabFrames(pipeline, &grab);
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, TIMEOUT_MS);
	gst_object_unref(pipeline);
	ASSERT_TRUE(result.eos) << result.errorText;

	std::map<GstClockTime, std::string> theirs =
		ffmpegFrames(video, script, {bottomLine, middleLine}, dir.file("ffmpeg.gray"));
	// The counts are checked first because indexing the maps with a missing time would insert an
	// empty string, which litBox would then read past its end.
	ASSERT_EQ(3u, grab.luma.size());
	ASSERT_EQ(2u, theirs.size());
	EXPECT_TRUE(litBox(grab.luma[0]).empty());

	const Box ours = litBox(grab.luma[bottomLine]);
	const Box ffmpeg = litBox(theirs[bottomLine]);
	ASSERT_FALSE(ours.empty());
	ASSERT_FALSE(ffmpeg.empty());
	EXPECT_NEAR(ffmpeg.centreX(), ours.centreX(), 2.0);
	// The line hangs on its bottom edge, so a taller text grows upwards and only the bottom can be
	// compared directly.
	EXPECT_NEAR(ffmpeg.bottom, ours.bottom, 2.0);
	// The text is expected to be about 1.2 times as tall as ffmpeg's, with 1.1 to 1.3 accepted: 36
	// rows against 30 would be exact.
	EXPECT_NEAR(1.2, static_cast<double>(ours.height()) / ffmpeg.height(), 0.1)
		<< ours.height() << " against " << ffmpeg.height();
	// Puts both boxes into the test report, so the measured positions can be read even when the
	// test passes.
	RecordProperty("bottomLine", std::to_string(ours.left) + "," + std::to_string(ours.top) + "," + std::to_string(ours.right) + ","
		+ std::to_string(ours.bottom) + " ffmpeg " + std::to_string(ffmpeg.left) + "," + std::to_string(ffmpeg.top) + ","
		+ std::to_string(ffmpeg.right) + "," + std::to_string(ffmpeg.bottom));

	const Box oursMiddle = litBox(grab.luma[middleLine]);
	const Box ffmpegMiddle = litBox(theirs[middleLine]);
	ASSERT_FALSE(oursMiddle.empty());
	ASSERT_FALSE(ffmpegMiddle.empty());
	EXPECT_NEAR(ffmpegMiddle.centreX(), oursMiddle.centreX(), 2.0);
	// The \an5 line is anchored at its middle, so the extra height spreads up and down and the
	// centres have to agree.
	EXPECT_NEAR(ffmpegMiddle.centreY(), oursMiddle.centreY(), 2.0);
	EXPECT_NEAR(1.2, static_cast<double>(oursMiddle.height()) / ffmpegMiddle.height(), 0.1);
}

TEST_F(SubtitlePipelines, SrtAndSamiTracksReachTheRendererAsASS)
{
	// Each row pairs a loaded track with the start of the ASS text expected for its first cue, in
	// which the SRT bold tag has become {\b700}.
	struct Case
	{
		const char* name;
		SubtitleData::Ptr track;
		const char* firstText;
	} cases[] = {
		{"SRT", loadTrack<Vornex::Tindral::Subtitles::SrtSubtitleLoader>(dir.file("movie.srt"), SRT_TEXT),
			"0,,Default,,0000,0000,0000,,Hello {\\b700}bold"},
		{"SAMI", loadTrack<Vornex::Tindral::Subtitles::SMISubtitleLoader>(dir.file("movie.smi"), SAMI_TEXT),
			"0,,Default,,0000,0000,0000,,Hello SAMI"},
	};
	for (Case& c : cases)
	{
		ASSERT_TRUE(c.track) << c.name;
		GstElement* pipeline = launch(burnInPipeline(50), c.track);
		ASSERT_NE(nullptr, pipeline);
		Collected collected;
		// This pad lies behind the transformer, so the probe sees the converted text and not what
		// the loader produced.
		probe(pipeline, "renderer", "subtitle_sink", &collected);
		FrameGrab grab;
		// One second lies within the first cue of both tracks, and 200 ms lies before it starts,
		// so one frame must show text and the other none.
		grab.wanted = {GST_SECOND, 200 * GST_MSECOND};
		grabFrames(pipeline, &grab);
		const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, TIMEOUT_MS);
		gst_object_unref(pipeline);
		EXPECT_TRUE(result.eos) << c.name << ": " << result.errorText;

		// A find result of 0 means the caps start with this text; whatever codec data follows is
		// not compared.
		EXPECT_EQ(0u, collected.caps.find("application/x-ass, codec_data=(buffer)")) << collected.caps;
		// The next lines read element 0, so an empty collection has to end the test here.
		ASSERT_FALSE(collected.bytes.empty()) << c.name;
		EXPECT_EQ(0u, collected.bytes[0].find(c.firstText)) << collected.bytes[0];
		EXPECT_EQ(500 * GST_MSECOND, collected.times[0]) << c.name;
		EXPECT_FALSE(litBox(grab.luma[GST_SECOND]).empty()) << c.name;
		EXPECT_TRUE(litBox(grab.luma[200 * GST_MSECOND]).empty()) << c.name;
	}
}

TEST_F(SubtitlePipelines, BeforeAWebVTTCapsFilterTheCueBuffersAreExact)
{
	SubtitleData::Ptr track = loadTrack<Vornex::Tindral::Subtitles::SrtSubtitleLoader>(dir.file("cues.srt"), SRT_TEXT);
	ASSERT_TRUE(track);
	std::vector<std::string> expected;
	// The expected bytes come from running the exporter directly on the same track, plus one
	// terminating zero byte. That byte is built as string(1, '\0') because appending the literal
	// "\0" would add nothing.
	for (GstBuffer* buffer : track->buffers)
		expected.push_back(Vornex::Tindral::Subtitles::WebVTTExporter().attributedTextToString(
			Vornex::Tindral::Subtitles::attributedTextFromBuffer(buffer)) + std::string(1, '\0'));
	ASSERT_EQ(2u, expected.size());
	// Ties the start of the expected text to a fixed string, so the comparison below does not rest
	// on the exporter alone.
	EXPECT_EQ(0u, expected[0].find("\n&lrm;Hello <b>"));

	// The caps filter after the transformer leaves it WebVTT as the only output format. The 100
	// frames last 4 s, past the end of the second cue at 3 s.
	GstElement* pipeline = launch("videotestsrc num-buffers=100 ! video/x-raw,framerate=25/1 ! subtitlesource "
		"name=source ! fakesink sync=false source.subtitle_src ! subtitletransformer name=transformer ! "
		"text/x-web-vtt ! fakesink name=cues sync=false", track);
	ASSERT_NE(nullptr, pipeline);
	Collected collected;
	probe(pipeline, "cues", "sink", &collected);
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, TIMEOUT_MS);
	gst_object_unref(pipeline);
	EXPECT_TRUE(result.eos) << result.errorText;
	EXPECT_EQ("text/x-web-vtt", collected.caps);
	EXPECT_EQ(expected, collected.bytes);
	EXPECT_EQ((std::vector<GstClockTime>{500 * GST_MSECOND, 2 * GST_SECOND}), collected.times);
	EXPECT_EQ((std::vector<GstClockTime>{GST_SECOND, GST_SECOND}), collected.durations);
}

TEST_F(SubtitlePipelines, MicroDVDBesideH264TakesTheCapsFrameRate)
{
	QuillonTest::MediaSpec spec;
	spec.seconds = 4;
	spec.audioCodec = "";
	const std::string video = QuillonTest::MediaMaker::make(dir.file("clip.mp4"), spec);
	SubtitleData::Ptr track = loadTrack<Vornex::Tindral::Subtitles::MicroDVDSubtitleLoader>(dir.file("clip.sub"),
		"{25}{50}One\n{75}{88}Two\n");
	ASSERT_TRUE(track);
	// The loader cannot know the frame rate, so the track still counts in frames when it is handed
	// to the source.
	ASSERT_EQ(SubtitleData::FRAMES, track->timestampUnit);

	// The H.264 stream is not decoded here, so the frame rate has to come from the caps that the
	// demuxer announces.
	GstElement* pipeline = launch("filesrc location=" + video + " ! qtdemux ! subtitlesource name=source ! "
		"fakesink sync=false source.subtitle_src ! fakesink name=subs sync=false", track);
	ASSERT_NE(nullptr, pipeline);
	Collected collected;
	probe(pipeline, "subs", "sink", &collected);
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, TIMEOUT_MS);
	gst_object_unref(pipeline);
	EXPECT_TRUE(result.eos) << result.errorText;
	// At 25 frames a second a frame is 40 ms: frame 25 becomes 1 s and frame 75 becomes 3 s. The
	// lengths are 25 frames, or 1 s, and 88 - 75 = 13 frames, or 520 ms.
	EXPECT_EQ((std::vector<GstClockTime>{GST_SECOND, 3 * GST_SECOND}), collected.times);
	EXPECT_EQ((std::vector<GstClockTime>{GST_SECOND, 520 * GST_MSECOND}), collected.durations);
}

TEST_F(SubtitlePipelines, ASeekMidStreamSendsTheClippedSubtitleAgain)
{
	QuillonTest::MediaSpec spec;
	spec.seconds = 4;
	spec.audioCodec = "";
	const std::string video = QuillonTest::MediaMaker::make(dir.file("seek.mp4"), spec);
	SubtitleData::Ptr track = loadTrack<Vornex::Tindral::Subtitles::SrtSubtitleLoader>(dir.file("seek.srt"),
		"1\n00:00:01,000 --> 00:00:02,500\nAcross the seek\n");
	ASSERT_TRUE(track);

	GstElement* pipeline = launch("filesrc location=" + video + " ! qtdemux ! subtitlesource name=source ! "
		"fakesink sync=false source.subtitle_src ! fakesink name=subs sync=false", track);
	ASSERT_NE(nullptr, pipeline);
	Collected collected;
	probe(pipeline, "subs", "sink", &collected);
	ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PAUSED));
	// Going to PAUSED finishes asynchronously, so this waits up to 30 s for the preroll. Seeking
	// earlier could fail.
	ASSERT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND));
	{
		// Prerolled on the first gap: the subtitle itself has not gone out.
		std::lock_guard<std::mutex> lock(collected.lock);
		EXPECT_TRUE(collected.times.empty());
		collected.times.clear();
		collected.durations.clear();
	}
	// The accurate flag keeps the segment start at 1500 ms; without it the demuxer could begin at
	// a nearby keyframe and change the clipped times.
	ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
		static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 1500 * GST_MSECOND));
	// The flush discards the preroll, so the pipeline has to settle again before it is set to
	// play.
	ASSERT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND));
	gst_element_set_state(pipeline, GST_STATE_PLAYING);
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::waitForEnd(pipeline, TIMEOUT_MS);
	gst_element_set_state(pipeline, GST_STATE_NULL);
	gst_object_unref(pipeline);
	EXPECT_TRUE(result.eos) << result.errorText;
	// The cue runs from 1 s to 2.5 s. After the seek to 1.5 s it must arrive once, starting at 1.5
	// s with the remaining 1 s.
	ASSERT_EQ(1u, collected.times.size());
	EXPECT_EQ(1500 * GST_MSECOND, collected.times[0]);
	EXPECT_EQ(GST_SECOND, collected.durations[0]);
}

// Run in a process of its own by the next test, with an empty fontconfig
// configuration: the font list is built once per process.
TEST_F(SubtitlePipelines, EmptyFontConfigurationChild)
{
	// In an ordinary run of the whole suite the variable is unset and this test is skipped.
	if (!std::getenv("QUILLON_EMPTY_FONTCONFIG_CHILD"))
		GTEST_SKIP() << "run by WithoutAnyFontTheVideoStillEndsWithOneWarning";
	SubtitleData::Ptr track = loadTrack<Vornex::Tindral::Subtitles::ASSSubtitleLoader>(dir.file("lines.ass"), ASS_SCRIPT);
	ASSERT_TRUE(track);
	GstElement* pipeline = launch(burnInPipeline(50), track);
	ASSERT_NE(nullptr, pipeline);
	FrameGrab grab;
	grabFrames(pipeline, &grab);
	// The bus is read by hand here because the test has to count warnings on the way to the end of
	// the stream.
	GstBus* bus = gst_element_get_bus(pipeline);
	ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
	int warnings = 0;
	bool eos = false;
	std::string text;
	while (!eos)
	{
		GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
			static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
		ASSERT_NE(nullptr, message) << "no end of stream within 60 s";
		if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
			ADD_FAILURE() << "error message";
		// Warnings from other elements are left out of the count; only those of the element named
		// renderer matter.
		if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING
			&& std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) == "renderer")
		{
			GError* error = nullptr;
			// Parsing hands out a copy of the error, which is freed once the text has been taken.
			gst_message_parse_warning(message, &error, nullptr);
			text = error->message;
			g_error_free(error);
			++warnings;
		}
		// An error ends the loop as well, after being recorded as a failure, because no end of
		// stream may follow it.
		eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
		gst_message_unref(message);
	}
	gst_element_set_state(pipeline, GST_STATE_NULL);
	gst_object_unref(bus);
	gst_object_unref(pipeline);
	// The 50 frames must produce one warning between them, not one each.
	EXPECT_EQ(1, warnings);
	EXPECT_EQ("No usable font found: subtitles cannot be drawn", text);
}

TEST_F(SubtitlePipelines, WithoutAnyFontTheVideoStillEndsWithOneWarning)
{
	// The started process carries this variable, so it can never start another copy of itself from
	// here.
	if (std::getenv("QUILLON_EMPTY_FONTCONFIG_CHILD"))
		GTEST_SKIP();
	const std::string config = dir.file("fonts.conf");
	QuillonTest::writeFile(config, "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + dir.path()
		+ "/fontcache</cachedir></fontconfig>\n");
	// readlink adds no terminator. Zeroing the array and offering one byte less than its size
	// leaves a zero at the end of any path.
	char self[4096] = {};
	ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
	// Going through env sets both variables for the new process alone and leaves this one's
	// environment as it was.
	const QuillonTest::CommandResult result = QuillonTest::runCommand("env",
		{"FONTCONFIG_FILE=" + config, "QUILLON_EMPTY_FONTCONFIG_CHILD=1", self,
			"--gtest_filter=SubtitlePipelines.EmptyFontConfigurationChild"});
	EXPECT_EQ(0, result.exitCode) << result.out << result.err;
	// A skipped test also exits with 0, so the output has to show that the child really ran and
	// passed.
	EXPECT_NE(std::string::npos, result.out.find("[  PASSED  ] 1 test")) << result.out;
}

} // namespace
