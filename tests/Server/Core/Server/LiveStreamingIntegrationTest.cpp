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

#include "QuillonTest/Command.h"
#include "QuillonTest/HlsPlaylistChecker.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/URI.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>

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
	Json::Value reference(Json::objectValue);
	reference["type"] = 0;
	reference["path"] = videos + "/clip.srt";
	reference["name"] = "clip.srt";
	reference["mime-type"] = "application/x-srt";
	extraParams["subtitleReference"] = Json::FastWriter().write(reference);
	extraParams["allowSoftSubtitles"] = true;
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
			EXPECT_TRUE(checkedPlaylist(rendition.at("URI")).ended) << rendition.at("URI");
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
