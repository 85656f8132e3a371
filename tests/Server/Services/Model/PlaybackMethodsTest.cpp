// "initPlayback", "closePlayback" and "prepareSegment" against a recording
// live-transcoding service, over the shared-folder fixture (accounts
// "kid" with Movies only, "parent" with every folder).
#include "../../Core/Model/LibraryTestSupport.h"
#include "../../Core/Network/FakeHTTPExchange.h"

#include "Vornex/Tindral/Model/PlaybackService.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"

#include <json/reader.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

using QuillonTest::FakeRequest;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::PlaybackService;
using Vornex::Tindral::Network::AuthenticationException;
using Vornex::Tindral::Subtitles::SubtitleReference;
using Vornex::Tindral::Transcoding::TranscodingService;

namespace {

// Drives PlaybackService's JSON handler with a recording service behind it, so that a test sees
// what the handler passes on and what it makes of the reply. A test sets service.reply where the
// answer matters, goes through init() or call(), and then reads the recorded requests, ids, times
// and users. The library fixture supplies the accounts, shares and item ids; init() fills in a
// movie and the parent account where a test names none. A refused call shows as an error or
// exception with nothing new recorded.
class RecordingService: public TranscodingService
{
public:
	Response initLiveTranscoding(const InitRequest& request, const Vornex::Tindral::Model::MediaInfo::Ptr& mediaInfo) override
	{
		requests.push_back(request);
		// Stays true once any call has brought media info, so one check at the end covers every
		// call before it.
		mediaInfoGiven = mediaInfoGiven || mediaInfo;
		return reply;
	}

	String closeLiveTranscoding(const String& playbackId, const String& userId) override
	{
		closed.push_back(playbackId);
		users.push_back(userId);
		// One id alone gets a text, which lets the close test tell a passed-on service text from
		// the empty answer for an unknown id.
		return playbackId == "session0-known" ? String("Transcoding failed") : String();
	}

	void prepareSegment(const String& playbackId, double time, const String& userId) override
	{
		users.push_back(userId);
		prepared.push_back(std::make_pair(playbackId, time));
	}

	std::vector<InitRequest> requests;
	std::vector<String> closed;
	// Close and prepare calls share this list in call order: two closes and one prepare leave
	// three entries.
	std::vector<String> users; /// of close and prepare calls
	std::vector<std::pair<String, double> > prepared;
	Response reply;
	bool mediaInfoGiven = false;
};

// The reader's default features accept a scalar as the root, which the refusal test relies on for
// its "3" and "null" parameters.
Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader().parse(text, value);
	return value;
}

class PlaybackMethodsTest: public QuillonTest::LibraryFixture
{
protected:
	PlaybackMethodsTest(): handler(new PlaybackService::JsonHandler(service)), request("/json-1.0", "", "192.0.2.9:51000")
	{
	}

	// Every call gets a new context around the one fake request. The fixed client id, version,
	// user name and device name are the values the first test expects to find again in the
	// InitRequest.
	Json::Value call(const std::string& method, const Json::Value& params, String& error, const String& userId)
	{
		PlaybackService::JsonHandler::RequestContext context(request, "client-7", 210.5, true, userId, "Ann", "Ann's pad");
		return handler->handleMethod(method, params, error, context);
	}

	// An empty userId stands for the parent, who may read every folder. The parameters are taken
	// by value, so the added itemId stays out of the caller's object, and a test can change that
	// object and pass it again.
	Json::Value init(Json::Value params, String& error, const String& userId = String())
	{
		if (!params.isMember("itemId"))
			params["itemId"] = itemId(moviesId, "b.mp4").serialize();
		return call("initPlayback", params, error, userId.empty() ? parentId : userId);
	}

	// With type 0 the path decides whether the reference is kept as a file; the cases below use
	// type 1 with an empty path for a stream.
	std::string subtitleReference(const std::string& path, int type = 0)
	{
		SubtitleReference reference;
		reference.type = type;
		reference.path = path;
		reference.streamName = "s1";
		return reference.serialize();
	}

	// Must stay declared before handler: members are constructed in declaration order, and the
	// handler's constructor takes the service.
	RecordingService service;
	Vornex::Foundation::AutoPtr<PlaybackService::JsonHandler> handler;
	FakeRequest request;
};

} // namespace

TEST_F(PlaybackMethodsTest, InitPlaybackFillsTheRequestFromParamsAndCaller)
{
	service.reply.playbackId = "session0-x";
	service.reply.playbackURL = "/live-transcoding/playlist/session0-x/master.m3u8";
	service.reply.encryptionKeyPath = "k";
	service.reply.encryptionKey = "AAAAAAAAAAAAAAAAAAAAAA==";
	service.reply.segmentLength = 5;
	service.reply.simpleMediaURLPattern = "not sent";
	String error;
	// Nearly every optional parameter is given once, each with a value of its own, so that two
	// members swapped on the way to the request would show.
	const Json::Value result = init(parse(R"({
		"videoStreamName": "v1", "audioStreamName": 7, "audioGain": 1.5, "audioOffset": -0.25,
		"subtitleOffset": 2, "subtitleScaleAdjustment": 1.1, "subtitleColor": "#ffffff",
		"pixelAspectRatioOverrideNumerator": 4, "pixelAspectRatioOverrideDenominator": 3,
		"allowSoftSubtitles": true, "externalSubtitlesEncoding": "latin1", "forceDeinterlacing": true,
		"encrypted": true, "videoProfiles": ["passthrough"], "alternativeAudioProfiles": ["32", "128"],
		"mainAudioProfiles": ["64"], "keepPlaybackIds": ["session1-a"], "playbackId": "ignored"})"), error);

	EXPECT_EQ("", error);
	ASSERT_EQ(1u, service.requests.size());
	const TranscodingService::InitRequest& r = service.requests[0];
	EXPECT_EQ(movies + "/b.mp4", r.path);
	EXPECT_EQ("client-7", r.clientId);
	EXPECT_EQ("v1", r.videoStreamName);
	EXPECT_EQ("7", r.audioStreamName); // a number where text is expected
	EXPECT_EQ(1.5, r.audioGain);
	EXPECT_EQ(-0.25, r.audioOffset);
	EXPECT_EQ(2.0, r.subtitleOffset);
	// 1.1 has no exact binary form, so the expected value has to be the float literal; the double
	// 1.1 would not compare equal to it.
	EXPECT_EQ(1.1f, r.subtitleScaleAdjustment);
	EXPECT_EQ("#ffffff", r.subtitleColor);
	EXPECT_EQ(4, r.pixelAspectRatioOverrideNumerator);
	EXPECT_EQ(3, r.pixelAspectRatioOverrideDenominator);
	EXPECT_TRUE(r.allowSoftSubtitles);
	EXPECT_EQ("latin1", r.externalSubtitlesEncoding);
	// Forced deinterlacing gives 2; left out or false it gives 1, as the next test shows.
	EXPECT_EQ(2, r.deinterlacing);
	EXPECT_TRUE(r.encrypted);
	EXPECT_EQ(1u, r.videoProfiles.size());
	EXPECT_EQ("passthrough", r.videoProfiles[0]);
	ASSERT_EQ(2u, r.alternativeAudioProfiles.size());
	EXPECT_EQ("128", r.alternativeAudioProfiles[1]);
	EXPECT_EQ("64", r.mainAudioProfiles[0]);
	EXPECT_EQ("session1-a", r.keepPlaybackIds[0]);
	// The two alternative audio profiles do not count here. Only a second video profile or a
	// second main audio profile brings the mode down to 0.
	EXPECT_EQ(2, r.surroundAudioMode);
	// No subtitleReference was sent, and that gives the same type as a reference that was dropped.
	EXPECT_EQ(SubtitleReference::TYPE_NONE, r.subtitleReference.type);
	EXPECT_EQ("Ann", r.userName);
	EXPECT_EQ("Ann's pad", r.deviceName);
	EXPECT_EQ("192.0.2.9", r.clientAddress);
	EXPECT_EQ(210.5, r.clientVersion);
	EXPECT_EQ(parentId, r.userId);
	EXPECT_FALSE(service.mediaInfoGiven);

	EXPECT_EQ(5u, result.size()); // the URL patterns are not sent
	// The id is the one in the service's reply, not the "ignored" one among the parameters.
	EXPECT_EQ("session0-x", result["playbackId"].asString());
	EXPECT_EQ("/live-transcoding/playlist/session0-x/master.m3u8", result["playbackURL"].asString());
	EXPECT_EQ("k", result["encryptionKeyPath"].asString());
	EXPECT_EQ("AAAAAAAAAAAAAAAAAAAAAA==", result["encryptionKey"].asString());
	EXPECT_EQ(5.0, result["segmentLength"].asDouble());
}

TEST_F(PlaybackMethodsTest, DefaultsDeinterlacingAndSurroundMode)
{
	// Surround mode is 2 while each of the two profile lists has at most one entry: "1500" with
	// "64" keeps 2, "1500" with "32" in the same list gives 0. The last case shows that both
	// settings are worked out independently.
	const struct
	{
		const char* params;
		int deinterlacing;
		int surroundAudioMode;
	} cases[] = {
		{"{}", 1, 2},
		{R"({"forceDeinterlacing": false})", 1, 2},
		{R"({"videoProfiles": ["1500"], "mainAudioProfiles": ["64"]})", 1, 2},
		{R"({"videoProfiles": ["1500", "32"]})", 1, 0},
		{R"({"mainAudioProfiles": ["64", "128"], "forceDeinterlacing": true})", 2, 0},
	};
	for (const auto& c : cases)
	{
		// Without this the requests of earlier cases would pile up, and both the count of 1 and
		// index 0 would be wrong from the second case on.
		service.requests.clear();
		String error;
		init(parse(c.params), error);
		ASSERT_EQ(1u, service.requests.size()) << c.params;
		EXPECT_EQ(c.deinterlacing, service.requests[0].deinterlacing) << c.params;
		EXPECT_EQ(c.surroundAudioMode, service.requests[0].surroundAudioMode) << c.params;
	}
}

// A call can fail in three ways: an error text with a normal return, an AuthenticationException
// for a missing right, and some other exception for parameters of the wrong kind.
TEST_F(PlaybackMethodsTest, ErrorsAndRefusalsCreateNoSession)
{
	// An id no loader handles: an error text (code 0).
	{
		String error;
		Json::Value params(Json::objectValue);
		params["itemId"] = "garbage";
		init(params, error);
		EXPECT_EQ("Invalid file.", error);
	}

	// Another account's share: -666.
	{
		String error;
		Json::Value params(Json::objectValue);
		params["itemId"] = itemId(seriesId, "Show/e01.mkv").serialize();
		EXPECT_THROW(init(params, error, kidId), AuthenticationException);
	}

	// Parameters of the wrong kind: -4 (an exception) for every method.
	for (const char* method : {"initPlayback", "closePlayback", "prepareSegment"})
		for (const char* params : {"[]", "\"x\"", "3", "null"})
		{
			String error;
			EXPECT_ANY_THROW(call(method, parse(params), error, parentId)) << method << " " << params;
		}
	// Each case gives one member a kind that does not convert: an object or a text for a list, an
	// object for a text, a text for a number or a flag. A number for a text is no such case; the
	// first test sends audioStreamName as 7 and gets "7".
	for (const char* params : {R"({"videoProfiles": {"a": "1"}})", R"({"keepPlaybackIds": "session1-a"})",
			 R"({"videoStreamName": {}})", R"({"audioGain": "loud"})", R"({"encrypted": "yes"})"})
	{
		String error;
		EXPECT_ANY_THROW(init(parse(params), error)) << params;
	}
	// These checks cover all the refusals above and have to stand before the last part, whose call
	// does reach the service.
	EXPECT_TRUE(service.requests.empty());
	EXPECT_TRUE(service.closed.empty());
	EXPECT_TRUE(service.prepared.empty());

	// The service's own error text goes back as the call's error.
	service.reply.error = "File has zero duration";
	String error;
	// The request is valid and gets to the service; only the error in its reply turns the result
	// into null.
	EXPECT_TRUE(init(Json::Value(Json::objectValue), error).isNull());
	EXPECT_EQ("File has zero duration", error);
}

TEST_F(PlaybackMethodsTest, NumbersThePipelinesCannotFollowAreRefusedOrBroughtIntoRange)
{
	// JSON text has no notation for NaN or infinity, so these values are put into the Json::Value
	// directly instead of being parsed.
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	// The two offsets have different ranges: audioOffset passes at -60 and is refused at 60.5,
	// while subtitleOffset still passes at 600 and is refused at -1e6. A huge but finite scale
	// passes, because it is clamped and not refused.
	const struct
	{
		const char* member;
		Json::Value value;
		bool refused;
	} cases[] = {
		{"audioOffset", 30.0, false}, {"audioOffset", -60.0, false}, {"audioOffset", 60.5, true},
		{"audioOffset", -1e6, true}, {"audioOffset", 1e308, true}, {"audioOffset", nan, true},
		{"audioOffset", "NaN", true},
		{"subtitleOffset", -30.0, false}, {"subtitleOffset", 600.0, false}, {"subtitleOffset", -1e6, true},
		{"subtitleOffset", -1e308, true}, {"subtitleOffset", -inf, true},
		{"audioGain", 100.0, false}, {"audioGain", inf, true},
		{"subtitleScaleAdjustment", 1e308, false}, {"subtitleScaleAdjustment", nan, true},
		{"pixelAspectRatioOverrideNumerator", 1000, true}, {"pixelAspectRatioOverrideNumerator", 10, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::string(c.member) + " " + c.value.toStyledString());
		Json::Value params(Json::objectValue);
		params[c.member] = c.value;
		// Gives the numerator cases a full ratio: 1000:1 is refused, 10:1 passes. For the other
		// members 1 alone changes nothing, as no numerator goes with it.
		params["pixelAspectRatioOverrideDenominator"] = 1;
		String error;
		const std::size_t before = service.requests.size();
		if (c.refused)
			EXPECT_ANY_THROW(init(params, error));
		else
			EXPECT_NO_THROW(init(params, error));
		// The list keeps growing over the cases, so its growth is compared: by 0 for a refused
		// value, by 1 for an accepted one.
		EXPECT_EQ(service.requests.size(), before + (c.refused ? 0 : 1));
	}

	// What gets through is what the pipelines can use: the scale at most
	// ten times, none below zero; a ratio with a term of 0 is no override.
	Json::Value params = parse(R"({"subtitleScaleAdjustment": 1e308, "pixelAspectRatioOverrideNumerator": 70000})");
	String error;
	// The numerator 70000 does not fit 16 bits and still passes, since no denominator is given and
	// so there is no override to check.
	init(params, error);
	EXPECT_EQ(10.0f, service.requests.back().subtitleScaleAdjustment);
	params = parse(R"({"subtitleScaleAdjustment": -3, "pixelAspectRatioOverrideNumerator": 3,
		"pixelAspectRatioOverrideDenominator": 65536})");
	EXPECT_ANY_THROW(init(params, error)) << "a term above 16 bits";
	// The same parameters with 3:2 in place of 3:65536 now pass, so the ratio alone caused the
	// exception; the scale of -3 is raised to 0.
	params["pixelAspectRatioOverrideDenominator"] = 2;
	init(params, error);
	EXPECT_EQ(0.0f, service.requests.back().subtitleScaleAdjustment);
	EXPECT_EQ(3, service.requests.back().pixelAspectRatioOverrideNumerator);
}

TEST_F(PlaybackMethodsTest, SubtitleFilesOutsideTheCallersSharesAreDropped)
{
	// This file and e01.srt exist, so when the kid's reference to e01.srt is dropped and the
	// parent's is kept, the share makes the difference and not a missing file. The missing file
	// has its own case, none.srt.
	QuillonTest::writeFile(movies + "/b.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
	QuillonTest::writeFile(series + "/Show/e01.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
	QuillonTest::writeFile(outside.path() + "/secret.srt", "x");
	const struct
	{
		std::string reference;
		Vornex::Foundation::String user;
		int expectedType;
	} cases[] = {
		{subtitleReference(movies + "/b.srt"), kidId, SubtitleReference::TYPE_FILE},
		{subtitleReference(series + "/Show/e01.srt"), parentId, SubtitleReference::TYPE_FILE},
		{subtitleReference(series + "/Show/e01.srt"), kidId, SubtitleReference::TYPE_NONE},   // not the kid's share
		{subtitleReference(movies + "/Linked/secret.srt"), parentId, SubtitleReference::TYPE_NONE}, // a link out
		{subtitleReference(movies + "/../Movies/../../" + outside.path() + "/secret.srt"), parentId, SubtitleReference::TYPE_NONE},
		{subtitleReference("/etc/passwd"), parentId, SubtitleReference::TYPE_NONE},
		{subtitleReference(movies + "/none.srt"), parentId, SubtitleReference::TYPE_NONE},
		{subtitleReference("", 1), kidId, SubtitleReference::TYPE_STREAM},
		{"not json", parentId, SubtitleReference::TYPE_NONE},
	};
	for (const auto& c : cases)
	{
		service.requests.clear();
		Json::Value params(Json::objectValue);
		params["subtitleReference"] = c.reference;
		String error;
		init(params, error, c.user);
		// A dropped reference costs the subtitles and not the playback: one request arrives in
		// each case, even for "not json".
		ASSERT_EQ(1u, service.requests.size()) << c.reference;
		EXPECT_EQ(c.expectedType, service.requests[0].subtitleReference.type) << c.reference;
	}
}

TEST_F(PlaybackMethodsTest, CloseAndPrepareHandTheIdToTheService)
{
	String error;
	EXPECT_EQ(Json::Value("Transcoding failed"), call("closePlayback", parse(R"({"playbackId": "session0-known"})"), error, parentId));
	// For an unknown id the answer is an empty text, not null.
	EXPECT_EQ(Json::Value(""), call("closePlayback", parse(R"({"playbackId": "session9-unknown"})"), error, parentId));
	EXPECT_TRUE(call("prepareSegment", parse(R"({"playbackId": "session0-known", "time": 42.5})"), error, parentId).isNull());
	EXPECT_EQ("", error);
	ASSERT_EQ(1u, service.prepared.size());
	EXPECT_EQ("session0-known", service.prepared[0].first);
	EXPECT_EQ(42.5, service.prepared[0].second);
	// Both kinds of call must hand on the caller's id along with the playback id.
	EXPECT_EQ(std::vector<String>(3, parentId), service.users);
	// An unknown method name gives a null result, not an exception.
	EXPECT_TRUE(call("otherMethod", parse("{}"), error, parentId).isNull());

	PlaybackService::JsonHandler& h = *handler;
	EXPECT_TRUE(h.needsAuthentication());
	EXPECT_FALSE(h.localhostOnly());
}
