// The analysis tasks on a scripted analyzer: what callers get for each
// kind of first and second pass, the snapshot, the slots for local and
// network files, shared tasks, cancellation and the blacklist.

#include "FakeMediaAnalyzer.h"

#include "../../Core/Data/DataTestSupport.h"

#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Platform/VolumeInfo.h"
#include "Vornex/Tindral/Model/MediaInfoCreator.h"
#include "Vornex/Tindral/Transcoding/ImageUtils.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace QuillonTest;
using Vornex::Tindral::Model::MediaInfoBlacklist;
using Vornex::Tindral::Model::MediaInfoCreator;
using Vornex::Tindral::Transcoding::ImageUtils;

namespace {

// Holds the returned record and the two flags that createMediaInfo sets through its arguments, so
// that the result of one call can travel through a std::future as a single value.
struct Outcome
{
	MediaInfo::Ptr record;
	bool cancelled = false;
	bool timedOut = false;
};

// Each test gets its own folder, scripts, blacklist and creator. A test scripts a path, asks the
// creator for its record, and then reads from the analyzers what was really called. A path without
// a script gets a default Script, because analyze() looks it up with operator[], and so answers at
// once.
class MediaInfoCreatorTest: public ::testing::Test
{
protected:
	MediaInfoCreatorTest(): dir("creator")
	{
		ensureRunLoop();
		gst_init(nullptr, nullptr);
		LogCapture::instance().take();
		// Low waits let the hanging and stuck scripts run out quickly. Tests that keep a gate
		// closed while they check something raise firstWait and build a new creator with the
		// changed limits.
		limits.firstWait = 300;
		limits.firstWaitNetwork = 300;
		limits.graceWait = 50;
		limits.graceWaitNetwork = 50;
		limits.secondPassWait = 200;
		blacklist = new MediaInfoBlacklist(dir.file("MediaBlacklist.db"));
		creator.reset(new MediaInfoCreator(analyzers.factory(), blacklist, limits));
	}

	// Blocks the calling thread until the creator has an outcome. Use createLater where the test
	// must act in the meantime, for instance to open a gate.
	Outcome create(const std::string& path, MediaInfoCreator::Turn turn = MediaInfoCreator::IN_TURN)
	{
		Outcome outcome;
		outcome.record = creator->createMediaInfo(path, outcome.cancelled, outcome.timedOut, turn);
		return outcome;
	}

	// Runs create() on a thread of its own; std::launch::async rules out a deferred call that
	// would start only at get(). The path is copied into the lambda because the caller's string
	// may be gone before the thread reads it. The destructor of such a future waits for the
	// thread, so a test that leaves early at a failed ASSERT still waits for its open calls, which
	// use the fixture.
	std::future<Outcome> createLater(const std::string& path, MediaInfoCreator::Turn turn = MediaInfoCreator::IN_TURN)
	{
		return std::async(std::launch::async, [this, path, turn] { return create(path, turn); });
	}

	bool logged(const std::string& text)
	{
		for (const LoggedLine& line: LogCapture::instance().take("core.mediaInfo"))
			if (line.text.find(text) != std::string::npos)
				return true;
		return false;
	}

	TempDir dir;
	MediaInfoCreator::Limits limits;
	FakeAnalyzers analyzers;
	MediaInfoBlacklist::Ptr blacklist;
	// Declared last and therefore destroyed first: the factory and the analyzers it makes refer to
	// the member analyzers, which has to outlive the creator.
	std::unique_ptr<MediaInfoCreator> creator;
};

} // namespace


TEST_F(MediaInfoCreatorTest, FirstPassOutcomes)
{
	struct Case
	{
		const char* name;
		Script script;
		bool timedOut;
		bool record;
		// This and errors are compared only when a record is expected, since the loop moves on to
		// the next case without one.
		bool snapshot;
		std::vector<std::string> errors;
	};
	Script plain;
	Script noPicture;
	// A width of 0 makes the fake answer with a 0 x 0 picture, but the record still lists a video
	// stream. That combination is expected to end as timed out and without a record.
	noPicture.width = 0;
	Script audioOnly;
	audioOnly.width = 0;
	// With no video stream either, the missing picture is no reason to wait: the record is
	// expected without a snapshot.
	audioOnly.video = false;
	Script noDuration;
	// A negative duration makes makeRecord leave the property out, which is different from a
	// length of 0.
	noDuration.duration = -1;
	Script withErrors;
	withErrors.errors = {"Broken"};
	Script failing;
	failing.first = Script::ERROR;
	Script hanging;
	hanging.first = Script::HANG;
	Script missing;
	missing.width = 0;
	// Same empty picture and video stream as noPicture, but the record also carries the missing
	// plugin mark on its audio stream. With it the record is expected rather than a time-out.
	missing.missingPlugin = true;
	const Case cases[] = {
		{"picture", plain, false, true, true, {}},
		{"no picture", noPicture, true, false, false, {}},
		{"audio only", audioOnly, false, true, false, {}},
		{"no duration", noDuration, false, true, true, {"Could not determine file length."}},
		{"record errors", withErrors, false, true, true, {"Broken"}},
		{"missing decoder", missing, false, true, false, {}},
		{"error text", failing, false, false, false, {}},
		{"hang", hanging, true, false, false, {}},
	};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(c.name);
		const std::string path = dir.file(std::string(c.name) + ".mkv");
		analyzers.script(path, c.script);
		const Outcome outcome = create(path);
		EXPECT_FALSE(outcome.cancelled);
		EXPECT_EQ(c.timedOut, outcome.timedOut);
		// Fatal on a mismatch, because the checks below read through the record.
		ASSERT_EQ(c.record, static_cast<bool>(outcome.record));
		if (!outcome.record)
			continue;
		EXPECT_EQ(c.snapshot, outcome.record->hasProperty(MediaInfo::PROP_SNAPSHOT));
		// Comparing sets ignores the order of the errors, yet still fails on an unexpected extra
		// one.
		EXPECT_EQ(std::set<std::string>(c.errors.begin(), c.errors.end()),
			std::set<std::string>(outcome.record->errors->begin(), outcome.record->errors->end()));
	}
	// Eight files with one call each: the durations here are 10 or absent, so no case gets a
	// second pass. The equal number of cancels shows that an analyzer is cancelled after an answer
	// or an error too, not just after a hang.
	EXPECT_EQ(8u, analyzers.allCalls().size());
	EXPECT_EQ(8, analyzers.cancels);
	EXPECT_TRUE(logged("took too long, cancelling"));
}


TEST_F(MediaInfoCreatorTest, AnAnalyzerThatDoesNotStopKeepsItsRecordToItself)
{
	// Its streaming threads may still write the record: the caller gets no
	// result and nothing is added to the record or read from it.
	Script stuck;
	stuck.duration = -1; // a finished analyzer's record would get the no-length error
	// Holds cancel() on the analyzers' condition variable until releaseCancels(), so create()
	// below has to return while the analyzer is still stopping.
	stuck.stuckCancel = true;
	const std::string path = dir.file("stuck.mkv");
	analyzers.script(path, stuck);
	const Outcome outcome = create(path);
	EXPECT_FALSE(outcome.record);
	EXPECT_FALSE(outcome.cancelled);
	// Has to come before the wait: cancelsDone is raised at the very end of cancel(), which cannot
	// get there until it is released. Once it counts 1, the record can be read without racing the
	// analyzer.
	analyzers.releaseCancels();
	ASSERT_TRUE(analyzers.waitForCancelsDone(1));
	const std::vector<MediaInfo::Ptr> records = analyzers.answeredRecords(path);
	ASSERT_EQ(1u, records.size());
	EXPECT_TRUE(records[0]->errors->empty());
	EXPECT_TRUE(logged("did not stop in time, its result is dropped"));
}


TEST_F(MediaInfoCreatorTest, SnapshotIsAJpegOfTheScaledPicture)
{
	Script wide;
	// 2400 x 1000 is wider than the expected 1920, so the picture is scaled by 1920 / 2400 = 0.8,
	// which gives a height of 1000 * 0.8 = 800.
	wide.width = 2400;
	wide.height = 1000;
	const std::string path = dir.file("wide.mkv");
	analyzers.script(path, wide);
	const Outcome outcome = create(path);
	ASSERT_TRUE(outcome.record);
	const Value snapshot = outcome.record->property(MediaInfo::PROP_SNAPSHOT, Value::emptyValue());
	ASSERT_EQ(Value::TYPE_BUFFER, snapshot.type());
	EXPECT_EQ("image/jpeg", snapshot.mimeType());
	const BufferImage decoded = ImageUtils::loadJPG(snapshot.bufferValue(), Image::BGRx);
	EXPECT_EQ(1920, decoded.width());
	EXPECT_EQ(800, decoded.height());
	// The hash belongs to the encoded JPEG bytes as stored in the record, not to the pixels of the
	// picture.
	EXPECT_EQ(snapshot.bufferValue().SHA1(),
		outcome.record->property(MediaInfo::PROP_SNAPSHOT_HASH, Value::emptyValue()).stringValue());
}


TEST_F(MediaInfoCreatorTest, SecondPassPositionAndFallback)
{
	struct Case
	{
		double duration;
		double offset;   /// < 0: no second pass
	};
	// The expected offset is half the duration, cut to a whole number and held to at most 180.
	// 45.0 gives 22.5 and so 22; 359.8 gives 179.9 and so 179; 400.0 gives 200 and so 180. At 30.0
	// there is one pass only.
	const Case cases[] = {{30.0, -1}, {45.0, 22}, {359.8, 179}, {361.0, 180}, {400.0, 180}};
	// Runs on through both loops, so that no file name, and with it no script or call record, is
	// used twice.
	int n = 0;
	for (const Case& c: cases)
	{
		SCOPED_TRACE(c.duration);
		Script script;
		script.duration = c.duration;
		const std::string path = dir.file("long" + std::to_string(n++) + ".mkv");
		analyzers.script(path, script);
		const Outcome outcome = create(path);
		ASSERT_TRUE(outcome.record);
		// allCalls() also holds the calls for the earlier files, so those for this path are picked
		// out, in the order they were made.
		std::vector<FakeAnalyzers::Call> calls;
		for (const FakeAnalyzers::Call& call: analyzers.allCalls())
			if (call.path == path)
				calls.push_back(call);
		// Fatal, because calls[0] and calls[1] are read next.
		ASSERT_EQ(c.offset < 0 ? 1u : 2u, calls.size());
		EXPECT_EQ(MediaAnalyzer::Fast, calls[0].mode);
		EXPECT_EQ(0.0, calls[0].offset);
		if (c.offset >= 0)
		{
			EXPECT_EQ(MediaAnalyzer::Precise, calls[1].mode);
			// Comparing doubles exactly works here because the expected offsets are whole numbers.
			EXPECT_EQ(c.offset, calls[1].offset);
			// makeRecord stores the number of the analyze call in "Pass", so 2 shows that the
			// record came from the second pass and not from the first.
			EXPECT_EQ(2, outcome.record->property("Pass", Value::emptyValue()).intValue());
		}
		EXPECT_TRUE(outcome.record->hasProperty(MediaInfo::PROP_SNAPSHOT));
	}

	// A second pass without a picture in time keeps the first record.
	for (Script::Kind second: {Script::HANG, Script::ERROR})
	{
		Script script;
		// Long enough for a second pass, as 45.0 already is above, so the scripted second outcome
		// is really reached.
		script.duration = 100.0;
		script.second = second;
		const std::string path = dir.file("fallback" + std::to_string(n++) + ".mkv");
		analyzers.script(path, script);
		const Outcome outcome = create(path);
		ASSERT_TRUE(outcome.record);
		// The loss of the second pass does not count as a time-out, since the first pass already
		// gave a record and a picture.
		EXPECT_FALSE(outcome.timedOut);
		EXPECT_EQ(1, outcome.record->property("Pass", Value::emptyValue()).intValue());
		EXPECT_TRUE(outcome.record->hasProperty(MediaInfo::PROP_SNAPSHOT));
	}
}


TEST_F(MediaInfoCreatorTest, AStuckFileHoldsUpNoOtherAnalysisAndEndsWithinItsOwnWait)
{
	// The call that starts the analysis, or the seek of the second pass,
	// does not return: the file's callers get its bounded outcome, and other
	// files are analysed meanwhile.
	Script stuckStart;
	stuckStart.first = Script::STUCK;
	Script stuckSeek;
	stuckSeek.duration = 100.0;
	stuckSeek.second = Script::STUCK;
	// A stuck start leaves nothing to hand out and times out. A stuck seek comes after a complete
	// first pass, so its record with "Pass" 1 is returned without the time-out flag.
	const struct
	{
		const char* name;
		Script script;
		bool timedOut;
		int pass;   /// of the record; 0 for none
	} cases[] = {
		{"start", stuckStart, true, 0},
		{"seek", stuckSeek, false, 1},
	};
	for (const auto& c: cases)
	{
		SCOPED_TRACE(c.name);
		const std::string stuck = dir.file(std::string("stuck-") + c.name + ".ts");
		analyzers.script(stuck, c.script);
		std::future<Outcome> stuckOutcome = createLater(stuck);
		ASSERT_TRUE(analyzers.waitForCalls(analyzers.allCalls().size() + (c.script.first == Script::STUCK ? 1 : 2)));

		std::vector<std::future<Outcome> > others;
		for (int i = 0; i < 2; ++i)
		{
			const std::string path = dir.file(std::string("other-") + c.name + std::to_string(i) + ".mkv");
			analyzers.script(path, Script());
			others.push_back(createLater(path));
		}
		for (std::future<Outcome>& other: others)
		{
			// The stuck file's gate is still closed here, so these files must finish beside the
			// held call and not after it.
			ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(5)));
			EXPECT_TRUE(other.get().record);
		}

		// Still before the gate opens: the outcome has to come from the creator's own wait running
		// out, not from the call returning.
		ASSERT_EQ(std::future_status::ready, stuckOutcome.wait_for(std::chrono::seconds(10)));
		const Outcome outcome = stuckOutcome.get();
		EXPECT_EQ(c.timedOut, outcome.timedOut);
		EXPECT_EQ(c.pass != 0, static_cast<bool>(outcome.record));
		if (outcome.record)
		{
			EXPECT_EQ(c.pass, outcome.record->property("Pass", Value::emptyValue()).intValue());
		}

		// The call that overran ends on its own once it returns.
		analyzers.open(stuck);
		// analyze() lowers the count as its last step under the lock, so zero means that the held
		// call is through before the next case starts.
		EXPECT_TRUE(analyzers.waitUntilNoneStuck());
	}
}


TEST_F(MediaInfoCreatorTest, TheCreatorJoinsTheCallsThatOverranBeforeItGoes)
{
	// A call into the analyzer that overran its wait still runs when the
	// creator goes (at shut-down): the creator waits for it to return rather
	// than leave a thread behind that outlives it and the analyzers.
	Script script;
	script.first = Script::STUCK;
	const std::string stuck = dir.file("stuck.ts");
	analyzers.script(stuck, script);
	const Outcome outcome = create(stuck);
	EXPECT_TRUE(outcome.timedOut);
	{
		// The analyzer's thread changes stuck under this mutex, so the test reads the plain int
		// under it as well.
		std::lock_guard<std::mutex> lock(analyzers.mutex);
		ASSERT_EQ(1, analyzers.stuck);
	}

	// Returns a little after the creator has begun to go.
	std::thread opener([this, stuck]
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		analyzers.open(stuck);
	});
	// Expected to block until the opener has opened the gate. The opener must therefore be running
	// already: with the gate closed, the held call could not return and there would be nothing to
	// end the wait.
	creator.reset();
	{
		std::lock_guard<std::mutex> lock(analyzers.mutex);
		// Checked before the join on purpose, so that a zero is owed to the creator having waited
		// and not to the test waiting for the opener.
		EXPECT_EQ(0, analyzers.stuck);
	}
	opener.join();
}


TEST_F(MediaInfoCreatorTest, OneAnalysisPerPathAndACopyForEachCaller)
{
	Script gated;
	gated.first = Script::GATED;
	const std::string path = dir.file("shared.mkv");
	analyzers.script(path, gated);
	std::future<Outcome> first = createLater(path);
	// Makes sure that the first caller's analysis is running before the second asks for the same
	// path.
	ASSERT_TRUE(analyzers.waitForCalls(1));
	std::future<Outcome> second = createLater(path);
	// Gives the second caller time to join the running task. If the gate opened sooner, the task
	// could be over and the second caller would start an analysis of its own.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	analyzers.open(path);
	Outcome a = first.get();
	Outcome b = second.get();
	ASSERT_TRUE(a.record && b.record);
	EXPECT_EQ(1u, analyzers.callsFor(path));
	EXPECT_NE(a.record.get(), b.record.get());
	// Different pointers alone would not rule out shared properties; changing one record and
	// looking at the other does.
	a.record->setProperty(MediaInfo::PROP_NAME, Value("changed"));
	EXPECT_FALSE(b.record->hasProperty(MediaInfo::PROP_NAME));
}


TEST_F(MediaInfoCreatorTest, ThreeLocalSlotsAndTwoNetworkSlots)
{
	// The gates stay closed through several sleeps below. With the fixture's lower waits the held
	// analyses could run out and give up the very slots being counted.
	limits.firstWait = 10000;
	limits.firstWaitNetwork = 10000;
	creator.reset(new MediaInfoCreator(analyzers.factory(), blacklist, limits));
	Script gated;
	gated.first = Script::GATED;
	std::vector<std::string> local;
	for (int i = 0; i < 4; ++i)
	{
		local.push_back(dir.file("local" + std::to_string(i) + ".mkv"));
		analyzers.script(local.back(), gated);
	}
	std::vector<std::future<Outcome> > results;
	for (int i = 0; i < 4; ++i)
	{
		results.push_back(createLater(local[i]));
		// The first three are started one after another and seen to run, so local[3] is surely the
		// one left over. It is not waited for, as it must not start yet.
		if (i < 3)
		{
			ASSERT_TRUE(analyzers.waitForCalls(i + 1));
		}
	}
	// That a call does not happen can be checked only after giving it time to happen.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_EQ(0u, analyzers.callsFor(local[3]));
	analyzers.open(local[0]);
	EXPECT_TRUE(results[0].get().record);
	ASSERT_TRUE(analyzers.waitForCalls(4));
	EXPECT_EQ(1u, analyzers.callsFor(local[3]));
	for (int i = 1; i < 4; ++i)
		analyzers.open(local[i]);
	for (int i = 1; i < 4; ++i)
		EXPECT_TRUE(results[i].get().record);

	// Network volumes: two run, the third waits, a local file still starts.
	const std::string network[] = {"/Volumes/Server/a.mkv", "/Volumes/Server/b.mkv", "\\\\server\\c.mkv"};
	for (const std::string& path: network)
		analyzers.script(path, gated);
	const std::string after = dir.file("after.mkv");
	analyzers.script(after, gated);
	// The four local analyses are already recorded, so the waits below count on from here: before
	// is 4, and the first network call is the fifth.
	const size_t before = analyzers.allCalls().size();
	std::vector<std::future<Outcome> > remote;
	remote.push_back(createLater(network[0]));
	ASSERT_TRUE(analyzers.waitForCalls(before + 1));
	remote.push_back(createLater(network[1]));
	ASSERT_TRUE(analyzers.waitForCalls(before + 2));
	remote.push_back(createLater(network[2]));
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	std::future<Outcome> localAfter = createLater(after);
	// The third new call must be the local file's, although network[2] asked earlier: a waiting
	// network file does not block the local slots.
	ASSERT_TRUE(analyzers.waitForCalls(before + 3));
	EXPECT_EQ(1u, analyzers.callsFor(after));
	EXPECT_EQ(0u, analyzers.callsFor(network[2]));
	analyzers.open(after);
	EXPECT_TRUE(localAfter.get().record);
	analyzers.open(network[0]);
	ASSERT_TRUE(analyzers.waitForCalls(before + 4));
	EXPECT_EQ(1u, analyzers.callsFor(network[2]));
	analyzers.open(network[1]);
	analyzers.open(network[2]);
	for (std::future<Outcome>& result: remote)
		EXPECT_TRUE(result.get().record);
}


TEST_F(MediaInfoCreatorTest, ATaskAskedForFirstGoesBeforeThoseWaitingInTurn)
{
	// Three slots held, two tasks waiting in turn; then a new task and the
	// second waiting one asked for first: each freed slot takes the first
	// ones in the order asked, then the rest in theirs.
	limits.firstWait = 10000;
	// The limits changed after the fixture built its creator, so a new one is made with them.
	creator.reset(new MediaInfoCreator(analyzers.factory(), blacklist, limits));
	Script gated;
	gated.first = Script::GATED;
	std::vector<std::string> running, inTurn;
	std::vector<std::future<Outcome> > results;
	for (int i = 0; i < 3; ++i)
	{
		running.push_back(dir.file("running" + std::to_string(i) + ".mkv"));
		analyzers.script(running.back(), gated);
		results.push_back(createLater(running.back()));
		ASSERT_TRUE(analyzers.waitForCalls(i + 1));
	}
	for (int i = 0; i < 2; ++i)
	{
		inTurn.push_back(dir.file("listed" + std::to_string(i) + ".mkv"));
		results.push_back(createLater(inTurn.back()));
		// Each createLater asks from a thread of its own. The pauses here and below keep the order
		// in which the asks arrive the same as in the test.
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	const std::string played = dir.file("played.mkv");
	results.push_back(createLater(played, MediaInfoCreator::FIRST));
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	// This path already has a waiting task. The ask is expected to move that task ahead, not to
	// add another, which the single call counted for it below confirms.
	results.push_back(createLater(inTurn[1], MediaInfoCreator::FIRST));
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	ASSERT_EQ(3u, analyzers.allCalls().size());

	const std::string expected[] = {played, inTurn[1], inTurn[0]};
	for (int i = 0; i < 3; ++i)
	{
		analyzers.open(running[i]);
		ASSERT_TRUE(analyzers.waitForCalls(4 + i));
		// The listed and played files have no script and answer at once, so further calls may
		// already have followed. Looking at a fixed place in the list checks the order regardless:
		// places 0 to 2 are the running files, 3 to 5 the expected ones.
		EXPECT_EQ(expected[i], analyzers.allCalls()[3 + i].path) << "slot " << i;
	}
	for (std::future<Outcome>& result: results)
		EXPECT_TRUE(result.get().record);
	EXPECT_EQ(1u, analyzers.callsFor(inTurn[1]));

	// Free slots wait while a first task runs.
	const std::string playing = dir.file("playing.mkv"), later = dir.file("later.mkv");
	analyzers.script(playing, gated);
	std::future<Outcome> player = createLater(playing, MediaInfoCreator::FIRST);
	// Six analyses have been made so far, three running and three that waited, so this one is the
	// seventh.
	ASSERT_TRUE(analyzers.waitForCalls(7));
	std::future<Outcome> listing = createLater(later);
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	// No other analysis is running, so free slots alone are not enough for a task in turn to start
	// beside one asked for first.
	EXPECT_EQ(0u, analyzers.callsFor(later));

	// A player's ask for a waiting task lets it start beside the other.
	const std::string asked = dir.file("asked.mkv");
	analyzers.script(asked, gated);
	std::future<Outcome> listedThenPlayed = createLater(asked);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(0u, analyzers.callsFor(asked));
	std::future<Outcome> secondPlayer = createLater(asked, MediaInfoCreator::FIRST);
	ASSERT_TRUE(analyzers.waitForCalls(8));
	EXPECT_EQ(asked, analyzers.allCalls()[7].path);
	EXPECT_EQ(0u, analyzers.callsFor(later));

	analyzers.open(playing);
	analyzers.open(asked);
	EXPECT_TRUE(player.get().record);
	EXPECT_TRUE(listedThenPlayed.get().record);
	EXPECT_TRUE(secondPlayer.get().record);
	EXPECT_TRUE(listing.get().record);
	EXPECT_EQ(1u, analyzers.callsFor(later));
	EXPECT_EQ(1u, analyzers.callsFor(asked));
}


TEST_F(MediaInfoCreatorTest, NetworkPathRule)
{
	using Task = MediaInfoCreator::Task;
	EXPECT_TRUE(Task::isNetworkPath("/Volumes/Server/a.mkv"));
	EXPECT_TRUE(Task::isNetworkPath("/volumes/nas/a.mkv"));
	EXPECT_TRUE(Task::isNetworkPath("\\\\server\\share\\a.mkv"));
	// The Macintosh HD volume is the exception under /Volumes, and the next line shows that letter
	// case makes no difference to it.
	EXPECT_FALSE(Task::isNetworkPath("/Volumes/Macintosh HD/a.mkv"));
	EXPECT_FALSE(Task::isNetworkPath("/VOLUMES/MACINTOSH HD/a.mkv"));
	EXPECT_FALSE(Task::isNetworkPath("/home/a.mkv"));
	// The folder itself, with no volume name after it, does not count.
	EXPECT_FALSE(Task::isNetworkPath("/Volumes"));
	EXPECT_FALSE(Task(dir.file("local.mkv")).isOnNetworkShare());
	EXPECT_TRUE(Task("/Volumes/Server/a.mkv").isOnNetworkShare());

	// File systems that count as network ones, by statfs type.
	for (long type: {0x6969L, 0x517BL, 0xFF534D42L, 0xFE534D42L, 0x65735546L, static_cast<long>(static_cast<int>(0xFF534D42))})
		EXPECT_TRUE(Vornex::Platform::isNetworkFileSystemType(type)) << std::hex << type;
	for (long type: {0xEF53L, 0x58465342L, 0x01021994L, 0L})
		EXPECT_FALSE(Vornex::Platform::isNetworkFileSystemType(type)) << std::hex << type;
	// Neither the file nor its folders exist; the answer is expected to be false and not an error.
	EXPECT_FALSE(Vornex::Platform::isOnNetworkFileSystem(dir.file("not/there/yet.mkv")));
}


TEST_F(MediaInfoCreatorTest, CancellingARunningTaskNeedsEveryCaller)
{
	limits.firstWait = 10000;
	creator.reset(new MediaInfoCreator(analyzers.factory(), blacklist, limits));
	Script gated;
	gated.first = Script::GATED;
	const std::string path = dir.file("cancel.mkv");
	analyzers.script(path, gated);
	std::future<Outcome> first = createLater(path);
	ASSERT_TRUE(analyzers.waitForCalls(1));
	std::future<Outcome> second = createLater(path);
	// Both callers must be on the task before the first cancel. With only one there, that cancel
	// would already end it.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	creator->cancelCreateMediaInfo(path);
	// One cancel for two callers leaves the task running, so the first caller must still be
	// waiting. The second cancel then ends it for both.
	EXPECT_EQ(std::future_status::timeout, first.wait_for(std::chrono::milliseconds(200)));
	creator->cancelCreateMediaInfo(path);
	const Outcome a = first.get();
	const Outcome b = second.get();
	EXPECT_TRUE(a.cancelled && b.cancelled);
	EXPECT_FALSE(a.record || b.record);
	EXPECT_TRUE(logged("Canceling analysis of " + path));

	// A new request after the cancel makes a new task.
	analyzers.open(path);
	// The gate was opened just before and stays open for later analyses, so the new gated one
	// answers without waiting.
	EXPECT_TRUE(create(path).record);
	EXPECT_EQ(2u, analyzers.callsFor(path));
}


TEST_F(MediaInfoCreatorTest, CancellingPendingTasksEndsThemWithoutAnalysis)
{
	limits.firstWait = 10000;
	creator.reset(new MediaInfoCreator(analyzers.factory(), blacklist, limits));
	Script gated;
	gated.first = Script::GATED;
	std::vector<std::future<Outcome> > running;
	for (int i = 0; i < 3; ++i)
	{
		const std::string path = dir.file("busy" + std::to_string(i) + ".mkv");
		analyzers.script(path, gated);
		running.push_back(createLater(path));
		ASSERT_TRUE(analyzers.waitForCalls(i + 1));
	}
	const std::string pending = dir.file("pending.mkv");
	analyzers.script(pending, gated);
	std::future<Outcome> waiting = createLater(pending);
	std::future<Outcome> waiting2 = createLater(pending);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	// One cancel is enough for both callers here, unlike for a running task, because the analysis
	// has not started.
	creator->cancelCreateMediaInfo(pending);
	EXPECT_TRUE(waiting.get().cancelled);
	EXPECT_TRUE(waiting2.get().cancelled);
	EXPECT_EQ(0u, analyzers.callsFor(pending));

	// Shut-down: every remaining task ends cancelled at once.
	creator->cancelAll();
	for (std::future<Outcome>& result: running)
	{
		// The gates of the running files are still closed, so only cancelAll can have ended them.
		ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(5)));
		EXPECT_TRUE(result.get().cancelled);
	}
	for (int i = 0; i < 3; ++i)
		analyzers.open(dir.file("busy" + std::to_string(i) + ".mkv"));
}


TEST_F(MediaInfoCreatorTest, BlacklistMarksAndRefusal)
{
	Script gated;
	gated.first = Script::GATED;
	limits.firstWait = 10000;
	creator.reset(new MediaInfoCreator(analyzers.factory(), blacklist, limits));
	const std::string path = dir.file("marked.mkv");
	analyzers.script(path, gated);
	std::future<Outcome> result = createLater(path);
	ASSERT_TRUE(analyzers.waitForCalls(1));
	// A crash now would leave the mark: two such ends refuse the file.
	{
		// A second blacklist on the same database file stands in for a restarted server. It sees
		// the mark of the analysis that is still running; one mark does not refuse the file yet,
		// and startAnalyze adds the second.
		MediaInfoBlacklist::Ptr afterCrash(new MediaInfoBlacklist(dir.file("MediaBlacklist.db")));
		EXPECT_FALSE(afterCrash->isBlacklisted(path));
		afterCrash->startAnalyze(path);
	}
	analyzers.open(path);
	EXPECT_TRUE(result.get().record);

	MediaInfoBlacklist::Ptr restarted(new MediaInfoBlacklist(dir.file("MediaBlacklist.db")));
	// The file stays refused although the gated analysis has meanwhile ended normally with a
	// record.
	EXPECT_TRUE(restarted->isBlacklisted(path));
	creator.reset(new MediaInfoCreator(analyzers.factory(), restarted, limits));
	const Outcome refused = create(path);
	ASSERT_TRUE(refused.record);
	// A refused file still gets a record, one that carries the reason as its only error and is
	// marked as not to be stored.
	EXPECT_TRUE(refused.record->doNotStore);
	EXPECT_EQ(1u, refused.record->errors->size());
	EXPECT_EQ(1u, refused.record->errors->count("File has caused server crash."));
	// Still the one call from before the restart: the refusal came without asking the analyzer.
	EXPECT_EQ(1u, analyzers.callsFor(path));
	EXPECT_TRUE(logged("is blacklisted because it likely caused crash before."));
}
