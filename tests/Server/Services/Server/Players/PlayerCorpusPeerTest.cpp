// A small corpus of files that players often meet, made with ffmpeg at test
// time and played through the built program Quillon by real players:
// ffmpeg, ffprobe and hls.js in headless Chromium. Each file is a suite of
// its own, and one program serves all of a suite's checks (CMake registers
// one CTest test per suite, so a check that fails names its file and its
// check in the output).
//
// Every source carries the second of its own clock in a flat box in the
// middle of the picture (luma 20 + 24 × (second mod 9)), so that the frame a
// player shows after a seek can be told apart without decoding text.

#include "../QuillonProcess.h"
#include "../TwoShareServer.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/Crypto.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/HlsPlaylistChecker.h"
#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/URI.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QuillonProgramTest;
namespace Crypto = Vornex::Foundation::Crypto;
using QuillonTest::CommandResult;
using QuillonTest::HlsPlaylistChecker;
using QuillonTest::runCommand;

const double FRAME = 0.04; // every source runs at 25 frames a second
const double TS_CLOCK_BASE = 3600; // where the server's transport streams start their clock

CommandResult run(const std::vector<std::string>& words, int seconds = 120)
	/// A peer program, bounded in time.
{
	std::vector<std::string> arguments{"-k", "5", std::to_string(seconds)};
	arguments.insert(arguments.end(), words.begin(), words.end());
	return runCommand("timeout", arguments);
}

void ffmpeg(std::vector<std::string> words)
{
	words.insert(words.begin(), {"ffmpeg", "-hide_banner", "-v", "error", "-y"});
	const CommandResult made = run(words);
	if (made.exitCode != 0)
		throw std::runtime_error("ffmpeg: " + made.err);
}

std::string timeCodedVideo(int width, int height, double seconds)
	/// A lavfi source: moving waves around a flat box whose luma tells the
	/// second of the source's own clock.
{
	std::ostringstream source;
	source << "color=c=black:s=" << width << "x" << height << ":r=25:d=" << seconds
		<< ",geq=lum='if(between(X\\,W*0.3\\,W*0.7)*between(Y\\,H*0.3\\,H*0.7)\\,20+24*mod(floor(T)\\,9)\\,"
		   "128+90*sin(X/7+T*5+Y/9))':cb=128:cr=128";
	return source.str();
}

std::vector<std::string> sources(int width, int height, double seconds)
	/// ffmpeg inputs: the time-coded picture and a tone.
{
	std::ostringstream tone;
	tone << "sine=frequency=440:sample_rate=48000:d=" << seconds;
	return {"-f", "lavfi", "-i", timeCodedVideo(width, height, seconds), "-f", "lavfi", "-i", tone.str()};
}

double expectedLuma(double seconds)
	/// What a browser reads back for the box at that second (full range).
{
	const double y = 20 + 24 * std::fmod(std::floor(seconds), 9.0);
	return (y - 16) * 255.0 / 219.0;
}

struct Packet
{
	int stream = -1;
	long long pts = -1; ///< 90 kHz ticks, -1 when absent
	long long dts = -1;
	bool key = false;
};

struct Probe
{
	std::map<int, std::string> types; ///< stream index → "video", "audio"
	std::vector<Packet> packets; ///< in file order
	std::string errors;
};

Probe probePackets(const std::string& path)
{
	Probe probe;
	const CommandResult result = run({"ffprobe", "-v", "error", "-show_entries",
		"packet=stream_index,pts,dts,flags:stream=index,codec_type", "-of", "json", path});
	// A segment may begin before its first key frame: the decoder's words
	// about pictures it cannot decode yet are not the container's faults.
	std::istringstream lines(result.err);
	for (std::string line; std::getline(lines, line);)
		if (line.find("[h264 @") == std::string::npos && line.find("Last message repeated") == std::string::npos)
			probe.errors += line + "\n";
	Json::Value root;
	if (result.exitCode != 0 || !Json::Reader().parse(result.out, root))
	{
		probe.errors += " (ffprobe failed)";
		return probe;
	}
	for (const Json::Value& stream : root["streams"])
		probe.types[stream["index"].asInt()] = stream["codec_type"].asString();
	for (const Json::Value& entry : root["packets"])
	{
		Packet packet;
		packet.stream = entry["stream_index"].asInt();
		packet.pts = entry.isMember("pts") ? entry["pts"].asInt64() : -1;
		packet.dts = entry.isMember("dts") ? entry["dts"].asInt64() : -1;
		packet.key = entry["flags"].asString().find('K') != std::string::npos;
		probe.packets.push_back(packet);
	}
	return probe;
}

std::string seconds(long long ticks)
{
	std::ostringstream text;
	text.precision(4);
	text << std::fixed << ticks / 90000.0 << " s";
	return text.str();
}

struct Corpus
	/// One file of the corpus and how a client asks for it.
{
	std::string name;
	std::function<void(const std::string& videos, const std::string& work)> make;
	std::vector<std::string> profiles{"variable-high-hd"};
	double seek = 5.5; ///< where hls.js seeks to
	bool externalSubtitles = false; ///< name + ".srt" beside it
};

class CorpusServer: public TwoShareServer
	/// The program and library that one suite's checks share.
{
public:
	void TestBody() override
	{
	}

	using TwoShareServer::itemId;
	using TwoShareServer::prepareLibrary;
	using TwoShareServer::publicPort;
	using TwoShareServer::salt;
	using TwoShareServer::start;
	using TwoShareServer::verification;
	using TwoShareServer::videos;
	using TwoShareServer::videosId;
	using TwoShareServer::TearDown;
};

class PlayerCorpus: public ::testing::Test
{
protected:
	virtual Corpus corpus() const = 0;

	void SetUp() override
	{
		if (!server)
		{
			server.reset(new CorpusServer);
			server->prepareLibrary("corpus");
			skipped = IsSkipped();
			if (skipped)
				return;
			work.reset(new QuillonTest::TempDir("corpus-work"));
			description = corpus();
			description.make(server->videos, work->path());
			ready = server->start();
		}
		if (skipped)
			GTEST_SKIP() << "Quillon or ffmpeg is missing";
		ASSERT_TRUE(ready) << "the program did not start";
	}

	static void TearDownTestSuite()
	{
		if (server)
			server->TearDown();
		server.reset();
		work.reset();
		streams = Json::Value();
		sessions.clear();
		ready = false;
		skipped = false;
	}

	// --- the client side ------------------------------------------------------

	Json::Value clientCall(const std::string& method, const Json::Value& params, const std::string& clientId)
	{
		Json::Value call(Json::objectValue);
		call["method"] = method;
		call["params"] = params;
		call["clientInfo"]["verification"] = server->verification;
		call["clientInfo"]["clientId"] = clientId;
		call["clientInfo"]["version"] = 210.0;
		call["clientInfo"]["deviceName"] = "corpus player";
		call["clientInfo"]["userName"] = "master";
		call["clientInfo"]["password"] = Crypto::applyServerSalt(Crypto::encryptPassword("masterpw"), server->salt);
		return postJson(server->publicPort, call, 120);
	}

	const Json::Value& analysedStreams()
		/// The file's streams as the analysis names them.
	{
		if (streams.isNull())
		{
			Json::Value params(Json::arrayValue);
			params[0]["itemId"] = server->itemId(server->videosId, "");
			params[0]["properties"]["LoadChildren"] = true;
			params[0]["properties"]["ChildrenDetailsLoadPolicy"] = 1;
			const Json::Value answer = clientCall("loadItems", params, "corpus-browse");
			streams = Json::Value(Json::arrayValue);
			for (const Json::Value& child : answer["result"][0]["children"])
				if (child["properties"]["Name"].asString() == description.name)
					streams = child["mediaInfo"]["streams"];
		}
		return streams;
	}

	std::string streamName(int type)
	{
		for (const Json::Value& stream : analysedStreams())
			if (stream["type"].asInt() == type)
				return stream["name"].asString();
		return "";
	}

	std::string masterUri(const std::string& clientId = "corpus-player")
		/// The master playlist of this client's playback of the file, one
		/// playback per client id for the suite.
	{
		auto known = sessions.find(clientId);
		if (known != sessions.end())
			return known->second;
		Json::Value params(Json::objectValue);
		params["itemId"] = server->itemId(server->videosId, description.name);
		for (const std::string& profile : description.profiles)
			params["videoProfiles"].append(profile);
		params["videoStreamName"] = streamName(1);
		params["audioStreamName"] = streamName(2);
		params["alternativeAudioProfiles"].append("128");
		if (description.externalSubtitles)
		{
			const std::string base = description.name.substr(0, description.name.rfind('.'));
			Json::Value reference(Json::objectValue);
			reference["type"] = 0;
			reference["path"] = server->videos + "/" + base + ".srt";
			reference["name"] = base + ".srt";
			reference["mime-type"] = "application/x-srt";
			params["subtitleReference"] = Json::FastWriter().write(reference);
			params["allowSoftSubtitles"] = true;
		}
		const Json::Value answer = clientCall("initPlayback", params, clientId);
		EXPECT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		const std::string uri = url(answer["result"]["playbackURL"].asString());
		sessions[clientId] = uri;
		return uri;
	}

	std::string url(const std::string& path) const
	{
		return "http://127.0.0.1:" + std::to_string(server->publicPort) + path;
	}

	std::string fetch(const std::string& uri, const std::string& output = "")
	{
		std::vector<std::string> words{"curl", "-sS", "--fail", "--compressed", "--max-time", "90", uri};
		if (!output.empty())
			words.insert(words.end(), {"-o", output});
		const CommandResult result = run(words);
		if (result.exitCode != 0)
			throw std::runtime_error("curl " + uri + ": " + result.err);
		return result.out;
	}

	HlsPlaylistChecker playlist(const std::string& uri)
	{
		HlsPlaylistChecker checker;
		checker.run(fetch(uri), uri);
		EXPECT_EQ("", checker.allFaults()) << uri;
		return checker;
	}

	std::vector<std::string> mediaPlaylists(const HlsPlaylistChecker& master, const std::string& type)
		/// The variant playlists ("VIDEO") or the renditions of a type.
	{
		std::vector<std::string> uris;
		if (type == "VIDEO")
		{
			for (const HlsPlaylistChecker::Variant& variant : master.variants)
				uris.push_back(variant.uri);
		}
		else
		{
			for (const HlsPlaylistChecker::Attributes& rendition : master.renditions)
				if (rendition.at("TYPE") == type && rendition.count("URI"))
					uris.push_back(rendition.at("URI"));
		}
		std::sort(uris.begin(), uris.end());
		uris.erase(std::unique(uris.begin(), uris.end()), uris.end());
		return uris;
	}

	std::string segmentFile(const std::string& uri)
	{
		static int count = 0;
		const std::string suffix = uri.substr(uri.rfind('.'));
		const std::string path = work->path() + "/segment" + std::to_string(++count) + suffix;
		fetch(uri, path);
		return path;
	}

	// --- checks shared by the suites ------------------------------------------

	void ffmpegReadsItWithoutAWord()
	{
		const CommandResult read = run({"ffmpeg", "-hide_banner", "-nostdin", "-v", "warning", "-i", masterUri(),
			"-c", "copy", "-f", "null", "-"});
		EXPECT_EQ(0, read.exitCode) << read.err;
		// This ffmpeg reads no subtitle rendition of HLS and says so.
		std::string said;
		std::istringstream lines(read.err);
		for (std::string line; std::getline(lines, line);)
			if (line.find("Can't support the subtitle") == std::string::npos)
				said += line + "\n";
		EXPECT_EQ("", said);
	}

	void checkSegment(const std::string& where, const Probe& probe, double start, double end,
		std::map<int, long long>& lastDts)
		/// Decode times rise strictly in every stream, across segments too,
		/// no picture is shown before it is decoded, and every time lies in
		/// the span the playlist gives the segment, on the transport
		/// stream's clock (which starts at 3600 s). end < 0: the last
		/// segment, which may run on to the end of the media.
	{
		EXPECT_EQ("", probe.errors) << where;
		EXPECT_FALSE(probe.packets.empty()) << where;
		const long long low = std::llround((TS_CLOCK_BASE + start - 0.5) * 90000);
		const long long high = end < 0 ? std::numeric_limits<long long>::max()
			: std::llround((TS_CLOCK_BASE + end + 0.5) * 90000);
		std::string faults;
		for (const Packet& packet : probe.packets)
		{
			const long long dts = packet.dts >= 0 ? packet.dts : packet.pts;
			const std::string type = probe.types.count(packet.stream) ? probe.types.at(packet.stream) : "?";
			auto last = lastDts.find(packet.stream);
			if (last != lastDts.end() && dts <= last->second)
				faults += type + " decoded at " + seconds(dts) + " after " + seconds(last->second) + "\n";
			lastDts[packet.stream] = dts;
			if (packet.pts >= 0 && packet.pts < dts)
				faults += type + " shown at " + seconds(packet.pts) + " before it is decoded at " + seconds(dts) + "\n";
			if (packet.pts >= 0 && (packet.pts < low || packet.pts > high))
				faults += type + " at " + seconds(packet.pts) + " outside the segment's span\n";
		}
		EXPECT_EQ("", faults) << where << "\n" << listing(probe);
	}

	static std::string listing(const Probe& probe)
		/// The first packets as "type PTS/DTS flag", in file order.
	{
		std::string text;
		std::size_t count = 0;
		for (const Packet& packet : probe.packets)
		{
			if (++count > 60)
				break;
			const std::string type = probe.types.count(packet.stream) ? probe.types.at(packet.stream) : "?";
			text += type.substr(0, 1) + " " + seconds(packet.pts) + " / " + seconds(packet.dts)
				+ (packet.key ? " K" : "") + "\n";
		}
		return text;
	}

	void checkPackedAudio(const std::string& where, const std::string& path, double start, double end)
		/// A packed-audio segment's ID3 time stamp lies in its span.
	{
		const std::string bytes = readFile(path);
		const std::string owner = "com.apple.streaming.transportStreamTimestamp";
		const std::size_t at = bytes.find(owner);
		ASSERT_NE(std::string::npos, at) << where << ": no time stamp";
		ASSERT_GE(bytes.size(), at + owner.size() + 9) << where;
		long long stamp = 0;
		for (std::size_t i = at + owner.size() + 1; i < at + owner.size() + 9; ++i)
			stamp = stamp << 8 | static_cast<unsigned char>(bytes[i]);
		EXPECT_GE(stamp, std::llround((TS_CLOCK_BASE + start - 0.5) * 90000)) << where << ": " << seconds(stamp);
		if (end >= 0)
		{
			EXPECT_LE(stamp, std::llround((TS_CLOCK_BASE + end + 0.5) * 90000)) << where << ": " << seconds(stamp);
		}
	}

	void checkMediaSegment(const std::string& uri, double start, double end, std::map<int, long long>& lastDts,
		const std::string& what = "")
	{
		const std::string path = segmentFile(uri);
		if (uri.size() > 4 && uri.compare(uri.size() - 4, 4, ".aac") == 0)
			checkPackedAudio(what + uri, path, start, end);
		else
			checkSegment(what + uri, probePackets(path), start, end, lastDts);
	}

	void timestampsRiseInEverySegment()
	{
		// In order from the start, as a player reads a playlist.
		const HlsPlaylistChecker master = playlist(masterUri());
		std::vector<std::string> uris = mediaPlaylists(master, "VIDEO");
		const std::vector<std::string> audio = mediaPlaylists(master, "AUDIO");
		uris.insert(uris.end(), audio.begin(), audio.end());
		ASSERT_FALSE(uris.empty());
		for (const std::string& uri : uris)
		{
			const HlsPlaylistChecker media = playlist(uri);
			std::map<int, long long> lastDts;
			double start = 0;
			for (std::size_t index = 0; index < media.segments.size(); ++index)
			{
				const double end = start + media.segments[index].duration;
				checkMediaSegment(media.segments[index].uri, start, index + 1 < media.segments.size() ? end : -1, lastDts);
				start = end;
			}
		}

		// After seeks: another client jumps to segment 2, then goes back to
		// the start and reads on.
		const HlsPlaylistChecker jumping = playlist(masterUri("corpus-seeker"));
		ASSERT_FALSE(jumping.variants.empty());
		const HlsPlaylistChecker media = playlist(jumping.variants[0].uri);
		ASSERT_GE(media.segments.size(), 3u);
		std::map<int, long long> lastDts;
		const double length = media.segments[0].duration;
		checkMediaSegment(media.segments[2].uri, 2 * length, media.segments.size() > 3 ? 3 * length : -1, lastDts,
			"after a seek: ");
		lastDts.clear();
		for (std::size_t index : {0, 1})
			checkMediaSegment(media.segments[index].uri, index * length, (index + 1) * length, lastDts,
				"after a seek back: ");
	}

	static const Packet* firstPicture(const Probe& probe, long long& earliest)
		/// The first video packet in file order, and the earliest time of a
		/// picture shown (-1: none).
	{
		const Packet* first = nullptr;
		earliest = -1;
		for (const Packet& packet : probe.packets)
		{
			if (probe.types.at(packet.stream) != "video")
				continue;
			if (!first)
				first = &packet;
			if (packet.pts >= 0 && (earliest < 0 || packet.pts < earliest))
				earliest = packet.pts;
		}
		return first;
	}

	void segmentZeroStartsWithAKeyFrame()
		/// Segment 0's first picture is a key frame at the playlist's time
		/// zero: the stream's own start, no later than 0.1 s and a frame.
	{
		const HlsPlaylistChecker master = playlist(masterUri());
		for (const std::string& uri : mediaPlaylists(master, "VIDEO"))
		{
			const HlsPlaylistChecker media = playlist(uri);
			ASSERT_FALSE(media.segments.empty()) << uri;
			const Probe probe = probePackets(segmentFile(media.segments[0].uri));
			long long earliest = -1;
			const Packet* first = firstPicture(probe, earliest);
			ASSERT_TRUE(first) << media.segments[0].uri << ": no picture";
			EXPECT_GE(first->pts, std::llround(TS_CLOCK_BASE * 90000)) << media.segments[0].uri;
			EXPECT_TRUE(first->key) << media.segments[0].uri << ": the first picture is no key frame";
			EXPECT_EQ(earliest, first->pts) << media.segments[0].uri << ": a picture shown before the key frame";
			EXPECT_LE(first->pts, std::llround((TS_CLOCK_BASE + 0.1 + FRAME + 0.005) * 90000))
				<< media.segments[0].uri << ": the first picture comes at " << seconds(first->pts) << "\n"
				<< listing(probe);
		}
	}

	void everySegmentStartsWithAKeyFrame()
		/// A player that jumps into any segment decodes from its first
		/// picture: a key frame, shown first. Read in order from the start,
		/// and by a client that jumps to segment 1 and reads on.
	{
		const auto check = [this](const HlsPlaylistChecker& media, std::size_t from, const std::string& what)
		{
			for (std::size_t index = from; index < media.segments.size(); ++index)
			{
				const std::string& uri = media.segments[index].uri;
				const Probe probe = probePackets(segmentFile(uri));
				long long earliest = -1;
				const Packet* first = firstPicture(probe, earliest);
				ASSERT_TRUE(first) << what << uri << ": no picture";
				EXPECT_TRUE(first->key) << what << uri << ": the first picture is no key frame\n" << listing(probe);
				EXPECT_EQ(earliest, first->pts) << what << uri << ": a picture shown before the key frame";
			}
		};
		const HlsPlaylistChecker master = playlist(masterUri());
		for (const std::string& uri : mediaPlaylists(master, "VIDEO"))
			check(playlist(uri), 0, "");
		const HlsPlaylistChecker jumping = playlist(masterUri("corpus-keyframe-seeker"));
		ASSERT_FALSE(jumping.variants.empty());
		const HlsPlaylistChecker media = playlist(jumping.variants[0].uri);
		ASSERT_GE(media.segments.size(), 3u);
		check(media, 1, "after a seek: ");
	}

	void hlsJsPlaysToTheEndAndSeeks()
	{
		const std::string chromium = "/usr/bin/chromium";
		const std::string driver = std::string(QUILLON_SOURCE_DIR) + "/tests/Support/Browser/hls-player.js";
		ASSERT_TRUE(Poco::File(chromium).exists()) << "Chromium is missing: run scripts/install-deps.sh";
		ASSERT_TRUE(Poco::File(std::string(QUILLON_SOURCE_DIR) + "/tests/Support/Browser/node_modules/hls.js").exists())
			<< "hls.js is missing: run scripts/install-deps.sh";
		std::ostringstream seek;
		seek << description.seek;
		// A temporary folder of its own, which the driver leaves empty: the
		// browser, ended, left its singleton socket's and sound client's
		// folders behind in the system's with every run.
		QuillonTest::TempDir temporary("corpus-browser");
		const CommandResult played = run({"env", "TMPDIR=" + temporary.path(), "node", driver, "--master",
			masterUri("corpus-browser"), "--seek", seek.str(), "--region", "0.4,0.4,0.2,0.2", "--timeout", "100",
			"--chromium", chromium}, 130);
		Json::Value outcome;
		ASSERT_TRUE(Json::Reader().parse(played.out, outcome)) << played.out << played.err;
		EXPECT_TRUE(outcome["ok"].asBool()) << outcome.toStyledString();
		EXPECT_TRUE(outcome["ended"].asBool()) << outcome.toStyledString();
		EXPECT_NEAR(description.seek, outcome["seekedTo"].asDouble(), 0.1) << outcome.toStyledString();
		EXPECT_NEAR(expectedLuma(description.seek), outcome["seekLuma"].asDouble(), 8.0)
			<< "not the picture of second " << description.seek << "\n" << outcome.toStyledString();
		std::vector<std::string> left;
		Poco::File(temporary.path()).list(left);
		EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << (left.empty() ? "" : left.front());
	}

	void noEntryIsShorterThanAFrame(double seconds)
		/// Every media playlist lists the whole file and no entry without a
		/// picture's worth of media.
	{
		const HlsPlaylistChecker master = playlist(masterUri());
		std::vector<std::string> uris = mediaPlaylists(master, "VIDEO");
		for (const char* type : {"AUDIO", "SUBTITLES"})
		{
			const std::vector<std::string> more = mediaPlaylists(master, type);
			uris.insert(uris.end(), more.begin(), more.end());
		}
		for (const std::string& uri : uris)
		{
			const HlsPlaylistChecker media = playlist(uri);
			double total = 0;
			for (const HlsPlaylistChecker::Segment& segment : media.segments)
			{
				EXPECT_GE(segment.duration, FRAME) << uri << ": " << segment.uri;
				total += segment.duration;
			}
			EXPECT_NEAR(seconds, total, FRAME) << uri;
		}
	}

	void eachCueOnceInEveryWebVttDocument(const std::vector<std::pair<std::string, std::pair<double, double> > >& cues)
		/// Every WebVTT segment holds each cue that overlaps it once, with
		/// its text once, and no other cue.
	{
		const HlsPlaylistChecker master = playlist(masterUri());
		const std::vector<std::string> uris = mediaPlaylists(master, "SUBTITLES");
		ASSERT_EQ(1u, uris.size()) << "no WebVTT rendition";
		const HlsPlaylistChecker media = playlist(uris[0]);
		double start = 0;
		for (const HlsPlaylistChecker::Segment& segment : media.segments)
		{
			const double end = start + segment.duration;
			const std::string body = fetch(segment.uri);
			for (const auto& cue : cues)
			{
				std::size_t count = 0;
				for (std::size_t at = body.find(cue.first); at != std::string::npos; at = body.find(cue.first, at + 1))
					++count;
				const bool overlaps = cue.second.first < end && cue.second.second > start;
				EXPECT_EQ(overlaps ? 1u : 0u, count) << segment.uri << ": \"" << cue.first << "\"\n" << body;
			}
			start = end;
		}
	}

	void picturesAreUpright()
		/// A video recorded on its side plays, and is described, upright.
	{
		for (const Json::Value& stream : analysedStreams())
		{
			if (stream["type"].asInt() == 1)
			{
				EXPECT_LT(stream["properties"]["Width"].asInt(), stream["properties"]["Height"].asInt())
					<< "the media information gives the stored size\n" << stream.toStyledString();
			}
		}

		const HlsPlaylistChecker master = playlist(masterUri());
		for (const std::string& uri : mediaPlaylists(master, "VIDEO"))
		{
			const HlsPlaylistChecker media = playlist(uri);
			ASSERT_FALSE(media.segments.empty()) << uri;
			const CommandResult size = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
				"stream=width,height:stream_side_data=rotation", "-of", "csv=p=0", segmentFile(media.segments[0].uri)});
			int width = 0;
			int height = 0;
			EXPECT_EQ(2, std::sscanf(size.out.c_str(), "%d,%d", &width, &height)) << size.out << size.err;
			EXPECT_LT(width, height) << uri << " sends " << size.out;
		}

		Json::Value params(Json::objectValue);
		params["itemId"] = server->itemId(server->videosId, description.name);
		params["timestamp"] = 1.0;
		params["maxWidth"] = 320;
		const Json::Value answer = clientCall("getVideoItemSnapshot", params, "corpus-browse");
		const Json::Value& value = answer["result"]["value"];
		ASSERT_TRUE(value.isObject()) << answer.toStyledString();
		const Vornex::Foundation::Buffer bytes = Vornex::Foundation::Buffer::fromBase64(value["value"].asString());
		const std::string jpeg = work->path() + "/snapshot.jpg";
		{
			Poco::FileOutputStream out(jpeg);
			out.write(reinterpret_cast<const char*>(bytes.bytes()), static_cast<std::streamsize>(bytes.size()));
		}
		const CommandResult picture = run({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of",
			"csv=p=0", jpeg});
		int width = 0;
		int height = 0;
		EXPECT_EQ(2, std::sscanf(picture.out.c_str(), "%d,%d", &width, &height)) << picture.out << picture.err;
		EXPECT_LT(width, height) << "the snapshot is " << picture.out;
	}

	struct AnnouncedVariant
	{
		long long bandwidth = 0;
		std::string codecs;
		std::string uri;
		std::string audio; ///< the media playlist of its audio group, if any
	};

	std::vector<AnnouncedVariant> announcedVariants()
	{
		const HlsPlaylistChecker master = playlist(masterUri());
		std::vector<AnnouncedVariant> result;
		for (const HlsPlaylistChecker::Variant& variant : master.variants)
		{
			AnnouncedVariant entry;
			entry.uri = variant.uri;
			entry.bandwidth = std::atoll(variant.attributes.count("BANDWIDTH") ? variant.attributes.at("BANDWIDTH").c_str() : "0");
			entry.codecs = variant.attributes.count("CODECS") ? variant.attributes.at("CODECS") : "";
			if (variant.attributes.count("AUDIO"))
				for (const HlsPlaylistChecker::Attributes& rendition : master.renditions)
					if (rendition.at("TYPE") == "AUDIO" && rendition.count("URI") && entry.audio.empty()
						&& rendition.at("GROUP-ID") == variant.attributes.at("AUDIO"))
						entry.audio = rendition.at("URI");
			result.push_back(entry);
		}
		return result;
	}

	void bandwidthCoversEverySegment()
		/// BANDWIDTH is at least every segment's bit rate, with the audio
		/// a player fetches beside it.
	{
		for (const AnnouncedVariant& variant : announcedVariants())
		{
			const HlsPlaylistChecker video = playlist(variant.uri);
			std::vector<HlsPlaylistChecker::Segment> audio;
			if (!variant.audio.empty())
				audio = playlist(variant.audio).segments;
			for (std::size_t index = 0; index < video.segments.size(); ++index)
			{
				double bytes = static_cast<double>(Poco::File(segmentFile(video.segments[index].uri)).getSize());
				if (index < audio.size())
					bytes += static_cast<double>(Poco::File(segmentFile(audio[index].uri)).getSize());
				EXPECT_LE(bytes * 8 / video.segments[index].duration, static_cast<double>(variant.bandwidth))
					<< variant.uri << " segment " << index;
			}
		}
	}

	void codecsNameWhatIsSent()
		/// CODECS names the H.264 profile and level the segments carry.
	{
		for (const AnnouncedVariant& variant : announcedVariants())
		{
			std::smatch avc;
			ASSERT_TRUE(std::regex_search(variant.codecs, avc, std::regex("avc1\\.([0-9A-Fa-f]{2})[0-9A-Fa-f]{2}([0-9A-Fa-f]{2})")))
				<< variant.codecs;
			const HlsPlaylistChecker video = playlist(variant.uri);
			ASSERT_FALSE(video.segments.empty());
			const CommandResult probe = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
				"stream=profile,level", "-of", "csv=p=0", segmentFile(video.segments[0].uri)});
			const std::string sent = probe.out.substr(0, probe.out.find('\n'));
			const std::string profile = sent.substr(0, sent.find(','));
			const int level = std::atoi(sent.substr(sent.find(',') + 1).c_str());
			const std::map<std::string, int> idc{{"Baseline", 66}, {"Constrained Baseline", 66}, {"Main", 77},
				{"High", 100}};
			EXPECT_EQ(idc.count(profile) ? idc.at(profile) : -1, std::stoi(avc[1].str(), nullptr, 16))
				<< variant.codecs << " announced, " << sent << " sent";
			EXPECT_EQ(level, std::stoi(avc[2].str(), nullptr, 16)) << variant.codecs << " announced, " << sent << " sent";
		}
	}

	static std::unique_ptr<CorpusServer> server;
	static std::unique_ptr<QuillonTest::TempDir> work;
	static Corpus description;
	static Json::Value streams;
	static std::map<std::string, std::string> sessions;
	static bool ready;
	static bool skipped;
};

std::unique_ptr<CorpusServer> PlayerCorpus::server;
std::unique_ptr<QuillonTest::TempDir> PlayerCorpus::work;
Corpus PlayerCorpus::description;
Json::Value PlayerCorpus::streams;
std::map<std::string, std::string> PlayerCorpus::sessions;
bool PlayerCorpus::ready = false;
bool PlayerCorpus::skipped = false;

// --- H.264 with B-frames in Matroska: the video starts 21 ms after the audio --

class BFramesInMatroska: public PlayerCorpus
{
protected:
	Corpus corpus() const override
	{
		Corpus file;
		file.name = "bframes.mkv";
		file.make = [](const std::string& videos, const std::string&)
		{
			std::vector<std::string> words = sources(320, 240, 8);
			words.insert(words.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "25", "-pix_fmt",
				"yuv420p", "-c:a", "aac", videos + "/bframes.mkv"});
			ffmpeg(words);
		};
		return file;
	}
};

TEST_F(BFramesInMatroska, FfmpegReadsItWithoutAWord)
{
	ffmpegReadsItWithoutAWord();
}

TEST_F(BFramesInMatroska, TimestampsRiseInEverySegment)
{
	timestampsRiseInEverySegment();
}

TEST_F(BFramesInMatroska, SegmentZeroStartsWithAKeyFrame)
{
	segmentZeroStartsWithAKeyFrame();
}

TEST_F(BFramesInMatroska, EverySegmentStartsWithAKeyFrame)
{
	everySegmentStartsWithAKeyFrame();
}

TEST_F(BFramesInMatroska, HlsJsPlaysToTheEndAndSeeks)
{
	hlsJsPlaysToTheEndAndSeeks();
}

// --- an interlaced MPEG-TS whose clock starts at 1.4 s -----------------------

class LateStartingTransportStream: public PlayerCorpus
{
protected:
	Corpus corpus() const override
	{
		Corpus file;
		file.name = "late.ts";
		file.make = [](const std::string& videos, const std::string&)
		{
			std::vector<std::string> words = sources(640, 360, 8);
			words.insert(words.end(), {"-vf", "interlace", "-c:v", "libx264", "-preset", "veryfast", "-flags",
				"+ilme+ildct", "-x264opts", "tff=1", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "mp2",
				videos + "/late.ts"});
			ffmpeg(words);
		};
		return file;
	}
};

TEST_F(LateStartingTransportStream, FfmpegReadsItWithoutAWord)
{
	ffmpegReadsItWithoutAWord();
}

TEST_F(LateStartingTransportStream, TimestampsRiseInEverySegment)
{
	timestampsRiseInEverySegment();
}

TEST_F(LateStartingTransportStream, SegmentZeroStartsWithAKeyFrame)
{
	segmentZeroStartsWithAKeyFrame();
}

TEST_F(LateStartingTransportStream, EverySegmentStartsWithAKeyFrame)
{
	everySegmentStartsWithAKeyFrame();
}

TEST_F(LateStartingTransportStream, HlsJsPlaysToTheEndAndSeeks)
{
	hlsJsPlaysToTheEndAndSeeks();
}

// --- MPEG-2 in a program stream, which starts after its half-second preload --

class LateStartingProgramStream: public PlayerCorpus
{
protected:
	Corpus corpus() const override
	{
		Corpus file;
		file.name = "late.mpg";
		file.make = [](const std::string& videos, const std::string&)
		{
			std::vector<std::string> words = sources(352, 288, 8);
			words.insert(words.end(), {"-c:v", "mpeg2video", "-b:v", "1500k", "-g", "12", "-bf", "2", "-pix_fmt",
				"yuv420p", "-c:a", "mp2", "-f", "vob", videos + "/late.mpg"});
			ffmpeg(words);
		};
		return file;
	}
};

TEST_F(LateStartingProgramStream, FfmpegReadsItWithoutAWord)
{
	ffmpegReadsItWithoutAWord();
}

TEST_F(LateStartingProgramStream, TimestampsRiseInEverySegment)
{
	timestampsRiseInEverySegment();
}

TEST_F(LateStartingProgramStream, SegmentZeroStartsWithAKeyFrame)
{
	segmentZeroStartsWithAKeyFrame();
}

TEST_F(LateStartingProgramStream, EverySegmentStartsWithAKeyFrame)
{
	everySegmentStartsWithAKeyFrame();
}

// --- a phone video on its side: MP4 with a display rotation of 90 ------------

class RotatedMp4: public PlayerCorpus
{
protected:
	Corpus corpus() const override
	{
		Corpus file;
		file.name = "rotated.mp4";
		file.make = [](const std::string& videos, const std::string& work)
		{
			std::vector<std::string> words = sources(320, 180, 6);
			words.insert(words.end(), {"-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p",
				"-c:a", "aac", work + "/landscape.mp4"});
			ffmpeg(words);
			ffmpeg({"-i", work + "/landscape.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90",
				videos + "/rotated.mp4"});
		};
		file.seek = 4.5;
		return file;
	}
};

TEST_F(RotatedMp4, FfmpegReadsItWithoutAWord)
{
	ffmpegReadsItWithoutAWord();
}

TEST_F(RotatedMp4, PicturesAreUpright)
{
	picturesAreUpright();
}

TEST_F(RotatedMp4, HlsJsPlaysToTheEndAndSeeks)
{
	hlsJsPlaysToTheEndAndSeeks();
}

// --- Latin-1 subtitles beside the video, a cue across a segment boundary -----

class LatinSubtitles: public PlayerCorpus
{
protected:
	Corpus corpus() const override
	{
		Corpus file;
		file.name = "subtitled.mp4";
		file.externalSubtitles = true;
		file.make = [](const std::string& videos, const std::string&)
		{
			std::vector<std::string> words = sources(320, 240, 8);
			words.insert(words.end(), {"-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p",
				"-c:a", "aac", videos + "/subtitled.mp4"});
			ffmpeg(words);
			// ISO 8859-1 bytes: "Première", "Café à côté", "Forêt".
			Poco::FileOutputStream srt(videos + "/subtitled.srt");
			srt << "1\r\n00:00:00,500 --> 00:00:02,000\r\nPremi\xe8re\r\n\r\n"
				<< "2\r\n00:00:02,500 --> 00:00:04,000\r\nCaf\xe9 \xe0 c\xf4t\xe9\r\n\r\n"
				<< "3\r\n00:00:06,200 --> 00:00:07,000\r\nFor\xeat\r\n\r\n";
		};
		return file;
	}
};

TEST_F(LatinSubtitles, FfmpegReadsItWithoutAWord)
{
	ffmpegReadsItWithoutAWord();
}

TEST_F(LatinSubtitles, EachCueOnceInEveryWebVttDocument)
{
	eachCueOnceInEveryWebVttDocument({{"Premi\u00e8re", {0.5, 2.0}}, {"Caf\u00e9 \u00e0 c\u00f4t\u00e9", {2.5, 4.0}},
		{"For\u00eat", {6.2, 7.0}}});
}

TEST_F(LatinSubtitles, HlsJsPlaysToTheEndAndSeeks)
{
	hlsJsPlaysToTheEndAndSeeks();
}

// --- exactly 60 s: twenty whole segments --------------------------------------

class SixtySeconds: public PlayerCorpus
{
protected:
	Corpus corpus() const override
	{
		Corpus file;
		file.name = "sixty.mp4";
		file.make = [](const std::string& videos, const std::string&)
		{
			std::vector<std::string> words = sources(128, 96, 60);
			words.insert(words.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
				"-c:a", "aac", "-t", "60", videos + "/sixty.mp4"});
			ffmpeg(words);
		};
		file.seek = 57.5;
		return file;
	}
};

TEST_F(SixtySeconds, FfmpegReadsItWithoutAWord)
{
	ffmpegReadsItWithoutAWord();
}

TEST_F(SixtySeconds, NoEntryIsShorterThanAFrame)
{
	noEntryIsShorterThanAFrame(60.0);
}

TEST_F(SixtySeconds, EverySegmentStartsWithAKeyFrame)
{
	everySegmentStartsWithAKeyFrame();
}

TEST_F(SixtySeconds, HlsJsPlaysToTheEndAndSeeks)
{
	hlsJsPlaysToTheEndAndSeeks();
}

// --- what the master playlist announces, for three profiles on a 720p source --

class AnnouncedVariants: public PlayerCorpus
{
protected:
	Corpus corpus() const override
	{
		Corpus file;
		file.name = "hd.mp4";
		file.profiles = {"variable-low", "variable-high-hd", "variable-720p"};
		file.make = [](const std::string& videos, const std::string&)
		{
			ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=6", "-f", "lavfi", "-i", "sine=d=6", "-c:v",
				"libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", videos + "/hd.mp4"});
		};
		return file;
	}
};

TEST_F(AnnouncedVariants, BandwidthCoversEverySegment)
{
	bandwidthCoversEverySegment();
}

TEST_F(AnnouncedVariants, CodecsNameWhatIsSent)
{
	codecsNameWhatIsSent();
}

} // namespace
