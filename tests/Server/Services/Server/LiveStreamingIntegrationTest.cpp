// Live streaming through the built program Quillon: "initPlayback" over
// "/json-1.0" with TLS, the HLS presentation played by ffmpeg and by
// GStreamer's hlsdemux, an encrypted segment opened with openssl, the
// refusals between accounts, and the sessions in the local state stream
// until they are closed or the server stops. Media are made with ffmpeg at
// test time.

#include "QuillonProcess.h"
#include "StateStream.h"
#include "TwoShareServer.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Platform/ProcessIdentity.h"
#include "Vornex/Platform/SharedMemory.h"
#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/HlsPlaylistChecker.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/URI.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <spawn.h>

namespace {

using namespace QuillonProgramTest;
namespace Crypto = Vornex::Foundation::Crypto;
using QuillonTest::CommandResult;
using QuillonTest::MediaMaker;
using QuillonTest::MediaSpec;
using QuillonTest::runCommand;

const double SOURCE_SECONDS = 24.0;

CommandResult run(const std::vector<std::string>& words, int seconds = 90)
	/// A peer program, bounded in time.
{
	std::vector<std::string> arguments{"-k", "5", std::to_string(seconds)};
	arguments.insert(arguments.end(), words.begin(), words.end());
	return runCommand("timeout", arguments);
}

double probedDuration(const std::string& path)
{
	const CommandResult result = run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
	return result.exitCode == 0 ? std::atof(result.out.c_str()) : -1.0;
}

std::string probedCodecs(const std::string& path)
{
	const CommandResult result = run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
	// A transport stream lists its streams once more under its program.
	std::set<std::string> names;
	std::istringstream lines(result.out);
	for (std::string line; std::getline(lines, line);)
		if (!line.empty())
			names.insert(line);
	std::string codecs;
	for (const std::string& name: names)
		codecs += name + " ";
	return result.exitCode == 0 && result.err.empty() ? codecs : "ffprobe failed: " + result.err;
}

std::set<std::string> mappedShmNames(pid_t pid)
	/// The shared-memory names a process maps.
{
	std::set<std::string> names;
	std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
	for (std::string line; std::getline(maps, line);)
	{
		const std::size_t at = line.find("/dev/shm/");
		if (at != std::string::npos)
			names.insert(line.substr(at + 9, line.find(' ', at) - at - 9));
	}
	return names;
}

class LiveStreaming: public TwoShareServer
{
protected:
	void SetUp() override
	{
		prepareLibrary("live");
		if (IsSkipped())
			return;
		MediaSpec clip;
		clip.seconds = SOURCE_SECONDS;
		clip.width = 320;
		clip.height = 240;
		clip.extraArguments = {"-g", "25"};
		MediaMaker::make(videos + "/clip.mp4", clip);
		MediaMaker::make(privateFolder + "/private.mp4", MediaSpec());
	}

	Json::Value call(const std::string& method, const Json::Value& params, const char* user = "master",
		const std::string& password = "masterpw", const std::string& clientId = "live-test")
	{
		Json::Value call(Json::objectValue);
		call["method"] = method;
		call["params"] = params;
		call["clientInfo"]["verification"] = verification;
		call["clientInfo"]["clientId"] = clientId;
		call["clientInfo"]["version"] = 210.0;
		call["clientInfo"]["deviceName"] = "test pad";
		if (user)
		{
			call["clientInfo"]["userName"] = user;
			call["clientInfo"]["password"] = Crypto::applyServerSalt(Crypto::encryptPassword(password), salt);
		}
		return postJson(publicPort, call, 90);
	}

	Json::Value initPlayback(const std::vector<std::string>& videoProfiles, bool encrypted, const char* user = "master",
		const std::string& password = "masterpw", const std::string& clientId = "live-test", const std::string& item = "",
		const Json::Value& keep = Json::Value())
	{
		Json::Value params(Json::objectValue);
		if (!keep.isNull())
			params["keepPlaybackIds"] = keep;
		params["itemId"] = item.empty() ? itemId(videosId, "clip.mp4") : item;
		for (const std::string& profile: videoProfiles)
			params["videoProfiles"].append(profile);
		// The streams as the analysis names them (its pads).
		params["videoStreamName"] = "video_0";
		params["audioStreamName"] = "audio_0";
		params["alternativeAudioProfiles"].append("128");
		params["encrypted"] = encrypted;
		for (const std::string& name : extraParams.getMemberNames())
			params[name] = extraParams[name];
		return call("initPlayback", params, user, password, clientId);
	}

	std::string url(const std::string& path, bool tls = false) const
	{
		return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(publicPort) + path;
	}

	std::string curl(const std::string& path, const std::string& output = "")
	{
		std::vector<std::string> words{"curl", "-sS", "--compressed", "--max-time", "60", url(path)};
		if (!output.empty())
		{
			words.push_back("-o");
			words.push_back(output);
		}
		const CommandResult result = run(words);
		if (result.exitCode != 0)
			throw std::runtime_error("curl " + path + ": " + result.err);
		return result.out;
	}

	Json::Value liveSessions(StateStream& stream, const std::function<bool(const Json::Value&)>& predicate)
		/// The published sessions once an update satisfies predicate. A
		/// stream that stays silent for 30 s fails the test and ends the
		/// program (which ends the stream's read).
	{
		Json::Value found("<not seen>");
		std::future<bool> seen = std::async(std::launch::async, [&]
		{
			try
			{
				return stream.waitForItem("LiveTranscodingSessions", [&](const Json::Value& item)
				{
					Json::Value sessions = item["sessions"];
					if (sessions.isNull())
						sessions = Json::Value(Json::arrayValue);
					if (!predicate(sessions))
						return false;
					found = sessions;
					return true;
				}, 1000);
			}
			catch (std::exception&)
			{
				return false;
			}
		});
		if (seen.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
		{
			quillon->signal(SIGKILL);
			seen.wait();
			return Json::Value("<timed out>");
		}
		seen.get();
		return found;
	}

	std::string fetch(const std::string& uri, const std::string& output = "")
		/// An absolute URI on this server.
	{
		return curl(Poco::URI(uri).getPathEtc(), output);
	}

	QuillonTest::HlsPlaylistChecker checkedPlaylist(const std::string& uri)
	{
		QuillonTest::HlsPlaylistChecker checker;
		checker.run(fetch(uri), uri);
		EXPECT_EQ("", checker.allFaults()) << uri;
		return checker;
	}

	static std::string makeSmallClip(const std::string& path, double seconds)
		/// A 160x120 clip: cheap to transcode.
	{
		MediaSpec clip;
		clip.seconds = seconds;
		clip.width = 160;
		clip.height = 120;
		return MediaMaker::make(path, clip);
	}

	Json::Value playSmallClip(const std::string& name, double seconds)
		/// The "initPlayback" answer ("variable-high-hd") for a new clip of
		/// makeSmallClip() in "Videos", the server started for it.
	{
		makeSmallClip(videos + "/" + name, seconds);
		if (!start())
		{
			Json::Value failed(Json::objectValue);
			failed["errorCode"] = -1;
			failed["errorMessage"] = "the server did not start";
			return failed;
		}
		return initPlayback({"variable-high-hd"}, false, "master", "masterpw", "live-test", itemId(videosId, name));
	}

	void useSoftSubtitleFile(const std::string& name)
		/// Playbacks from here on ask for the SRT file in "Videos" as WebVTT.
	{
		Json::Value reference(Json::objectValue);
		reference["type"] = 0;
		reference["path"] = videos + "/" + name;
		reference["name"] = name;
		reference["mime-type"] = "application/x-srt";
		extraParams["subtitleReference"] = Json::FastWriter().write(reference);
		extraParams["allowSoftSubtitles"] = true;
	}

	Json::Value extraParams{Json::objectValue}; ///< more "initPlayback" params
};

const std::regex SESSION_ID("session[0-9]+-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

} // namespace

TEST_F(LiveStreaming, FfmpegAndGStreamerPlayTranscodedAndPassedThroughSessions)
{
	ASSERT_TRUE(start());
	QuillonTest::TempDir work("live-out");
	const struct
	{
		std::vector<std::string> profiles;
		double segmentLength;
	} cases[] = {{{"variable-high-hd"}, 3}, {{"passthrough"}, 5}};
	for (const auto& c : cases)
	{
		const Json::Value answer = initPlayback(c.profiles, false);
		ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		const Json::Value result = answer["result"];
		const std::string id = result["playbackId"].asString();
		EXPECT_TRUE(std::regex_match(id, SESSION_ID)) << id;
		EXPECT_EQ("/live-transcoding/playlist/" + id + "/master.m3u8", result["playbackURL"].asString());
		EXPECT_EQ("", result["encryptionKey"].asString());
		EXPECT_EQ("", result["encryptionKeyPath"].asString());
		EXPECT_EQ(c.segmentLength, result["segmentLength"].asDouble());

		// ffmpeg over plain HTTP asks for each next segment while the current
		// one still arrives, after opening the audio rendition first: reading
		// in order, it positions the transcoder once and never makes it seek.
		const std::string out = work.path() + "/out-" + c.profiles[0] + ".ts";
		const std::size_t logBefore = readFile(logFile).size();
		const CommandResult ffmpeg = run({"ffmpeg", "-v", "error", "-y", "-i", url(result["playbackURL"].asString()),
			"-c", "copy", out});
		EXPECT_EQ(0, ffmpeg.exitCode) << ffmpeg.err;
		EXPECT_EQ("", ffmpeg.err);
		EXPECT_NEAR(SOURCE_SECONDS, probedDuration(out), c.segmentLength) << c.profiles[0];
		const std::string log = readFile(logFile);
		EXPECT_EQ(std::string::npos, log.find("Seeking to", std::min(logBefore, log.size()))) << c.profiles[0];

		// Over TLS, ffmpeg and GStreamer read the same session from its start.
		const std::string tlsOut = work.path() + "/tls-" + c.profiles[0] + ".ts";
		const CommandResult tls = run({"ffmpeg", "-v", "error", "-y", "-i", url(result["playbackURL"].asString(), true),
			"-c", "copy", tlsOut});
		EXPECT_EQ(0, tls.exitCode) << tls.err;
		EXPECT_EQ("", tls.err);
		EXPECT_NEAR(SOURCE_SECONDS, probedDuration(tlsOut), c.segmentLength) << c.profiles[0];

		const CommandResult gst = run({"gst-launch-1.0", "souphttpsrc", "ssl-strict=false",
			"location=" + url(result["playbackURL"].asString(), true),
			"!", "hlsdemux", "!", "fakesink", "sync=false"});
		EXPECT_EQ(0, gst.exitCode) << gst.out << gst.err;
		EXPECT_NE(std::string::npos, gst.out.find("Got EOS")) << gst.out << gst.err;

		Json::Value close(Json::objectValue);
		close["playbackId"] = id;
		const Json::Value closed = call("closePlayback", close);
		EXPECT_EQ(0, closed["errorCode"].asInt());
		EXPECT_TRUE(closed["result"].isString());
		EXPECT_EQ(404, request(publicPort, "GET", result["playbackURL"].asString(), "", false).status);
	}
}

TEST_F(LiveStreaming, EncryptedSegmentsOpenWithTheRepliedKeyAndAccountsStayApart)
{
	ASSERT_TRUE(start());
	QuillonTest::TempDir work("live-enc");

	const Json::Value answer = initPlayback({"variable-high-hd"}, true);
	ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
	const std::string id = answer["result"]["playbackId"].asString();
	const std::string key = answer["result"]["encryptionKey"].asString();
	ASSERT_EQ(24u, key.size());
	const Vornex::Foundation::Buffer keyBytes = Vornex::Foundation::Buffer::fromBase64(key);
	ASSERT_EQ(16u, keyBytes.size());
	const std::string keyPath = answer["result"]["encryptionKeyPath"].asString();
	EXPECT_FALSE(keyPath.empty());

	// Each media playlist names the key by its path only, with the IV.
	const std::string master = curl(answer["result"]["playbackURL"].asString());
	EXPECT_EQ(std::string::npos, master.find(key));
	for (const auto& rendition : {std::make_pair("mx0-pl0", "ts"), std::make_pair("mx1-pl0-alt", "aac")})
	{
		const std::string playlist = curl("/live-transcoding/playlist/" + id + "/" + rendition.first + ".m3u8");
		std::smatch match;
		ASSERT_TRUE(std::regex_search(playlist, match,
			std::regex("#EXT-X-KEY:METHOD=AES-128,URI=\"key://([^\"]+)\",IV=0x([0-9a-fA-F]{32})"))) << playlist;
		EXPECT_EQ(keyPath, match[1].str());
		const std::string encrypted = work.path() + "/" + rendition.first + ".enc";
		const std::string plain = work.path() + "/" + rendition.first + "." + rendition.second;
		curl("/live-transcoding/segment/" + id + "/" + rendition.first + "/segment1." + rendition.second, encrypted);
		const CommandResult openssl = run({"openssl", "enc", "-d", "-aes-128-cbc", "-K", keyBytes.hex(), "-iv",
			match[2].str(), "-in", encrypted, "-out", plain});
		EXPECT_EQ(0, openssl.exitCode) << openssl.err;
		EXPECT_EQ(std::string(rendition.second) == "ts" ? "h264 " : "aac ", probedCodecs(plain)) << rendition.first;
	}
	// No path serves the key.
	EXPECT_EQ(501, request(publicPort, "GET", "/" + keyPath, "", false).status);

	// Refusals: no credentials and another account's share (-666), an id
	// no loader takes (errorCode 0), a "params" of the wrong kind (-4).
	Json::Value params(Json::objectValue);
	params["itemId"] = itemId(videosId, "clip.mp4");
	const Json::Value anonymous = call("initPlayback", params, nullptr);
	EXPECT_EQ(-666, anonymous["errorCode"].asInt()) << anonymous.toStyledString();
	const Json::Value foreign = initPlayback({"passthrough"}, false, "guest", "guestpw", "guest-pad",
		itemId(privateId, "private.mp4"));
	EXPECT_EQ(-666, foreign["errorCode"].asInt()) << foreign.toStyledString();
	params["itemId"] = "not an id";
	const Json::Value invalid = call("initPlayback", params);
	EXPECT_EQ(0, invalid["errorCode"].asInt());
	EXPECT_EQ("Invalid file.", invalid["errorMessage"].asString());
	EXPECT_TRUE(invalid["result"].isNull());
	const Json::Value wrongKind = call("initPlayback", Json::Value(Json::arrayValue));
	EXPECT_EQ(-4, wrongKind["errorCode"].asInt()) << wrongKind.toStyledString();

	// Another account sees the session as unknown: its close, prepare and
	// keep change nothing.
	Json::Value byId(Json::objectValue);
	byId["playbackId"] = id;
	EXPECT_EQ(Json::Value(""), call("closePlayback", byId, "guest", "guestpw", "guest-pad")["result"]);
	byId["time"] = 6.0;
	EXPECT_EQ(0, call("prepareSegment", byId, "guest", "guestpw", "guest-pad")["errorCode"].asInt());
	EXPECT_EQ(200, request(publicPort, "GET", answer["result"]["playbackURL"].asString(), "", false).status);

	// The key and the whole id never reach the log.
	const std::string log = readFile(logFile);
	EXPECT_NE(std::string::npos, log.find("Initializing live transcoding"));
	EXPECT_EQ(std::string::npos, log.find(key));
	EXPECT_EQ(std::string::npos, log.find(id));
	EXPECT_EQ(std::string::npos, quillon->errors().find(key));
}

TEST_F(LiveStreaming, TheStateStreamListsSessionsUntilTheyEndAndNothingIsLeftBehind)
{
	ASSERT_TRUE(start());
	StateStream stream(localPort);
	ASSERT_EQ(200, stream.status());
	const Json::Value first = initPlayback({"variable-high-hd"}, false)["result"];
	const std::string id = first["playbackId"].asString();
	Json::Value listed = liveSessions(stream, [&](const Json::Value& sessions) { return sessions.size() == 1; });
	ASSERT_EQ(1u, listed.size()) << listed.toStyledString();
	EXPECT_EQ(id, listed[0]["sessionId"].asString());
	EXPECT_EQ(videos + "/clip.mp4", listed[0]["path"].asString());
	EXPECT_EQ("master", listed[0]["userName"].asString());
	EXPECT_EQ("test pad", listed[0]["deviceName"].asString());
	EXPECT_EQ("127.0.0.1", listed[0]["address"].asString());
	EXPECT_FALSE(listed[0]["active"].asBool());

	// Active from its first segment; a segment to come starts within one
	// GOP (1 s here) of its time, read as the first PTS of the segment.
	QuillonTest::TempDir work("live-state");
	const auto firstPts = [&](int index)
	{
		const std::string file = work.path() + "/s" + std::to_string(index) + ".ts";
		curl("/live-transcoding/segment/" + id + "/mx0-pl0/segment" + std::to_string(index) + ".ts", file);
		const CommandResult pts = run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
			"packet=pts_time", "-read_intervals", "%+#1", "-of", "csv=p=0", file});
		return std::atof(pts.out.c_str());
	};
	const double start = firstPts(0);
	EXPECT_NEAR(4 * first["segmentLength"].asDouble(), firstPts(4) - start, 1.0) << "a cold segment starts within a GOP of its time";
	listed = liveSessions(stream, [](const Json::Value& sessions) { return sessions.size() == 1 && sessions[0]["active"].asBool(); });
	EXPECT_TRUE(listed.isArray()) << listed.toStyledString();
	const std::vector<pid_t> encoders = grallisChildren(quillon->pid());
	EXPECT_FALSE(encoders.empty()) << "the transcoded session encodes through Grallis";
	// Its shared memory must be gone once the program has ended.
	std::set<std::string> shared = mappedShmNames(quillon->pid());
	for (pid_t encoder: encoders)
		for (const std::string& name: mappedShmNames(encoder))
			shared.insert(name);

	// The keep path makes a session outlive its close and the client's
	// next playback; a session that is neither kept nor named to keep
	// ends with the client's next playback.
	EXPECT_EQ(200, request(publicPort, "GET", "/live-transcoding/keep/" + id, "", false).status);
	Json::Value byId(Json::objectValue);
	byId["playbackId"] = id;
	EXPECT_EQ(0, call("closePlayback", byId)["errorCode"].asInt());
	EXPECT_EQ(200, request(publicPort, "GET", first["playbackURL"].asString(), "", false).status);
	const Json::Value second = initPlayback({"passthrough"}, false)["result"];
	listed = liveSessions(stream, [](const Json::Value& sessions) { return sessions.size() == 2; });
	EXPECT_EQ(2u, listed.size()) << listed.toStyledString();
	const std::string third = initPlayback({"passthrough"}, false)["result"]["playbackId"].asString();
	listed = liveSessions(stream, [&](const Json::Value& sessions)
	{
		return sessions.size() == 2 && (sessions[0]["sessionId"].asString() == third || sessions[1]["sessionId"].asString() == third)
			&& (sessions[0]["sessionId"].asString() == id || sessions[1]["sessionId"].asString() == id);
	});
	EXPECT_TRUE(listed.isArray()) << listed.toStyledString();
	EXPECT_EQ(404, request(publicPort, "GET", second["playbackURL"].asString(), "", false).status);

	// A server stop ends the rest.
	EXPECT_EQ(0, jsonCall(localPort, "StopServer", Json::Value(), verification, nullptr, "", "")["errorCode"].asInt());
	listed = liveSessions(stream, [](const Json::Value& sessions) { return sessions.empty(); });
	EXPECT_TRUE(listed.isArray()) << listed.toStyledString();

	quillon->signal(SIGTERM);
	EXPECT_TRUE(quillon->waitForExit(30000));
	for (const std::string& name: shared)
		EXPECT_NE(0, ::access(("/dev/shm/" + name).c_str(), F_OK)) << name << " left behind";
}

TEST_F(LiveStreaming, AKilledServersSharedMemoryGoesAtTheNextStartAndThatOfRunningProcessesStays)
{
	using Vornex::Platform::ProcessIdentity;
	using Vornex::Platform::SharedMemory;
	using Vornex::Tindral::External::SharedMemoryHandle;
	using Vornex::Tindral::External::SharedMemoryManager;
	const auto exists = [](const std::string& name) { return ::access(("/dev/shm/" + name).c_str(), F_OK) == 0; };

	ASSERT_TRUE(start());
	const Json::Value answer = initPlayback({"variable-high-hd"}, false);
	ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
	// One transcoded segment: its frames went to Grallis through the
	// server's shared memory.
	QuillonTest::TempDir work("live-shm");
	curl("/live-transcoding/segment/" + answer["result"]["playbackId"].asString() + "/mx0-pl0/segment0.ts",
		work.file("segment0.ts"));
	const pid_t server = quillon->pid();
	std::set<std::string> servers;
	for (const std::string& name : mappedShmNames(server))
	{
		Poco::UInt32 creator = 0;
		Poco::UInt64 startTime = 0;
		if (SharedMemoryManager::creatorOf(name, creator, startTime) && creator == static_cast<Poco::UInt32>(server))
			servers.insert(name);
	}
	ASSERT_FALSE(servers.empty()) << "the server made no segment";
	const std::vector<pid_t> encoders = grallisChildren(server);

	// Segments of processes that run: this one's, and one named by a
	// running process that does not map it.
	SharedMemoryHandle own = SharedMemoryManager::instance().allocateBuffer(64);
	pid_t sleeper = 0;
	char sleep[] = "sleep";
	char seconds[] = "120";
	char* argv[] = {sleep, seconds, nullptr};
	ASSERT_EQ(0, ::posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ));
	const std::string sleepers = SharedMemoryManager::createMemoryName(ProcessIdentity::of(sleeper));
	SharedMemory::create(sleepers, 4096);

	quillon->signal(SIGKILL);
	ASSERT_TRUE(quillon->waitForExit(10000));
	// Its encoder program sees its input end and goes. What the server made
	// stays in the system (unless another test's start removes it meanwhile).
	EXPECT_TRUE(NetworkTest::waitFor([&]
	{
		for (pid_t encoder : encoders)
			if (ProcessIdentity::of(encoder).state() == ProcessIdentity::RUNNING)
				return false;
		return true;
	}, 10000));

	ASSERT_TRUE(start("quillon-again"));
	EXPECT_TRUE(NetworkTest::waitFor([&]
	{
		for (const std::string& name : servers)
			if (exists(name))
				return false;
		return true;
	}, 10000)) << "the killed server's segments are removed";
	EXPECT_TRUE(exists(own.name()));
	EXPECT_TRUE(exists(sleepers));

	::kill(sleeper, SIGKILL);
	::waitpid(sleeper, nullptr, 0);
	SharedMemory::unlink(sleepers);
	SharedMemoryManager::instance().releaseBuffer(own);
}

namespace {

double seconds(const std::string& cueTime)
	/// "hh:mm:ss.ttt" or "mm:ss.ttt"
{
	double value = 0;
	std::istringstream parts(cueTime);
	for (std::string part; std::getline(parts, part, ':');)
		value = value * 60 + std::atof(part.c_str());
	return value;
}

} // namespace

TEST_F(LiveStreaming, IFrameAndWebVttPlaylistsKeepTheHlsRulesAndTheirSegmentsPlay)
{
	// A cue every two seconds, one second long, beside the clip.
	{
		Poco::FileOutputStream srt(videos + "/clip.srt");
		for (int i = 0; i < static_cast<int>(SOURCE_SECONDS) / 2; ++i)
			srt << i + 1 << "\n00:00:" << (i * 2 < 10 ? "0" : "") << i * 2 << ",500 --> 00:00:"
				<< (i * 2 + 1 < 10 ? "0" : "") << i * 2 + 1 << ",500\nLine " << i << "\n\n";
	}
	useSoftSubtitleFile("clip.srt");
	ASSERT_TRUE(start());
	QuillonTest::TempDir work("live-iframe");
	const Json::Value answer = initPlayback({"variable-high-hd"}, false);
	ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
	const std::string masterUri = url(answer["result"]["playbackURL"].asString());

	// The master and every playlist it names.
	const QuillonTest::HlsPlaylistChecker master = checkedPlaylist(masterUri);
	ASSERT_TRUE(master.isMaster);
	ASSERT_FALSE(master.variants.empty());
	ASSERT_EQ(1u, master.iFrameVariants.size());
	std::string subtitles;
	for (const QuillonTest::HlsPlaylistChecker::Attributes& rendition : master.renditions)
	{
		if (rendition.at("TYPE") == "SUBTITLES")
			subtitles = rendition.at("URI");
		else if (rendition.count("URI"))
		{
			EXPECT_TRUE(checkedPlaylist(rendition.at("URI")).ended) << rendition.at("URI");
		}
	}
	ASSERT_FALSE(subtitles.empty()) << "no WebVTT rendition\n" << fetch(masterUri);
	for (const QuillonTest::HlsPlaylistChecker::Variant& variant : master.variants)
		EXPECT_FALSE(checkedPlaylist(variant.uri).segments.empty()) << variant.uri;

	// I-frame segments: the header and segment N make a stream of one key
	// frame. Key frames pass at most one per 10 s (the source has one a
	// second), so segments 3 and 6 hold theirs inside 3N to 3N + 3 s,
	// measured from segment 0's; the others hold the last one before.
	const QuillonTest::HlsPlaylistChecker iframe = checkedPlaylist(master.iFrameVariants[0].uri);
	EXPECT_TRUE(iframe.iFramesOnly);
	ASSERT_FALSE(iframe.map.empty());
	ASSERT_GE(iframe.segments.size(), 8u);
	const std::string header = fetch(iframe.map);
	const auto keyFrames = [&](std::size_t index)
	{
		const std::string file = work.path() + "/iframe" + std::to_string(index) + ".ts";
		{
			Poco::FileOutputStream out(file);
			out << header << fetch(iframe.segments[index].uri);
		}
		const CommandResult probe = run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
			"packet=pts_time,flags", "-of", "csv=p=0", file});
		EXPECT_EQ("", probe.err) << index;
		std::vector<double> times;
		std::istringstream lines(probe.out);
		for (std::string line; std::getline(lines, line);)
			if (!line.empty())
				times.push_back(line.find(",K") != std::string::npos ? std::atof(line.c_str()) : -1.0);
		return times;
	};
	const std::vector<double> first = keyFrames(0);
	ASSERT_EQ(1u, first.size());
	ASSERT_GE(first[0], 0.0) << "not a key frame";
	for (std::size_t index : {1, 3, 4, 6, 7})
	{
		const std::vector<double> times = keyFrames(index);
		ASSERT_EQ(1u, times.size()) << index;
		ASSERT_GE(times[0], 0.0) << index << ": not a key frame";
		const double at = times[0] - first[0];
		EXPECT_LT(at, 3.0 * index + 3) << index;
		if (index % 3 == 0)
			EXPECT_GE(at, 3.0 * index - 0.001) << index;
		else
			EXPECT_LT(at, 3.0 * index) << index;
	}

	// WebVTT segments: each reads as WebVTT and holds the cues of its span.
	const QuillonTest::HlsPlaylistChecker text = checkedPlaylist(subtitles);
	ASSERT_GE(text.segments.size(), 3u);
	double start = 0;
	for (std::size_t index = 0; index < text.segments.size(); ++index)
	{
		const double end = start + text.segments[index].duration;
		const std::string file = work.path() + "/text" + std::to_string(index) + ".vtt";
		fetch(text.segments[index].uri, file);
		const std::string body = readFile(file);
		EXPECT_EQ(0u, body.find("WEBVTT")) << index << body;
		// Decoded to another subtitle format: ffmpeg reads each cue.
		const CommandResult ffmpeg = run({"ffmpeg", "-v", "error", "-i", file, "-map", "0", "-c:s", "ass", "-f", "null", "-"});
		EXPECT_EQ(0, ffmpeg.exitCode) << index << ffmpeg.err;
		EXPECT_EQ("", ffmpeg.err) << index;
		const std::regex timing("([0-9:.]+) --> ([0-9:.]+)");
		int cues = 0;
		for (std::sregex_iterator cue(body.begin(), body.end(), timing), last; cue != last; ++cue, ++cues)
		{
			EXPECT_LT(seconds((*cue)[1].str()), end) << index << body;
			EXPECT_GT(seconds((*cue)[2].str()), start) << index << body;
		}
		EXPECT_GT(cues, 0) << index << body;
		start = end;
	}
}

namespace {

long statusValue(pid_t pid, const std::string& key)
	/// A number from /proc/<pid>/status ("VmRSS" in kB, "Threads"); -1 when gone.
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	for (std::string line; std::getline(status, line);)
	{
		if (line.compare(0, key.size() + 1, key + ":") == 0)
			return std::atol(line.c_str() + key.size() + 1);
	}
	return -1;
}

template <class Condition>
bool waitFor(Condition condition, int seconds)
	/// Polls a condition of another process until it holds, at most that long.
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	return true;
}

std::string sequenceParameters(const std::string& path)
	/// "avc1." and the profile, constraint and level bytes of the first
	/// sequence parameter set in an MPEG-TS or raw H.264 file; empty when
	/// there is none.
{
	const std::string raw = path + ".h264";
	const CommandResult copy = run({"ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:v:0", "-c", "copy", "-f", "h264",
		raw});
	const std::string bytes = readFile(raw);
	for (std::size_t at = bytes.find(std::string("\0\0\1", 3)); at != std::string::npos && at + 6 < bytes.size();
		at = bytes.find(std::string("\0\0\1", 3), at + 3))
	{
		if ((bytes[at + 3] & 0x1f) != 7)
			continue;
		char text[16];
		std::snprintf(text, sizeof(text), "avc1.%02x%02x%02x", static_cast<unsigned char>(bytes[at + 4]),
			static_cast<unsigned char>(bytes[at + 5]), static_cast<unsigned char>(bytes[at + 6]));
		return text;
	}
	return copy.err.empty() ? "no sequence parameter set" : copy.err;
}

std::string aacCodec(const std::string& path)
	/// "mp4a.40." and the object type ffprobe reads, "ac-3" for AC-3.
{
	const CommandResult probe = run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
		"stream=codec_name,profile", "-of", "csv=p=0", path});
	const std::string line = probe.out.substr(0, probe.out.find('\n'));
	if (line.compare(0, 3, "ac3") == 0)
		return "ac-3";
	if (line == "aac,LC")
		return "mp4a.40.2";
	if (line == "aac,HE-AAC")
		return "mp4a.40.5";
	if (line == "aac,HE-AACv2")
		return "mp4a.40.29";
	return "unknown " + line + probe.err;
}

struct FetchedSegment
{
	double duration;
	std::size_t bytes;
	std::string file;
};

double peakSegmentBitrate(const std::vector<FetchedSegment>& segments, double targetDuration)
	/// RFC 8216: the largest bit rate of any run of segments whose length
	/// lies between half and one and a half target durations.
{
	double peak = 0;
	for (std::size_t first = 0; first < segments.size(); ++first)
	{
		double seconds = 0;
		double bits = 0;
		for (std::size_t last = first; last < segments.size(); ++last)
		{
			seconds += segments[last].duration;
			bits += 8.0 * segments[last].bytes;
			if (seconds > 1.5 * targetDuration)
				break;
			if (seconds >= 0.5 * targetDuration)
				peak = std::max(peak, bits / seconds);
		}
	}
	return peak;
}

} // namespace

TEST_F(LiveStreaming, OneAccountUnderEverNewClientIdsStaysAtItsBoundAndAnIdleSessionResumesWhereAsked)
{
	addSettings("\"MaxLiveSessionsPerAccount\" : 3,\n\"LiveSessionIdleTimeout\" : 2");
	ASSERT_TRUE(start());
	QuillonTest::TempDir work("live-bound");
	const auto firstPts = [&](const std::string& id, int index)
	{
		const std::string file = work.path() + "/" + id.substr(0, 12) + "-" + std::to_string(index) + ".ts";
		curl("/live-transcoding/segment/" + id + "/mx0-pl0/segment" + std::to_string(index) + ".ts", file);
		const CommandResult read = run({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
		EXPECT_EQ(0, read.exitCode) << read.err;
		EXPECT_EQ("", read.err) << index;
		const CommandResult pts = run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
			"packet=pts_time", "-read_intervals", "%+#1", "-of", "csv=p=0", file});
		return std::atof(pts.out.c_str());
	};
	// Transcoders made and destroyed by this program, as its log tells (the
	// log file may hold earlier runs).
	const std::size_t logStart = readFile(logFile).size();
	const auto running = [&]
	{
		const std::string log = readFile(logFile);
		long made = 0;
		long destroyed = 0;
		for (std::size_t at = log.find("Creating transcoder for", logStart); at != std::string::npos;
			at = log.find("Creating transcoder for", at + 1))
			++made;
		for (std::size_t at = log.find("Destroying transcoder", logStart); at != std::string::npos;
			at = log.find("Destroying transcoder", at + 1))
			++destroyed;
		return made - destroyed;
	};
	const auto grallis = [&](const char* key)
	{
		long sum = 0;
		for (pid_t encoder : grallisChildren(quillon->pid()))
			sum += statusValue(encoder, key);
		return sum;
	};
	const auto grallisThreads = [&] { return grallis("Threads"); };

	// 200 client ids of one account; every twentieth session starts
	// transcoding, as a player does with its first segment.
	std::vector<std::string> ids;
	long rssOne = 0;
	long threadsOne = 0;
	long grallisOne = 0;
	for (int i = 0; i < 200; ++i)
	{
		const Json::Value answer = initPlayback({"variable-high-hd"}, false, "master", "masterpw", "pad-" + std::to_string(i));
		ASSERT_EQ(0, answer["errorCode"].asInt()) << i << answer.toStyledString();
		ids.push_back(answer["result"]["playbackId"].asString());
		if (i % 20 != 0)
			continue;
		curl("/live-transcoding/segment/" + ids.back() + "/mx0-pl0/segment0.ts", "/dev/null");
		if (i == 0)
		{
			rssOne = statusValue(quillon->pid(), "VmRSS");
			threadsOne = statusValue(quillon->pid(), "Threads");
			grallisOne = grallisThreads();
		}
	}
	for (std::size_t i = 0; i < ids.size(); i += 20)
		EXPECT_EQ(404, request(publicPort, "GET", "/live-transcoding/playlist/" + ids[i] + "/master.m3u8", "", false).status) << i;
	for (std::size_t i = ids.size() - 3; i < ids.size(); ++i)
		EXPECT_EQ(200, request(publicPort, "GET", "/live-transcoding/playlist/" + ids[i] + "/master.m3u8", "", false).status) << i;

	// Sessions that gave way, and idle ones, leave no transcoder and no
	// encoder stream behind: the server and Grallis come back below what
	// one transcoding session holds.
	EXPECT_TRUE(waitFor([&] { return running() == 0; }, 30)) << running() << " transcoders still run";
	EXPECT_TRUE(waitFor([&] { return grallisThreads() < grallisOne; }, 30)) << grallisThreads() << " Grallis threads";
	const long rss = statusValue(quillon->pid(), "VmRSS");
	const long threads = statusValue(quillon->pid(), "Threads");
	std::cerr << "While one session transcodes: Quillon " << rssOne / 1024 << " MB, " << threadsOne << " threads, Grallis "
		<< grallisOne << " threads; after 200 sessions, 10 of them transcoding: Quillon " << rss / 1024 << " MB, " << threads
		<< " threads, Grallis " << grallis("VmRSS") / 1024 << " MB, " << grallisThreads() << " threads\n";
	EXPECT_LT(rss - rssOne, 100 * 1024);
	EXPECT_LT(threads, threadsOne);
	// Both programs run with the settings that give ended threads' memory back.
	std::vector<pid_t> programs = grallisChildren(quillon->pid());
	programs.push_back(quillon->pid());
	for (pid_t program : programs)
	{
		std::string environment = readFile("/proc/" + std::to_string(program) + "/environ");
		std::replace(environment.begin(), environment.end(), '\0', '\n');
		// glibc cuts the text it read here after the first setting; the
		// environment the program hands on keeps them all.
		EXPECT_NE(std::string::npos, environment.find("GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0")) << program;
		EXPECT_NE(std::string::npos, environment.find("G_SLICE=always-malloc\n")) << program;
	}

	// The newest session transcodes, goes idle (its transcoder ends), and
	// its next segment comes from a new pipeline at the place asked for.
	const std::string& newest = ids.back();
	const double third = firstPts(newest, 3);
	EXPECT_TRUE(waitFor([&] { return running() == 0; }, 30)) << "the idle session's transcoder still runs";
	EXPECT_NE(std::string::npos, readFile(logFile).find("is idle: its transcoders stop until its next request", logStart));
	EXPECT_NEAR(3.0, firstPts(newest, 4) - third, 1.0) << "segment 4 follows segment 3";
}

TEST_F(LiveStreaming, HostileInitPlaybackParametersGiveAnErrorOrAStreamFfmpegPlaysToTheEnd)
{
	makeSmallClip(videos + "/short.mp4", 6);
	{
		Poco::FileOutputStream srt(videos + "/short.srt");
		srt << "1\n00:00:00,500 --> 00:00:02,000\nFirst\n\n2\n00:00:03,000 --> 00:00:05,500\nSecond\n\n";
	}
	Json::Value reference(Json::objectValue);
	reference["type"] = 0;
	reference["path"] = videos + "/short.srt";
	reference["name"] = "short.srt";
	reference["mime-type"] = "application/x-srt";
	ASSERT_TRUE(start());
	QuillonTest::TempDir work("live-hostile");

	Json::Value thousand(Json::arrayValue);
	for (int i = 0; i < 1000; ++i)
		thousand.append(std::to_string(300 + i));
	const struct
	{
		const char* name;
		const char* member;
		Json::Value value;
		int errorCode;          // 0 with a message, -4, or 1: plays
	} cases[] = {
		{"1000 profiles", "videoProfiles", thousand, 0},
		{"no profile", "videoProfiles", Json::Value(Json::arrayValue), 0},
		{"unknown video stream", "videoStreamName", "video_9", 0},
		{"unknown audio stream", "audioStreamName", "audio_9", 1},
		{"subtitles 30 s earlier", "subtitleOffset", -30.0, 1},
		{"subtitles 30 s later", "subtitleOffset", 30.0, 1},
		{"subtitles 1e6 s earlier", "subtitleOffset", -1e6, -4},
		{"subtitles 1e308 s later", "subtitleOffset", 1e308, -4},
		{"sound 30 s later", "audioOffset", 30.0, 1},
		{"sound 30 s earlier than the file is long", "audioOffset", -30.0, 0},
		{"sound -1e308", "audioOffset", -1e308, -4},
		{"sound NaN", "audioOffset", "NaN", -4},
		{"gain 1e6", "audioGain", 1e6, 1},
		{"subtitles 1e30 times their size", "subtitleScaleAdjustment", 1e30, 1},
		{"pixels 1000 times wider", "pixelAspectRatioOverrideNumerator", 1000, -4},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		extraParams = Json::Value(Json::objectValue);
		extraParams["subtitleReference"] = Json::FastWriter().write(reference);
		extraParams[c.member] = c.value;
		extraParams["pixelAspectRatioOverrideDenominator"] = 1;
		const Json::Value answer = initPlayback(std::string(c.member) == "videoProfiles" ? std::vector<std::string>()
			: std::vector<std::string>{"variable-high-hd"}, false, "master", "masterpw", "live-test", itemId(videosId, "short.mp4"));
		if (c.errorCode != 1)
		{
			EXPECT_EQ(c.errorCode, answer["errorCode"].asInt()) << answer.toStyledString();
			EXPECT_FALSE(answer["errorMessage"].asString().empty()) << answer.toStyledString();
			EXPECT_TRUE(answer["result"].isNull());
			continue;
		}
		ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		const std::string out = work.path() + "/out.ts";
		const CommandResult ffmpeg = run({"ffmpeg", "-v", "error", "-y", "-i", url(answer["result"]["playbackURL"].asString()),
			"-c", "copy", out}, 60);
		EXPECT_EQ(0, ffmpeg.exitCode) << ffmpeg.err;
		EXPECT_EQ("", ffmpeg.err);
		// To the end; sound moved later runs on past the picture, at most
		// into the last segment.
		const double played = probedDuration(out);
		EXPECT_GE(played, 5.0);
		EXPECT_LE(played, 9.0);
	}
}

TEST_F(LiveStreaming, CraftedDurationsAndIndicesGiveBoundedPlaylistsAnd404s)
{
	// A Matroska file that claims to last 31 years.
	const std::string made = makeSmallClip(videos + "/long.mkv", 4);
	std::string bytes = readFile(made);
	const std::size_t duration = bytes.find("\x44\x89\x88", 0, 3);
	ASSERT_NE(std::string::npos, duration);
	const double claimed = 1e12; // ms
	std::uint64_t bits;
	std::memcpy(&bits, &claimed, sizeof bits);
	for (int i = 0; i < 8; ++i)
		bytes[duration + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
	{
		Poco::FileOutputStream out(videos + "/long.mkv");
		out << bytes;
	}
	addSettings("\"MaxPlaylistSegments\" : 500");
	ASSERT_TRUE(start());

	const Json::Value crafted = initPlayback({"variable-high-hd"}, false, "master", "masterpw", "crafted", itemId(videosId, "long.mkv"));
	ASSERT_EQ(0, crafted["errorCode"].asInt()) << crafted.toStyledString();
	const std::string craftedId = crafted["result"]["playbackId"].asString();
	for (const char* playlist : {"mx0-pl0", "iframe-mx0-pl0"})
	{
		const QuillonTest::HlsPlaylistChecker checker = checkedPlaylist(url("/live-transcoding/playlist/" + craftedId + "/" + playlist + ".m3u8"));
		EXPECT_EQ(500u, checker.segments.size()) << playlist;
	}
	EXPECT_EQ(404, request(publicPort, "GET", "/live-transcoding/segment/" + craftedId + "/mx0-pl0/segment500.ts", "", false).status);

	// The 24 s clip: eight segments of 3 s.
	const Json::Value answer = initPlayback({"variable-high-hd"}, false);
	ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
	const std::string id = answer["result"]["playbackId"].asString();
	const std::string segments = "/live-transcoding/segment/" + id + "/";
	const std::string playlists = "/live-transcoding/playlist/" + id + "/";
	const auto started = std::chrono::steady_clock::now();
	for (const std::string& path : {segments + "mx0-pl0/segment8.ts", segments + "mx1-pl0-alt/segment8.aac",
			 segments + "mx1-pl0-alt/segment100.aac", segments + "iframe-mx0-pl0/segment2147483647.ts",
			 segments + "iframe-mx0-pl0/segment2147483600.ts", segments + "simple-mx0-pl0/segment24.mkv",
			 playlists + "mx9-pl0.m3u8", playlists + "segment0.ts", playlists + "simple-mx0-pl0.m3u8",
			 std::string("/live-transcoding/keep/session9-00000000-0000-4000-8000-000000000000")})
		EXPECT_EQ(404, request(publicPort, "GET", path, "", false).status) << path;
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "nothing waits for what does not exist";

	// The last segment is served; closing the session and starting the next
	// one answer at once.
	EXPECT_EQ(200, request(publicPort, "GET", segments + "mx0-pl0/segment7.ts", "", false).status);
	Json::Value byId(Json::objectValue);
	byId["playbackId"] = id;
	EXPECT_EQ(0, call("closePlayback", byId)["errorCode"].asInt());
	EXPECT_EQ(0, initPlayback({"passthrough"}, false)["errorCode"].asInt());
}

TEST_F(LiveStreaming, ASourceOfWholeSegmentsListsNoEntryShorterThanAFrame)
{
	const Json::Value answer = playSmallClip("minute.mp4", 60);
	ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
	QuillonTest::TempDir work("live-minute");
	const std::string id = answer["result"]["playbackId"].asString();
	for (const char* playlist : {"mx0-pl0", "mx1-pl0-alt"})
	{
		const QuillonTest::HlsPlaylistChecker checker = checkedPlaylist(url("/live-transcoding/playlist/" + id + "/" + playlist + ".m3u8"));
		ASSERT_EQ(20u, checker.segments.size()) << playlist;
		for (const auto& segment : checker.segments)
			EXPECT_GE(segment.duration, 1.0 / MediaSpec().frameRate) << segment.uri;
	}
	const std::string out = work.path() + "/minute.ts";
	const CommandResult ffmpeg = run({"ffmpeg", "-v", "warning", "-y", "-i", url(answer["result"]["playbackURL"].asString()),
		"-c", "copy", out}, 120);
	EXPECT_EQ(0, ffmpeg.exitCode) << ffmpeg.err;
	EXPECT_EQ("", ffmpeg.err);
	EXPECT_NEAR(60.0, probedDuration(out), 1.0);
}

TEST_F(LiveStreaming, FfmpegSeeksAheadAndBackInOneSession)
{
	// ffmpeg reads the sound's segment at the new position before it asks
	// for the picture's, so that request alone must bring the transcoder
	// there: it used to wait behind the variant's window for minutes.
	const Json::Value answer = playSmallClip("two-minutes.mp4", 120);
	ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
	QuillonTest::TempDir work("live-seek");
	const std::string master = url(answer["result"]["playbackURL"].asString());
	for (const char* position : {"100", "30", "105"})
	{
		const std::string out = work.path() + "/at-" + position + ".ts";
		const CommandResult ffmpeg = run({"ffmpeg", "-v", "error", "-y", "-ss", position, "-i", master, "-t", "3",
			"-c", "copy", out}, 60);
		EXPECT_EQ(0, ffmpeg.exitCode) << position << ffmpeg.err;
		EXPECT_EQ("", ffmpeg.err) << position;
		// The 3 s asked for, copied from the key frame before.
		const double played = probedDuration(out);
		EXPECT_GE(played, 2.0) << position;
		EXPECT_LE(played, 7.0) << position;
	}
}

class LiveVariants: public LiveStreaming
{
protected:
	std::vector<FetchedSegment> fetchAll(const std::string& playlistUri, const std::string& folder,
		const std::string& header = "")
		/// Every segment of a media playlist, in order, each in a file of
		/// its own (an I-frame segment after its header).
	{
		const QuillonTest::HlsPlaylistChecker playlist = checkedPlaylist(playlistUri);
		std::vector<FetchedSegment> result;
		for (std::size_t index = 0; index < playlist.segments.size(); ++index)
		{
			const std::string& uri = playlist.segments[index].uri;
			const std::string file = folder + "/" + std::to_string(std::hash<std::string>()(uri)) +
				uri.substr(uri.rfind('.'));
			const std::string body = fetch(uri);
			{
				Poco::FileOutputStream out(file);
				out << header << body;
			}
			result.push_back(FetchedSegment{playlist.segments[index].duration, body.size(), file});
		}
		return result;
	}

	void checkVariants(const std::string& masterUri, const std::string& folder, const std::string& label,
		const std::string& passthroughCodec = "")
		/// Each variant's segments, with those of its audio rendition, stay
		/// within its BANDWIDTH, and its CODECS name what the segments hold.
	{
		const QuillonTest::HlsPlaylistChecker master = checkedPlaylist(masterUri);
		ASSERT_FALSE(master.variants.empty()) << label;
		std::map<std::string, std::string> audioGroups;
		for (const QuillonTest::HlsPlaylistChecker::Attributes& rendition : master.renditions)
			if (rendition.at("TYPE") == "AUDIO")
				audioGroups[rendition.at("GROUP-ID")] = rendition.at("URI");
		std::map<std::string, std::vector<FetchedSegment>> fetched;
		const auto segmentsOf = [&](const std::string& uri) -> const std::vector<FetchedSegment>&
		{
			if (!fetched.count(uri))
				fetched[uri] = fetchAll(uri, folder);
			return fetched[uri];
		};
		for (const QuillonTest::HlsPlaylistChecker::Variant& variant : master.variants)
		{
			const double bandwidth = std::atof(variant.attributes.at("BANDWIDTH").c_str());
			const std::string& codecs = variant.attributes.at("CODECS");
			const double target = checkedPlaylist(variant.uri).targetDuration;
			const std::vector<FetchedSegment>& video = segmentsOf(variant.uri);
			ASSERT_FALSE(video.empty()) << label << " " << variant.uri;
			double peak = peakSegmentBitrate(video, target);
			std::string expected = sequenceParameters(video.front().file);
			if (variant.attributes.count("AUDIO"))
			{
				const std::vector<FetchedSegment>& audio = segmentsOf(audioGroups.at(variant.attributes.at("AUDIO")));
				ASSERT_FALSE(audio.empty()) << label;
				peak += peakSegmentBitrate(audio, target);
				const std::string audioCodec = aacCodec(audio.front().file);
				expected = audioCodec < expected ? audioCodec + "," + expected : expected + "," + audioCodec;
			}
			// Every segment that counts on its own stays within it too.
			for (const FetchedSegment& segment : video)
				if (segment.duration >= 0.5 * target)
				{
					EXPECT_LE(8.0 * segment.bytes / segment.duration, bandwidth) << label << " " << codecs;
				}
			EXPECT_LE(peak, bandwidth) << label << " " << variant.uri << " " << codecs;
			EXPECT_EQ(expected, codecs) << label << " " << variant.uri;
			if (!passthroughCodec.empty())
			{
				EXPECT_NE(std::string::npos, codecs.find(passthroughCodec)) << label;
			}
		}
		for (const QuillonTest::HlsPlaylistChecker::Variant& variant : master.iFrameVariants)
		{
			const QuillonTest::HlsPlaylistChecker playlist = checkedPlaylist(variant.uri);
			const std::vector<FetchedSegment> pictures = fetchAll(variant.uri, folder, fetch(playlist.map));
			ASSERT_FALSE(pictures.empty()) << label;
			for (const FetchedSegment& picture : pictures)
				EXPECT_LE(8.0 * picture.bytes / picture.duration, std::atof(variant.attributes.at("BANDWIDTH").c_str()))
					<< label << " I-frame";
			EXPECT_EQ(sequenceParameters(pictures.front().file), variant.attributes.at("CODECS")) << label << " I-frame";
		}
	}
	void checkEveryProfile(const char* name, int width, int height, const std::vector<std::string>& single)
		/// All profiles in one session (5 s segments) on a noisy source of
		/// the given size, then the session of \a single alone.
	{
		// Pictures full of noise: what an encoder in quality mode spends most on.
		const std::vector<std::string> profiles{"variable-low", "variable-med", "variable-high-sd", "variable-high-hd",
			"variable-576p", "variable-720p", "variable-1080p", "variable-1080p-hq", "1500"};
		MediaSpec media;
		media.seconds = 4;
		media.width = width;
		media.height = height;
		media.extraArguments = {"-vf", "noise=alls=20:allf=t+u", "-crf", "26", "-g", "50"};
		MediaMaker::make(videos + "/" + name, media);
		// Every profile in one list is more than a client may ask by default.
		addSettings("\"MaxProfilesPerList\" : " + std::to_string(profiles.size()));
		ASSERT_TRUE(start());
		QuillonTest::TempDir work("live-variants");
		const std::string item = itemId(videosId, name);
		const std::vector<std::vector<std::string>> sessions{profiles, single};
		for (const std::vector<std::string>& session : sessions)
		{
			const Json::Value answer = initPlayback(session, false, "master", "masterpw", "live-test", item);
			ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
			ASSERT_FALSE(answer["result"]["playbackURL"].asString().empty()) << answer.toStyledString();
			const std::string label = std::string(name) + " " + session.front() + " (" +
				std::to_string(session.size()) + ")";
			const std::string folder = work.path() + "/" + std::to_string(&session - &sessions.front());
			Poco::File(folder).createDirectories();
			checkVariants(url(answer["result"]["playbackURL"].asString()), folder, label,
				session.front() == "passthrough" ? sequenceParameters(videos + "/" + name) : "");
		}
	}
};

// The profile alone (3 s segments, the shortest) on 1080p, and a
// pass-through once.
TEST_F(LiveVariants, EveryProfileStaysWithinItsBandwidthAndNamesItsCodecsFrom720p)
{
	checkEveryProfile("hd720.mp4", 1280, 720, {"passthrough"});
}

TEST_F(LiveVariants, EveryProfileStaysWithinItsBandwidthAndNamesItsCodecsFrom1080p)
{
	checkEveryProfile("hd1080.mp4", 1920, 1080, {"variable-high-hd"});
}

namespace {

std::string shownShape(const std::string& path)
	/// "portrait" or "landscape" for the first video stream, and " turned"
	/// when the file asks players to turn it.
{
	const CommandResult probe = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
		"stream=width,height:stream_side_data=rotation", "-of", "default=noprint_wrappers=1", path});
	std::map<std::string, std::string> fields;
	std::istringstream lines(probe.out);
	for (std::string line; std::getline(lines, line);)
		if (line.find('=') != std::string::npos)
			fields[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
	const bool turned = fields.count("rotation") && std::atoi(fields["rotation"].c_str()) % 360 != 0;
	const bool portrait = std::atoi(fields["height"].c_str()) > std::atoi(fields["width"].c_str());
	return std::string(portrait ? "portrait" : "landscape") + (turned ? " turned" : "") + probe.err;
}

} // namespace

TEST_F(LiveVariants, TurnedVideosStreamUpright)
{
	// A phone video's 640x360 pictures turned for display: every variant,
	// the pass-through (encoded at the source's bitrate, so at the size that
	// bitrate allows) and the key pictures come out upright.
	for (int degrees : {90, 180, 270})
	{
		MediaSpec media;
		media.seconds = 3;
		media.width = 640;
		media.height = 360;
		media.rotation = degrees;
		MediaMaker::make(videos + "/turned" + std::to_string(degrees) + ".mp4", media);
	}
	ASSERT_TRUE(start());
	QuillonTest::TempDir work("live-turned");
	for (int degrees : {90, 180, 270})
	{
		const std::string name = "turned" + std::to_string(degrees) + ".mp4";
		const std::string upright = degrees == 180 ? "landscape" : "portrait";
		// The pass-through takes the same turn: once is enough.
		const std::vector<std::string> profiles = degrees == 90
			? std::vector<std::string>{"variable-high-hd", "passthrough"} : std::vector<std::string>{"variable-high-hd"};
		for (const std::string& profile : profiles)
		{
			const std::string label = name + " " + profile;
			const Json::Value answer = initPlayback({profile}, false, "master", "masterpw", "live-test",
				itemId(videosId, name));
			ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
			const std::string masterUri = url(answer["result"]["playbackURL"].asString());
			const QuillonTest::HlsPlaylistChecker master = checkedPlaylist(masterUri);
			ASSERT_FALSE(master.variants.empty()) << label;
			const std::string segment = work.path() + "/" + std::to_string(degrees) + profile + ".ts";
			fetch(checkedPlaylist(master.variants[0].uri).segments.at(0).uri, segment);
			EXPECT_EQ(upright, shownShape(segment)) << label;
			ASSERT_EQ(1u, master.iFrameVariants.size()) << label;
			const QuillonTest::HlsPlaylistChecker iframe = checkedPlaylist(master.iFrameVariants[0].uri);
			const std::string picture = work.path() + "/" + std::to_string(degrees) + profile + "-key.ts";
			{
				Poco::FileOutputStream out(picture);
				out << fetch(iframe.map) << fetch(iframe.segments.at(0).uri);
			}
			EXPECT_EQ(upright, shownShape(picture)) << label << " I-frame";
			// What the playlists announce still holds.
			const std::string folder = work.path() + "/" + std::to_string(degrees) + profile;
			Poco::File(folder).createDirectories();
			checkVariants(masterUri, folder, label);
		}
	}
}

namespace {

struct Cue
{
	double start;
	double end;
	std::string text; ///< lines joined with "\n"
};

std::vector<Cue> webVttCues(const std::string& document)
	/// The cues of a WebVTT document in order; settings after the times are
	/// left out.
{
	std::vector<Cue> cues;
	std::istringstream lines(document);
	const std::regex timing("([0-9:.]+) --> ([0-9:.]+).*");
	Cue* current = nullptr;
	for (std::string line; std::getline(lines, line);)
	{
		std::smatch match;
		if (std::regex_match(line, match, timing))
		{
			cues.push_back(Cue{seconds(match[1].str()), seconds(match[2].str()), ""});
			current = &cues.back();
		}
		else if (line.empty())
			current = nullptr;
		else if (current)
			current->text += (current->text.empty() ? "" : "\n") + line;
	}
	return cues;
}

} // namespace

TEST_F(LiveStreaming, ExternalSubtitleCuesComeOnceInEachDocumentTheyReach)
{
	// A Latin-1 SRT with cues across the 3 s segment boundaries, and cues
	// that end where a segment starts (shorter ones the loader lengthens).
	const std::vector<Cue> cues{{0.5, 1.5, "Première ligne"}, {2.5, 3.5, "Über die Grenze"},
		{4.0, 5.0, "Ça va très bien"}, {5.5, 6.6, "Noël à l'école"}, {8.0, 9.0, "Déjà vu"},
		{11.5, 12.5, "Dernière réplique, fin"}, {13.9, 15.1, "Deux segments\nsur deux lignes"},
		{20.0, 21.0, "Après la coupure"}};
	{
		std::ostringstream srt;
		const auto time = [](double value)
		{
			char text[32];
			const int ms = static_cast<int>(std::lround(value * 1000));
			std::snprintf(text, sizeof(text), "00:00:%02d,%03d", ms / 1000, ms % 1000);
			return std::string(text);
		};
		for (std::size_t i = 0; i < cues.size(); ++i)
			srt << i + 1 << "\n" << time(cues[i].start) << " --> " << time(cues[i].end) << "\n" << cues[i].text << "\n\n";
		const CommandResult latin1 = runCommand("iconv", {"-f", "UTF-8", "-t", "ISO-8859-1"}, srt.str());
		ASSERT_EQ(0, latin1.exitCode) << latin1.err;
		ASSERT_EQ(std::string::npos, latin1.out.find("\xc3")) << "not Latin-1";
		Poco::FileOutputStream out(videos + "/clip.srt");
		out << latin1.out;
	}
	useSoftSubtitleFile("clip.srt");
	ASSERT_TRUE(start());
	QuillonTest::TempDir work("live-cues");

	// Read as a player reads, the video and the subtitles side by side: from
	// the start, and in a second session from a seek to 12 s on.
	for (const std::size_t first : {0, 4})
	{
		const Json::Value answer = initPlayback({"variable-high-hd"}, false);
		ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		const QuillonTest::HlsPlaylistChecker master = checkedPlaylist(url(answer["result"]["playbackURL"].asString()));
		std::string subtitles;
		for (const QuillonTest::HlsPlaylistChecker::Attributes& rendition : master.renditions)
			if (rendition.at("TYPE") == "SUBTITLES")
				subtitles = rendition.at("URI");
		ASSERT_FALSE(subtitles.empty());
		const QuillonTest::HlsPlaylistChecker video = checkedPlaylist(master.variants.at(0).uri);
		const QuillonTest::HlsPlaylistChecker text = checkedPlaylist(subtitles);
		ASSERT_EQ(video.segments.size(), text.segments.size());
		double start = 0;
		for (std::size_t index = 0; index < first; ++index)
			start += text.segments[index].duration;
		for (std::size_t index = first; index < text.segments.size(); ++index)
		{
			fetch(video.segments[index].uri, work.path() + "/video.ts");
			const double end = start + text.segments[index].duration;
			const std::string document = fetch(text.segments[index].uri);
			const std::vector<Cue> found = webVttCues(document);
			const std::string where = "from " + std::to_string(first) + ", document " + std::to_string(index);
			for (const Cue& cue : cues)
			{
				const bool overlaps = cue.start < end && cue.end > start;
				int count = 0;
				for (const Cue& got : found)
				{
					// The exporter marks the direction of each line.
					const std::string plain = std::regex_replace(got.text, std::regex("&lrm;"), "");
					if (plain.find(cue.text) == std::string::npos)
						continue;
					++count;
					EXPECT_EQ(cue.text, plain) << where << ": the text more than once";
					EXPECT_NEAR(cue.start, got.start, 0.002) << where;
					EXPECT_NEAR(cue.end, got.end, 0.002) << where;
				}
				EXPECT_EQ(overlaps ? 1 : 0, count) << where << " [" << start << ", " << end << "): " << cue.text << "\n"
					<< document;
			}
			for (const Cue& got : found)
				EXPECT_TRUE(got.start < end && got.end > start) << where << ": " << got.text;
			start = end;
		}
	}
}
