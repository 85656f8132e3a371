// Stream and tag properties of ffmpeg-made files, read through decodebin with
// the analyzer's hooks, compared field by field with ffprobe.

#include "AnalyzerDriver.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Vornex::Tindral;
using Model::MediaInfo;
using Model::Value;
using QuillonTest::AnalyzerDriver;
using QuillonTest::runCommand;
using Transcoding::GstMediaAnalyzer;

namespace {

// Null until file() first needs it, then shared by the tests of the suite, so a file made for one
// test is found again by the next.
std::unique_ptr<QuillonTest::TempDir> mediaDir;

// Prepends the common options and throws with ffmpeg's error text on a non-zero exit. "-y" keeps
// ffmpeg from stopping to ask about an existing output.
void ffmpeg(const std::vector<std::string>& arguments)
{
	std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
	all.insert(all.end(), arguments.begin(), arguments.end());
	QuillonTest::CommandResult result = runCommand("ffmpeg", all);
	if (result.exitCode != 0)
		throw std::runtime_error("ffmpeg failed: " + result.err);
}

// Declared ahead because file() and make() call each other: "cover.m4a" is built from "mono.m4a"
// and "still.png", which its recipe asks file() for.
void make(const std::string& name);

std::string file(const std::string& name)
	/// The file, made on first use: each test process makes only what it reads.
{
	if (!mediaDir)
		mediaDir.reset(new QuillonTest::TempDir("analyzer-media"));
	const std::string path = mediaDir->file(name);
	// A file that already exists is not made again, which lets the tests call file() repeatedly
	// with the same name and pay for one encode.
	if (::access(path.c_str(), F_OK) != 0)
		make(name);
	return path;
}

// Chooses the recipe by the exact name, so a new test file needs a branch here; an unlisted name
// throws. The tests rely on details of the recipes: the order of the "-map" options in
// "languages.mkv" fixes the order of its streams, and the bit rate of "program.mpg" is expected as
// a number.
void make(const std::string& name)
{
	const std::string path = mediaDir->file(name);
	// Three seconds at 25 frames per second are 75 frames, so the recipes with "-g", "50" get a
	// second key frame within the clip.
	const std::string video = "testsrc=size=320x240:rate=25:duration=3";
	const std::string tone = "sine=frequency=440:duration=3:sample_rate=48000";
	// One cue whose text is the file's own name, which keeps the two subtitle inputs apart.
	if (name == "eng.srt" || name == "fre.srt")
		QuillonTest::writeFile(path, "1\n00:00:00,500 --> 00:00:01,500\n" + name + "\n\n");
	else if (name == "languages.mkv")
		ffmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", tone, "-f", "lavfi", "-i", tone, "-i", file("eng.srt"),
			"-i", file("fre.srt"), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3", "-map", "4",
			"-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p", "-g", "50",
			"-c:a:0", "aac", "-b:a:0", "128k", "-ac:a:0", "2", "-c:a:1", "ac3", "-b:a:1", "448k", "-ac:a:1", "6",
			"-c:s", "srt", "-metadata", "title=Two Languages",
			"-metadata:s:a:0", "language=eng", "-metadata:s:a:0", "title=English Stereo",
			"-metadata:s:a:1", "language=ger", "-metadata:s:a:1", "title=German Surround",
			"-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=fre", path});
	else if (name == "pal.ts")
		ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i", tone,
			"-vf", "setsar=16/15", "-c:v", "mpeg2video", "-c:a", "ac3", "-b:a", "448k", path});
	else if (name == "clip.mp4")
		ffmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", tone, "-c:v", "libx264", "-profile:v", "high",
			"-pix_fmt", "yuv420p", "-g", "50", "-c:a", "aac", "-b:a", "128k", "-ac", "2",
			"-metadata", "title=A Clip", "-metadata", "date=2010", path});
	else if (name == "mono.m4a")
		ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=3:sample_rate=44100", "-c:a", "aac", "-ac", "1", path});
	else if (name == "still.png" || name == "still.jpg")
		ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", path});
	else if (name == "cover.m4a")
		ffmpeg({"-i", file("mono.m4a"), "-i", file("still.png"), "-map", "0", "-map", "1", "-c:a", "copy",
			"-c:v", "mjpeg", "-disposition:v", "attached_pic", path});
	else if (name == "program.mpg")
		ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=2", "-f", "lavfi", "-i", tone,
			"-c:v", "mpeg2video", "-c:a", "ac3", "-b:a", "192k", "-f", "vob", path});
	else if (name == "late-audio.mkv")
		ffmpeg({"-f", "lavfi", "-i", video, "-itsoffset", "1.5", "-f", "lavfi", "-i", tone, "-map", "0:v", "-map", "1:a",
			"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", path});
	else
		throw std::runtime_error("no recipe for " + name);
}

// Width, height, channels and level arrive as JSON numbers, but the sample rate and bit rate as
// strings, which is why compareWithFfprobe() runs std::stoi on those two.
Json::Value ffprobe(const std::string& path)
{
	QuillonTest::CommandResult result = runCommand("ffprobe",
		{"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
	Json::Value root;
	std::istringstream in(result.out);
	std::string errors;
	Json::CharReaderBuilder builder;
	if (!Json::parseFromStream(builder, in, &root, &errors))
		throw std::runtime_error("ffprobe output unreadable: " + errors);
	return root;
}

// Maps ffprobe's codec name to the MIME type expected from the analyzer. A codec without an entry
// stops the comparison, so a recipe with a new codec needs a line here too.
const std::map<std::string, std::string> MIME_TYPES = {
	{"h264", "video/x-h264"},
	{"aac", "audio/mpeg"},
	{"ac3", "audio/x-ac3"},
	{"mpeg2video", "video/mpeg"},
	{"subrip", "text/x-raw"},
};

std::string levelText(int level)
{
	// ffprobe's 31 is the caps' "3.1"; 30 is "3".
	return level % 10 == 0 ? std::to_string(level / 10) : std::to_string(level / 10) + "." + std::to_string(level % 10);
}

// Anything but a fraction becomes "none", which can't equal a text such as "25/1". A missing
// property thus fails the comparison with a readable value, and fractionValue() is not called on
// another type.
std::string fractionText(const Value& value)
{
	if (value.type() != Value::TYPE_FRACTION)
		return "none";
	return std::to_string(value.fractionValue().numerator) + "/" + std::to_string(value.fractionValue().denominator);
}

// Needed because ffprobe writes the profile as "High" and the caps as "high". The cast to unsigned
// char matters: std::tolower is undefined for negative values, which a plain char can hold.
std::string lower(std::string text)
{
	for (char& c : text)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return text;
}

class StackAnalyzer: public GstMediaAnalyzer
	/// The hooks alone, without a pipeline of the analyzer's own.
{
public:
	using GstMediaAnalyzer::GstMediaAnalyzer;
	~StackAnalyzer() override {}
};

// Keeps both results beyond the analyzer, which is local to analyze() and gone when that returns.
struct Analysis
{
	QuillonTest::PipelineResult run;
	MediaInfo::Ptr info;
};

// Runs the file to its end first and fetches the MediaInfo afterwards, since the hooks fill it
// during the run.
Analysis analyze(const std::string& path, bool decodeVideo = false)
{
	StackAnalyzer analyzer(path, false, decodeVideo);
	Analysis analysis;
	analysis.run = AnalyzerDriver::run(analyzer, path);
	analysis.info = analyzer.getMediaInfo();
	return analysis;
}

// Every stream ffprobe sees, in order within its kind, against the analyzer's.
void compareWithFfprobe(const std::string& path, const MediaInfo& info)
{
	// Adds the path and the whole MediaInfo to each failure message below, which shows what the
	// analyzer recorded instead.
	SCOPED_TRACE(path + "\n" + info.toString());
	const Json::Value probe = ffprobe(path);
	// Kinds outside this map, such as data streams, are skipped. The count() test has to come
	// before kinds[kind], as operator[] would insert an unknown kind and the closing loop would
	// then check it.
	std::map<std::string, MediaInfo::Stream::Type> kinds = {{"video", MediaInfo::Stream::TYPE_VIDEO},
		{"audio", MediaInfo::Stream::TYPE_AUDIO}, {"subtitle", MediaInfo::Stream::TYPE_SUBTITLE}};
	// The next position within each kind, starting at 0 when operator[] creates the entry. In
	// "languages.mkv" the English audio gets 0 and the German 1, whatever video or subtitles lie
	// between.
	std::map<MediaInfo::Stream::Type, size_t> next;
	size_t compared = 0;
	for (const Json::Value& expected : probe["streams"])
	{
		const std::string kind = expected["codec_type"].asString();
		// ffprobe lists a cover picture as a video stream, while the analyzer is expected to
		// report none. A missing "disposition" reads as null and then as 0, so such a stream is
		// compared.
		if (!kinds.count(kind) || expected["disposition"]["attached_pic"].asInt() == 1)
			continue;
		const MediaInfo::StreamList streams = info.streamsOfType(kinds[kind]);
		const size_t index = next[kinds[kind]]++;
		// Guards the indexing below. A failed ASSERT leaves this function but not the calling
		// test, which goes on with its next file.
		ASSERT_LT(index, streams->size()) << "missing " << kind << " stream " << index;
		const MediaInfo::Stream& stream = *(*streams)[index];
		SCOPED_TRACE("stream " + stream.name);
		++compared;

		const std::string codec = expected["codec_name"].asString();
		// Without this check an unknown codec would make at() throw instead of failing with the
		// codec's name.
		ASSERT_TRUE(MIME_TYPES.count(codec)) << codec;
		EXPECT_EQ(MIME_TYPES.at(codec), stream.property(MediaInfo::PROP_MIME_TYPE).stringValue());
		EXPECT_FALSE(stream.property(MediaInfo::PROP_CAPS).stringValue().empty());

		if (kind == "video")
		{
			EXPECT_EQ(expected["width"].asInt(), stream.property(MediaInfo::PROP_WIDTH).intValue());
			EXPECT_EQ(expected["height"].asInt(), stream.property(MediaInfo::PROP_HEIGHT).intValue());
			EXPECT_EQ(expected["r_frame_rate"].asString(), fractionText(stream.property(MediaInfo::PROP_FRAMERATE)));
			// ffprobe leaves the field out when the ratio is unknown, which is then taken as
			// square pixels. For "pal.ts" it gives "16:15": 720 pixels times 16/15 are 768, and
			// 768 to 576 is the 4:3 that MPEG-2 stores.
			std::string sar = expected.get("sample_aspect_ratio", "1:1").asString();
			sar[sar.find(':')] = '/';
			EXPECT_EQ(sar, fractionText(stream.property(MediaInfo::PROP_PIXEL_ASPECT_RATIO)));
			if (codec == "h264")
			{
				EXPECT_EQ(lower(expected["profile"].asString()), stream.property(MediaInfo::PROP_H264_PROFILE).stringValue());
				EXPECT_EQ(levelText(expected["level"].asInt()), stream.property(MediaInfo::PROP_H264_LEVEL).stringValue());
				// The exact number is the encoder's choice, so being above zero is enough to show
				// that it was read.
				EXPECT_GT(stream.property(MediaInfo::PROP_H264_NUM_REF_FRAMES).intValue(), 0);
			}
			if (codec == "mpeg2video")
			{
				EXPECT_EQ(2, stream.property(MediaInfo::PROP_MPEG_VERSION).intValue());
			}
		}
		if (kind == "audio")
		{
			EXPECT_EQ(expected["channels"].asInt(), stream.property(MediaInfo::PROP_CHANNELS).intValue());
			EXPECT_EQ(std::stoi(expected["sample_rate"].asString()), stream.property(MediaInfo::PROP_SAMPLE_RATE).intValue());
			// AC-3 states its bit rate in the frame header, so both readers must agree exactly;
			// the AAC rate is not compared. The isMember() test keeps std::stoi from throwing on
			// an absent value.
			if (codec == "ac3" && expected.isMember("bit_rate"))
			{
				EXPECT_EQ(std::stoi(expected["bit_rate"].asString()), stream.property(MediaInfo::PROP_BITRATE).intValue());
			}
		}
		if (expected["tags"].isMember("title"))
		{
			EXPECT_EQ(expected["tags"]["title"].asString(), stream.property(MediaInfo::PROP_NAME).stringValue());
		}
	}
	// Without this, a probe that lists no known stream would pass, as the loop would have compared
	// nothing.
	EXPECT_GT(compared, 0u);
	// Covers the other direction: streams that the analyzer has and ffprobe lacks. A kind not met
	// above counts as 0 here, so "mono.m4a" must have neither video nor subtitles.
	for (const auto& kind : kinds)
		EXPECT_EQ(next[kind.second], info.streamsOfType(kind.second)->size()) << "extra " << kind.first << " streams";
	if (probe["format"]["tags"].isMember("title"))
	{
		EXPECT_EQ(probe["format"]["tags"]["title"].asString(), info.property(MediaInfo::PROP_NAME).stringValue());
	}
}

} // namespace

class MediaAnalyzerStreamsPeerTest: public QuillonTest::GStreamerTest
{
public:
	// Lets go of the directory when the suite ends, not as late as the destruction of globals.
	static void TearDownTestSuite()
	{
		mediaDir.reset();
	}
};

TEST_F(MediaAnalyzerStreamsPeerTest, StreamsAgreeWithFfprobe)
{
	for (const std::string name : {"languages.mkv", "pal.ts", "clip.mp4", "mono.m4a"})
	{
		Analysis analysis = analyze(file(name));
		// An EXPECT, so that the comparison still runs and shows how far the analysis got.
		EXPECT_TRUE(analysis.run.eos) << name << ": " << analysis.run.errorText;
		compareWithFfprobe(file(name), *analysis.info);
	}
}

TEST_F(MediaAnalyzerStreamsPeerTest, LanguagesAndTitlesOfMatroska)
{
	Analysis analysis = analyze(file("languages.mkv"));
	const MediaInfo& info = *analysis.info;
	SCOPED_TRACE(info.toString());
	const MediaInfo::StreamList audio = info.streamsOfType(MediaInfo::Stream::TYPE_AUDIO);
	const MediaInfo::StreamList subtitles = info.streamsOfType(MediaInfo::Stream::TYPE_SUBTITLE);
	// Both sizes are asserted first because the table below indexes the second element of each
	// list.
	ASSERT_EQ(2u, audio->size());
	ASSERT_EQ(2u, subtitles->size());
	// The file carries the three-letter codes "eng", "ger" and "fre"; the analyzer is expected to
	// turn them into two upper-case letters and add the English name.
	const std::vector<std::pair<MediaInfo::Stream::Ptr, std::pair<std::string, std::string>>> expected = {
		{(*audio)[0], {"EN", "English"}}, {(*audio)[1], {"DE", "German"}},
		{(*subtitles)[0], {"EN", "English"}}, {(*subtitles)[1], {"FR", "French"}}};
	for (const auto& entry : expected)
	{
		EXPECT_EQ(entry.second.first, entry.first->property(MediaInfo::PROP_LANGUAGE_CODE).stringValue()) << entry.first->name;
		EXPECT_EQ(entry.second.second, entry.first->property(MediaInfo::PROP_LANGUAGE_NAME).stringValue()) << entry.first->name;
	}
	// The file is described by its first caps, ahead of the demuxer.
	EXPECT_EQ("video/x-matroska", info.property(MediaInfo::PROP_MIME_TYPE).stringValue());
	EXPECT_FALSE(info.property(MediaInfo::PROP_FORMAT_DESCRIPTION).stringValue().empty());
}

// Program streams carry AC-3 as a private stream, for which GStreamer has a caps name of its own.
// The recorded type must still be the common one, and 192000 is the recipe's "192k".
TEST_F(MediaAnalyzerStreamsPeerTest, ProgramStreamAc3IsRecordedAsAc3)
{
	Analysis analysis = analyze(file("program.mpg"));
	SCOPED_TRACE(analysis.info->toString());
	const MediaInfo::StreamList audio = analysis.info->streamsOfType(MediaInfo::Stream::TYPE_AUDIO);
	ASSERT_EQ(1u, audio->size());
	EXPECT_EQ("audio/x-ac3", (*audio)[0]->property(MediaInfo::PROP_MIME_TYPE).stringValue());
	EXPECT_EQ(192000, (*audio)[0]->property(MediaInfo::PROP_BITRATE).intValue());
}

// The recipe attaches the picture with the "attached_pic" disposition and copies the audio, so one
// audio stream and no video stream must remain.
TEST_F(MediaAnalyzerStreamsPeerTest, CoverArtIsNoVideoStream)
{
	Analysis analysis = analyze(file("cover.m4a"));
	SCOPED_TRACE(analysis.info->toString());
	EXPECT_TRUE(analysis.run.eos) << analysis.run.errorText;
	EXPECT_FALSE(analysis.info->videoStream());
	EXPECT_EQ(1u, analysis.info->streamsOfType(MediaInfo::Stream::TYPE_AUDIO)->size());
}

TEST_F(MediaAnalyzerStreamsPeerTest, StillPicturesHaveAFileTypeAndNoStream)
{
	for (const auto& entry : std::map<std::string, std::string>{{"still.png", "image/png"}, {"still.jpg", "image/jpeg"}})
	{
		Analysis analysis = analyze(file(entry.first));
		SCOPED_TRACE(analysis.info->toString());
		// Asks only that the run did not time out; unlike the other tests it does not require the
		// end of the stream.
		EXPECT_FALSE(analysis.run.timedOut) << entry.first;
		EXPECT_EQ(entry.second, analysis.info->property(MediaInfo::PROP_MIME_TYPE).stringValue());
		EXPECT_TRUE(analysis.info->streams->empty()) << entry.first;
	}
}

// With decodeVideo set the pipeline goes on to raw video, whose caps must not replace what was
// recorded from the H.264 caps.
TEST_F(MediaAnalyzerStreamsPeerTest, DecodedVideoKeepsTheCompressedDescription)
{
	Analysis analysis = analyze(file("clip.mp4"), true);
	SCOPED_TRACE(analysis.info->toString());
	EXPECT_TRUE(analysis.run.eos) << analysis.run.errorText;
	MediaInfo::Stream::Ptr video = analysis.info->videoStream();
	ASSERT_TRUE(video);
	// Position 0 makes this a prefix test; the caps' further fields are left open.
	EXPECT_EQ(0u, video->property(MediaInfo::PROP_CAPS).stringValue().find("video/x-h264"));
	EXPECT_EQ("high", video->property(MediaInfo::PROP_H264_PROFILE).stringValue());
	EXPECT_EQ("A Clip", analysis.info->property(MediaInfo::PROP_NAME).stringValue());
}

TEST_F(MediaAnalyzerStreamsPeerTest, H264ProfileAndLevelComeFromCodecDataWhenTheCapsLackThem)
{
	// The demuxer's own caps, read in a paused pipeline.
	GstElement* pipeline = gst_parse_launch(("filesrc location=" + file("clip.mp4")
		+ " ! qtdemux name=demuxer demuxer.video_0 ! fakesink name=sink").c_str(), nullptr);
	ASSERT_TRUE(pipeline);
	gst_element_set_state(pipeline, GST_STATE_PAUSED);
	// Reaching PAUSED means that the sink holds its first buffer, so the demuxer has created
	// "video_0" and set its caps by now. The five seconds keep a stuck pipeline from hanging the
	// test.
	ASSERT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND));
	GstElement* demuxer = gst_bin_get_by_name(GST_BIN(pipeline), "demuxer");
	GstPad* pad = gst_element_get_static_pad(demuxer, "video_0");
	ASSERT_TRUE(pad);
	// The pad keeps its own reference to these caps, so making them writable yields a copy, and
	// removing fields leaves the pad's caps as they were.
	GstCaps* caps = gst_caps_make_writable(gst_pad_get_current_caps(pad));
	gst_structure_remove_fields(gst_caps_get_structure(caps, 0), "profile", "level", nullptr);

	StackAnalyzer analyzer(file("clip.mp4"), false, false);
	{
		// The mutex is held around processStream(), as in the other direct calls of this hook; the
		// block ends the lock before the results are read.
		Poco::ScopedLock<Transcoding::TranscodingMutex> lock(analyzer.getMutex());
		EXPECT_TRUE(analyzer.processStream(pad, caps));
	}
	MediaInfo::Stream::Ptr video = analyzer.getMediaInfo()->videoStream();
	ASSERT_TRUE(video);
	const Json::Value probe = ffprobe(file("clip.mp4"));
	EXPECT_EQ("high", video->property(MediaInfo::PROP_H264_PROFILE).stringValue());
	// Stream 0 is the video because the recipe names the video input first.
	EXPECT_EQ(levelText(probe["streams"][0]["level"].asInt()), video->property(MediaInfo::PROP_H264_LEVEL).stringValue());
	EXPECT_GT(video->property(MediaInfo::PROP_H264_NUM_REF_FRAMES).intValue(), 0);
	EXPECT_EQ(320, video->property(MediaInfo::PROP_WIDTH).intValue());

	gst_caps_unref(caps);
	gst_object_unref(pad);
	gst_object_unref(demuxer);
	// An element has to be back in the NULL state before its last reference goes.
	gst_element_set_state(pipeline, GST_STATE_NULL);
	gst_object_unref(pipeline);
}

// "-itsoffset" applies to the input after it, so the audio starts at 1.5 seconds and the video at
// 0.
TEST_F(MediaAnalyzerStreamsPeerTest, LateAudioGetsItsDataDelay)
{
	Analysis analysis = analyze(file("late-audio.mkv"));
	SCOPED_TRACE(analysis.info->toString());
	EXPECT_TRUE(analysis.run.eos) << analysis.run.errorText;
	const MediaInfo::StreamList audio = analysis.info->streamsOfType(MediaInfo::Stream::TYPE_AUDIO);
	ASSERT_EQ(1u, audio->size());
	const Value& delay = (*audio)[0]->property(MediaInfo::PROP_DATA_DELAY);
	ASSERT_EQ(Value::TYPE_NUMBER, delay.type());
	// The tolerance leaves room for the encoder's lead-in and the container's rounding: one AAC
	// frame of 1024 samples at 48000 Hz already lasts about 21 ms.
	EXPECT_NEAR(1.5, delay.numberValue(), 0.05);
}
