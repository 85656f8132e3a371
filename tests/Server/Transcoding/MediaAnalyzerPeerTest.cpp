// The media analyzer run as the analysis task runs it (quillon-analyze, or
// in process), on ffmpeg-made files, judged against ffprobe.

#include "AnalysisTask.h"
#include "EngineLoops.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include "Vornex/Tindral/Model/JsonDeserializer.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Transcoding/GstMediaAnalyzer.h"
#include "Vornex/Tindral/Transcoding/VideoDecoderLimits.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Vornex::Tindral;
using Model::MediaInfo;
using Model::Value;
using QuillonTest::AnalysisOutcome;
using QuillonTest::runCommand;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Future;
using Transcoding::MediaAnalyzer;

namespace {

// Shared by all tests of the suite: the first call of file() creates it and TearDownTestSuite
// releases it, so a clip encoded for one test serves the later ones. make() dereferences it
// without a check, so a clip must be asked for through file(), never by calling make() first.
std::unique_ptr<QuillonTest::TempDir> mediaDir;

// Declared ahead because the two functions call each other: the recipes of languages.mkv and
// cover.m4a ask file() for their own inputs.
void make(const std::string& name);

std::string file(const std::string& name)
	/// The file, made on first use.
{
	if (!mediaDir)
		mediaDir.reset(new QuillonTest::TempDir("analyzer-task-media"));
	const std::string path = mediaDir->file(name);
	// Existence alone decides: a file that is already there is returned as it is, so its recipe
	// runs once per suite. A name without a recipe ends in the exception at the bottom of make().
	if (::access(path.c_str(), F_OK) != 0)
		make(name);
	return path;
}

// Picks the ffmpeg recipe by file name. The tests' expected numbers come from these arguments
// (sizes, durations, offsets, key frame spacing, languages), so changing a recipe means checking
// each test that names the file. The recursion through file() ends after one step, since the
// inputs asked for have recipes without inputs of their own.
void make(const std::string& name)
{
	const std::string path = mediaDir->file(name);
	const std::string video = "testsrc2=size=320x240:rate=25:duration=3";
	const std::string tone = "sine=frequency=440:duration=3:sample_rate=48000";
	// Nested file() calls in an argument list are evaluated before this lambda is entered, so the
	// inputs exist by the time ffmpeg runs for the outer file.
	const auto ffmpeg = [&](const std::vector<std::string>& arguments) { QuillonTest::makeWithFfmpeg(path, arguments); };
	// Each subtitle file holds one cue from 0.5 s to 1.5 s, with its own name as text. In the
	// long.mp4 and minute.mp4 recipes below, a fixed group of 50 frames at 25 frames a second,
	// with scene cut detection off, puts a key frame at every 50 / 25 = 2 s; the tests' position
	// windows rely on it.
	if (name == "eng.srt" || name == "fre.srt")
		QuillonTest::writeFile(path, "1\n00:00:00,500 --> 00:00:01,500\n" + name + "\n\n");
	else if (name == "long.mp4")
		ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=40", "-f", "lavfi", "-i",
			"sine=frequency=440:duration=40:sample_rate=48000", "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high",
			"-pix_fmt", "yuv420p", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-c:a", "aac", "-b:a", "128k",
			"-ac", "2", "-metadata", "title=A Long Clip", "-metadata", "date=2010"});
	else if (name == "minute.mp4")
		ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=70", "-c:v", "libx264", "-preset",
			"ultrafast", "-pix_fmt", "yuv420p", "-g", "50", "-keyint_min", "50", "-sc_threshold", "0"});
	else if (name == "languages.mkv")
		ffmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", tone, "-f", "lavfi", "-i", tone, "-i", file("eng.srt"),
			"-i", file("fre.srt"), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3", "-map", "4",
			"-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p", "-g", "50",
			"-c:a:0", "aac", "-b:a:0", "128k", "-ac:a:0", "2", "-c:a:1", "ac3", "-b:a:1", "448k", "-ac:a:1", "6",
			"-c:s", "srt", "-metadata", "title=Two Languages",
			"-metadata:s:a:0", "language=eng", "-metadata:s:a:0", "title=English Stereo",
			"-metadata:s:a:1", "language=ger", "-metadata:s:a:1", "title=German Surround",
			"-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=fre"});
	else if (name == "pal.ts")
		ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=3", "-f", "lavfi", "-i", tone,
			"-vf", "setsar=16/15", "-c:v", "mpeg2video", "-c:a", "ac3", "-b:a", "448k"});
	else if (name == "mono.m4a")
		ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=3:sample_rate=44100", "-c:a", "aac", "-ac", "1"});
	else if (name == "still.png" || name == "still.jpg")
		ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64", "-frames:v", "1"});
	else if (name == "cover.m4a")
		ffmpeg({"-i", file("mono.m4a"), "-i", file("still.png"), "-map", "0", "-map", "1", "-c:a", "copy",
			"-c:v", "mjpeg", "-disposition:v", "attached_pic"});
	else if (name == "program.mpg")
		ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=2", "-f", "lavfi", "-i", tone,
			"-c:v", "mpeg2video", "-c:a", "ac3", "-b:a", "192k", "-f", "vob"});
	else if (name == "late-audio.mkv")
		ffmpeg({"-f", "lavfi", "-i", video, "-itsoffset", "1.5", "-f", "lavfi", "-i", tone, "-map", "0:v", "-map", "1:a",
			"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
	else if (name == "late-start.mkv")
		ffmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", tone, "-c:v", "libx264", "-pix_fmt", "yuv420p",
			"-c:a", "aac", "-output_ts_offset", "2"});
	else
		throw std::runtime_error("no recipe for " + name);
}

// Throws on malformed text, with the parser's message and the text itself, so that a tool's
// unexpected output shows up in the test failure instead of as a row of empty fields.
Json::Value parse(const std::string& text)
{
	Json::Value root;
	std::istringstream in(text);
	std::string errors;
	Json::CharReaderBuilder builder;
	if (!Json::parseFromStream(builder, in, &root, &errors))
		throw std::runtime_error("unreadable JSON: " + errors + "\n" + text);
	return root;
}

// In ffprobe's JSON, durations, bit rates and sample rates are strings, while width, channels and
// level are numbers. That is why the comparison mixes std::stod and std::stoi with asInt.
Json::Value ffprobe(const std::string& path)
{
	return parse(runCommand("ffprobe", {"-v", "error", "-show_format", "-show_streams", "-of", "json", path}).out);
}

// One file's result in two forms: json is the driver's whole line with status, timing and snapshot
// data, info is its "mediaInfo" part turned back into the model, so that the tests read it through
// the same properties as an analysis in process.
struct Described
{
	Json::Value json;
	MediaInfo::Ptr info;
};

std::map<std::string, Described> analyzeWithDriver(const std::vector<std::string>& names)
	/// quillon-analyze over the files, one JSON line each, by file name.
{
	std::vector<std::string> paths;
	for (const std::string& name : names)
		paths.push_back(file(name));
	const QuillonTest::CommandResult run = runCommand(std::string(QUILLON_BINARY_DIR) + "/bin/quillon-analyze", paths);
	std::map<std::string, Described> described;
	std::istringstream lines(run.out);
	std::size_t index = 0;
	// Lines carry no name that is checked here: the nth line is taken as the answer for names[n],
	// so the driver has to print in argument order. Lines beyond the last name are ignored.
	for (std::string line; std::getline(lines, line) && index < names.size(); ++index)
	{
		Described entry;
		entry.json = parse(line);
		entry.info = Model::JsonDeserializer::deserializeMediaInfo(entry.json["mediaInfo"]);
		described[names[index]] = entry;
	}
	// With 4 names and 3 lines the map has 3 entries and this throws, which lets the callers use
	// at() for each name they passed. A name given twice would also end here, as both share one
	// key. Of a long error output only the last 4000 characters are kept: from 10000, those from
	// 6000 on.
	if (described.size() != names.size())
		throw std::runtime_error("quillon-analyze gave " + std::to_string(described.size()) + " descriptions (exit "
			+ std::to_string(run.exitCode) + "): " + run.err.substr(run.err.size() > 4000 ? run.err.size() - 4000 : 0));
	return described;
}

// From ffprobe's codec names to the MIME types the analyzer reports. A codec without an entry
// fails an assertion in compareWithFfprobe, so a recipe with a new codec, compared there, needs a
// line here.
const std::map<std::string, std::string> MIME_TYPES = {
	{"h264", "video/x-h264"},
	{"aac", "audio/mpeg"},
	{"ac3", "audio/x-ac3"},
	{"mpeg2video", "video/mpeg"},
	{"subrip", "text/x-raw"},
};

// From the three-letter codes in the files' tags to the code and the English name expected of the
// analyzer. As with the codecs, a language missing here fails the comparison.
const std::map<std::string, std::pair<std::string, std::string>> LANGUAGES = {
	{"eng", {"EN", "English"}}, {"ger", {"DE", "German"}}, {"fre", {"FR", "French"}}};

std::string levelText(int level)
{
	// ffprobe's 31 is the caps' "3.1"; 30 is "3".
	return level % 10 == 0 ? std::to_string(level / 10) : std::to_string(level / 10) + "." + std::to_string(level % 10);
}

// A property of another type gives "none", which matches no ratio, so the test fails with readable
// text. The terms are compared as written: 50/2 would not equal ffprobe's 25/1.
std::string fractionText(const Value& value)
{
	if (value.type() != Value::TYPE_FRACTION)
		return "none";
	return std::to_string(value.fractionValue().numerator) + "/" + std::to_string(value.fractionValue().denominator);
}

// std::tolower is defined only for values of unsigned char and EOF, hence the cast before the
// call: a plain char may be negative. It turns ffprobe's profile "High" into the "high" of the
// caps.
std::string lower(std::string text)
{
	for (char& c : text)
		c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return text;
}

// A property that is not a number becomes -1, which lies outside the tolerance of each value
// expected here, including the delay of 0 ± 0.05 s. A missing property therefore fails its check.
double number(const Value& value)
{
	return value.type() == Value::TYPE_NUMBER ? value.numberValue() : -1.0;
}

// Pairs the streams by kind and order: ffprobe's second audio stream is held against the
// analyzer's second. An ASSERT in here leaves only this function, so the calling test goes on with
// its next file.
void compareWithFfprobe(const std::string& path, const MediaInfo& info)
{
	SCOPED_TRACE(path + "\n" + info.toString());
	const Json::Value probe = ffprobe(path);
	EXPECT_TRUE(info.errors->empty());
	EXPECT_NEAR(std::stod(probe["format"]["duration"].asString()), number(info.property(MediaInfo::PROP_DURATION)), 0.1);
	// The bit rate's tolerance grows with the value, 2 % of it: 8000 for a file of 400000 bit/s.
	// The duration above has a fixed one of 0.1 s.
	const double fileBitrate = std::stod(probe["format"]["bit_rate"].asString());
	EXPECT_NEAR(fileBitrate, number(info.property(MediaInfo::PROP_BITRATE)), fileBitrate * 0.02);
	// probe is const, so looking up absent tags yields a null value and adds nothing; isMember on
	// null is false, and a file without tags skips this check.
	if (probe["format"]["tags"].isMember("title"))
	{
		EXPECT_EQ(probe["format"]["tags"]["title"].asString(), info.property(MediaInfo::PROP_NAME).stringValue());
	}

	std::map<std::string, MediaInfo::Stream::Type> kinds = {{"video", MediaInfo::Stream::TYPE_VIDEO},
		{"audio", MediaInfo::Stream::TYPE_AUDIO}, {"subtitle", MediaInfo::Stream::TYPE_SUBTITLE}};
	// Per kind, how many of ffprobe's streams have been seen so far. It gives the index of the
	// next stream to compare and, after the loop, the count the analyzer has to match.
	std::map<MediaInfo::Stream::Type, size_t> next;
	for (const Json::Value& expected : probe["streams"])
	{
		const std::string kind = expected["codec_type"].asString();
		// ffprobe lists cover art as a video stream flagged attached_pic, which the analyzer is
		// not expected to report as a stream. Skipping it before next is advanced keeps the
		// indices of the real video streams in step.
		if (!kinds.count(kind) || expected["disposition"]["attached_pic"].asInt() == 1)
			continue;
		const MediaInfo::StreamList streams = info.streamsOfType(kinds[kind]);
		const size_t index = next[kinds[kind]]++;
		ASSERT_LT(index, streams->size()) << "missing " << kind << " stream " << index;
		const MediaInfo::Stream& stream = *(*streams)[index];
		SCOPED_TRACE("stream " + stream.name);

		const std::string codec = expected["codec_name"].asString();
		ASSERT_TRUE(MIME_TYPES.count(codec)) << codec;
		EXPECT_EQ(MIME_TYPES.at(codec), stream.property(MediaInfo::PROP_MIME_TYPE).stringValue());
		if (kind == "video")
		{
			EXPECT_EQ(expected["width"].asInt(), stream.property(MediaInfo::PROP_WIDTH).intValue());
			EXPECT_EQ(expected["height"].asInt(), stream.property(MediaInfo::PROP_HEIGHT).intValue());
			EXPECT_EQ(expected["r_frame_rate"].asString(), fractionText(stream.property(MediaInfo::PROP_FRAMERATE)));
			// ffprobe writes 16:15 where fractionText gives 16/15, so the colon is replaced. A
			// stream without the field counts as having square pixels, 1/1.
			std::string sar = expected.get("sample_aspect_ratio", "1:1").asString();
			sar[sar.find(':')] = '/';
			EXPECT_EQ(sar, fractionText(stream.property(MediaInfo::PROP_PIXEL_ASPECT_RATIO)));
			if (codec == "h264")
			{
				EXPECT_EQ(lower(expected["profile"].asString()), stream.property(MediaInfo::PROP_H264_PROFILE).stringValue());
				EXPECT_EQ(levelText(expected["level"].asInt()), stream.property(MediaInfo::PROP_H264_LEVEL).stringValue());
			}
		}
		if (kind == "audio")
		{
			EXPECT_EQ(expected["channels"].asInt(), stream.property(MediaInfo::PROP_CHANNELS).intValue());
			EXPECT_EQ(std::stoi(expected["sample_rate"].asString()), stream.property(MediaInfo::PROP_SAMPLE_RATE).intValue());
			// ffprobe knows a stream's own bit rate only for some containers; without one there is
			// nothing to compare with.
			if (expected.isMember("bit_rate"))
			{
				const double bitrate = std::stod(expected["bit_rate"].asString());
				// AC-3 states its constant rate in each frame, so 448000 must come out exactly.
				// AAC varies around its target: a stream of 128000 may be off by 12800.
				const double tolerance = codec == "ac3" ? 0.0 : bitrate * 0.1;
				EXPECT_NEAR(bitrate, number(stream.property(MediaInfo::PROP_AVERAGE_BITRATE)), tolerance);
				// The average rate is required whenever ffprobe has one, the plain bit rate is
				// checked only where the analyzer reports it.
				if (stream.hasProperty(MediaInfo::PROP_BITRATE))
				{
					EXPECT_NEAR(bitrate, number(stream.property(MediaInfo::PROP_BITRATE)), tolerance);
				}
			}
		}
		// "und" is the code for an undetermined language, which names nothing to look up in
		// LANGUAGES.
		if (expected["tags"].isMember("language") && expected["tags"]["language"].asString() != "und")
		{
			const std::string code = expected["tags"]["language"].asString();
			ASSERT_TRUE(LANGUAGES.count(code)) << code;
			EXPECT_EQ(LANGUAGES.at(code).first, stream.property(MediaInfo::PROP_LANGUAGE_CODE).stringValue());
			EXPECT_EQ(LANGUAGES.at(code).second, stream.property(MediaInfo::PROP_LANGUAGE_NAME).stringValue());
		}
		if (expected["tags"].isMember("title"))
		{
			EXPECT_EQ(expected["tags"]["title"].asString(), stream.property(MediaInfo::PROP_NAME).stringValue());
		}
	}
	// The loop above finds missing streams, this finds surplus ones. For a kind ffprobe never
	// listed, next supplies 0, so mono.m4a must come without video and subtitle streams.
	for (const auto& kind : kinds)
		EXPECT_EQ(next[kind.second], info.streamsOfType(kind.second)->size()) << "extra " << kind.first << " streams";
}

// True if every colour byte equals the first byte, as in a black or evenly grey picture; an even
// red one is not blank, since its channels differ. The fourth byte of a pixel, alpha or padding,
// is left out, which suits BGRx, RGBx and RGBA alike. Rows are found by stride because they may be
// wider than width * 4. An empty picture counts as blank, and its data is not read.
bool blank(const Transcoding::Image& image)
{
	const unsigned char* data = image.data();
	for (int y = 0; y < image.height(); ++y)
		for (int x = 0; x < image.width() * 4; ++x)
			if (data[y * image.stride() + x] != data[0] && (x % 4) != 3)
				return false;
	return true;
}

class MediaAnalyzerPeerTest: public QuillonTest::GStreamerTest
{
public:
	// Runs once after the last test of the suite, not after each test, so the clips stay available
	// in between.
	static void TearDownTestSuite()
	{
		mediaDir.reset();
	}

protected:
	// GTEST_SKIP returns from SetUp, and googletest then leaves out the test body too, so nothing
	// is encoded or analyzed where the media maker is unavailable.
	void SetUp() override
	{
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP();
		QuillonTest::startEngineLoops();
	}
};

} // namespace

TEST_F(MediaAnalyzerPeerTest, DescriptionsAgreeWithFfprobe)
{
	const std::vector<std::string> names = {"long.mp4", "languages.mkv", "pal.ts", "mono.m4a"};
	const std::map<std::string, Described> described = analyzeWithDriver(names);
	for (const std::string& name : names)
	{
		const Described& entry = described.at(name);
		SCOPED_TRACE(name);
		ASSERT_EQ("done", entry.json["status"].asString()) << entry.json["error"].asString();
		compareWithFfprobe(file(name), *entry.info);
	}
	// The 40 s file gets its second request halfway, at its key frame of 20 s.
	const Json::Value& long_ = described.at("long.mp4").json;
	EXPECT_TRUE(long_["secondRequestTaken"].asBool());
	// Half of 40 s is 20 s, and with a key frame every 2 s one falls exactly there. The half
	// second above it leaves room for about 12 frames of 0.04 s.
	EXPECT_GE(long_["snapshot"]["position"].asDouble(), 20.0);
	EXPECT_LE(long_["snapshot"]["position"].asDouble(), 20.5);
	EXPECT_EQ(320, long_["snapshot"]["width"].asInt());
	// The snapshot of non-square pixels is shown as it is meant to look.
	EXPECT_EQ(720, described.at("pal.ts").json["snapshot"]["width"].asInt());
	// The pixels are 16:15, wider than high. The width stays and the height shrinks, 576 * 15 / 16
	// = 540, which gives 720:540, the 4:3 of the intended display.
	EXPECT_EQ(540, described.at("pal.ts").json["snapshot"]["height"].asInt());
	// Audio alone ends by itself, long before the task's first time-out.
	EXPECT_EQ(0, described.at("mono.m4a").json["snapshot"]["width"].asInt());
	EXPECT_LT(described.at("mono.m4a").json["seconds"].asDouble(), 10.0);
}

TEST_F(MediaAnalyzerPeerTest, SpecialFilesAreDescribedAsExpected)
{
	const std::map<std::string, Described> described =
		analyzeWithDriver({"cover.m4a", "program.mpg", "late-audio.mkv", "late-start.mkv", "still.png", "still.jpg"});

	const Described& cover = described.at("cover.m4a");
	EXPECT_EQ("done", cover.json["status"].asString()) << cover.json["error"].asString();
	EXPECT_LT(cover.json["seconds"].asDouble(), 10.0);
	// The attached picture must not turn an audio file into one with video; the one audio stream
	// has to remain.
	EXPECT_FALSE(cover.info->videoStream()) << cover.info->toString();
	EXPECT_EQ(1u, cover.info->streamsOfType(MediaInfo::Stream::TYPE_AUDIO)->size());

	const MediaInfo::StreamList program = described.at("program.mpg").info->streamsOfType(MediaInfo::Stream::TYPE_AUDIO);
	ASSERT_EQ(1u, program->size());
	EXPECT_EQ("audio/x-ac3", (*program)[0]->property(MediaInfo::PROP_MIME_TYPE).stringValue());
	// ffmpeg's program streams begin half a second in, the first picture's
	// decoding time before the segment that its presentation starts.
	const MediaInfo::Stream::Ptr programVideo = described.at("program.mpg").info->videoStream();
	ASSERT_TRUE(programVideo);
	EXPECT_NEAR(0.5, number(programVideo->property(MediaInfo::PROP_DATA_DELAY)), 0.05);

	const MediaInfo::StreamList late = described.at("late-audio.mkv").info->streamsOfType(MediaInfo::Stream::TYPE_AUDIO);
	ASSERT_EQ(1u, late->size());
	// The recipe shifts the tone by 1.5 s with -itsoffset while the video starts at 0, so the
	// delay is counted from the start of the file's playback.
	EXPECT_NEAR(1.5, number((*late)[0]->property(MediaInfo::PROP_DATA_DELAY)), 0.05);

	// Matroska whose clusters begin 2 s in: the file says it lasts to 5 s,
	// while its streams play from 0 in stream time; a 5 s playlist ended
	// with segments of nothing.
	const MediaInfo& lateStart = *described.at("late-start.mkv").info;
	// The recipe moves 3 s of media by 2 s, so the timestamps end at 5 s; the duration expected is
	// 5 - 2 = 3 s.
	EXPECT_NEAR(3.0, number(lateStart.property(MediaInfo::PROP_DURATION)), 0.05) << lateStart.toString();
	ASSERT_TRUE(lateStart.videoStream());
	EXPECT_NEAR(0.0, number(lateStart.videoStream()->property(MediaInfo::PROP_DATA_DELAY)), 0.05);

	for (const auto& still : std::map<std::string, std::string>{{"still.png", "image/png"}, {"still.jpg", "image/jpeg"}})
	{
		const Described& entry = described.at(still.first);
		SCOPED_TRACE(still.first + "\n" + entry.json.toStyledString());
		// A still picture need not end as "done"; it must only not run into the time limit. Its
		// type is expected on the file itself, with no stream in the list.
		EXPECT_NE("tooLong", entry.json["status"].asString());
		EXPECT_LT(entry.json["seconds"].asDouble(), 10.0);
		// Has to stop the test on a null description, because the next lines dereference it.
		ASSERT_TRUE(entry.info);
		EXPECT_EQ(still.second, entry.info->property(MediaInfo::PROP_MIME_TYPE).stringValue());
		EXPECT_TRUE(entry.info->streams->empty());
	}
}

TEST_F(MediaAnalyzerPeerTest, AStreamWithoutDecoderIsMarkedAndTheOthersAreDescribed)
{
	// Every H.264 decoder out of reach, in the driver's process only.
	std::string ranks;
	// Collects the decoders that accept H.264 on their sink pad. The minimum rank NONE brings in
	// those that are already ranked out. The result has the form "a:NONE,b:NONE", which GStreamer
	// reads from the environment when it initialises, so this process, already initialised, keeps
	// its own ranks.
	GstCaps* h264 = gst_caps_from_string("video/x-h264");
	GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
	GList* matching = gst_element_factory_list_filter(decoders, h264, GST_PAD_SINK, FALSE);
	for (GList* item = matching; item; item = item->next)
		ranks += (ranks.empty() ? "" : ",") + std::string(GST_OBJECT_NAME(item->data)) + ":NONE";
	// Both lists are owned by the caller and hold references to their factories. The names were
	// copied into ranks before, so nothing points into the lists any more.
	gst_plugin_feature_list_free(matching);
	gst_plugin_feature_list_free(decoders);
	gst_caps_unref(h264);
	// Guards the premise: without this decoder in the list the driver could still decode the
	// video, and the check for the missing plugin below would fail for an unrelated reason.
	ASSERT_NE(std::string::npos, ranks.find("avdec_h264:NONE")) << ranks;
	::setenv("GST_PLUGIN_FEATURE_RANK", ranks.c_str(), 1);
	const std::map<std::string, Described> described = analyzeWithDriver({"languages.mkv"});
	::unsetenv("GST_PLUGIN_FEATURE_RANK");

	const Described& entry = described.at("languages.mkv");
	const MediaInfo& info = *entry.info;
	SCOPED_TRACE(entry.json.toStyledString());
	EXPECT_LT(entry.json["seconds"].asDouble(), 20.0);
	ASSERT_TRUE(info.videoStream());
	EXPECT_TRUE(info.videoStream()->property(MediaInfo::PROP_MISSING_PLUGIN).boolValue());
	// The size must be known although nothing was decoded, so it cannot depend on a decoded
	// picture.
	EXPECT_EQ(320, info.videoStream()->property(MediaInfo::PROP_WIDTH).intValue());
	EXPECT_EQ(2u, info.streamsOfType(MediaInfo::Stream::TYPE_AUDIO)->size());
	EXPECT_EQ(2u, info.streamsOfType(MediaInfo::Stream::TYPE_SUBTITLE)->size());
	// The list is held in a variable because the loop needs it alive: in a range-for over
	// *info.streamsOfType(...), before C++23, the temporary pointer would be gone before the first
	// pass.
	const MediaInfo::StreamList audioStreams = info.streamsOfType(MediaInfo::Stream::TYPE_AUDIO);
	for (const MediaInfo::Stream::Ptr& audio : *audioStreams)
	{
		EXPECT_GT(audio->property(MediaInfo::PROP_CHANNELS).intValue(), 0);
		EXPECT_FALSE(audio->property(MediaInfo::PROP_MISSING_PLUGIN).boolValue());
	}
}

TEST_F(MediaAnalyzerPeerTest, SnapshotIsThePixelAspectCorrectedFrame)
{
	// Run in this process instead of through quillon-analyze, so that the picture's format and
	// pixels can be examined and not only its size.
	const AnalysisOutcome outcome = QuillonTest::runAnalysisTask(file("pal.ts"));
	ASSERT_EQ(AnalysisOutcome::DONE, outcome.status) << outcome.error;
	EXPECT_EQ(720, outcome.image.width());
	EXPECT_EQ(540, outcome.image.height());
	EXPECT_EQ(Transcoding::Image::BGRx, outcome.image.format());
	EXPECT_FALSE(blank(outcome.image));
}

TEST_F(MediaAnalyzerPeerTest, ASecondAnalyzeCancelsTheOpenFirstOne)
{
	AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create(file("long.mp4"), false, true, Transcoding::Image::BGRx);
	Future<MediaAnalyzer::Result> first = analyzer->analyze(0.0, MediaAnalyzer::Fast);
	// Issued without waiting for the first, which has to be still open for it to be cancelled. The
	// short wait below shows that the first future completes through the new request, well ahead
	// of the second's own limit.
	Future<MediaAnalyzer::Result> second = analyzer->analyze(20.0, MediaAnalyzer::Fast);
	ASSERT_TRUE(first.tryWait(1000));
	EXPECT_TRUE(first.cancelled());
	ASSERT_TRUE(second.tryWait(20000));
	ASSERT_TRUE(second.error().empty()) << second.error();
	EXPECT_EQ(320, second.data().image.width());
	// The position stays at the 20 s asked for although that is within a minute of the end: only
	// an analyzer's first offset is moved, as AFirstOffsetNearTheEndMoves checks.
	EXPECT_GE(second.data().position, 20.0);
	EXPECT_LE(second.data().position, 20.5);
	EXPECT_TRUE(second.data().mediaInfo->videoStream());
	EXPECT_TRUE(second.data().mediaInfo->property(MediaInfo::PROP_SEEKABLE).boolValue());

	// cancel after the hand-over leaves that result alone.
	analyzer->cancel();
	EXPECT_TRUE(second.error().empty());
	EXPECT_EQ(320, second.data().image.width());
	// Waiting here keeps this analyzer's decoder from reaching into the next test.
	EXPECT_TRUE(QuillonTest::waitForAnalyzerDeletion(analyzer));
}

TEST_F(MediaAnalyzerPeerTest, AnEndedAnalysisGoesOnceItsDecodedVideoHasDrained)
{
	// The drain's bound lies far beyond the wait here: the analyzer, with
	// its decoder and pictures, must go when the end has reached its sinks,
	// not when the bound runs out, or ended analyses pile up behind the
	// next ones.
	AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create(file("long.mp4"), false, true, Transcoding::Image::BGRx);
	// The drain time is set on the GStreamer class, not through the MediaAnalyzer interface. The
	// cast pointer only borrows: analyzer remains the owner.
	auto* pipeline = dynamic_cast<Transcoding::GstMediaAnalyzer*>(analyzer.get());
	ASSERT_NE(nullptr, pipeline);
	// 3600000 against the 60000 waited at the end, sixty times as long: a deletion within the wait
	// can only come from the drained pipeline, not from the bound.
	pipeline->setDrainTime(3600 * 1000);
	Future<MediaAnalyzer::Result> result = analyzer->analyze(20.0, MediaAnalyzer::Fast);
	ASSERT_TRUE(result.tryWait(20000));
	ASSERT_TRUE(result.error().empty()) << result.error();
	ASSERT_EQ(320, result.data().image.width());
	analyzer->cancel();
	EXPECT_TRUE(QuillonTest::waitForAnalyzerDeletion(analyzer, 60000));
}

TEST_F(MediaAnalyzerPeerTest, AnAnalysisDecodesOutsideTheSessionsDecoderCount)
{
	// Its decoder, one thread for the one picture a pass wants, is still
	// there once the result is in; a session's decoder opening meanwhile
	// would count it as another and take half the CPUs.
	using Transcoding::VideoDecoderLimits;
	// The count covers the whole process, so a leftover from an earlier test would spoil the check
	// below. Stopping here puts the blame on the right test.
	ASSERT_EQ(0, VideoDecoderLimits::alive()) << "a decoder of an earlier test is still alive";
	AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create(file("long.mp4"), false, true, Transcoding::Image::BGRx);
	Future<MediaAnalyzer::Result> result = analyzer->analyze(0.0, MediaAnalyzer::Fast);
	ASSERT_TRUE(result.tryWait(20000));
	ASSERT_TRUE(result.error().empty()) << result.error();
	EXPECT_EQ(320, result.data().image.width());
	// Read before cancel, while the analyzer still holds its decoder; after the deletion a count
	// of 0 would prove nothing.
	EXPECT_EQ(0, VideoDecoderLimits::alive());
	analyzer->cancel();
	EXPECT_TRUE(QuillonTest::waitForAnalyzerDeletion(analyzer));
}

TEST_F(MediaAnalyzerPeerTest, AFirstOffsetNearTheEndMoves)
{
	// Within a minute of the end the start moves to the middle, and for a
	// file of a minute or less to the start. Key frames come every 2 s.
	const struct
	{
		std::string name;
		double offset;
		// The position of the snapshot must lie between these two, both included, in seconds.
		double earliest;
		double latest;
	} cases[] = {{"long.mp4", 35.0, 0.0, 0.5}, {"minute.mp4", 65.0, 34.0, 35.5}};
	// long.mp4 lasts 40 s, not more than a minute, so 35 s becomes 0. minute.mp4 lasts 70 s and 65
	// s is within its last minute, so the start becomes 70 / 2 = 35 s; the key frame before that
	// is at 34 s, where the window opens.
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create(file(c.name), false, true, Transcoding::Image::BGRx);
		Future<MediaAnalyzer::Result> result = analyzer->analyze(c.offset, MediaAnalyzer::Fast);
		ASSERT_TRUE(result.tryWait(20000));
		ASSERT_TRUE(result.error().empty()) << result.error();
		EXPECT_GE(result.data().position, c.earliest);
		EXPECT_LE(result.data().position, c.latest);
		analyzer->cancel();
		EXPECT_TRUE(QuillonTest::waitForAnalyzerDeletion(analyzer));
	}
}

TEST_F(MediaAnalyzerPeerTest, SnapshotComesInTheAskedFormat)
{
	using Transcoding::Image;
	// A format outside the four image formats falls back to BGRx.
	const std::vector<std::pair<Image::Format, Image::Format>> cases = {
		{Image::RGBA, Image::RGBA}, {Image::RGBx, Image::RGBx}, {static_cast<Image::Format>(0), Image::BGRx},
		{static_cast<Image::Format>(9), Image::BGRx}};
	// The first of each pair is the format asked for, the second the one expected on the image.
	for (const auto& c : cases)
	{
		SCOPED_TRACE(static_cast<int>(c.first));
		AutoPtr<MediaAnalyzer> analyzer = MediaAnalyzer::create(file("late-audio.mkv"), false, true, c.first);
		Future<MediaAnalyzer::Result> result = analyzer->analyze(0.0, MediaAnalyzer::Fast);
		ASSERT_TRUE(result.tryWait(20000));
		ASSERT_TRUE(result.error().empty()) << result.error();
		// After a fallback the image has to name the format it really has, not the one asked for,
		// or a reader would take its bytes in the wrong order.
		EXPECT_EQ(c.second, result.data().image.format());
		EXPECT_EQ(320, result.data().image.width());
		// The size and format could be right on a buffer that was never filled, so the pixels are
		// looked at as well.
		EXPECT_FALSE(blank(result.data().image));
		analyzer->cancel();
		EXPECT_TRUE(QuillonTest::waitForAnalyzerDeletion(analyzer));
	}
}
