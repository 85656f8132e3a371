// The live session registry with stand-in segment states: starting a
// playback (ids, key, published record, the error answers), one session per
// client and account, the bounds of an account and of the server, idle
// sessions, keeping, closing, unknown and foreign ids, the segments the
// playlists list, preparing around a position, closing everything, and what
// reaches the log.
#include "Vornex/Foundation/FileInfo.h"
#include "Vornex/Tindral/Core/SleepPreventer.h"
#include "Vornex/Tindral/Core/SleepPreventerImpl.h"
#include "Vornex/Tindral/Model/MediaInfoService.h"
#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"
#include "Vornex/Tindral/Transcoding/TranscodingManagerImpl.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"
#include "RegistryStubs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::String;
using Vornex::Tindral::Logging::Tag;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;
using namespace Vornex::Tindral::Transcoding;

namespace {

typedef TranscodingService::InitRequest InitRequest;
using QuillonTest::MediaInfoDouble;
using QuillonTest::StateLog;
using QuillonTest::movie;

// Gives each test its own registry, state log and metadata double; only the folder with the movie
// file is shared by the whole suite. The registry makes its states through the stub factory, which
// records them in log, so tests read there what was created, prepared and shut down.
class SessionRegistryTest: public QuillonTest::GStreamerTest
{
protected:
	static void SetUpTestSuite()
	{
		QuillonTest::GStreamerTest::SetUpTestSuite();
		folder = new QuillonTest::TempDir("session-registry");
		QuillonTest::writeFile(folder->file("movie.mkv"), "not analysed here");
	}

	static void TearDownTestSuite()
	{
		delete folder;
	}

	void SetUp() override
	{
		log = std::make_shared<StateLog>();
		registry.reset(new TranscodingManagerImpl(QuillonTest::stubFactory(log)));
		registry->setLimits(limits());
		service.stored = movie();
		MediaInfoService::setInstance(&service);
		// Throws away the lines captured so far, so that a later take() in the test sees only what
		// the test itself caused.
		QuillonTest::LogCapture::instance().take();
	}

	// The sessions are closed while the log and the metadata service still exist. The service
	// pointer is cleared last, before the double it points to goes away with the fixture.
	void TearDown() override
	{
		registry->closeAllSessions();
		registry.reset();
		MediaInfoService::setInstance(nullptr);
	}

	// The tests rely on these defaults: one video profile and one alternative audio profile make
	// the playlists "mx0-pl0" and "mx1-pl0-alt". The client and user ids decide which earlier
	// sessions a start may end.
	InitRequest request(const char* client = "client-a", const char* user = "user-a")
	{
		InitRequest r;
		r.path = folder->file("movie.mkv");
		r.clientId = client;
		r.userId = user;
		r.videoStreamName = "video0";
		r.audioStreamName = "audio0";
		r.videoProfiles.push_back("400");
		r.alternativeAudioProfiles.push_back("64");
		r.surroundAudioMode = 2;
		r.deinterlacing = 1;
		r.userName = "Ann";
		r.deviceName = "Phone";
		r.clientAddress = "192.0.2.7";
		r.clientVersion = 210.0;
		return r;
	}

	// Passes no record, so the registry has to look one up through the service. A refusal fails
	// the test here but does not end it; the caller then goes on with the id from the response.
	String start(const InitRequest& r)
	{
		const TranscodingService::Response response = registry->initLiveTranscoding(r, MediaInfo::Ptr());
		EXPECT_EQ(response.error, "");
		return response.playbackId;
	}

	static TranscodingManagerImpl::Limits limits(int perAccount = 4, int total = 16)
		/// The default bounds; sessions never idle.
	{
		TranscodingManagerImpl::Limits result;
		result.maxSessionsPerAccount = perAccount;
		result.maxSessions = total;
		result.maxProfilesPerList = 8;
		result.maxPlaylistSegments = 30000;
		// Zero turns idle stopping off, so that a slow run cannot add shut-downs to tests that
		// count them. The idle test sets its own time.
		result.idleTime = std::chrono::milliseconds(0);
		return result;
	}

	// Relies on getClientVersion() answering 0.0 for an unknown id, while request() sets 210.0. A
	// request with version 0.0 would look unknown here even with its session open.
	bool known(const String& id)
	{
		return registry->getClientVersion(id) != 0.0;
	}

	// Takes the log's mutex because states can also be shut down by the registry's idle watch,
	// away from the test's thread. A caller must not hold that mutex already: std::mutex is not
	// recursive.
	int shutDowns()
	{
		std::lock_guard<std::mutex> guard(log->mutex);
		return log->shutDowns;
	}

	static QuillonTest::TempDir* folder;
	std::shared_ptr<StateLog> log;
	std::unique_ptr<TranscodingManagerImpl> registry;
	MediaInfoDouble service;
};

QuillonTest::TempDir* SessionRegistryTest::folder = nullptr;

// The one group captures the running number. The rest is a version 4 UUID in lower case: the third
// part starts with 4 and the fourth with 8, 9, a or b.
const std::regex SESSION_ID("session([0-9]+)-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST_F(SessionRegistryTest, StartingAPlaybackAnswersAndPublishesWithoutStartingATranscoder)
{
	InitRequest plain = request();
	const TranscodingService::Response first = registry->initLiveTranscoding(plain, MediaInfo::Ptr());
	ASSERT_EQ(first.error, "");
	std::smatch match;
	// match keeps iterators into the string it was matched against, so it needs a string that
	// lives on, here the one inside first, and not a temporary.
	ASSERT_TRUE(std::regex_match(static_cast<const std::string&>(first.playbackId), match, SESSION_ID))
		<< first.playbackId;
	EXPECT_EQ(match[1], "0");
	EXPECT_EQ(first.playbackURL, "/live-transcoding/playlist/" + first.playbackId + "/master.m3u8");
	EXPECT_TRUE(first.segmentLength == 3.0 || first.segmentLength == 5.0) << first.segmentLength;
	EXPECT_EQ(first.encryptionKey, "");
	EXPECT_EQ(first.encryptionKeyPath, "");
	EXPECT_FALSE(registry->getEncryptionState(first.playbackId));
	// The stored record was sound: one look-up, analysis allowed, not rejecting.
	ASSERT_EQ(service.calls.size(), 1u);
	EXPECT_EQ(service.calls[0], std::make_pair(true, false));

	InitRequest encrypted = request("client-b");
	encrypted.encrypted = true;
	const TranscodingService::Response second = registry->initLiveTranscoding(encrypted, MediaInfo::Ptr());
	ASSERT_TRUE(std::regex_match(static_cast<const std::string&>(second.playbackId), match, SESSION_ID));
	EXPECT_EQ(match[1], "1");
	// Skips "session0-" and "session1-", nine characters each, so the random parts are compared.
	// With the running number included, the ids would differ in any case.
	EXPECT_NE(first.playbackId.substr(9), second.playbackId.substr(9));
	// 16 bytes take 24 characters in Base64: five full groups of three bytes and a padded sixth,
	// four characters each.
	EXPECT_EQ(second.encryptionKey.size(), 24u);
	AutoPtr<EncryptionState> state = registry->getEncryptionState(second.playbackId);
	ASSERT_TRUE(state);
	EXPECT_EQ(second.encryptionKey, state->key().base64());
	EXPECT_EQ(second.encryptionKeyPath, state->keyPath());

	// The topologies: regular, I-frame and "simple" (no AC-3 for stereo).
	const TranscodingManager::TopologyList topologies = registry->getTopologies(first.playbackId);
	ASSERT_EQ(topologies.size(), 3u);
	EXPECT_EQ(topologies[0]->type, LiveTopology::REGULAR);
	EXPECT_EQ(topologies[1]->type, LiveTopology::IFRAME);
	EXPECT_EQ(topologies[2]->namePrefix, "simple");
	EXPECT_EQ(first.simpleAc3MediaURLPattern, "");
	EXPECT_NE(first.simpleMediaURLPattern.find("${TIME}"), std::string::npos) << first.simpleMediaURLPattern;
	EXPECT_EQ(registry->getClientVersion(first.playbackId), 210.0);
	EXPECT_EQ(registry->getMediaInfo(first.playbackId), service.stored);

	// Held in a local so that entry and end() belong to the same list. The published record
	// carries the names and the address from the request, and stays inactive until a segment is
	// asked for.
	const Vornex::Tindral::Network::LiveTranscodingSessions::Sessions published = registry->liveSessions().sessions();
	ASSERT_EQ(published->size(), 2u);
	const auto entry = published->find(first.playbackId);
	ASSERT_NE(entry, published->end());
	EXPECT_EQ(entry->second.path, plain.path);
	EXPECT_EQ(entry->second.userName, "Ann");
	EXPECT_EQ(entry->second.deviceName, "Phone");
	EXPECT_EQ(entry->second.address, "192.0.2.7");
	EXPECT_FALSE(entry->second.active);
	EXPECT_TRUE(log->createdTags.empty()) << "answering an init starts no transcoder";
}

TEST_F(SessionRegistryTest, AnAudioOnlyFileHasARegularAndAnEmptyIFrameTopology)
{
	// The second argument makes a record without video. The sound then has to be asked for as a
	// main audio profile, since there is no video playlist for it to accompany.
	service.stored = movie(30.0, true);
	InitRequest r = request();
	r.videoStreamName = "";
	r.mainAudioProfiles.push_back("64");
	const String id = start(r);
	const TranscodingManager::TopologyList topologies = registry->getTopologies(id);
	// Without video there is no "simple" topology. The I-frame topology is still present at its
	// usual place, but lists no playlists, so code that takes index 1 must expect an empty list.
	ASSERT_EQ(topologies.size(), 2u);
	EXPECT_EQ(topologies[1]->type, LiveTopology::IFRAME);
	EXPECT_TRUE(topologies[1]->iframePlaylistDescriptions.empty());
}

TEST_F(SessionRegistryTest, ABadRecordGetsItsErrorAndNoSession)
{
	MediaInfo::Ptr withErrors = movie();
	withErrors->errors->insert("Damaged index");
	MediaInfo::Ptr lateStart = movie(10.0);
	// The stream starts at 12 s in a medium of 10 s, which leaves nothing to play; this is
	// answered like a zero duration.
	lateStart->videoStream()->setProperty(MediaInfo::PROP_DATA_DELAY, 12.0);
	// A NaN compares false with every number, so a plain check for a duration of zero or less
	// would let it through.
	MediaInfo::Ptr noNumber = movie(std::numeric_limits<double>::quiet_NaN());
	struct Case
	{
		const char* name;
		bool registered;
		MediaInfo::Ptr stored;
		MediaInfo::Ptr fresh;
		std::string error;
		bool logged;            // the ERROR line "Error creating transcoding session"
	};
	// stored is what the first look-up finds and fresh what a renewed one gives. An unsound stored
	// record is not the last word: if the fresh one is sound, the answer asks for a refresh of the
	// folder, and only if the fault is confirmed is it reported and logged as an error.
	const std::vector<Case> cases = {
		{"no service", false, nullptr, nullptr, "Couldn't load file metadata", false},
		{"no record", true, nullptr, nullptr, "Couldn't load file metadata", false},
		{"errors, no fresh record", true, withErrors, nullptr, "Couldn't load file metadata", false},
		{"errors repaired", true, withErrors, movie(), "Please try to refresh the folder.", false},
		{"errors confirmed", true, withErrors, withErrors, "Damaged index", true},
		{"zero duration", true, movie(0.0), movie(0.0), "File has zero duration", true},
		{"duration no number", true, noNumber, noNumber, "File has zero duration", true},
		{"starts after its end", true, lateStart, lateStart, "File has zero duration", true},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// The "no service" case takes the instance away, so it has to be set again for each of the
		// later cases.
		MediaInfoService::setInstance(c.registered ? &service : nullptr);
		service.stored = c.stored;
		service.fresh = c.fresh;
		QuillonTest::LogCapture::instance().take();
		const TranscodingService::Response response = registry->initLiveTranscoding(request(), MediaInfo::Ptr());
		EXPECT_EQ(response.error, c.error);
		EXPECT_EQ(response.playbackId, "");
		EXPECT_EQ(response.playbackURL, "");
		EXPECT_EQ(response.segmentLength, 0.0);
		EXPECT_TRUE(registry->liveSessions().sessions()->empty());
		bool logged = false;
		for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.manager"))
			logged = logged || line.text.find("Error creating transcoding session: ") == 0;
		EXPECT_EQ(logged, c.logged);
	}
}

TEST_F(SessionRegistryTest, RequestsThatCanPlayNothingOrAskTooMuchAreRefusedAndCloseNothing)
{
	// An open session as witness: each refused request below comes from the same client, so it
	// would end this one if the registry closed earlier sessions before checking the new request.
	const String earlier = start(request());
	const std::string nothing = "Nothing to play: the file has no stream that the requested streams and profiles can make";
	struct Case
	{
		const char* name;
		std::function<void(InitRequest&)> change;
		std::string error;      // a regular expression; empty: a session
		std::size_t variants;   // of an accepted one
	};
	// request() already holds one video and one alternative audio profile, so eight more make
	// nine, while the empty main audio list needs nine added. For "eight distinct", 101 to 701 are
	// seven and the "400" is the eighth. Repeats are dropped before counting, so a thousand more
	// of "400" leave one variant. An audio offset of -30 s is refused, whereas -29 s still leaves
	// sound to play.
	const std::vector<Case> cases = {
		{"nine video profiles", [](InitRequest& r) { for (int i = 1; i <= 8; ++i) r.videoProfiles.push_back(std::to_string(100 * i + 1)); },
			"Too many profiles in \"videoProfiles\" \\(at most 8\\)", 0},
		{"1000 video profiles", [](InitRequest& r) { for (int i = 0; i < 1000; ++i) r.videoProfiles.push_back(std::to_string(1000 + i)); },
			"Too many profiles in \"videoProfiles\".*", 0},
		{"nine audio renditions", [](InitRequest& r) { for (int i = 1; i <= 8; ++i) r.alternativeAudioProfiles.push_back(std::to_string(64 + i)); },
			"Too many profiles in \"alternativeAudioProfiles\".*", 0},
		{"nine main audio profiles", [](InitRequest& r) { for (int i = 0; i < 9; ++i) r.mainAudioProfiles.push_back(std::to_string(64 + i)); },
			"Too many profiles in \"mainAudioProfiles\".*", 0},
		{"1000 repeats count once", [](InitRequest& r) { for (int i = 0; i < 1000; ++i) r.videoProfiles.push_back("400"); }, "", 1},
		{"eight distinct", [](InitRequest& r) { for (int i = 1; i < 8; ++i) r.videoProfiles.push_back(std::to_string(100 * i + 1)); }, "", 8},
		{"no video profile", [](InitRequest& r) { r.videoProfiles.clear(); }, nothing, 0},
		{"unknown video stream", [](InitRequest& r) { r.videoStreamName = "video7"; }, nothing, 0},
		{"sound moved before the start", [](InitRequest& r) { r.audioOffset = -30.0; },
			"The audio offset moves the whole sound track before the start", 0},
		{"sound moved less", [](InitRequest& r) { r.audioOffset = -29.0; }, "", 1},
	};
	int accepted = 0;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		InitRequest r = request();
		c.change(r);
		// An accepted request needs a client id of its own; under "client-a" it would rightly end
		// the witness session.
		if (c.error.empty())
			r.clientId = "client-ok" + std::to_string(accepted++);
		const TranscodingService::Response response = registry->initLiveTranscoding(r, MediaInfo::Ptr());
		if (c.error.empty())
		{
			EXPECT_EQ(response.error, "");
			ASSERT_FALSE(response.playbackId.empty());
			EXPECT_EQ(registry->getTopologies(response.playbackId)[0]->mainPlaylistDescriptions.size(), c.variants);
			// Closed again at once, so that the refused cases still find exactly one published
			// session and the account's bound of four is not reached.
			registry->closeLiveTranscoding(response.playbackId, "user-a");
			continue;
		}
		// regex_match has to cover the whole message, which is why patterns that give just the
		// beginning end in ".*" and brackets that belong to the text are escaped.
		EXPECT_TRUE(std::regex_match(static_cast<const std::string&>(response.error), std::regex(c.error))) << response.error;
		EXPECT_EQ(response.playbackId, "");
		EXPECT_TRUE(known(earlier)) << "a refused request closes nothing";
		EXPECT_EQ(registry->liveSessions().sessions()->size(), 1u);
	}
	EXPECT_TRUE(log->createdTags.empty());
}

TEST_F(SessionRegistryTest, AnAccountHoldsAtMostItsBoundOfSessionsTheOldestUnkeptGivingWay)
{
	// Three sessions for an account, five for the server. The loop uses a new client id each time,
	// so the rule that a client's new playback ends its old one plays no part and only the
	// account's bound closes sessions.
	registry->setLimits(limits(3, 5));
	// One account under ever new client ids: the count stays at the bound,
	// the newest three stay.
	std::vector<String> ids;
	for (int i = 0; i < 200; ++i)
	{
		ids.push_back(start(request(("pad-" + std::to_string(i)).c_str())));
		if (i == 0)
		{
			ASSERT_TRUE(registry->getSegment(ids[0], "mx0-pl0", 0)); // a state, to see it shut down
		}
	}
	EXPECT_EQ(registry->liveSessions().sessions()->size(), 3u);
	// Of the ids 0 to 199, 197, 198 and 199 remain. Only the first session ever had a state, so
	// one shut-down is counted although 197 sessions were closed.
	for (std::size_t i = 0; i < ids.size(); ++i)
		EXPECT_EQ(known(ids[i]), i >= ids.size() - 3) << i;
	EXPECT_EQ(shutDowns(), 1);

	// Kept sessions do not give way: with all three kept, a fourth is refused.
	for (std::size_t i = ids.size() - 3; i < ids.size(); ++i)
		ASSERT_TRUE(registry->keepSessionOpen(ids[i]));
	const TranscodingService::Response refused = registry->initLiveTranscoding(request("pad-x"), MediaInfo::Ptr());
	EXPECT_EQ(refused.error, "Too many live sessions are open for this account (at most 3). Close one and try again.");
	EXPECT_EQ(refused.playbackId, "");

	// The server's bound: another account's sessions never give way.
	const String b1 = start(request("b1", "user-b"));
	const String b2 = start(request("b2", "user-b"));
	// Three kept sessions and two of "user-b" fill the server's five places. "user-c" has no
	// session of its own that could give way, so it is refused.
	const TranscodingService::Response full = registry->initLiveTranscoding(request("c1", "user-c"), MediaInfo::Ptr());
	EXPECT_EQ(full.error, "The server has too many live sessions open (at most 5). Try again later.");
	// "user-b" holds only two of its three, but the server is full. Its own oldest, b1, makes
	// room, so the total stays at five.
	const String b3 = start(request("b3", "user-b"));
	EXPECT_FALSE(known(b1)) << "its own oldest";
	EXPECT_TRUE(known(b2));
	EXPECT_TRUE(known(b3));
	EXPECT_EQ(registry->liveSessions().sessions()->size(), 5u);
	bool logged = false;
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.manager"))
		logged = logged || line.text.find("to make room for its account's new one") != std::string::npos;
	EXPECT_TRUE(logged);
}

TEST_F(SessionRegistryTest, AnIdleSessionStopsItsStatesAndMakesThemAgainOnItsNextRequest)
{
	const String id = start(request());
	ASSERT_TRUE(registry->getSegment(id, "mx0-pl0", 0));
	// Polls, because the registry's watch stops sessions in its own time. It gives up after 10 s
	// and returns the count reached, so a failure shows a number instead of hanging the test.
	const auto waitForShutDowns = [&](int count)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (shutDowns() < count && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		return shutDowns();
	};

	// A request under way (a segment being sent) keeps it busy however long.
	registry->beginRequest(id);
	TranscodingManagerImpl::Limits idle = limits();
	idle.idleTime = std::chrono::milliseconds(100);
	registry->setLimits(idle);
	// The wait is six times the idle limit and spans at least two looks of the watch, so a session
	// wrongly taken for idle would have been stopped by now. The direct call after it has to find
	// nothing either.
	std::this_thread::sleep_for(std::chrono::milliseconds(600)); // the watch looks every 250 ms
	EXPECT_EQ(registry->stopIdleSessions(), 0u);
	EXPECT_EQ(shutDowns(), 0);
	registry->endRequest(id);

	// Then the watch stops it, and the session stays.
	EXPECT_EQ(waitForShutDowns(1), 1);
	EXPECT_TRUE(known(id));
	EXPECT_EQ(registry->liveSessions().sessions()->size(), 1u);
	EXPECT_EQ(registry->getTopologies(id).size(), 3u);

	// Its next segment request makes a new state, and the watch stops that too.
	EXPECT_TRUE(registry->getSegment(id, "mx0-pl0", 7));
	{
		std::lock_guard<std::mutex> guard(log->mutex);
		EXPECT_EQ(log->createdTags.size(), 2u);
	}
	EXPECT_EQ(waitForShutDowns(2), 2);
	registry->closeLiveTranscoding(id, "user-a");
	EXPECT_EQ(shutDowns(), 2) << "a stopped state is not shut down twice";
}

TEST_F(SessionRegistryTest, AClaimedHugeDurationGivesBoundedPlaylistsAndNoSegmentBeyondThem)
{
	// The duration comes from the file's record and may be absurd. At 1e12 s the list would hold
	// hundreds of thousands of millions of segments, so the count has to stop at the limit, and
	// requests have to obey the same limit.
	TranscodingManagerImpl::Limits bounded = limits();
	bounded.maxPlaylistSegments = 1000;
	registry->setLimits(bounded);
	service.stored = movie(1e12);
	const String id = start(request());
	const TranscodingManager::TopologyList topologies = registry->getTopologies(id);
	ASSERT_EQ(topologies.size(), 3u);
	EXPECT_EQ(PlaylistUtil::segmentCount(*topologies[0]), 1000);
	EXPECT_EQ(PlaylistUtil::segmentCount(*topologies[1]), 1000);
	// The I-frame playlist's name is read from the topology. The string has to stay alive as long
	// as the table below, which stores only pointers into it.
	const String iframe = topologies[1]->iframePlaylistDescriptions[0]->playlist->playlistName();
	// With 1000 segments the last index is 999, so 1000 is the first one refused, on video, audio
	// and I-frame playlists alike. The I-frame header has an index of its own, which is answered
	// besides the listed ones.
	const struct
	{
		const char* playlist;
		int index;
		bool found;
	} cases[] = {
		{"mx0-pl0", 999, true}, {"mx0-pl0", 1000, false}, {"mx0-pl0", INT_MAX, false}, {"mx0-pl0", -1, false},
		{"mx1-pl0-alt", 1000, false}, {iframe.c_str(), 999, true}, {iframe.c_str(), 1000, false},
		{iframe.c_str(), INT_MAX - 1, false}, {iframe.c_str(), PlaylistUtil::IFRAME_HEADER_SEGMENT_INDEX, true},
	};
	for (const auto& c : cases)
		EXPECT_EQ(static_cast<bool>(registry->getSegment(id, c.playlist, c.index)), c.found) << c.playlist << " " << c.index;

	// Preparing a time past the end prepares the last segments.
	registry->prepareSegment(id, 1e15, "user-a");
	std::lock_guard<std::mutex> guard(log->mutex);
	EXPECT_EQ(log->prepared, (std::vector<std::string>{"mx0-pl0/998", "mx1-pl0-alt/998", "mx0-pl0/999", "mx1-pl0-alt/999"}));
}

TEST_F(SessionRegistryTest, AMediumOfWholeSegmentsListsNoPieceShorterThanAFrame)
{
	// 20 segments over 60 s are 3 s each, and a rest shorter than a frame gets no segment. At 25
	// frames per second a frame lasts 0.04 s: the rest of 0.03 s is dropped, that of 0.05 s makes
	// number 21. At 100 frames per second a rest of 0.01 s is one whole frame and counts. Without
	// a known frame rate, 2 microseconds are still too little.
	const struct
	{
		double duration;
		int framesPerSecond; // 0: none known
		int segments;
	} cases[] = {{60.0, 25, 20}, {60.000002, 0, 20}, {60.03, 25, 20}, {60.05, 25, 21}, {60.01, 100, 21}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.duration);
		service.stored = movie(c.duration);
		if (c.framesPerSecond)
			service.stored->videoStream()->setProperty(MediaInfo::PROP_FRAMERATE,
				Vornex::Tindral::Model::Value(Vornex::Tindral::Model::Fraction(c.framesPerSecond, 1)));
		// Each start comes from the same client and ends the session of the case before, so the
		// account's bound is not reached.
		const String id = start(request());
		EXPECT_EQ(PlaylistUtil::segmentCount(*registry->getTopologies(id)[0]), c.segments);
		// Indices start at 0, so the segment count itself is the first index past the end; the
		// request must agree with what the playlist lists.
		EXPECT_FALSE(registry->getSegment(id, "mx0-pl0", c.segments));
	}
}

TEST_F(SessionRegistryTest, ANewPlaybackEndsOnlyThatClientsAndAccountsUnkeptSessions)
{
	const String old = start(request());
	const String kept = start(request());            // ends "old"
	EXPECT_FALSE(known(old));
	// Listing an id in keepPlaybackIds spares that session for this one start only.
	// keepSessionOpen() on the next line protects for good, which the last start shows by ending
	// "kept" but not "keptOpen".
	const String keptOpen = start([&] { InitRequest r = request(); r.keepPlaybackIds.push_back(kept); return r; }());
	ASSERT_TRUE(registry->keepSessionOpen(keptOpen));
	const String otherClient = start(request("client-b"));
	const String otherUser = start(request("client-a", "user-b"));
	// A state made, so that its shut-down shows.
	ASSERT_TRUE(registry->getSegment(kept, "mx0-pl0", 0));

	InitRequest next = request();
	next.keepPlaybackIds.push_back(otherUser);     // another account's id changes nothing
	// Drops the line logged when "old" was ended; the count below is meant for the last start
	// alone.
	QuillonTest::LogCapture::instance().take();
	const String newest = start(next);
	int closingLines = 0;
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.manager"))
		closingLines += line.text == "Previous session for client 'client-a' already existed - closing.";
	EXPECT_EQ(closingLines, 1);
	EXPECT_FALSE(known(kept)) << "not listed this time";
	EXPECT_TRUE(known(keptOpen)) << "kept open";
	EXPECT_TRUE(known(otherClient));
	EXPECT_TRUE(known(otherUser));
	EXPECT_TRUE(known(newest));
	EXPECT_EQ(shutDowns(), 1) << "the ended session's state was shut down";
	// The four are keptOpen, otherClient, otherUser and newest.
	EXPECT_EQ(registry->liveSessions().sessions()->size(), 4u);
}

TEST_F(SessionRegistryTest, UnknownAndForeignIdsReadAsUnknown)
{
	const String id = start(request());
	// Has the form of a real id but was never given out, so the look-up itself has to fail, not
	// some check of the form.
	const String ghost = "session99-00000000-0000-4000-8000-000000000000";
	EXPECT_EQ(registry->closeLiveTranscoding(ghost, "user-a"), "");
	EXPECT_FALSE(registry->hasError(ghost));
	EXPECT_FALSE(registry->getEncryptionState(ghost));
	EXPECT_TRUE(registry->getTopologies(ghost).empty());
	EXPECT_FALSE(registry->getTopology(ghost, "mx0-pl0"));
	EXPECT_FALSE(registry->getSegment(ghost, "mx0-pl0", 0));
	// There is no "unknown" answer for a length: an unknown id gives 10, so a caller cannot use
	// this call to find out whether a session exists.
	EXPECT_EQ(registry->getSegmentLength(ghost, "mx0-pl0"), 10);
	EXPECT_FALSE(registry->getMediaInfo(ghost));
	EXPECT_EQ(registry->getClientVersion(ghost), 0.0);
	EXPECT_FALSE(registry->keepSessionOpen(ghost));
	// Neither call returns anything to check; the point is that they do nothing and do not throw.
	registry->preventSleep(ghost);
	registry->prepareSegment(ghost, 0.0, "user-a");

	// Another account can neither close nor prepare the session.
	EXPECT_EQ(registry->closeLiveTranscoding(id, "user-b"), "");
	registry->prepareSegment(id, 10.0, "user-b");
	EXPECT_TRUE(known(id));
	EXPECT_TRUE(log->createdTags.empty());
	EXPECT_TRUE(log->prepared.empty());
	// An id that matches no session comes straight from a caller, so it must not turn up in any
	// log line.
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take())
		EXPECT_EQ(line.text.find("session99"), std::string::npos) << line.text;
}

TEST_F(SessionRegistryTest, ClosingEndsTheSessionUnlessKeptOpenAndHandsBackItsError)
{
	const String id = start(request());
	const String keptId = start(request("client-b"));
	// The error is asked of a session's state, so the kept session needs one before it can have an
	// error to hand back.
	ASSERT_TRUE(registry->getSegment(keptId, "mx0-pl0", 0));
	registry->keepSessionOpen(keptId);

	EXPECT_EQ(registry->closeLiveTranscoding(id, "user-a"), "");
	EXPECT_FALSE(known(id));
	EXPECT_EQ(registry->closeLiveTranscoding(id, "user-a"), "") << "a second close is a close of an unknown id";

	// The kept one stays serving and hands back its state's error.
	EXPECT_FALSE(registry->hasError(keptId));
	{
		std::lock_guard<std::mutex> guard(log->mutex);
		log->errorText = "Decoder failed";
	}
	EXPECT_TRUE(registry->hasError(keptId));
	EXPECT_EQ(registry->closeLiveTranscoding(keptId, "user-b"), "") << "another account's";
	EXPECT_TRUE(known(keptId));
	// The account's own close gets the error text even though the session is kept open and goes on
	// serving segments.
	EXPECT_EQ(registry->closeLiveTranscoding(keptId, "user-a"), "Decoder failed");
	EXPECT_TRUE(known(keptId)) << "kept open";
	EXPECT_TRUE(registry->getSegment(keptId, "mx0-pl0", 2));
	bool disabledLine = false;
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.manager"))
		disabledLine = disabledLine || line.text.find("had disabled closing") != std::string::npos;
	EXPECT_TRUE(disabledLine);
	// The closed session never had a state and the kept one still has its own, so nothing was shut
	// down.
	EXPECT_EQ(shutDowns(), 0);
}

TEST_F(SessionRegistryTest, SegmentsMakeOneStatePerTopologyAndMarkTheSessionActive)
{
	const String id = start(request());
	EXPECT_TRUE(registry->getSegment(id, "mx0-pl0", 0));
	// Sound and video playlist belong to the same topology, so this request uses the state made by
	// the one before. Only the I-frame playlist needs a second state, and the unknown playlist
	// makes none, hence two entries in the log.
	EXPECT_TRUE(registry->getSegment(id, "mx1-pl0-alt", 0));
	EXPECT_TRUE(registry->getSegment(id, "mx0-pl0", 1));
	const TranscodingManager::TopologyList topologies = registry->getTopologies(id);
	const String iframe = topologies[1]->iframePlaylistDescriptions[0]->playlist->playlistName();
	EXPECT_TRUE(registry->getSegment(id, iframe, 0));
	EXPECT_FALSE(registry->getSegment(id, "mx7-pl0", 0)) << "no topology holds it";
	{
		std::lock_guard<std::mutex> guard(log->mutex);
		EXPECT_EQ(log->createdTags, (std::vector<std::string>{"live", "iframe"}));
		EXPECT_EQ(log->createdTypes, (std::vector<int>{LiveTopology::REGULAR, LiveTopology::IFRAME}));
	}
	EXPECT_EQ(registry->getSegmentLength(id, "mx0-pl0"), static_cast<int>(topologies[0]->segmentDuration));
	EXPECT_EQ(registry->getSegmentLength(id, iframe), 3);
	EXPECT_TRUE(registry->liveSessions().sessions()->find(id)->second.active);

	// A state that failed to be made is tried again on the next demand.
	const String other = start(request("client-b"));
	// Makes the stub factory throw once. The exception reaches the caller, and the failure must
	// not be remembered as a finished state, or the session could never play.
	log->failNext = true;
	EXPECT_THROW(registry->getSegment(other, "mx0-pl0", 0), Poco::IOException);
	EXPECT_TRUE(registry->getSegment(other, "mx0-pl0", 0));

	// An unknown playlist of a fresh session still marks it active.
	const String third = start(request("client-c"));
	// A request counts as activity before its playlist is looked up, so even a wrong name marks
	// the session active.
	EXPECT_FALSE(registry->getSegment(third, "nothing", 0));
	EXPECT_TRUE(registry->liveSessions().sessions()->find(third)->second.active);
}

TEST_F(SessionRegistryTest, PreparingMakesTheSegmentsAroundThePositionOnEveryPlaylistOfTheFirstTopology)
{
	const String id = start(request());
	// The segment length is read from the topology, so the cases hold whichever length the
	// registry chose.
	const double d = registry->getTopologies(id)[0]->segmentDuration;
	struct Case
	{
		double time;
		std::vector<int> indices;
	};
	// The segment holding the position is prepared together with the one before it, if there is
	// one: 2.5 lengths fall into segment 2, which gives 1 and 2, while exactly one length is
	// already segment 1. Negative times and a NaN count as the start.
	const std::vector<Case> cases = {{0.0, {0}}, {d - 0.1, {0}}, {d, {0, 1}}, {2.5 * d, {1, 2}}, {-4.0, {0}},
		{std::numeric_limits<double>::quiet_NaN(), {0}}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.time);
		{
			std::lock_guard<std::mutex> guard(log->mutex);
			log->prepared.clear();
		}
		registry->prepareSegment(id, c.time, "user-a");
		std::vector<std::string> expected;
		// The order is part of the check: both playlists get one index before either gets the
		// next, so sound and video advance together.
		for (int index : c.indices)
			for (const char* playlist : {"mx0-pl0", "mx1-pl0-alt"})
				expected.push_back(std::string(playlist) + "/" + std::to_string(index));
		std::lock_guard<std::mutex> guard(log->mutex);
		EXPECT_EQ(log->prepared, expected);
	}
	std::lock_guard<std::mutex> guard(log->mutex);
	EXPECT_EQ(log->createdTags.size(), 1u) << "only the regular topology's state";
}

TEST_F(SessionRegistryTest, CloseAllEndsEverySessionAndEmptiesThePublishedList)
{
	const String a = start(request());
	const String b = start(request("client-b"));
	// Keeping a session open guards it against close requests and new playbacks, but not against
	// closing everything.
	registry->keepSessionOpen(b);
	registry->getSegment(a, "mx0-pl0", 0);
	registry->getSegment(b, "mx0-pl0", 0);
	const auto before = std::chrono::steady_clock::now();
	registry->closeAllSessions();
	// Expects a wait inside closeAllSessions(): it must not return sooner than 100 ms. The steady
	// clock keeps changes of the system time out of the measurement.
	EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
	EXPECT_FALSE(known(a));
	EXPECT_FALSE(known(b));
	EXPECT_TRUE(registry->liveSessions().sessions()->empty());
	EXPECT_EQ(shutDowns(), 2);
}

TEST_F(SessionRegistryTest, PreventingSleepHoldsOnceForAsLongAsTheSessionLives)
{
	// The usage counter is read through the implementation class, hence the cast. The preventer is
	// shared by the whole process, so the test compares with the count found at the start and does
	// not expect zero.
	auto* preventer = dynamic_cast<Vornex::Tindral::Core::SleepPreventerImpl*>(
		Vornex::Tindral::Core::SleepPreventer::instance());
	ASSERT_NE(preventer, nullptr);
	const int base = preventer->usageCounter();
	const String id = start(request());
	registry->preventSleep(id);
	// The second call must not count again: closing gives back a single hold, and a second one
	// would keep the machine awake after the session has gone.
	registry->preventSleep(id);
	EXPECT_EQ(preventer->usageCounter(), base + 1);
	registry->closeLiveTranscoding(id, "user-a");
	EXPECT_EQ(preventer->usageCounter(), base);
}

TEST_F(SessionRegistryTest, NoWholeIdOrKeyReachesTheLog)
{
	InitRequest r = request();
	// Encryption is switched on so that there is a key and a key path to search the log for.
	r.encrypted = true;
	const TranscodingService::Response response = registry->initLiveTranscoding(r, MediaInfo::Ptr());
	ASSERT_EQ(response.error, "");
	// Ending the first session this way, then keeping, serving, closing and closing all, takes the
	// ids through the registry's various log lines before the log is searched.
	const String second = start(request());        // ends the first
	registry->keepSessionOpen(second);
	registry->getSegment(second, "mx0-pl0", 0);
	registry->closeLiveTranscoding(second, "user-a");
	registry->closeAllSessions();
	// Cuts off "session" and the number up to the first dash. Only the whole UUID is forbidden in
	// the log; its first digits may appear, since the short form shows them.
	const std::string uuid = response.playbackId.substr(response.playbackId.find('-') + 1);
	const std::string secondUuid = second.substr(second.find('-') + 1);
	bool named = false;
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take())
	{
		for (const std::string& secret : {uuid, secondUuid, std::string(response.encryptionKey),
			std::string(response.encryptionKeyPath)})
			EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
		named = named || line.text.find(TranscodingManagerImpl::logId(second)) != std::string::npos;
	}
	EXPECT_TRUE(named) << "the shortened id still names the session";
	// The short form keeps the running number and the first four digits of the UUID, enough to
	// follow one session through the log but not to use its id.
	EXPECT_EQ(TranscodingManagerImpl::logId("session3-0123abcd-0000-4000-8000-000000000000"), "session3-0123...");
}

} // namespace
