// The media analysis of the built program Quillon, seen by a client over
// "/json-1.0" with TLS: "loadItems" with analysis compared with ffprobe, the
// metadata store across starts, "getVideoItemSnapshot", files that crash or
// hang the analysis (a test-only GStreamer plug-in claims them) and kills
// in the middle of analyses. Media are made with ffmpeg at test time.

#include "QuillonProcess.h"
#include "TwoShareServer.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Subtitles/Language.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

using namespace QuillonProgramTest;
namespace Crypto = Vornex::Foundation::Crypto;
using QuillonTest::MediaMaker;
using QuillonTest::MediaSpec;
using QuillonTest::runCommand;
using QuillonTest::runSqlite3;
using Vornex::Tindral::Subtitles::Language;

// Both texts must equal the markers the plug-in compares with a file's first bytes. The tests
// write them at offset 0 and put 4096 filler bytes behind them.
const char* const CRASH_MARKER = "QUILLON-TEST-CRASH";
const char* const HANG_MARKER = "QUILLON-TEST-HANG";

// The string is written by its length, so pictures with zero bytes in them arrive whole. An
// existing file is replaced.
void writeBytes(const std::string& path, const std::string& bytes)
{
	Poco::FileOutputStream out(path);
	out << bytes;
}

// Throws when ffprobe fails, which ends the test at once instead of comparing with an empty
// answer. The result has the container's values under "format" and one entry per stream under
// "streams".
Json::Value ffprobe(const std::string& path)
{
	const QuillonTest::CommandResult result = runCommand("ffprobe",
		{"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
	if (result.exitCode != 0)
		throw std::runtime_error("ffprobe " + path + ": " + result.err);
	return parse(result.out);
}

std::string decodeBuffer(const Json::Value& value)
{
	const Vornex::Foundation::Buffer bytes = Vornex::Foundation::Buffer::fromBase64(value["value"].asString());
	return std::string(reinterpret_cast<const char*>(bytes.bytes()), bytes.size());
}

// Keeps the order of the streams, so that entry i can be compared with entry i of probedStreams().
// The tests ask for type 1 as video, 2 as audio and 4 as references to subtitles.
Json::Value streamsOfType(const Json::Value& mediaInfo, int type)
{
	Json::Value result(Json::arrayValue);
	for (const Json::Value& stream: mediaInfo["streams"])
		if (stream["type"].asInt() == type)
			result.append(stream);
	return result;
}

Json::Value probedStreams(const Json::Value& probe, const std::string& type)
{
	Json::Value result(Json::arrayValue);
	for (const Json::Value& stream: probe["streams"])
		if (stream["codec_type"].asString() == type)
			result.append(stream);
	return result;
}

// An unlisted codec comes back with a question mark, "vp9" as "?vp9", which equals no real MIME
// type; the failed comparison then names the codec to add to the table.
std::string mimeTypeFor(const std::string& codec)
{
	static const std::map<std::string, std::string> table = {{"h264", "video/x-h264"}, {"aac", "audio/mpeg"},
		{"mp3", "audio/mpeg"}, {"ac3", "audio/x-ac3"}, {"mpeg4", "video/mpeg"}, {"subrip", "text/x-raw"}};
	auto found = table.find(codec);
	return found == table.end() ? "?" + codec : found->second;
}

// ffprobe writes some numbers, such as duration and bit rate, as JSON strings and others, such as
// width, as numbers. Both forms are taken.
double number(const Json::Value& json)
{
	return json.isString() ? std::atof(json.asCString()) : json.asDouble();
}

// Every test follows the same order: media are put into the shares, start() runs the server, and
// the helpers then ask it as a client. Results are checked from three sides: the JSON answers, the
// server's log and the SQLite files below the data folder.
class MediaAnalysis: public TwoShareServer
{
protected:
	void SetUp() override
	{
		prepareLibrary("analysed");
		// A skip inside prepareLibrary() would leave only that function, so SetUp() has to look
		// for it and return by itself. The plug-in path is set afterwards but before any start(),
		// since the server can only inherit what is in the environment by then.
		if (IsSkipped())
			return;
		::setenv("GST_PLUGIN_PATH", QUILLON_MARKER_PLUGIN_DIR, 1);
	}

	// Builds the whole request by hand, credentials of "master" included, in order to hand
	// postJson() a limit of 90. A hanging analysis is answered after 30 seconds or more, so the
	// limit has to lie well above that.
	Json::Value slowCall(const std::string& method, const Json::Value& params)
		/// A call that may take longer than the usual client time-out.
	{
		Json::Value call(Json::objectValue);
		call["method"] = method;
		call["params"] = params;
		call["clientInfo"]["verification"] = verification;
		call["clientInfo"]["clientId"] = "media-analysis-test";
		call["clientInfo"]["version"] = 101.0;
		call["clientInfo"]["userName"] = "master";
		call["clientInfo"]["password"] = Crypto::applyServerSalt(Crypto::encryptPassword("masterpw"), salt);
		return postJson(publicPort, call, 90);
	}

	// Policy 1 lets the server analyse files and therefore goes through slowCall(); policy 0 only
	// reads what is stored and uses the normal call. An error answer is reported here and gives an
	// empty object, so callers check isMember() before they look into a child. When the server
	// dies during the call an exception comes out, which the crash and kill tests catch.
	Json::Value loadFolder(const std::string& share, int policy, int maxImageWidth = 320)
		/// The folder's children by name.
	{
		Json::Value params(Json::arrayValue);
		params[0]["itemId"] = itemId(share, "");
		params[0]["properties"]["LoadChildren"] = true;
		params[0]["properties"]["ChildrenDetailsLoadPolicy"] = policy;
		params[0]["properties"]["MaxImageWidth"] = maxImageWidth;
		const Json::Value answer = policy == 1 ? slowCall("loadItems", params) : call("loadItems", params);
		EXPECT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		Json::Value byName(Json::objectValue);
		for (const Json::Value& child: answer["result"][0]["children"])
			byName[child["properties"]["Name"].asString()] = child;
		return byName;
	}

	// Time and width are JSON values rather than numbers so that tests can also send the wrong
	// kind, such as "soon" as a time.
	Json::Value snapshot(const std::string& id, const Json::Value& timestamp, const Json::Value& maxWidth,
		const char* user = "master", const std::string& password = "masterpw")
	{
		Json::Value params(Json::objectValue);
		params["itemId"] = id;
		params["timestamp"] = timestamp;
		params["maxWidth"] = maxWidth;
		return call("getVideoItemSnapshot", params, user, password);
	}

	// Counts in the whole log, so a single number says little: take it before and after a step and
	// compare. The words after the path belong to the search text; they make the path match to its
	// end.
	size_t analysesOf(const std::string& path)
	{
		const std::string log = readFile(logFile);
		const std::string line = "Analyzing file " + path + " at offset";
		size_t count = 0;
		for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
			++count;
		return count;
	}
};

// An empty codec name leaves that stream out: spec(3, 0, 0, "") describes three seconds of sound
// without a picture.
MediaSpec spec(double seconds, int width, int height, const std::string& video = "libx264",
	const std::string& audio = "aac")
{
	MediaSpec result;
	result.seconds = seconds;
	result.width = width;
	result.height = height;
	result.videoCodec = video;
	result.audioCodec = audio;
	return result;
}

// Makes a file with video, sound and two text streams, English first and German second; the test
// relies on that order. The three source files are deleted once the MKV exists.
void makeSubtitledMkv(const std::string& folder, const std::string& path)
{
	const std::string video = folder + "/plain-for-subs.mp4";
	MediaMaker::make(video, spec(3, 320, 240));
	writeBytes(folder + "/a.srt", "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n");
	writeBytes(folder + "/b.srt", "1\n00:00:01,000 --> 00:00:02,000\nHallo\n\n");
	// The explicit "-map" options are needed because ffmpeg by itself picks just one subtitle
	// stream for the output. Video and sound are copied, not encoded again.
	const QuillonTest::CommandResult made = runCommand("ffmpeg", {"-v", "error", "-y", "-i", video, "-i",
		folder + "/a.srt", "-i", folder + "/b.srt", "-map", "0", "-map", "1", "-map", "2", "-c:v", "copy", "-c:a",
		"copy", "-c:s", "srt", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=ger", path});
	if (made.exitCode != 0)
		throw std::runtime_error("ffmpeg: " + made.err);
	::unlink(video.c_str());
	::unlink((folder + "/a.srt").c_str());
	::unlink((folder + "/b.srt").c_str());
}

} // namespace


// The first load, which analyses everything, is kept in "items" and serves twice: it is compared
// with ffprobe, and later loads are compared with it to show what came from the store. The four
// files cover sound without video, three containers and embedded subtitles.
TEST_F(MediaAnalysis, LoadItemsDescribesEachVideoLikeFfprobeAndKeepsIt)
{
	MediaMaker::make(videos + "/hd.mp4", spec(4, 1920, 1080));
	MediaMaker::make(videos + "/audio.mp4", spec(3, 0, 0, ""));
	MediaSpec wide = spec(3, 640, 360, "mpeg4", "mp3");
	MediaMaker::make(videos + "/clip.avi", wide);
	makeSubtitledMkv(library->path(), videos + "/subs.mkv");
	ASSERT_TRUE(start());

	const Json::Value items = loadFolder(videosId, 1, 320);
	for (const char* name: {"hd.mp4", "audio.mp4", "clip.avi", "subs.mkv"})
	{
		SCOPED_TRACE(name);
		ASSERT_TRUE(items.isMember(name)) << items.toStyledString();
		const Json::Value& mediaInfo = items[name]["mediaInfo"];
		ASSERT_TRUE(mediaInfo.isObject()) << items[name].toStyledString();
		EXPECT_FALSE(mediaInfo.isMember("errors")) << mediaInfo["errors"].toStyledString();
		const Json::Value probe = ffprobe(videos + "/" + name);
		const Json::Value& properties = mediaInfo["properties"];
		EXPECT_NEAR(number(probe["format"]["duration"]), properties["Duration"].asDouble(), 0.1);
		// The two programs may work out the average differently, so a tenth of ffprobe's value is
		// allowed either way: 200,000 for a file of 2,000,000 bits per second.
		EXPECT_NEAR(number(probe["format"]["bit_rate"]), properties["AverageBitrate"].asDouble(),
			0.1 * number(probe["format"]["bit_rate"]));

		const Json::Value videoStreams = streamsOfType(mediaInfo, 1);
		const Json::Value probedVideo = probedStreams(probe, "video");
		// This has to be an ASSERT: the loop below indexes both lists with the same i.
		ASSERT_EQ(probedVideo.size(), videoStreams.size());
		for (Json::ArrayIndex i = 0; i < videoStreams.size(); ++i)
		{
			const Json::Value& ours = videoStreams[i]["properties"];
			EXPECT_EQ(probedVideo[i]["width"].asInt(), ours["Width"].asInt());
			EXPECT_EQ(probedVideo[i]["height"].asInt(), ours["Height"].asInt());
			EXPECT_EQ(mimeTypeFor(probedVideo[i]["codec_name"].asString()), ours["MimeType"].asString());
		}
		const Json::Value audioStreams = streamsOfType(mediaInfo, 2);
		const Json::Value probedAudio = probedStreams(probe, "audio");
		ASSERT_EQ(probedAudio.size(), audioStreams.size());
		for (Json::ArrayIndex i = 0; i < audioStreams.size(); ++i)
		{
			const Json::Value& ours = audioStreams[i]["properties"];
			EXPECT_EQ(probedAudio[i]["channels"].asInt(), ours["Channels"].asInt());
			EXPECT_EQ(std::atoi(probedAudio[i]["sample_rate"].asCString()), ours["SampleRate"].asInt());
			EXPECT_EQ(mimeTypeFor(probedAudio[i]["codec_name"].asString()), ours["MimeType"].asString());
		}

		// Only "audio.mp4" comes here. It must have no snapshot, and the checks below would divide
		// by the width of a video stream it does not have.
		if (probedVideo.empty())
		{
			EXPECT_FALSE(properties.isMember("Snapshot"));
			continue;
		}
		ASSERT_TRUE(properties["Snapshot"].isObject());
		EXPECT_EQ("image/jpeg", properties["Snapshot"]["mimeType"].asString());
		const std::string jpeg = library->path() + "/snapshot.jpg";
		writeBytes(jpeg, decodeBuffer(properties["Snapshot"]));
		const Json::Value picture = ffprobe(jpeg)["streams"][0];
		EXPECT_EQ("mjpeg", picture["codec_name"].asString());
		EXPECT_LE(picture["width"].asInt(), 320);
		// The height is derived from the width that was really delivered, as 320 is only an upper
		// limit. For "hd.mp4" at full 320 this gives 320 * 1080 / 1920 = 180, and two pixels are
		// left for rounding.
		const double expectedHeight = picture["width"].asDouble() * probedVideo[0]["height"].asDouble()
			/ probedVideo[0]["width"].asDouble();
		EXPECT_NEAR(expectedHeight, picture["height"].asDouble(), 2.0);
	}

	// The MKV's two text streams as references to streams inside the file.
	{
		// Three calls meet here: the server's references, ffprobe's subtitle streams and the
		// language table. Entry 0 is the English text and entry 1 the German one, as
		// makeSubtitledMkv() mapped them.
		const Json::Value refs = streamsOfType(items["subs.mkv"]["mediaInfo"], 4);
		ASSERT_EQ(2u, refs.size());
		const Json::Value probedSubs = probedStreams(ffprobe(videos + "/subs.mkv"), "subtitle");
		for (Json::ArrayIndex i = 0; i < 2; ++i)
		{
			EXPECT_EQ("subref" + std::to_string(i), refs[i]["name"].asString());
			EXPECT_FALSE(refs[i]["properties"]["External"].asBool());
			// Codes are kept in the language table's first form ("eng" as "EN").
			EXPECT_EQ(Language::forCode(probedSubs[i]["tags"]["language"].asString()).codes()[0],
				refs[i]["properties"]["LanguageCode"].asString());
			EXPECT_EQ("text/x-raw", refs[i]["properties"]["MimeType"].asString());
		}
	}

	// Policy 0 answers from the store; a renamed copy and a file with only
	// a new modification time are found by their content, a changed file
	// is analysed again.
	const size_t hdAnalyses = analysesOf(videos + "/hd.mp4");
	// The exact number does not matter; it must be above zero to prove that the search text still
	// fits the log. If the log line were reworded, the later "no new analysis" checks would pass
	// without testing anything.
	EXPECT_GE(hdAnalyses, 1u);
	const Json::Value stored = loadFolder(videosId, 0, 320);
	for (const char* name: {"hd.mp4", "audio.mp4", "clip.avi", "subs.mkv"})
	{
		EXPECT_EQ(items[name]["mediaInfo"]["properties"]["Duration"], stored[name]["mediaInfo"]["properties"]["Duration"])
			<< name;
		EXPECT_EQ(items[name]["mediaInfo"]["resourceHash"], stored[name]["mediaInfo"]["resourceHash"]) << name;
	}
	// The copy has a path the store has never seen but the same bytes, so only a lookup by content
	// can find it.
	ASSERT_EQ(0, runCommand("cp", {videos + "/hd.mp4", videos + "/hd renamed.mp4"}).exitCode);
	// Access and modification time are both set, while size and bytes stay as they were.
	struct timeval times[2] = {{1400000000, 0}, {1400000000, 0}};
	ASSERT_EQ(0, ::utimes((videos + "/subs.mkv").c_str(), times));
	{
		// Appending 1000 zero bytes changes size and content, yet the file must still be analysed
		// without errors.
		Poco::FileOutputStream out(videos + "/clip.avi", std::ios::out | std::ios::app);
		out << std::string(1000, '\0');
	}
	// Both counts are taken after the files were touched and before the next load, so that any
	// difference belongs to that load.
	const size_t clipAnalyses = analysesOf(videos + "/clip.avi");
	const size_t subsAnalyses = analysesOf(videos + "/subs.mkv");
	const Json::Value again = loadFolder(videosId, 1, 320);
	EXPECT_EQ(items["hd.mp4"]["mediaInfo"]["resourceHash"], again["hd renamed.mp4"]["mediaInfo"]["resourceHash"]);
	// No analysis was logged under the new name, although the line above shows that its record has
	// the original's hash.
	EXPECT_EQ(0u, analysesOf(videos + "/hd renamed.mp4"));
	EXPECT_EQ(hdAnalyses, analysesOf(videos + "/hd.mp4"));
	EXPECT_EQ(subsAnalyses, analysesOf(videos + "/subs.mkv"));
	EXPECT_GT(analysesOf(videos + "/clip.avi"), clipAnalyses);
	EXPECT_NE(items["clip.avi"]["mediaInfo"]["resourceHash"], again["clip.avi"]["mediaInfo"]["resourceHash"]);
	EXPECT_FALSE(again["clip.avi"]["mediaInfo"].isMember("errors"));

	// The files' schemas, then "/clear/mediaInfo" from loopback.
	const std::string store = dataFolder + "/Data/MediaInfo.db";
	const std::string blacklist = dataFolder + "/Data/MediaBlacklist.db";
	// The text is compared exactly, so even a changed space in a CREATE statement fails here. The
	// "sqlite_sequence" tables are made by SQLite itself for the autoincrement columns.
	EXPECT_EQ("CREATE TABLE schema_version (version integer);\n"
		"CREATE TABLE media_info (id integer primary key autoincrement not null, type integer, category text, directory text, name text, size integer, last_modified int, resource_hash string);\n"
		"CREATE TABLE sqlite_sequence(name,seq);\n"
		"CREATE UNIQUE INDEX media_info_idx1 on media_info (category, directory, name);\n"
		"CREATE INDEX media_info_idx2 on media_info (category, directory);\n"
		"CREATE INDEX media_info_idx3 on media_info (resource_hash);\n"
		"CREATE TABLE property (media_info_id integer, stream_name text, key text, value_number real, value_string text, value_boolean integer, value_buffer blob, value_buffer_mime_type text, value_fraction_num integer, value_fraction_den integer, value_date_time int, foreign key (media_info_id) references media_info(id) on delete cascade);\n"
		"CREATE INDEX property_idx1 on property (media_info_id);\n"
		"CREATE TABLE media_info_index (media_info_id integer, name text, show_name text, show_season text, artist text, album text, album_artist text, genre text, year text, foreign key (media_info_id) references media_info(id) on delete cascade);",
		runSqlite3(store, ".schema").out);
	EXPECT_EQ("CREATE TABLE schema_version (version integer);\n"
		"CREATE TABLE currently_analyzed (id integer primary key autoincrement not null, path text);\n"
		"CREATE TABLE sqlite_sequence(name,seq);\n"
		"CREATE TABLE blacklist (path text, level integer);",
		runSqlite3(blacklist, ".schema").out);
	EXPECT_EQ("13", runSqlite3(store, "select version from schema_version").out);
	EXPECT_EQ("2", runSqlite3(blacklist, "select version from schema_version").out);
	// Four files and the renamed copy make five. The changed "clip.avi" has replaced its record
	// instead of adding a sixth; the unique index on category, directory and name allows one
	// record per path.
	EXPECT_EQ("5", runSqlite3(store, "select count(*) from media_info").out);
	const Response cleared = request(publicPort, "GET", "/clear/mediaInfo", "", false);
	EXPECT_EQ(200, cleared.status);
	EXPECT_EQ("Media Info Cleared", cleared.body);
	// With policy 0 the emptied store has nothing to give and nothing is analysed in its place,
	// which is why the count below is still 0.
	EXPECT_TRUE(loadFolder(videosId, 0)["hd.mp4"]["mediaInfo"].isNull());
	EXPECT_EQ("0", runSqlite3(store, "select count(*) from media_info").out);
}


// Each file stands for one case: plain HD, pixels that are not square, bytes that are no media at
// all, and an item in a share the guest may not read.
TEST_F(MediaAnalysis, SnapshotMethod)
{
	MediaMaker::make(videos + "/hd.mp4", spec(5, 1920, 1080));
	MediaSpec anamorphic = spec(3, 720, 576);
	// With pixels 16/15 as wide as high, the 720x576 picture is meant to be shown at 768x576,
	// which is 4:3.
	anamorphic.extraArguments = {"-vf", "setsar=16/15"};
	MediaMaker::make(videos + "/sar.mkv", anamorphic);
	writeBytes(videos + "/corrupt.mkv", std::string(200000, '\x5a'));
	MediaMaker::make(privateFolder + "/secret.mp4", spec(2, 320, 240));
	ASSERT_TRUE(start());

	const std::string hd = itemId(videosId, "hd.mp4");
	// Checks the envelope of an answer, stores the picture and returns ffprobe's view of it, with
	// the path added for later use. Without a picture it returns null, so callers ASSERT
	// isObject() before they read a size.
	auto still = [&](const Json::Value& answer, const std::string& name) -> Json::Value
	{
		EXPECT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		const Json::Value& value = answer["result"]["value"];
		if (!value.isObject())
			return Json::Value();
		EXPECT_EQ("buffer", value["__type__"].asString());
		EXPECT_EQ("image/jpeg", value["mimeType"].asString());
		const std::string path = library->path() + "/" + name;
		writeBytes(path, decodeBuffer(value));
		Json::Value probe = ffprobe(path)["streams"][0];
		probe["path"] = path;
		return probe;
	};

	const Json::Value small = still(snapshot(hd, 3.0, 480), "small.jpg");
	ASSERT_TRUE(small.isObject());
	EXPECT_EQ("mjpeg", small["codec_name"].asString());
	EXPECT_EQ(480, small["width"].asInt());
	// The proportions are kept: 480 * 1080 / 1920 = 270.
	EXPECT_EQ(270, small["height"].asInt());
	{
		// ffmpeg's frame at 3.0 s, both as 480×270 RGB. The file carries no
		// colour matrix; GStreamer takes BT.709 for HD, swscale BT.601 unless told.
		const std::string ours = library->path() + "/ours.rgb";
		const std::string theirs = library->path() + "/theirs.rgb";
		// Both pictures are turned into raw RGB without any header, so byte i means the same pixel
		// and colour in both files.
		ASSERT_EQ(0, runCommand("ffmpeg", {"-v", "error", "-y", "-i", small["path"].asString(), "-f", "rawvideo",
			"-pix_fmt", "rgb24", ours}).exitCode);
		ASSERT_EQ(0, runCommand("ffmpeg", {"-v", "error", "-y", "-ss", "3.0", "-i", videos + "/hd.mp4", "-frames:v",
			"1", "-vf", "scale=480:270:in_color_matrix=bt709", "-f", "rawvideo", "-pix_fmt", "rgb24", theirs}).exitCode);
		const std::string a = readFile(ours);
		const std::string b = readFile(theirs);
		// 388,800 bytes, three for each pixel. Equal sizes are required before the loop reads both
		// strings with one index.
		ASSERT_EQ(480u * 270u * 3u, a.size());
		ASSERT_EQ(a.size(), b.size());
		double sum = 0;
		// The casts to unsigned char matter where char is signed: a byte of 240 would otherwise
		// count as -16 and spoil the difference.
		for (size_t i = 0; i < a.size(); ++i)
			sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
		// A mean of 4 out of 255 leaves room for JPEG losses and different scalers, while another
		// frame or colour matrix should show.
		EXPECT_LT(sum / a.size(), 4.0);
	}

	const Json::Value large = still(snapshot(hd, 3.0, 4000), "large.jpg");
	ASSERT_TRUE(large.isObject());
	// A limit above the video's width must not enlarge it, so 4000 gives the full 1920.
	EXPECT_EQ(1920, large["width"].asInt());
	EXPECT_EQ(1080, large["height"].asInt());

	// "maxWidth" below 1 keeps the video's width; a negative or textual time
	// counts as the start.
	const Json::Value own = still(snapshot(itemId(videosId, "sar.mkv"), "soon", 0), "own.jpg");
	ASSERT_TRUE(own.isObject());
	EXPECT_EQ(720, own["width"].asInt());
	// The width stays 720 and the height absorbs the pixel shape: 576 * 15 / 16 = 540. A result of
	// 576 would mean that the pixel shape was ignored.
	EXPECT_EQ(540, own["height"].asInt());
	EXPECT_TRUE(still(snapshot(hd, -5.0, 100), "negative.jpg").isObject());

	// Unreadable data must be answered as "no picture", without an error code and within 20
	// seconds, not after a long wait for a decoder.
	const auto begin = std::chrono::steady_clock::now();
	const Json::Value corrupt = snapshot(itemId(videosId, "corrupt.mkv"), 1.0, 480);
	EXPECT_EQ(0, corrupt["errorCode"].asInt());
	EXPECT_TRUE(corrupt["result"]["value"].isNull());
	EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
	EXPECT_TRUE(snapshot(itemId(videosId, "missing.mp4"), 1.0, 480)["result"]["value"].isNull());
	EXPECT_TRUE(snapshot("not an id", 1.0, 480)["result"]["value"].isNull());

	// Another account's item; wrong parameter kinds.
	EXPECT_EQ(-666, snapshot(itemId(privateId, "secret.mp4"), 1.0, 480, "guest", "guestpw")["errorCode"].asInt());
	// The same item works for "master", so the guest's -666 came from the account and not from the
	// file.
	EXPECT_TRUE(snapshot(itemId(privateId, "secret.mp4"), 1.0, 480)["result"]["value"].isObject());
	EXPECT_NE(0, call("getVideoItemSnapshot", Json::Value(Json::arrayValue))["errorCode"].asInt());
	Json::Value wrongWidth(Json::objectValue);
	wrongWidth["itemId"] = hd;
	// Text is accepted as a time, as "soon" above shows, but as a width it has to be answered with
	// an error.
	wrongWidth["maxWidth"] = "wide";
	EXPECT_NE(0, call("getVideoItemSnapshot", wrongWidth)["errorCode"].asInt());
}


// Two rounds let the server die on the same file, and a third start has to remember that and
// refuse it. What is remembered must therefore reach the disk before the analysis begins, because
// abort() leaves no chance to write it afterwards.
TEST_F(MediaAnalysis, AFileThatCrashedTheServerTwiceIsRefusedUntilCleared)
{
	MediaMaker::make(videos + "/good.mp4", spec(2, 320, 240));
	writeBytes(videos + "/crash.mkv", std::string(CRASH_MARKER) + std::string(4096, 'x'));
	const std::string crashPath = videos + "/crash.mkv";

	for (int round = 1; round <= 2; ++round)
	{
		SCOPED_TRACE(round);
		ASSERT_TRUE(start("crash" + std::to_string(round)));
		try
		{
			loadFolder(videosId, 1);
		}
		catch (std::exception&)
		{
			// The connection ends with the process.
		}
		// The end of the process is awaited before the object is dropped, so the next start() does
		// not meet an old server on the same data folder.
		ASSERT_TRUE(quillon->waitForExit(60000)) << "the crash marker did not end the server";
		quillon.reset();
	}

	ASSERT_TRUE(start("refused"));
	const Json::Value items = loadFolder(videosId, 1);
	// The good file shares the folder with the crashing one and must still be described normally
	// once that one is refused.
	ASSERT_TRUE(items.isMember("good.mp4"));
	EXPECT_FALSE(items["good.mp4"]["mediaInfo"].isMember("errors"));
	ASSERT_TRUE(items.isMember("crash.mkv"));
	EXPECT_EQ("File has caused server crash.", items["crash.mkv"]["mediaInfo"]["errors"][0].asString());
	EXPECT_EQ(1u, items["crash.mkv"]["mediaInfo"]["errors"].size());
	// The level stands at 2 after two crashes; the kill test likewise treats level 2 and above as
	// refused.
	EXPECT_EQ("2", runSqlite3(dataFolder + "/Data/MediaBlacklist.db",
		"select level from blacklist where path='" + crashPath + "'").out);

	// Only from loopback, then the file is analysed (and crashes) again.
	const Response cleared = request(publicPort, "GET", "/clear/mediaBlacklist", "", false);
	EXPECT_EQ(200, cleared.status);
	EXPECT_EQ("Media Blacklist Cleared", cleared.body);
	try
	{
		loadFolder(videosId, 1);
	}
	catch (std::exception&)
	{
	}
	// The proof that the list was cleared is that the server dies once more. The exception above
	// is ignored because it may or may not come before the process has ended.
	EXPECT_TRUE(quillon->waitForExit(60000));
}


// The good file lies in another share than the hanging one, so that listing it does not itself
// wait for the blocked analysis.
TEST_F(MediaAnalysis, AHangingAnalysisTimesOutWhileOtherRequestsAreAnswered)
{
	MediaMaker::make(privateFolder + "/good.mp4", spec(2, 320, 240));
	writeBytes(videos + "/hang.mkv", std::string(HANG_MARKER) + std::string(4096, 'x'));
	ASSERT_TRUE(start());

	// Taken before the request is sent, so the lower limit of 30 seconds checked below covers the
	// whole wait.
	const auto begin = std::chrono::steady_clock::now();
	// The launch policy forces a real thread; a deferred call would not run until get() and would
	// never report a time-out. The future's destructor also waits for that thread, so a failed
	// ASSERT does not leave it using a destroyed fixture.
	std::future<Json::Value> hanging = std::async(std::launch::async, [this] { return loadFolder(videosId, 1); });
	// A conversion asked for meanwhile waits for the same analysis; the
	// conversion queue, which every listing asks about its items, is not
	// held up by it.
	std::future<Json::Value> converting = std::async(std::launch::async, [this]
	{
		Json::Value params(Json::objectValue);
		params["itemId"] = itemId(videosId, "hang.mkv");
		return slowCall("initConversion", params);
	});
	// Gives the server time to get into the hanging analysis before the other requests arrive.
	std::this_thread::sleep_for(std::chrono::seconds(2));
	for (int i = 0; i < 3; ++i)
	{
		std::future<Json::Value> listing = std::async(std::launch::async, [this] { return loadFolder(privateId, 1); });
		ASSERT_EQ(std::future_status::ready, listing.wait_for(std::chrono::seconds(15))) << "listing " << i;
		const Json::Value other = listing.get();
		EXPECT_TRUE(other["good.mp4"]["mediaInfo"]["properties"].isMember("Duration"));
		// A wait of zero only asks for the state. The first request must still be open after each
		// listing, or the listings would not prove that they were answered during the hang.
		EXPECT_EQ(std::future_status::timeout, hanging.wait_for(std::chrono::milliseconds(0)));
	}
	ASSERT_EQ(std::future_status::ready, hanging.wait_for(std::chrono::seconds(60)));
	const Json::Value items = hanging.get();
	// Too early an answer is wrong as well: the message must come from the time limit, not from a
	// failure to open the file.
	EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
	EXPECT_EQ("File analysis took too long.", items["hang.mkv"]["mediaInfo"]["errors"][0].asString());
	ASSERT_EQ(std::future_status::ready, converting.wait_for(std::chrono::seconds(60)));
	const Json::Value converted = converting.get();
	// Whether a conversion was queued is left open. Only an error code would be wrong, and the
	// block below cleans up if there is a target item.
	EXPECT_EQ(0, converted["errorCode"].asInt()) << converted.toStyledString();
	if (converted["result"].isObject())
	{
		// Nothing can come of it: taken off the queue again.
		Json::Value stop(Json::objectValue);
		stop["targetItemId"] = converted["result"]["targetItemId"];
		stop["keep"] = false;
		EXPECT_EQ(0, call("stopConversion", stop)["errorCode"].asInt());
	}
	// The worker and the slot are free again.
	EXPECT_EQ(0, call("listTopLevelItems", Json::Value())["errorCode"].asInt());
	// The plug-in's chain function never returns, so a server that waited for it while stopping
	// would miss these 30 seconds.
	quillon->signal(SIGTERM);
	EXPECT_TRUE(quillon->waitForExit(30000)) << "no orderly stop after a hanging analysis";
}


// Each round kills the server at some point of a load and then reads the databases with no server
// running. Records that were already written must be complete, and the last start must be able to
// finish the work.
TEST_F(MediaAnalysis, KillsDuringAnalysisLeaveWholeRecords)
{
	std::vector<std::string> names;
	std::vector<std::future<std::string> > making;
	for (int i = 0; i < 30; ++i)
	{
		// Container, length and picture vary with different periods: f0 is an MKV of one second
		// without video, f7 an MP4 of two seconds with video. The 30 files share eight
		// combinations of settings, which gives the twins mentioned at the end of the test.
		names.push_back("f" + std::to_string(i) + (i % 3 == 0 ? ".mkv" : ".mp4"));
		MediaSpec small = spec(1 + i % 2, 160, 120);
		if (i % 5 == 0)
			small.videoCodec = "";
		// The lambda copies the list of names, so names.back() inside the thread stays this file's
		// name while the loop goes on appending. A capture by reference would race with
		// push_back().
		making.push_back(std::async(std::launch::async, [=] { return MediaMaker::make(videos + "/" + names.back(), small); }));
		// At most four encoders run at once. get() also passes on an exception from a failed one;
		// two files are left for the loop below.
		if (making.size() == 4)
		{
			for (std::future<std::string>& made: making)
				made.get();
			making.clear();
		}
	}
	for (std::future<std::string>& made: making)
		made.get();
	const std::string store = dataFolder + "/Data/MediaInfo.db";
	const std::string blacklist = dataFolder + "/Data/MediaBlacklist.db";
	// The fixed seed gives the same series of delays on every run. How far an analysis has come by
	// then still depends on the machine.
	std::mt19937 random(12345);
	for (int round = 0; round < 5; ++round)
	{
		SCOPED_TRACE(round);
		ASSERT_TRUE(start("kill" + std::to_string(round)));
		for (const std::string& file: {store, blacklist})
		{
			// A database may not have been created yet. The question matters because sqlite3 would
			// make an empty file when asked about a missing one.
			if (Poco::File(file).exists())
			{
				EXPECT_EQ("ok", runSqlite3(file, "PRAGMA integrity_check").out);
			}
		}
		// The call blocks until the server is gone, so it needs a thread of its own. The exception
		// has to be caught inside, as one leaving the thread would end the whole test program.
		std::thread load([this] {
			try
			{
				loadFolder(videosId, 1);
			}
			catch (std::exception&)
			{
			}
		});
		// Between 300 and 2799 milliseconds, so the kills fall on different stages of the work.
		std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 2500));
		// SIGKILL cannot be handled, so the server gets no chance to finish a transaction or close
		// a file. join() comes after it because the broken connection is what ends the call in the
		// thread.
		quillon->signal(SIGKILL);
		load.join();
		quillon->waitForExit(10000);
		quillon.reset();
		for (const std::string& file: {store, blacklist})
			EXPECT_EQ("ok", runSqlite3(file, "PRAGMA integrity_check").out);
		// Every record is whole: its index row and a type row per stream.
		EXPECT_EQ("0", runSqlite3(store, "select count(*) from media_info m where (select count(*) from media_info_index i "
			"where i.media_info_id=m.id) != 1").out);
		// Counts the records that have no stream type at all. One row is enough to pass here, as
		// the number of streams differs between files.
		EXPECT_EQ("0", runSqlite3(store, "select count(*) from media_info m where (select count(*) from property p "
			"where p.media_info_id=m.id and p.key='__stream_type__') = 0").out);
	}

	// A last start analyses what is missing; a file caught at two kills is refused.
	ASSERT_TRUE(start("final"));
	const Json::Value items = loadFolder(videosId, 1);
	// One path per line, searched below as plain text. The slash before the name and the ending
	// after it keep "/f1.mp4" from matching "/f11.mp4".
	const std::string refused = runSqlite3(blacklist, "select path from blacklist where level >= 2").out;
	for (const std::string& name: names)
	{
		SCOPED_TRACE(name);
		const Json::Value& mediaInfo = items[name]["mediaInfo"];
		// Even a refused file must have an object here, either with its error or with the data of
		// a twin.
		ASSERT_TRUE(mediaInfo.isObject());
		// Files made with the same settings have the same bytes: a refused
		// file whose twin was analysed is found by content, before any
		// analysis (and so before the refusal) would be considered.
		if (refused.find(videos + "/" + name) != std::string::npos)
			EXPECT_TRUE(mediaInfo["errors"][0].asString() == "File has caused server crash."
				|| mediaInfo["properties"].isMember("Duration")) << mediaInfo.toStyledString();
		else
			EXPECT_TRUE(mediaInfo["properties"].isMember("Duration")) << mediaInfo.toStyledString();
	}
}

namespace {

// Callers have to test for a negative result separately, since -1 would pass a check that only
// asks for a small difference.
double meanDifference(const std::string& picture, const std::string& video, double seconds, int width, int height)
	/// The mean difference per RGB byte between a picture and ffmpeg's
	/// frame of the video at that time, both at width×height; ffmpeg turns
	/// the frame as the file's display matrix says. -1 when either fails.
{
	const std::string ours = picture + ".rgb";
	const std::string theirs = picture + ".ffmpeg.rgb";
	const std::string size = std::to_string(width) + ":" + std::to_string(height);
	if (runCommand("ffmpeg", {"-v", "error", "-y", "-i", picture, "-vf", "scale=" + size, "-f", "rawvideo", "-pix_fmt",
			"rgb24", ours}).exitCode != 0
		|| runCommand("ffmpeg", {"-v", "error", "-y", "-ss", std::to_string(seconds), "-i", video, "-frames:v", "1", "-vf",
			"scale=" + size, "-f", "rawvideo", "-pix_fmt", "rgb24", theirs}).exitCode != 0)
		return -1;
	const std::string a = readFile(ours);
	const std::string b = readFile(theirs);
	// ffmpeg can end without an error and still write no frame, for instance when the time lies
	// behind the last one. The check also keeps the division below from dividing by zero.
	if (a.empty() || a.size() != b.size())
		return -1;
	double sum = 0;
	for (size_t i = 0; i < a.size(); ++i)
		sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
	return sum / a.size();
}

} // namespace

// Size, stored snapshot and requested still are each checked for every turn, because each could
// miss the turn on its own.
TEST_F(MediaAnalysis, TurnedVideosAreDescribedAndPicturedUpright)
{
	// 320x240 pictures that a phone's display matrix turns: the analysis
	// gives the displayed size and the turn, and every picture of them is
	// upright, the way ffmpeg shows the file.
	for (int degrees: {90, 180, 270})
	{
		MediaSpec turned = spec(3, 320, 240);
		turned.rotation = degrees;
		MediaMaker::make(videos + "/turned" + std::to_string(degrees) + ".mp4", turned);
	}
	ASSERT_TRUE(start());
	const Json::Value items = loadFolder(videosId, 1, 320);
	for (int degrees: {90, 180, 270})
	{
		const std::string name = "turned" + std::to_string(degrees) + ".mp4";
		SCOPED_TRACE(name);
		// Quarter turns swap width and height, so 320x240 is shown as 240x320; a half turn keeps
		// the size.
		const bool quarter = degrees != 180;
		const int width = quarter ? 240 : 320;
		const int height = quarter ? 320 : 240;
		const Json::Value videoStreams = streamsOfType(items[name]["mediaInfo"], 1);
		ASSERT_EQ(1u, videoStreams.size()) << items[name].toStyledString();
		const Json::Value& properties = videoStreams[0]["properties"];
		EXPECT_EQ(width, properties["Width"].asInt());
		EXPECT_EQ(height, properties["Height"].asInt());
		// The turn the file asks for, clockwise: ffmpeg's rotate=90 is a
		// matrix that turns the pictures a quarter to the left.
		EXPECT_EQ(quarter ? 360 - degrees : 180, properties["Rotation"].asInt());

		const Json::Value& stored = items[name]["mediaInfo"]["properties"]["Snapshot"];
		ASSERT_TRUE(stored.isObject());
		const std::string storedPath = library->path() + "/stored" + std::to_string(degrees) + ".jpg";
		writeBytes(storedPath, decodeBuffer(stored));
		const Json::Value storedProbe = ffprobe(storedPath)["streams"][0];
		// Only upright or lying is compared, since the stored picture may have been scaled down.
		EXPECT_EQ(quarter, storedProbe["height"].asInt() > storedProbe["width"].asInt()) << storedProbe.toStyledString();

		// A width of 0 asks for the video's own size, so the still can be compared with the
		// displayed size exactly.
		const Json::Value answer = snapshot(itemId(videosId, name), 1.0, 0);
		ASSERT_TRUE(answer["result"]["value"].isObject()) << answer.toStyledString();
		const std::string still = library->path() + "/still" + std::to_string(degrees) + ".jpg";
		writeBytes(still, decodeBuffer(answer["result"]["value"]));
		const Json::Value probe = ffprobe(still)["streams"][0];
		EXPECT_EQ(width, probe["width"].asInt());
		EXPECT_EQ(height, probe["height"].asInt());
		// The size alone cannot tell 90 from 270, or 180 from no turn at all; only the comparison
		// of the pictures can.
		const double difference = meanDifference(still, videos + "/" + name, 1.0, width, height);
		EXPECT_GE(difference, 0.0);
		EXPECT_LT(difference, 8.0) << "turned the other way";
	}
}
