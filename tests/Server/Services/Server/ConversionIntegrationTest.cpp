// The conversion queue of the built program Quillon, driven as a client
// drives it over "/json-1.0" with TLS: a share of short videos made with
// ffmpeg, two accounts (one limited to one folder), results checked with
// ffprobe and the history file with sqlite3. The queue is followed through
// the local "/managerState" stream. A paused conversion holds the queue in
// a known state where a test needs one.

#include "QuillonProcess.h"
#include "StateStream.h"
#include "TwoShareServer.h"

#include "Vornex/Tindral/Model/ResourceHash.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QuillonProgramTest;
using QuillonTest::MediaMaker;
using QuillonTest::MediaSpec;
using QuillonTest::runCommand;
using QuillonTest::runSqlite3;

const char* const CONVERTED_SHARE = "ConvertedFilesShare";

void writeBytes(const std::string& path, const std::string& bytes)
{
	Poco::FileOutputStream out(path);
	out << bytes;
}

bool exists(const std::string& path)
{
	return Poco::File(path).exists();
}

Poco::UInt64 sizeOf(const std::string& path)
{
	return exists(path) ? Poco::File(path).getSize() : 0;
}

Json::Value ffprobe(const std::string& path)
{
	const QuillonTest::CommandResult result = runCommand("ffprobe",
		{"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
	if (result.exitCode != 0)
		throw std::runtime_error("ffprobe " + path + ": " + result.err);
	return parse(result.out);
}

std::vector<std::string> codecs(const Json::Value& probe, const std::string& type)
{
	std::vector<std::string> result;
	for (const Json::Value& stream: probe["streams"])
		if (stream["codec_type"].asString() == type)
			result.push_back(stream["codec_name"].asString());
	return result;
}

double duration(const Json::Value& probe)
{
	return std::atof(probe["format"]["duration"].asCString());
}

double videoDuration(const Json::Value& probe)
{
	for (const Json::Value& stream: probe["streams"])
		if (stream["codec_type"].asString() == "video")
			return std::atof(stream["duration"].asCString());
	return 0;
}

void makeVideo(const std::string& folder, const std::string& path, double seconds, int width = 1920, int height = 1080)
	/// H.264 and AAC in Matroska with one SRT track. Full HD at 60 frames a
	/// second makes a conversion of a few seconds' video last long enough to
	/// watch.
{
	const std::string plain = folder + "/plain.mp4";
	MediaSpec media;
	media.seconds = seconds;
	media.width = width;
	media.height = height;
	media.frameRate = width >= 1920 ? 60 : 25;
	media.extraArguments = {"-preset", "ultrafast"};
	MediaMaker::make(plain, media);
	writeBytes(folder + "/lines.srt", "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:03,000\nAgain\n\n");
	const QuillonTest::CommandResult made = runCommand("ffmpeg", {"-v", "error", "-y", "-i", plain, "-i",
		folder + "/lines.srt", "-map", "0", "-map", "1", "-c:v", "copy", "-c:a", "copy", "-c:s", "srt",
		"-metadata:s:s:0", "language=eng", path});
	if (made.exitCode != 0)
		throw std::runtime_error("ffmpeg: " + made.err);
	Poco::File(plain).remove();
}

std::string relativePathOf(const std::string& itemIdText)
{
	const Json::Value id = parse(itemIdText);
	return id["properties"]["RelativePath"].asString();
}

class StateFollower
	/// One "/managerState" stream, its updates merged into the whole state.
	/// Waits end with an update, or at their time, which cuts the stream
	/// off: while the queue is idle or paused nothing is published, so only
	/// wait for what a running change will bring.
{
public:
	explicit StateFollower(int port): _stream(port)
	{
		merge(_stream.nextUpdate());
	}

	const Json::Value& now() const
	{
		return _merged;
	}

	bool waitFor(const std::function<bool(const Json::Value&)>& predicate, int milliseconds)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
		while (!predicate(_merged))
		{
			Json::Value update;
			if (!_stream.nextUpdateBefore(deadline, update))
				return false;
			merge(update);
		}
		return true;
	}

private:
	void merge(const Json::Value& update)
	{
		for (const std::string& key: update.getMemberNames())
			_merged[key] = update[key];
	}

	StateStream _stream;
	Json::Value _merged = Json::Value(Json::objectValue);
};

class Conversion: public TwoShareServer
{
protected:
	void SetUp() override
	{
		prepareLibrary("converting");
		if (IsSkipped())
			return;
		convertedFolder = dataFolder + "/ConvertedFiles";
		historyFile = dataFolder + "/Data/ConversionHistory.db";
		// Tests of one process share its HOME: no results, history or kept
		// queue of an earlier test.
		for (const std::string& path: {convertedFolder, historyFile})
			if (exists(path))
				Poco::File(path).remove(true);
	}

	void TearDown() override
	{
		follower.reset();
		TwoShareServer::TearDown();
	}

	void started() override
	{
		follower.reset(new StateFollower(localPort));
	}

	Json::Value loadFolder(const std::string& share, int detailsPolicy = 1)
		/// The folder's children by name, analysed with policy 1.
	{
		Json::Value params(Json::arrayValue);
		params[0]["itemId"] = itemId(share, "");
		params[0]["properties"]["LoadChildren"] = true;
		params[0]["properties"]["ChildrenDetailsLoadPolicy"] = detailsPolicy;
		const Json::Value answer = call("loadItems", params);
		EXPECT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		Json::Value byName(Json::objectValue);
		for (const Json::Value& child: answer["result"][0]["children"])
			byName[child["properties"]["Name"].asString()] = child;
		return byName;
	}

	Json::Value request(const std::string& name, const Json::Value& analysed)
		/// Convert the analysed source's first video and audio stream with its
		/// first subtitle stream as a soft track.
	{
		Json::Value params(Json::objectValue);
		params["itemId"] = itemId(videosId, name);
		params["videoProfile"] = "1024";
		params["audioProfile"] = "128";
		params["allowSoftSubtitles"] = true;
		for (const Json::Value& stream: analysed[name]["mediaInfo"]["streams"])
		{
			const int type = stream["type"].asInt();
			if (type == 1 && !params.isMember("videoStreamName"))
				params["videoStreamName"] = stream["name"];
			else if (type == 2 && !params.isMember("audioStreamName"))
				params["audioStreamName"] = stream["name"];
			else if (type == 4 && !params.isMember("subtitleReference"))
				params["subtitleReference"] = stream["properties"]["SubtitleReference"];
		}
		return params;
	}

	Json::Value init(const Json::Value& params, const char* user = "master", const std::string& password = "masterpw")
	{
		const Json::Value answer = call("initConversion", params, user, password);
		EXPECT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		return answer["result"];
	}

	const Json::Value& state()
		/// The published queue as far as the stream has told.
	{
		return follower->now();
	}

	bool waitForState(const std::function<bool(const Json::Value&)>& predicate, int milliseconds)
	{
		return follower->waitFor(predicate, milliseconds);
	}

	static std::string currentName(const Json::Value& update)
	{
		const Json::Value& current = update["ConversionState.state"]["currentItem"];
		return current.isObject() ? current["targetFileName"].asString() : std::string();
	}

	static std::vector<std::string> fileNames(const Json::Value& items)
	{
		std::vector<std::string> result;
		for (const Json::Value& item: items)
			result.push_back(item["targetFileName"].asString());
		return result;
	}

	static bool idle(const Json::Value& update)
	{
		return update["ConversionState.state"]["currentItem"].isNull() && update["ConversionState.queue"].empty();
	}

	bool waitUntilWriting(const std::string& fileName, double minimumProgress = 0.1)
		/// Until the conversion to fileName runs and has written some bytes.
	{
		return waitForState([&](const Json::Value& update)
		{
			const Json::Value& s = update["ConversionState.state"];
			return currentName(update) == fileName && s["bytesWritten"].asUInt64() > 0
				&& s["progress"].asDouble() >= minimumProgress;
		}, 60000);
	}

	std::string serverLog() const
	{
		const std::string log = readFile(env("XDG_STATE_HOME") + "/Quillon/Logs/server.log");
		return log.size() > 6000 ? log.substr(log.size() - 6000) : log;
	}

	std::string history(const std::string& sql)
	{
		const QuillonTest::CommandResult result = runSqlite3(historyFile, sql);
		EXPECT_EQ(0, result.exitCode) << result.err;
		return result.out;
	}

	std::string credentials(const std::string& user, const std::string& password)
	{
		return credentialsQuery(user, password, salt);
	}

	Response directStream(const std::string& targetId)
	{
		return QuillonProgramTest::request(publicPort, "GET", "/itemDirectStream?itemId=" + encoded(targetId) + "&"
			+ credentials("master", "masterpw"));
	}

	std::unique_ptr<StateFollower> follower;
	std::string convertedFolder;
	std::string historyFile;
};

} // namespace


TEST_F(Conversion, ConvertsToMp4WithSoftSubtitlesAndRecordsIt)
{
	makeVideo(library->path(), videos + "/Holiday.mkv", 10);
	ASSERT_TRUE(start());
	const Json::Value analysed = loadFolder(videosId);
	const Json::Value params = request("Holiday.mkv", analysed);
	ASSERT_TRUE(params.isMember("subtitleReference")) << analysed.toStyledString();

	StateStream stream(localPort);
	const Json::Value first = stream.nextUpdate();
	for (const char* key: {"ConversionState.state", "ConversionState.queue", "ConversionState.finished"})
		EXPECT_TRUE(first.isMember(key)) << key;
	EXPECT_TRUE(idle(first));
	EXPECT_EQ(-1, first["ConversionState.state"]["secondsRemaining"].asInt());

	const Json::Value answer = init(params);
	EXPECT_EQ("Holiday.mp4", answer["targetFileName"].asString());
	EXPECT_EQ("Holiday.mp4", relativePathOf(answer["targetItemId"].asString()));
	const Poco::UInt64 version = answer["managerStateVersion"].asUInt64();
	EXPECT_GT(version, first["ManagerStateVersion"].asUInt64());

	// Follow the stream to the end: the item shows up once the answer's
	// version is reached, then progress, remaining time and bytes move.
	bool listed = false;
	std::vector<double> progress;
	std::vector<Poco::UInt64> written;
	std::vector<int> remaining;
	bool done = false;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (!done && std::chrono::steady_clock::now() < deadline)
	{
		const Json::Value update = stream.nextUpdate();
		if (!update.isMember("ConversionState.state"))
			continue;
		const Json::Value& s = update["ConversionState.state"];
		if (update["ManagerStateVersion"].asUInt64() >= version && !listed)
		{
			listed = currentName(update) == "Holiday.mp4"
				|| fileNames(update["ConversionState.queue"]) == std::vector<std::string>{"Holiday.mp4"};
			EXPECT_TRUE(listed) << update.toStyledString();
		}
		if (currentName(update) == "Holiday.mp4")
		{
			progress.push_back(s["progress"].asDouble());
			written.push_back(s["bytesWritten"].asUInt64());
			remaining.push_back(s["secondsRemaining"].asInt());
			EXPECT_TRUE(s["conversionFolderId"].isString());
		}
		done = listed && idle(update);
	}
	ASSERT_TRUE(done);
	ASSERT_GE(progress.size(), 2u);
	for (size_t i = 1; i < progress.size(); ++i)
	{
		EXPECT_GE(progress[i], progress[i - 1]);
		EXPECT_GE(written[i], written[i - 1]);
	}
	EXPECT_GT(progress.back(), progress.front());
	EXPECT_GT(written.back(), written.front());
	for (size_t i = 0; i < progress.size(); ++i)
		std::cerr << "DEBUG " << progress[i] << " " << written[i] << " " << remaining[i] << "\n";
	EXPECT_TRUE(std::any_of(remaining.begin(), remaining.end(), [](int s) { return s >= 0; }));

	// The file, judged by ffprobe.
	const std::string converted = convertedFolder + "/Holiday.mp4";
	const Json::Value probe = ffprobe(converted);
	EXPECT_EQ(std::vector<std::string>{"h264"}, codecs(probe, "video"));
	EXPECT_EQ(std::vector<std::string>{"aac"}, codecs(probe, "audio"));
	EXPECT_EQ(std::vector<std::string>{"mov_text"}, codecs(probe, "subtitle"));
	EXPECT_NEAR(duration(ffprobe(videos + "/Holiday.mkv")), duration(probe), 0.1);

	// Listed in the conversion folder with its source, recorded with its hash.
	const Json::Value convertedItems = loadFolder(CONVERTED_SHARE, 0);
	ASSERT_TRUE(convertedItems.isMember("Holiday.mp4")) << convertedItems.toStyledString();
	EXPECT_EQ(relativePathOf(params["itemId"].asString()),
		relativePathOf(convertedItems["Holiday.mp4"]["originalItemId"].asString()));
	EXPECT_EQ(Vornex::Tindral::Model::ResourceHash::forFile(converted),
		history("select target_item_resource_hash from conversion_request where target_item_id like '%Holiday.mp4%';"));
	EXPECT_EQ("1|1", history("select allow_soft_subtitles, count(*) from conversion_request;"));

	// The same request is answered from the history; another one gets a new name.
	const Json::Value again = init(params);
	EXPECT_EQ(answer["targetItemId"], again["targetItemId"]);
	EXPECT_EQ(0u, again["managerStateVersion"].asUInt64());
	Json::Value other = params;
	other["keepAudio"] = true;
	EXPECT_EQ("Holiday 2.mp4", init(other)["targetFileName"].asString());
}

TEST_F(Conversion, RefusedRequestsGetTheirErrorTexts)
{
	makeVideo(library->path(), videos + "/Holiday.mkv", 2, 320, 240);
	MediaMaker::make(privateFolder + "/Secret.mp4");
	Poco::File(videos + "/Folder.mkv").createDirectories();
	ASSERT_TRUE(start());
	const Json::Value analysed = loadFolder(videosId);
	const Json::Value params = request("Holiday.mkv", analysed);

	auto withItem = [&](const std::string& id)
	{
		Json::Value changed = params;
		changed["itemId"] = id;
		return changed;
	};
	auto expectError = [&](const Json::Value& p, const std::string& text)
	{
		const Json::Value answer = call("initConversion", p);
		EXPECT_EQ(0, answer["errorCode"].asInt()) << text;
		EXPECT_EQ(text, answer["errorMessage"].asString());
		EXPECT_TRUE(answer["result"].isNull()) << text;
	};

	expectError(withItem("{not an id"), "Invalid item.");
	expectError(withItem(itemId(videosId, "Missing.mkv")), "Invalid item.");
	expectError(withItem(itemId(videosId, "Folder.mkv")), "Can not convert a directory.");

	// Every name taken: Holiday.mp4 and Holiday 2.mp4 to Holiday 99.mp4.
	Poco::File(convertedFolder).createDirectories();
	writeBytes(convertedFolder + "/Holiday.mp4", "x");
	for (int i = 2; i <= 99; ++i)
		writeBytes(convertedFolder + "/Holiday " + std::to_string(i) + ".mp4", "x");
	expectError(params, "Couldn't create file name for converted files.");
	Poco::File(convertedFolder).remove(true);

	// A file where the conversion folder should be.
	writeBytes(convertedFolder, "not a folder");
	expectError(params, "Can not write to destination folder (Conversion Folder)");
	Poco::File(convertedFolder).remove();

	// The limited account outside its share, and a flag given as an object.
	const Json::Value denied = call("initConversion", withItem(itemId(privateId, "Secret.mp4")), "guest", "guestpw");
	EXPECT_EQ(-666, denied["errorCode"].asInt());
	EXPECT_EQ("Authentication error.", denied["errorMessage"].asString());
	Json::Value objectFlag = params;
	objectFlag["keepVideo"]["yes"] = true;
	const Json::Value malformed = call("initConversion", objectFlag);
	EXPECT_EQ(-4, malformed["errorCode"].asInt());
	EXPECT_FALSE(malformed["errorMessage"].asString().empty());

	// Nothing was queued by any of them; the guest may convert inside its share.
	EXPECT_TRUE(idle(state()));
	EXPECT_EQ("Holiday.mp4", init(params, "guest", "guestpw")["targetFileName"].asString());
}

TEST_F(Conversion, WaitingTargetAnswers700AndSizesAreEstimated)
{
	makeVideo(library->path(), videos + "/Holiday.mkv", 10);
	makeVideo(library->path(), videos + "/Beach.mkv", 2, 320, 240);
	ASSERT_TRUE(start());
	const Json::Value analysed = loadFolder(videosId);
	const std::string running = init(request("Holiday.mkv", analysed))["targetItemId"].asString();
	const std::string waiting = init(request("Beach.mkv", analysed))["targetItemId"].asString();
	ASSERT_TRUE(waitUntilWriting("Holiday.mp4"));
	ASSERT_EQ(0, call("pauseConversion", Json::Value())["errorCode"].asInt());

	// Paused: the file stands still and the snapshot with it.
	ASSERT_TRUE(waitForState([](const Json::Value& u) { return u["ConversionState.state"]["paused"].asBool(); }, 5000));
	std::this_thread::sleep_for(std::chrono::seconds(1));
	// Written under its hidden name until it is whole.
	const std::string writing = convertedFolder + "/.Holiday.mp4.converting";
	const Poco::UInt64 size = sizeOf(writing);
	EXPECT_GT(size, 0u);
	std::this_thread::sleep_for(std::chrono::seconds(2));
	EXPECT_EQ(size, sizeOf(writing));
	const Json::Value s = state();
	const Json::Value& st = s["ConversionState.state"];
	EXPECT_EQ(std::vector<std::string>{"Beach.mp4"}, fileNames(s["ConversionState.queue"]));

	EXPECT_EQ(700, directStream(waiting).status);
	Json::Value sizes;
	sizes["itemIds"].append(running);
	sizes["itemIds"].append(waiting);
	const Json::Value answer = call("getFileSizes", sizes);
	ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
	const Json::Value& result = answer["result"];
	// Bytes so far over progress; the progress published at the pause may
	// trail the last buffers written.
	const double expected = static_cast<double>(size) / st["progress"].asDouble();
	EXPECT_NEAR(expected, result[running]["fileSizeEstimated"].asDouble(), expected * 0.05) << result.toStyledString();
	EXPECT_GT(result[waiting]["fileSizeEstimated"].asInt64(), 0);
	EXPECT_EQ(s["ConversionState.queue"][0]["estimatedTargetFileSize"].asInt64(),
		result[waiting]["fileSizeEstimated"].asInt64());

	// Resumed: both finish, and the second is served as a file.
	ASSERT_EQ(0, call("resumeConversion", Json::Value())["errorCode"].asInt());
	ASSERT_TRUE(waitForState(idle, 90000));
	const Response served = directStream(waiting);
	ASSERT_EQ(200, served.status);
	const std::string copy = library->path() + "/served.mp4";
	writeBytes(copy, served.body);
	const Json::Value probe = ffprobe(copy);
	EXPECT_EQ(std::vector<std::string>{"h264"}, codecs(probe, "video"));
	EXPECT_NEAR(duration(ffprobe(videos + "/Beach.mkv")), duration(probe), 0.1);
}

TEST_F(Conversion, PauseResumeStopAndReorder)
{
	typedef std::chrono::steady_clock Clock;
	makeVideo(library->path(), videos + "/Holiday.mkv", 10);
	makeVideo(library->path(), videos + "/A.mkv", 10);
	for (const char* name: {"B.mkv", "C.mkv", "D.mkv"})
		makeVideo(library->path(), videos + "/" + name, 1, 320, 240);
	ASSERT_TRUE(start());
	const Json::Value analysed = loadFolder(videosId);
	const Json::Value holidayAnswer = init(request("Holiday.mkv", analysed));
	const auto started = Clock::now();
	const std::string holiday = holidayAnswer["targetItemId"].asString();
	ASSERT_TRUE(waitUntilWriting("Holiday.mp4", 0.05)) << state().toStyledString() << serverLog();
	const auto pausedAt = Clock::now();
	ASSERT_EQ(0, call("pauseConversion", Json::Value())["errorCode"].asInt());
	ASSERT_EQ(0, call("pauseConversion", Json::Value())["errorCode"].asInt());
	std::map<std::string, std::string> ids;
	for (const char* name: {"A", "B", "C", "D"})
		ids[name] = init(request(std::string(name) + ".mkv", analysed))["targetItemId"].asString();
	auto queueIs = [&](const std::vector<std::string>& names)
	{
		return waitForState([&](const Json::Value& u) { return fileNames(u["ConversionState.queue"]) == names; }, 5000);
	};
	EXPECT_TRUE(queueIs({"A.mp4", "B.mp4", "C.mp4", "D.mp4"})) << state().toStyledString();
	EXPECT_TRUE(state()["ConversionState.state"]["paused"].asBool());

	// No growth while paused.
	std::this_thread::sleep_for(std::chrono::seconds(1));
	// Written under its hidden name until it is whole.
	const std::string writing = convertedFolder + "/.Holiday.mp4.converting";
	const Poco::UInt64 size = sizeOf(writing);
	EXPECT_GT(size, 0u);
	std::this_thread::sleep_for(std::chrono::seconds(2));
	EXPECT_EQ(size, sizeOf(writing));

	Json::Value order(Json::objectValue);
	order["targetItemIds"].append(ids["D"]);
	order["targetItemIds"].append(ids["B"]);
	ASSERT_EQ(0, call("reorderConversionQueue", order)["errorCode"].asInt());
	EXPECT_TRUE(queueIs({"A.mp4", "D.mp4", "C.mp4", "B.mp4"})) << state().toStyledString();

	// A queued item leaves at once.
	Json::Value stopC(Json::objectValue);
	stopC["targetItemId"] = ids["C"];
	stopC["keep"] = false;
	ASSERT_EQ(0, call("stopConversion", stopC)["errorCode"].asInt());
	EXPECT_TRUE(queueIs({"A.mp4", "D.mp4", "B.mp4"})) << state().toStyledString();

	// Resumed, the remaining time counts transcoding time only: the time it
	// implies stays below the wall time spent outside the pause.
	const auto resumedAt = Clock::now();
	ASSERT_EQ(0, call("resumeConversion", Json::Value())["errorCode"].asInt());
	ASSERT_TRUE(waitForState([&](const Json::Value& u)
	{
		const Json::Value& s = u["ConversionState.state"];
		return !s["paused"].asBool() && s["secondsRemaining"].asInt() >= 0 && currentName(u) == "Holiday.mp4";
	}, 30000)) << state().toStyledString();
	const std::chrono::duration<double> running = (pausedAt - started) + (Clock::now() - resumedAt);
	const std::chrono::duration<double> pause = resumedAt - pausedAt;
	const Json::Value& after = state()["ConversionState.state"];
	const double p = after["progress"].asDouble();
	const double implied = after["secondsRemaining"].asDouble() * p / (1 - p);
	EXPECT_LE(implied, running.count() + 0.5) << "paused " << pause.count() << " s; " << after.toStyledString();

	// Stop with keep: the file stays readable, is not listed finished, and
	// its history row keeps no hash.
	Json::Value stopKeep(Json::objectValue);
	stopKeep["targetItemId"] = holiday;
	stopKeep["keep"] = true;
	ASSERT_EQ(0, call("stopConversion", stopKeep)["errorCode"].asInt());
	ASSERT_TRUE(waitForState([](const Json::Value& u) { return currentName(u) == "A.mp4"; }, 30000));
	EXPECT_TRUE(fileNames(state()["ConversionState.finished"]).empty());
	const Json::Value partial = ffprobe(convertedFolder + "/Holiday.mp4");
	EXPECT_EQ(std::vector<std::string>{"h264"}, codecs(partial, "video"));
	EXPECT_GT(videoDuration(partial), 0.0);
	EXPECT_EQ("1", history("select count(*) from conversion_request where target_item_id like '%Holiday.mp4%' "
		"and target_item_resource_hash is null;"));

	// Stop without keep: the current item empties at once; the file goes once
	// the transcoder is gone.
	ASSERT_TRUE(waitUntilWriting("A.mp4", 0.05));
	Json::Value stopA(Json::objectValue);
	stopA["targetItemId"] = ids["A"];
	stopA["keep"] = false;
	ASSERT_EQ(0, call("stopConversion", stopA)["errorCode"].asInt());
	EXPECT_TRUE(waitForState([](const Json::Value& u) { return currentName(u) != "A.mp4"; }, 3000));
	EXPECT_TRUE(NetworkTest::waitFor([&] { return !exists(convertedFolder + "/.A.mp4.converting"); }, 15000));
	EXPECT_TRUE(waitForState(idle, 60000));
	EXPECT_TRUE(exists(convertedFolder + "/D.mp4"));
	EXPECT_TRUE(exists(convertedFolder + "/B.mp4"));
	EXPECT_FALSE(exists(convertedFolder + "/C.mp4"));
	EXPECT_FALSE(exists(convertedFolder + "/A.mp4"));
}

TEST_F(Conversion, AnotherAccountCannotStopPauseResumeOrMoveAnAccountsConversions)
{
	// The master converts from a share the guest cannot even read.
	makeVideo(library->path(), privateFolder + "/Secret.mkv", 10);
	makeVideo(library->path(), privateFolder + "/Extra.mkv", 1, 320, 240);
	makeVideo(library->path(), videos + "/Beach.mkv", 1, 320, 240);
	ASSERT_TRUE(start());
	const Json::Value secretAnalysed = loadFolder(privateId);
	auto privateRequest = [&](const std::string& name)
	{
		Json::Value params = request(name, secretAnalysed);
		params["itemId"] = itemId(privateId, name);
		return params;
	};
	const std::string secret = init(privateRequest("Secret.mkv"))["targetItemId"].asString();
	ASSERT_TRUE(waitUntilWriting("Secret.mp4", 0.05));
	ASSERT_EQ(0, call("pauseConversion", Json::Value())["errorCode"].asInt());
	const std::string extra = init(privateRequest("Extra.mkv"))["targetItemId"].asString();
	const std::string beach = init(request("Beach.mkv", loadFolder(videosId)), "guest", "guestpw")["targetItemId"].asString();
	auto queueIs = [&](const std::vector<std::string>& names)
	{
		return waitForState([&](const Json::Value& u) { return fileNames(u["ConversionState.queue"]) == names; }, 5000);
	};
	ASSERT_TRUE(queueIs({"Extra.mp4", "Beach.mp4"})) << state().toStyledString();
	const std::string partial = convertedFolder + "/.Secret.mp4.converting";
	const Poco::UInt64 written = sizeOf(partial);
	ASSERT_GT(written, 0u);

	auto stopParams = [](const std::string& target, bool keep)
	{
		Json::Value params(Json::objectValue);
		params["targetItemId"] = target;
		params["keep"] = keep;
		return params;
	};
	auto orderParams = [](const std::vector<std::string>& targets)
	{
		Json::Value params(Json::objectValue);
		params["targetItemIds"] = Json::Value(Json::arrayValue);
		for (const std::string& target: targets)
			params["targetItemIds"].append(target);
		return params;
	};
	const struct
	{
		const char* method;
		Json::Value params;
	} refused[] = {
		{"stopConversion", stopParams(secret, false)},
		{"stopConversion", stopParams(secret, true)},
		{"stopConversion", stopParams(extra, false)},
		{"pauseConversion", Json::Value()},
		{"resumeConversion", Json::Value()},
		{"reorderConversionQueue", orderParams({beach, extra})},
	};
	for (const auto& r: refused)
	{
		const Json::Value answer = call(r.method, r.params, "guest", "guestpw");
		EXPECT_EQ(-666, answer["errorCode"].asInt()) << r.method << " " << r.params.toStyledString();
		EXPECT_EQ("Authentication error.", answer["errorMessage"].asString()) << r.method;
	}
	// Nothing changed: still paused on the master's conversion, its output
	// still there, the queue in its order.
	const Json::Value now = state();
	EXPECT_EQ("Secret.mp4", currentName(now));
	EXPECT_TRUE(now["ConversionState.state"]["paused"].asBool());
	EXPECT_EQ((std::vector<std::string>{"Extra.mp4", "Beach.mp4"}), fileNames(now["ConversionState.queue"]));
	EXPECT_EQ(written, sizeOf(partial));

	// Each account acts on its own: the guest moves and stops its entry,
	// the master resumes and moves its own.
	EXPECT_EQ(0, call("reorderConversionQueue", orderParams({beach}), "guest", "guestpw")["errorCode"].asInt());
	EXPECT_EQ(0, call("reorderConversionQueue", orderParams({extra}))["errorCode"].asInt());
	EXPECT_EQ(0, call("stopConversion", stopParams(beach, false), "guest", "guestpw")["errorCode"].asInt());
	EXPECT_TRUE(queueIs({"Extra.mp4"})) << state().toStyledString();
	EXPECT_EQ(0, call("resumeConversion", Json::Value())["errorCode"].asInt());
	EXPECT_TRUE(waitForState([&](const Json::Value& u) { return !u["ConversionState.state"]["paused"].asBool(); }, 5000));
	EXPECT_TRUE(NetworkTest::waitFor([&] { return sizeOf(partial) > written; }, 15000));

	// The control client on this machine may stop any conversion.
	const Json::Value controlled = jsonCall(localPort, "stopConversion", stopParams(secret, false), verification, "guest",
		"guestpw", salt);
	EXPECT_EQ(0, controlled["errorCode"].asInt()) << controlled.toStyledString();
	EXPECT_TRUE(waitForState([](const Json::Value& u) { return currentName(u) != "Secret.mp4"; }, 5000));
	EXPECT_TRUE(waitForState(idle, 60000));
	EXPECT_FALSE(exists(convertedFolder + "/Secret.mp4"));
	EXPECT_TRUE(exists(convertedFolder + "/Extra.mp4"));
}


TEST_F(Conversion, KilledMidConversionLeavesNoPartialFileAndLosesNoRequest)
{
	makeVideo(library->path(), videos + "/Holiday.mkv", 10);
	makeVideo(library->path(), videos + "/Beach.mkv", 1, 320, 240);
	ASSERT_TRUE(start());
	const Json::Value analysed = loadFolder(videosId);
	const Json::Value params = request("Holiday.mkv", analysed);
	const std::string holiday = init(params)["targetItemId"].asString();
	init(request("Beach.mkv", analysed));
	ASSERT_TRUE(waitUntilWriting("Holiday.mp4", 0.05));
	// The bytes go to a hidden name; the file's own name does not exist yet.
	const std::string partial = convertedFolder + "/.Holiday.mp4.converting";
	EXPECT_GT(sizeOf(partial), 0u);
	EXPECT_FALSE(exists(convertedFolder + "/Holiday.mp4"));
	EXPECT_FALSE(loadFolder(CONVERTED_SHARE, 0).isMember(".Holiday.mp4.converting"));
	quillon->signal(SIGKILL);
	ASSERT_TRUE(quillon->waitForExit(10000));

	// Restarted: the unfinished output is gone and listed nowhere; the
	// interrupted request is recorded as failed with its reason, and the
	// queued one runs.
	ASSERT_TRUE(start("restarted"));
	EXPECT_FALSE(exists(partial));
	EXPECT_FALSE(exists(convertedFolder + "/Holiday.mp4"));
	EXPECT_EQ("The server ended during the conversion.", history("select reason from conversion_failure where "
		"target_item_id like '%Holiday.mp4%';"));
	bool beachSeen = false;
	ASSERT_TRUE(waitForState([&](const Json::Value& u)
	{
		// It may have run before the stream's first update.
		beachSeen = beachSeen || currentName(u) == "Beach.mp4"
			|| fileNames(u["ConversionState.queue"]) == std::vector<std::string>{"Beach.mp4"}
			|| exists(convertedFolder + "/Beach.mp4");
		return beachSeen && idle(u);
	}, 60000)) << serverLog();
	EXPECT_NEAR(duration(ffprobe(videos + "/Beach.mkv")), duration(ffprobe(convertedFolder + "/Beach.mp4")), 0.1);
	const Json::Value listed = loadFolder(CONVERTED_SHARE, 0);
	EXPECT_EQ(std::vector<std::string>{"Beach.mp4"}, listed.getMemberNames()) << listed.toStyledString();
	EXPECT_FALSE(exists(convertedFolder + "/.Beach.mp4.converting"));

	// Asked again, the conversion takes its own name, which nothing holds.
	const Json::Value again = init(params);
	EXPECT_EQ("Holiday.mp4", again["targetFileName"].asString());
	EXPECT_EQ(holiday, again["targetItemId"].asString());
	ASSERT_TRUE(waitForState([&](const Json::Value& u) { return idle(u) && exists(convertedFolder + "/Holiday.mp4"); },
		60000)) << serverLog();
	EXPECT_NEAR(duration(ffprobe(videos + "/Holiday.mkv")), duration(ffprobe(convertedFolder + "/Holiday.mp4")), 0.1);
	EXPECT_EQ("", history("select reason from conversion_failure where target_item_id like '%Holiday.mp4%';"));
}

TEST_F(Conversion, StopSignalsMidConversionEndPromptlyAndLeaveAWholeFileOrAQueuedRequest)
{
	makeVideo(library->path(), videos + "/Holiday.mkv", 10);
	makeVideo(library->path(), videos + "/Beach.mkv", 1, 320, 240);
	ASSERT_TRUE(start());
	const Json::Value analysed = loadFolder(videosId);
	Json::Value other = request("Holiday.mkv", analysed);
	other["keepAudio"] = true;
	init(request("Holiday.mkv", analysed));
	init(request("Beach.mkv", analysed));

	// SIGTERM, then, after a restart, Ctrl-C, each while a conversion runs.
	const struct
	{
		int signal;
		const char* running;
	} stops[] = {{SIGTERM, "Holiday.mp4"}, {SIGINT, "Holiday 2.mp4"}};
	for (const auto& stop: stops)
	{
		SCOPED_TRACE(stop.running);
		if (stop.signal == SIGINT)
		{
			// The waiting request came back with the restart and ran, and so
			// did the first one if it had been queued again.
			ASSERT_TRUE(start("restarted"));
			ASSERT_TRUE(waitForState([&](const Json::Value& u)
			{
				return idle(u) && exists(convertedFolder + "/Beach.mp4") && exists(convertedFolder + "/Holiday.mp4");
			}, 90000)) << serverLog();
			EXPECT_EQ("Holiday 2.mp4", init(other)["targetFileName"].asString());
		}
		ASSERT_TRUE(waitUntilWriting(stop.running, 0.1));
		const auto begin = std::chrono::steady_clock::now();
		quillon->signal(stop.signal);
		ASSERT_TRUE(quillon->waitForExit(40000)) << serverLog();
		EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << serverLog();
		EXPECT_EQ(0, quillon->exitCode());

		// The file is whole under its own name, or, when its end did not
		// come in time, gone and its request kept for the next start.
		EXPECT_FALSE(exists(convertedFolder + "/." + stop.running + ".converting"));
		const std::string path = convertedFolder + "/" + stop.running;
		if (exists(path))
		{
			const Json::Value probe = ffprobe(path);
			EXPECT_EQ(std::vector<std::string>{"h264"}, codecs(probe, "video"));
			EXPECT_GT(duration(probe), 0.0);
		}
		else
			EXPECT_EQ("1", history("select count(*) from conversion_queue where running = 0 and target_file_name = '"
				+ std::string(stop.running) + "';"));
	}
}

TEST_F(Conversion, TurnedVideosConvertUpright)
{
	// A phone video whose 640x360 pictures are turned for display: converted,
	// and kept (which our MP4 cannot carry turned, so it is encoded too), it
	// comes out upright, with nothing left that would turn it again.
	MediaSpec phone;
	phone.seconds = 3;
	phone.width = 640;
	phone.height = 360;
	phone.rotation = 90;
	MediaMaker::make(videos + "/Phone.mp4", phone);
	ASSERT_TRUE(start());
	Json::Value params = request("Phone.mp4", loadFolder(videosId));
	Json::Value kept = params;
	kept["keepVideo"] = true;
	for (const Json::Value& each: {params, kept})
	{
		const std::string name = init(each)["targetFileName"].asString();
		bool started = false;
		ASSERT_TRUE(waitForState([&](const Json::Value& u)
		{
			started = started || currentName(u) == name;
			return started && idle(u);
		}, 60000)) << serverLog();
		const Json::Value probe = ffprobe(convertedFolder + "/" + name);
		const Json::Value* video = nullptr;
		for (const Json::Value& stream: probe["streams"])
			if (stream["codec_type"].asString() == "video")
				video = &stream;
		ASSERT_TRUE(video) << name;
		EXPECT_LT((*video)["width"].asInt(), (*video)["height"].asInt()) << name;
		for (const Json::Value& side: (*video)["side_data_list"])
			EXPECT_EQ(0, side["rotation"].asInt() % 360) << name;
	}
}
