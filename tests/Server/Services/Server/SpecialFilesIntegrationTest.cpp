// FIFOs, folders and sockets named like media and subtitle files in a share,
// seen through the built program Quillon over "/json-1.0" with TLS: every
// method that would open them answers at once with an error, a hundred such
// calls leave the server serving others, and SIGTERM still ends it in order.

#include "QuillonProcess.h"
#include "TwoShareServer.h"

#include "QuillonTest/Gst/MediaMaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace QuillonProgramTest;
using QuillonTest::MediaMaker;
using QuillonTest::MediaSpec;

// Far below the client's own time-out: an answer this late is a worker held.
const auto PROMPTLY = std::chrono::seconds(5);
const char* const ANALYSIS_ERROR = "Failed to parse file.";

class SpecialFiles: public TwoShareServer
{
protected:
	void SetUp() override
	{
		prepareLibrary("special");
		if (IsSkipped())
			return;
		MediaSpec clip;
		clip.seconds = 2;
		clip.width = 160;
		clip.height = 120;
		MediaMaker::make(videos + "/clip.mp4", clip);
		// Media names, and subtitle names the clip's subtitle search meets.
		ASSERT_EQ(0, ::mkfifo((videos + "/pipe.mp4").c_str(), 0644));
		ASSERT_EQ(0, ::mkdir((videos + "/folder.mp4").c_str(), 0755));
		makeSocket(videos + "/socket.mp4");
		ASSERT_EQ(0, ::mkfifo((videos + "/clip.srt").c_str(), 0644));
		ASSERT_EQ(0, ::mkdir((videos + "/clip.en.srt").c_str(), 0755));
		makeSocket(videos + "/clip.fr.srt");
	}

	void TearDown() override
	{
		for (int fd: sockets)
			::close(fd);
		TwoShareServer::TearDown();
	}

	void makeSocket(const std::string& path)
	{
		const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
		sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		ASSERT_LT(path.size(), sizeof(address.sun_path)) << path;
		std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
		ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))) << path;
		sockets.push_back(fd);
	}

	Json::Value timedCall(const std::string& method, const Json::Value& params)
		/// The call, which must be answered promptly.
	{
		const auto start = std::chrono::steady_clock::now();
		const Json::Value answer = call(method, params);
		EXPECT_LT(std::chrono::steady_clock::now() - start, PROMPTLY) << method << " " << params.toStyledString();
		return answer;
	}

	Json::Value playbackParams(const std::string& name)
	{
		Json::Value params(Json::objectValue);
		params["itemId"] = itemId(videosId, name);
		params["videoProfiles"].append("1024");
		params["videoStreamName"] = "video_0";
		params["audioStreamName"] = "audio_0";
		return params;
	}

	Json::Value conversionParams(const std::string& name)
	{
		Json::Value params(Json::objectValue);
		params["itemId"] = itemId(videosId, name);
		params["videoProfile"] = "1024";
		params["audioProfile"] = "128";
		params["videoStreamName"] = "video_0";
		params["audioStreamName"] = "audio_0";
		return params;
	}

	Json::Value loadParams(const std::string& name, int policy)
	{
		Json::Value params(Json::arrayValue);
		params[0]["itemId"] = itemId(videosId, name);
		params[0]["properties"]["LoadChildren"] = name.empty();
		params[0]["properties"]["ItemDetailsLoadPolicy"] = policy;
		params[0]["properties"]["ChildrenDetailsLoadPolicy"] = policy;
		return params;
	}

	static std::string subtitleReference(const std::string& path)
	{
		Json::Value reference(Json::objectValue);
		reference["type"] = 0;
		reference["path"] = path;
		reference["mime-type"] = "application/x-srt";
		return Json::FastWriter().write(reference);
	}

	std::vector<int> sockets;
};

} // namespace

TEST_F(SpecialFiles, AreRefusedAtOnceAndTheServerStaysInServiceAndStopsInOrder)
{
	ASSERT_TRUE(start());

	for (const char* name: {"pipe.mp4", "folder.mp4", "socket.mp4"})
	{
		SCOPED_TRACE(name);
		const Json::Value playback = timedCall("initPlayback", playbackParams(name));
		EXPECT_EQ(0, playback["errorCode"].asInt());
		EXPECT_EQ(ANALYSIS_ERROR, playback["errorMessage"].asString());
		EXPECT_TRUE(playback["result"].isNull());

		const Json::Value conversion = timedCall("initConversion", conversionParams(name));
		EXPECT_EQ(0, conversion["errorCode"].asInt());
		EXPECT_EQ(std::string(name) == "folder.mp4" ? "Can not convert a directory." : ANALYSIS_ERROR,
			conversion["errorMessage"].asString());
		EXPECT_TRUE(conversion["result"].isNull());

		Json::Value still(Json::objectValue);
		still["itemId"] = itemId(videosId, name);
		still["timestamp"] = 1.0;
		still["maxWidth"] = 160;
		const Json::Value snapshot = timedCall("getVideoItemSnapshot", still);
		EXPECT_EQ(0, snapshot["errorCode"].asInt());
		EXPECT_TRUE(snapshot["result"]["value"].isNull()) << snapshot.toStyledString();

		// A folder is a folder whatever its name; the others are no items.
		const Json::Value item = timedCall("loadItems", loadParams(name, 1));
		if (std::string(name) == "folder.mp4")
			EXPECT_EQ("FileSystemLoader:Folder", item["result"][0]["item"]["itemClass"].asString()) << item;
		else
			EXPECT_EQ("File or folder not found.", item["errorMessage"].asString());
	}

	// The listing, analysis included, leaves the FIFO and the socket out
	// (folders are folders), and the clip's subtitle search passes over the
	// FIFO, folder and socket beside it.
	const Json::Value listing = call("loadItems", loadParams("", 1));
	ASSERT_EQ(0, listing["errorCode"].asInt()) << listing.toStyledString();
	std::set<std::string> names;
	for (const Json::Value& child: listing["result"][0]["children"])
	{
		names.insert(child["properties"]["Name"].asString());
		for (const Json::Value& stream: child["mediaInfo"]["streams"])
			EXPECT_NE(4, stream["type"].asInt()) << "a subtitle reference: " << stream.toStyledString();
	}
	EXPECT_EQ((std::set<std::string>{"clip.en.srt", "clip.mp4", "folder.mp4"}), names);

	// A client naming the FIFO as subtitle file plays without subtitles.
	Json::Value withSubtitles = playbackParams("clip.mp4");
	withSubtitles["subtitleReference"] = subtitleReference(videos + "/clip.srt");
	const Json::Value playing = call("initPlayback", withSubtitles);
	ASSERT_EQ(0, playing["errorCode"].asInt()) << playing.toStyledString();
	ASSERT_TRUE(playing["result"]["playbackId"].isString()) << playing.toStyledString();
	Json::Value close(Json::objectValue);
	close["playbackId"] = playing["result"]["playbackId"];
	EXPECT_EQ(0, timedCall("closePlayback", close)["errorCode"].asInt());

	// A hundred such calls from four clients at once: each is answered, and
	// afterwards another client is served as before.
	std::vector<std::future<int>> clients;
	for (int client = 0; client < 4; ++client)
	{
		clients.push_back(std::async(std::launch::async, [this, client]
		{
			int answered = 0;
			for (int i = 0; i < 25; ++i)
			{
				const char* names[] = {"pipe.mp4", "socket.mp4", "folder.mp4"};
				const Json::Value answer = call(i % 2 ? "initConversion" : "initPlayback",
					i % 2 ? conversionParams(names[(client + i) % 3]) : playbackParams(names[(client + i) % 3]));
				answered += answer["errorMessage"].asString().empty() ? 0 : 1;
			}
			return answered;
		}));
	}
	for (std::future<int>& client: clients)
	{
		ASSERT_EQ(std::future_status::ready, client.wait_for(std::chrono::seconds(120)));
		EXPECT_EQ(25, client.get());
	}
	const Json::Value after = timedCall("loadItems", loadParams("clip.mp4", 0));
	EXPECT_EQ(0, after["errorCode"].asInt()) << after.toStyledString();
	EXPECT_EQ("clip.mp4", after["result"][0]["item"]["properties"]["Name"].asString());

	const auto stopStarted = std::chrono::steady_clock::now();
	quillon->signal(SIGTERM);
	ASSERT_TRUE(quillon->waitForExit(30000)) << quillon->output() << quillon->errors();
	EXPECT_LT(std::chrono::steady_clock::now() - stopStarted, std::chrono::seconds(15));
	EXPECT_EQ(0, quillon->exitCode()) << quillon->errors();
	EXPECT_NE(std::string::npos, quillon->output().find("Stopped\n"));
}
