// The conversion queue's operations without its worker: queueing with its
// checks and file names, stopping, pausing, reordering, the published
// state, and what a conversion is built from.

#include "../../Core/Model/LibraryTestSupport.h"

#include "Vornex/Tindral/Model/ConversionHistory.h"
#include "Vornex/Tindral/Model/ConversionServiceImpl.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Model/ResourceHash.h"
#include "Vornex/Tindral/Model/Value.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::ConversionHistory;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::ConversionServiceImpl;
using Vornex::Tindral::Model::FileSystemLoader;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;
using Vornex::Tindral::Model::Value;
using Vornex::Tindral::Transcoding::Topology;

namespace {

// Builds a new object on each call, so a test may change its properties without affecting
// another's. The stream names are the ones the requests below refer to. pictureSubtitles swaps the
// text format for a picture one, which the topology test expects never to be carried as soft
// subtitles.
MediaInfo::Ptr sourceInfo(bool pictureSubtitles = false)
	/// Two video streams, one audio stream and one subtitle stream, 10 s.
{
	MediaInfo::Ptr info(new MediaInfo);
	info->setProperty(MediaInfo::PROP_DURATION, Value(10.0));
	MediaInfo::Stream::Ptr video0(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video_0"));
	MediaInfo::Stream::Ptr video1(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video_1"));
	for (const MediaInfo::Stream::Ptr& video : {video0, video1})
		video->setProperty(MediaInfo::PROP_MIME_TYPE, Value("video/x-h264"));
	MediaInfo::Stream::Ptr audio(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio_0"));
	MediaInfo::Stream::Ptr subtitle(new MediaInfo::Stream(MediaInfo::Stream::TYPE_SUBTITLE, "subtitle_0"));
	subtitle->setProperty(MediaInfo::PROP_MIME_TYPE, Value(pictureSubtitles ? "subpicture/x-pgs" : "text/x-raw"));
	info->addStream(video0);
	info->addStream(video1);
	info->addStream(audio);
	info->addStream(subtitle);
	return info;
}

// Takes the place of the real service through MediaInfoService::setInstance. The file argument is
// ignored, so the placeholder texts the tests write as sources get the same streams and duration
// as a real film would.
class FixedMediaInfoService: public MediaInfoService
{
public:
	// Null comes back only when stored is false and the caller forbids analysis. A caller that
	// allows analysis still gets the information, so one flag separates the two kinds of lookup.
	MediaInfo::Ptr getMediaInfo(const FileInfo&, bool allowAnalysis, bool) override
	{
		return allowAnalysis || stored ? info : MediaInfo::Ptr();
	}

	// Nothing to cancel: getMediaInfo answers at once.
	void cancelCreate(const String&) override
	{
	}

	// Handed out as it is, so a property set on it by a test shows in the answers that follow.
	MediaInfo::Ptr info = sourceInfo();
	bool stored = true;
		/// False: found only by analysing.
};

Json::Value collectNow(ManagerState& store, ManagerState::SentCounters& sent)
	/// As an old remote client sees it: the split keys and "ConversionState".
{
	return store.collectUpdate(sent, false, 0, 0);
}

// Keeps the queue's order, so comparing the result checks positions as well as names. The state is
// held in a local because the loop runs over one of its members, and a temporary would be gone
// before the first pass.
std::vector<std::string> queuedNames(ConversionServiceImpl& queue)
{
	std::vector<std::string> names;
	const ConversionService::ConversionState state = queue.conversionState();
	for (const ConversionService::ConversionItem& item: *state.queue)
		names.push_back(item.targetFileName);
	return names;
}

class ConversionQueueTest: public QuillonTest::LibraryFixture
{
protected:
	ConversionQueueTest(): historyDir("history")
	{
	}

	// The conversion folder and the media service are in place before the queue is built, because
	// its constructor already works with them: it takes up the stored queue, checks target names
	// against the folder and removes partial output there.
	void SetUp() override
	{
		LibraryFixture::SetUp();
		converted = root.path() + "/Converted";
		sharing.setConversionFolderURL("file://" + converted);
		sharing.apply();
		MediaInfoService::setInstance(&mediaInfo);
		history = new ConversionHistory(historyDir.file("ConversionHistory.db"));
		// The last argument leaves the worker off; the peer tests pass true. Queued items
		// therefore stay where they are, and counts and order can be checked without waiting.
		queue.reset(new ConversionServiceImpl(*history, state, false));
		QuillonTest::writeFile(movies + "/Holiday.mkv", "holiday source");
	}

	// The queue ends first, while the library set up by the base fixture still stands.
	void TearDown() override
	{
		queue.reset();
		LibraryFixture::TearDown();
	}

	// The hash is taken from the file at the time of the call, so a test writes its source before
	// asking for a request. A different audioProfile is the simplest way to get a second, distinct
	// conversion of the same source.
	ConversionService::InitRequest request(const std::string& name, const std::string& audioProfile = "128")
	{
		ConversionService::InitRequest r;
		r.itemId = itemId(moviesId, name);
		r.resourceHash = Vornex::Tindral::Model::ResourceHash::forFile(movies + "/" + name);
		r.clientId = "client";
		r.videoStreamName = "video_0";
		r.audioStreamName = "audio_0";
		r.videoProfile = "1500";
		r.audioProfile = audioProfile;
		return r;
	}

	// The id follows from the file name alone, so a test can name a target that was never queued.
	ItemId target(const std::string& fileName)
	{
		return ConversionServiceImpl::createTargetItemId(fileName);
	}

	QuillonTest::TempDir historyDir;
	std::string converted;
	FixedMediaInfoService mediaInfo;
	ConversionHistory::Ptr history;
	ManagerState state;
	// Declared after the history and the state it is built from. Members are destroyed in reverse
	// order, so it would go before them even without the reset in TearDown.
	std::unique_ptr<ConversionServiceImpl> queue;
};

} // namespace


TEST_F(ConversionQueueTest, TargetNamesAvoidQueuedAndExistingFiles)
{
	const ConversionService::InitResponse first = queue->initConversion(request("Holiday.mkv"));
	EXPECT_EQ("", first.errorMessage);
	EXPECT_EQ("Holiday.mp4", first.targetFileName);
	EXPECT_EQ(target("Holiday.mp4"), first.targetItemId);
	// A version above 0 comes with a newly queued conversion; 0 marks a request answered by one
	// that already exists.
	EXPECT_GT(first.managerStateVersion, 0u);
	// The probe of the folder leaves nothing behind.
	EXPECT_FALSE(Poco::File(converted + "/Holiday.mp4").exists());

	// The same request from another client: the same conversion, version 0.
	ConversionService::InitRequest again = request("Holiday.mkv");
	// The client id takes no part in deciding whether two requests are the same; nothing else
	// differs here.
	again.clientId = "other";
	const ConversionService::InitResponse repeated = queue->initConversion(again);
	EXPECT_EQ(first.targetItemId, repeated.targetItemId);
	EXPECT_EQ("Holiday.mp4", repeated.targetFileName);
	EXPECT_EQ(1u, queue->conversionState().queue->size());
	EXPECT_EQ(0u, repeated.managerStateVersion);

	// A different request for the same file while the first is only queued.
	EXPECT_EQ("Holiday 2.mp4", queue->initConversion(request("Holiday.mkv", "256")).targetFileName);
	// A file on disk takes its name too.
	QuillonTest::writeFile(converted + "/Holiday 3.mp4", "old");
	// The plain name and number 2 are held by queued items and number 3 by the file on disk, so
	// the search ends at 4. Neither source of names may be left out, or one conversion would be
	// given another's file.
	EXPECT_EQ("Holiday 4.mp4", queue->initConversion(request("Holiday.mkv", "384")).targetFileName);
	EXPECT_EQ((std::vector<std::string>{"Holiday.mp4", "Holiday 2.mp4", "Holiday 4.mp4"}), queuedNames(*queue));

	// Only the last extension goes.
	QuillonTest::writeFile(movies + "/archive.tar.gz", "x");
	EXPECT_EQ("archive.tar.mp4", queue->initConversion(request("archive.tar.gz")).targetFileName);
}


// The plain name counts as the first, and the numbers 2 to 99 give the other 98. The files written
// here take the plain name and 2 to 98, so a single name is left for the first request and none
// for the second.
TEST_F(ConversionQueueTest, AllNinetyNineNamesTakenIsAnError)
{
	QuillonTest::writeFile(movies + "/Trip.avi", "trip");
	QuillonTest::writeFile(converted + "/Trip.mp4", "1");
	for (int i = 2; i <= 98; ++i)
		QuillonTest::writeFile(converted + "/Trip " + std::to_string(i) + ".mp4", "n");
	EXPECT_EQ("Trip 99.mp4", queue->initConversion(request("Trip.avi")).targetFileName);
	const ConversionService::InitResponse full = queue->initConversion(request("Trip.avi", "256"));
	EXPECT_EQ("Couldn't create file name for converted files.", full.errorMessage);
	// A refusal carries no target id, and the queue keeps just the conversion accepted before it.
	EXPECT_TRUE(full.targetItemId.isEmpty());
	EXPECT_EQ(1u, queue->conversionState().queue->size());
}


TEST_F(ConversionQueueTest, RefusedRequestsQueueAndPublishNothing)
{
	ConversionService::InitRequest unknown = request("Holiday.mkv");
	unknown.itemId = ItemId("NoSuchLoader");
	ConversionService::InitRequest folder = request("Extras");

	// A media error comes from the source's record.
	FixedMediaInfoService broken;
	broken.info->setProperty(MediaInfo::PROP_MISSING_PLUGIN, Value(true));
	broken.info->setProperty(MediaInfo::PROP_FORMAT_DESCRIPTION_SHORT, Value("Odd"));

	// Taken before the first refusal and compared after the last one, so a publication by one of
	// the refused requests in between would show.
	const Json::Value::UInt64 version = static_cast<Json::Value::UInt64>(state.getVersion());
	EXPECT_EQ("Invalid item.", queue->initConversion(unknown).errorMessage);
	EXPECT_EQ("Can not convert a directory.", queue->initConversion(folder).errorMessage);
	MediaInfoService::setInstance(&broken);
	EXPECT_EQ("Missing demuxer plugin: Odd", queue->initConversion(request("Holiday.mkv")).errorMessage);
	// Put back so that the next refusal comes from the folder and not from the source's record;
	// broken is also a local that ends with this test.
	MediaInfoService::setInstance(&mediaInfo);

	// A file where the conversion folder should be.
	Poco::File(converted).remove(true);
	// A plain file at this path can neither be used as the folder nor be replaced by creating one,
	// so the check for a writable destination has to fail.
	QuillonTest::writeFile(converted, "in the way");
	EXPECT_EQ("Can not write to destination folder (Conversion Folder)",
		queue->initConversion(request("Holiday.mkv")).errorMessage);

	EXPECT_TRUE(queue->conversionState().queue->empty());
	EXPECT_EQ(version, static_cast<Json::Value::UInt64>(state.getVersion()));

	// No media information at all is the caller's exception.
	MediaInfoService::setInstance(nullptr);
	EXPECT_THROW(queue->initConversion(request("Holiday.mkv")), Poco::Exception);
}


TEST_F(ConversionQueueTest, MissingConversionFolderIsCreated)
{
	// The argument makes the removal recursive. Poco throws when the path is missing, so the test
	// also relies on the folder being there after SetUp.
	Poco::File(converted).remove(true);
	EXPECT_EQ("Holiday.mp4", queue->initConversion(request("Holiday.mkv")).targetFileName);
	EXPECT_TRUE(Poco::File(converted).isDirectory());
}


TEST_F(ConversionQueueTest, RecordedConversionCountsWhileItsFileIsUnchanged)
{
	const ConversionService::InitRequest r = request("Holiday.mkv");
	QuillonTest::writeFile(converted + "/Holiday.mp4", "converted bytes");
	// The recorded hash is that of the file just written, so record and disk agree and the request
	// is answered without queueing. The next step changes the file but not the record, and the two
	// no longer match.
	history->storeItem(target("Holiday.mp4"), r,
		Vornex::Tindral::Model::ResourceHash::forFile(converted + "/Holiday.mp4"));

	ConversionService::InitResponse response = queue->initConversion(r);
	EXPECT_EQ(target("Holiday.mp4"), response.targetItemId);
	EXPECT_EQ("Holiday.mp4", response.targetFileName);
	EXPECT_EQ(0u, response.managerStateVersion);
	EXPECT_TRUE(queue->conversionState().queue->empty());

	// Changed since: converted anew, under a free name.
	QuillonTest::writeFile(converted + "/Holiday.mp4", "edited afterwards");
	// The edited file is not overwritten: it still holds the plain name, so the new conversion
	// gets number 2.
	response = queue->initConversion(r);
	EXPECT_EQ("Holiday 2.mp4", response.targetFileName);
	EXPECT_GT(response.managerStateVersion, 0u);

	// A recorded conversion that never finished has no hash and never counts.
	ConversionService::InitRequest other = request("Holiday.mkv", "64");
	history->storeItem(target("Holiday 9.mp4"), other, String());
	// The plain name is on disk and number 2 is queued, hence 3. Had the record with the empty
	// hash counted, the answer would have been number 9.
	EXPECT_EQ("Holiday 3.mp4", queue->initConversion(other).targetFileName);
}


// Reordering touches only the places held by the named items and fills them in the order given.
// With A B C D and the list D, B, the places are the second and the fourth: D goes to the second,
// B to the fourth, and A and C stay. A repeated id counts once, an unknown one is skipped, and an
// empty list changes nothing.
TEST_F(ConversionQueueTest, ReorderRefillsTheNamedPositions)
{
	struct Case
	{
		std::vector<std::string> list;
		std::vector<std::string> expected;
	};
	const Case cases[] = {
		{{"D", "B"}, {"A", "D", "C", "B"}},
		{{"B", "B", "A"}, {"B", "A", "C", "D"}},
		{{}, {"A", "B", "C", "D"}},
		{{"X", "C"}, {"A", "B", "C", "D"}},
		{{"D", "C", "B", "A"}, {"D", "C", "B", "A"}},
	};
	for (const char* name: {"A", "B", "C", "D"})
		QuillonTest::writeFile(movies + "/" + name + ".avi", name);
	for (const Case& c: cases)
	{
		// A fresh queue: nothing kept from the case before.
		queue.reset();
		// The constructor takes up the queue it finds in the history. Without this the four items
		// of the case before would return in their changed order, and the requests below would be
		// answered by them instead of being queued afresh.
		history->storeQueue(List<ConversionHistory::QueueEntry>());
		queue.reset(new ConversionServiceImpl(*history, state, false));
		for (const char* name: {"A", "B", "C", "D"})
			queue->initConversion(request(std::string(name) + ".avi"));
		List<ItemId> ids;
		for (const std::string& name: c.list)
			ids.push_back(target(name + ".mp4"));
		queue->reorder(ids);
		std::vector<std::string> expected;
		for (const std::string& name: c.expected)
			expected.push_back(name + ".mp4");
		EXPECT_EQ(expected, queuedNames(*queue)) << c.list.size();
	}
}


// A pause belongs to a queue with something in it: it does not take hold on an empty one and ends
// when the last item goes.
TEST_F(ConversionQueueTest, StopPauseAndResumeWithoutATranscoder)
{
	// Pausing an empty queue leaves it running.
	queue->pause();
	EXPECT_FALSE(queue->conversionState().paused);

	const ItemId a = queue->initConversion(request("Holiday.mkv")).targetItemId;
	const ItemId b = queue->initConversion(request("Holiday.mkv", "256")).targetItemId;
	EXPECT_TRUE(queue->isInConversionQueue(a));
	// Being queued and being converted are separate states; with no worker the second is never
	// reached here.
	EXPECT_FALSE(queue->isBeingConverted(a));
	queue->pause();
	EXPECT_TRUE(queue->conversionState().paused);

	// Unknown ids change nothing; stopping the last queued item lifts the pause.
	queue->stopConversion(target("Nothing.mp4"), false);
	EXPECT_EQ(2u, queue->conversionState().queue->size());
	queue->stopConversion(a, false);
	EXPECT_FALSE(queue->isInConversionQueue(a));
	// The other item is still waiting, so the pause holds.
	EXPECT_TRUE(queue->conversionState().paused);
	// Asking to keep the file makes no difference for an item that has not started: it leaves the
	// queue all the same.
	queue->stopConversion(b, true);
	EXPECT_TRUE(queue->conversionState().queue->empty());
	EXPECT_FALSE(queue->conversionState().paused);

	queue->initConversion(request("Holiday.mkv"));
	queue->pause();
	queue->resume();
	EXPECT_FALSE(queue->conversionState().paused);
}


// The owner is the userId of the request. Stopping and reordering are judged by the owners of the
// named items, pausing and resuming by the owner of the item at the front. The boolean result
// tells whether the caller was allowed to act, not whether something changed.
TEST_F(ConversionQueueTest, AnAccountActsOnlyOnItsOwnConversions)
{
	for (const char* name: {"A1", "A2", "B1"})
		QuillonTest::writeFile(movies + "/" + name + ".avi", name);
	auto queueAs = [&](const std::string& name, const std::string& userId)
	{
		ConversionService::InitRequest r = request(name + ".avi");
		r.userId = userId;
		return queue->initConversion(r).targetItemId;
	};
	const ItemId a1 = queueAs("A1", "alice");
	const ItemId a2 = queueAs("A2", "alice");
	const ItemId b1 = queueAs("B1", "bob");
	const ConversionService::Caller alice = ConversionService::Caller::account("alice");
	const ConversionService::Caller bob = ConversionService::Caller::account("bob");
	const std::vector<std::string> all = {"A1.mp4", "A2.mp4", "B1.mp4"};

	// Bob may not touch Alice's entries; the next entry to run is hers, so
	// pausing and resuming the queue is hers too. Nothing changes.
	EXPECT_FALSE(queue->stopConversion(a1, false, bob));
	EXPECT_FALSE(queue->stopConversion(a2, true, bob));
	EXPECT_FALSE(queue->pause(bob));
	// One foreign id refuses the whole list, although b1 is Bob's own; the order stays as it was
	// and is not changed in part.
	EXPECT_FALSE(queue->reorder(List<ItemId>{b1, a1}, bob));
	EXPECT_FALSE(queue->reorder(List<ItemId>{a2}, bob));
	EXPECT_EQ(all, queuedNames(*queue));
	EXPECT_FALSE(queue->conversionState().paused);

	// His own entry, and ids that name nothing, are his to act on.
	EXPECT_TRUE(queue->reorder(List<ItemId>{b1}, bob));
	// Allowed, although there is nothing to stop.
	EXPECT_TRUE(queue->stopConversion(target("Nothing.mp4"), false, bob));
	EXPECT_EQ(all, queuedNames(*queue));

	// Alice pauses; Bob can neither resume nor stop her.
	EXPECT_TRUE(queue->pause(alice));
	EXPECT_FALSE(queue->resume(bob));
	EXPECT_TRUE(queue->conversionState().paused);
	// Alice's items hold the first two places and swap within them, so Bob's stays third. The
	// front item is still hers, which is why she may resume below.
	EXPECT_TRUE(queue->reorder(List<ItemId>{a2, a1}, alice));
	EXPECT_EQ((std::vector<std::string>{"A2.mp4", "A1.mp4", "B1.mp4"}), queuedNames(*queue));
	EXPECT_TRUE(queue->resume(alice));

	// The control side acts on every entry; Bob stops his own.
	EXPECT_TRUE(queue->stopConversion(a2, false, ConversionService::Caller::anyone()));
	EXPECT_TRUE(queue->stopConversion(b1, false, bob));
	EXPECT_EQ(std::vector<std::string>{"A1.mp4"}, queuedNames(*queue));
}


// Covers both ways a server can end. The queue is kept in the history, so a new service on the
// same history continues it; the entry marked as running is the one the constructor treats as
// interrupted.
TEST_F(ConversionQueueTest, ARestartTakesUpTheQueueAndRecordsTheInterruptedConversion)
{
	for (const char* name: {"A", "B", "C"})
		QuillonTest::writeFile(movies + "/" + name + ".avi", name);
	ConversionService::InitRequest a = request("A.avi");
	a.userId = "alice";
	// Set, like the owner, so that a field lost between storing and loading would show in the
	// checks after the restart.
	a.externalSubtitlesEncoding = "latin1";
	const ItemId targetA = queue->initConversion(a).targetItemId;
	queue->initConversion(request("B.avi"));
	queue->initConversion(request("C.avi"));

	// A clean restart: the same queue, the same requests and owners.
	queue.reset();
	queue.reset(new ConversionServiceImpl(*history, state, false));
	EXPECT_EQ((std::vector<std::string>{"A.mp4", "B.mp4", "C.mp4"}), queuedNames(*queue));
	const ConversionService::ConversionItem restored = queue->conversionState().queue->front();
	EXPECT_EQ(a, restored.initRequest);
	EXPECT_EQ("alice", restored.initRequest.userId);
	EXPECT_EQ("latin1", restored.initRequest.externalSubtitlesEncoding);
	EXPECT_EQ("A.avi", restored.name);
	EXPECT_EQ(targetA, restored.targetItemId);
	EXPECT_TRUE(queue->isInConversionQueue(targetA));
	// The same request is still found, not queued twice.
	EXPECT_EQ(targetA, queue->initConversion(a).targetItemId);
	EXPECT_EQ(3u, queue->conversionState().queue->size());

	// As a crash leaves it: A was being written (its partial output is
	// there), and meanwhile another file took B's name.
	queue.reset();
	// The stored queue is edited only after the service has gone, and written back before the next
	// one is built, since the constructor is where it is read.
	List<ConversionHistory::QueueEntry> kept = history->loadQueue();
	ASSERT_EQ(3u, kept->size());
	kept->front().running = true;
	history->storeQueue(kept);
	const std::string partialA = ConversionServiceImpl::partialPath(converted + "/A.mp4");
	QuillonTest::writeFile(partialA, "no end");
	QuillonTest::writeFile(converted + "/B.mp4", "someone else's");
	// Starts with a dot and contains the partial suffix, but does not end with it. The clean-up
	// must go by the whole pattern, or it would delete a file that is not the queue's.
	QuillonTest::writeFile(converted + "/.notes.converting.txt", "a user's file");

	queue.reset(new ConversionServiceImpl(*history, state, false));
	EXPECT_FALSE(Poco::File(partialA).exists());
	EXPECT_TRUE(Poco::File(converted + "/.notes.converting.txt").exists());
	// A is dropped rather than started again. B had not begun, so it keeps its request and gets a
	// free name in place of the one now taken. C is unaffected.
	EXPECT_EQ((std::vector<std::string>{"B 2.mp4", "C.mp4"}), queuedNames(*queue));
	EXPECT_FALSE(queue->isInConversionQueue(targetA));
	// The reason is recorded for the interrupted target; C, which was merely waiting, has none.
	EXPECT_EQ("The server ended during the conversion.", history->loadFailure(targetA));
	EXPECT_EQ("", history->loadFailure(target("C.mp4")));
}


// The final name is not on disk while its output is being written, so the name search has to look
// for the partial file too. Otherwise two conversions could end up with the same target.
TEST_F(ConversionQueueTest, AnOutputStillBeingWrittenHoldsItsName)
{
	Poco::File(converted).createDirectories();
	QuillonTest::writeFile(ConversionServiceImpl::partialPath(converted + "/Holiday.mp4"), "partial");
	EXPECT_EQ("Holiday 2.mp4", queue->initConversion(request("Holiday.mkv")).targetFileName);
	// The partial file lies in the same folder, with a dot before the full name and the suffix
	// after it.
	EXPECT_EQ(converted + "/.Holiday.mp4.converting", ConversionServiceImpl::partialPath(converted + "/Holiday.mp4"));
	EXPECT_TRUE(ConversionServiceImpl::isPartialName(".Holiday.mp4.converting"));
	EXPECT_FALSE(ConversionServiceImpl::isPartialName("Holiday.mp4"));
	// The suffix alone is not a partial name: there must be a file name between the dot and the
	// suffix.
	EXPECT_FALSE(ConversionServiceImpl::isPartialName(".converting"));
}


TEST_F(ConversionQueueTest, PublishedStateOfAnIdleAndAQueuedQueue)
{
	// Kept for the whole test and passed to each collection, so the three updates are successive
	// ones for the same client.
	ManagerState::SentCounters sent;
	queue->updateManagerState(false);
	Json::Value update = collectNow(state, sent);
	const Json::Value idle = update["ConversionState.state"];
	EXPECT_FALSE(idle["paused"].asBool());
	EXPECT_EQ(0.0, idle["progress"].asDouble());
	// -1 stands for a remaining time that is not known, as distinct from 0 for a conversion that
	// is done.
	EXPECT_EQ(-1, idle["secondsRemaining"].asInt());
	EXPECT_EQ(0u, idle["bytesWritten"].asUInt64());
	EXPECT_TRUE(idle["currentItem"].isNull());
	EXPECT_FALSE(idle.isMember("tag"));
	EXPECT_EQ(FileSystemLoader::createItemId("ConvertedFilesShare", "").serialize(), idle["conversionFolderId"].asString());
	EXPECT_EQ(Json::Value(Json::arrayValue), update["ConversionState.queue"]);
	EXPECT_EQ(Json::Value(Json::arrayValue), update["ConversionState.finished"]);
	EXPECT_TRUE(update["ConversionState"].isMember("queue"));

	const ConversionService::InitResponse response = queue->initConversion(request("Holiday.mkv"));
	// The response carries the version the store has reached by queueing this request.
	EXPECT_EQ(static_cast<Json::Value::UInt64>(state.getVersion()), response.managerStateVersion);
	update = collectNow(state, sent);
	EXPECT_EQ(36u, update["ConversionState.state"]["tag"].asString().size());
	const Json::Value queued = update["ConversionState"]["queue"];
	ASSERT_EQ(1u, queued.size());
	EXPECT_EQ("Holiday.mkv", queued[0]["name"].asString());
	EXPECT_EQ("Holiday.mp4", queued[0]["targetFileName"].asString());
	EXPECT_EQ(response.targetItemId.serialize(), queued[0]["targetItemId"].asString());
	EXPECT_EQ(0, queued[0]["actualTargetFileSize"].asInt64());
	EXPECT_EQ("client", queued[0]["initRequest"]["clientId"].asString());
	// The queue is published twice, as a key of its own and inside the joined object, and the two
	// must agree.
	EXPECT_EQ(queued, update["ConversionState.queue"]);

	// 1.5 Mbit/s video and 128 kbit/s audio for 10 s.
	const Json::Int64 estimate = queued[0]["estimatedTargetFileSize"].asInt64();
	// 1,628,000 bits per second are 203,500 bytes, and ten seconds of them give 2,035,000 bytes.
	EXPECT_EQ(static_cast<Json::Int64>((1500000 + 128000) * 0.125 * 10), estimate);

	queue->updateManagerState(false);
	// The tag came with the update that followed queueing; a plain refresh of the state publishes
	// none.
	EXPECT_FALSE(collectNow(state, sent)["ConversionState.state"].isMember("tag"));

	// Without stored information the estimate is 0 and the request still queues.
	mediaInfo.stored = false;
	// The estimate uses a lookup that does not allow analysis, which now finds nothing. A missing
	// estimate must not refuse the request.
	queue->initConversion(request("Holiday.mkv", "256"));
	const List<ConversionService::ConversionItem> items = queue->conversionState().queue;
	ASSERT_EQ(2u, items->size());
	EXPECT_EQ(0, items->back().estimatedTargetFileSize);
}


TEST_F(ConversionQueueTest, OnlyAFileWithContentIsAResult)
{
	ConversionService::ConversionItem item;
	item.initRequest = request("Holiday.mkv");
	item.targetItemId = target("Holiday.mp4");
	// The record exists before the result does, with an empty hash that stands for a conversion
	// not finished. updateFinishedItem replaces it only once the file has content.
	history->storeItem(item.targetItemId, item.initRequest, String());

	// Missing or empty: not finished, the history keeps its empty hash.
	EXPECT_FALSE(queue->updateFinishedItem(item));
	Poco::File(converted).createDirectories();
	QuillonTest::writeFile(converted + "/Holiday.mp4", "");
	// An empty file is treated like a missing one: no size is set on the item and no hash reaches
	// the history, so a later request would not be answered with it.
	EXPECT_FALSE(queue->updateFinishedItem(item));
	EXPECT_EQ(0, item.actualTargetFileSize);
	EXPECT_EQ("", history->loadItem(item.targetItemId).targetItemResourceHash);

	QuillonTest::writeFile(converted + "/Holiday.mp4", "twelve bytes");
	EXPECT_TRUE(queue->updateFinishedItem(item));
	EXPECT_EQ(12, item.actualTargetFileSize);
	EXPECT_EQ(Vornex::Tindral::Model::ResourceHash::forFile(converted + "/Holiday.mp4"),
		history->loadItem(item.targetItemId).targetItemResourceHash);
}


// The remaining time is the elapsed time multiplied by (1 / progress - 1): a quarter done after 60
// s leaves 60 * 3 = 180 s. Progress of 0.009 or 0 gives -1 instead of a huge number or a division
// by zero, and progress of 1 or more gives 0, where 1.2 would otherwise come out negative.
TEST(ConversionQueueStateTest, RemainingSecondsFromProgressAndTime)
{
	struct Case
	{
		float progress;
		double elapsedSeconds;
		int expected;
	};
	const Case cases[] = {
		{0.25f, 60, 180},
		{0.5f, 10, 10},
		{0.009f, 60, -1},
		{0.0f, 60, -1},
		{1.0f, 60, 0},
		{1.2f, 60, 0},
	};
	// The method takes the elapsed time in microseconds, hence the factor.
	for (const Case& c: cases)
		EXPECT_EQ(c.expected, ConversionServiceImpl::secondsRemaining(c.progress, c.elapsedSeconds * 1e6))
			<< c.progress << " " << c.elapsedSeconds;
}


// Burning in needs the video to be encoded, and soft subtitles need text and the client's consent.
// Text with consent stays soft whether or not the video is kept. Otherwise the subtitles are burnt
// into an encoded video, and left out when the video is passed through.
TEST(ConversionTopologyTest, SubtitlesBurntInKeptAsTextOrLeftOut)
{
	enum Result
	{
		BURNT,
		SOFT,
		NONE
	};
	struct Case
	{
		bool keepVideo;
		bool picture;
		bool allowSoft;
		Result result;
	};
	const Case cases[] = {
		{false, true, true, BURNT},
		{false, true, false, BURNT},
		{false, false, false, BURNT},
		{false, false, true, SOFT},
		{true, true, true, NONE},
		{true, false, false, NONE},
		{true, false, true, SOFT},
	};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(std::to_string(c.keepVideo) + std::to_string(c.picture) + std::to_string(c.allowSoft));
		ConversionService::InitRequest r;
		r.videoStreamName = "video_0";
		r.audioStreamName = "audio_0";
		r.audioProfile = "128";
		r.keepVideo = c.keepVideo;
		r.keepAudio = c.keepVideo;
		r.allowSoftSubtitles = c.allowSoft;
		r.subtitleReference.type = 1;
		r.subtitleReference.streamName = "subtitle_0";
		AutoPtr<Topology> topology = ConversionServiceImpl::createTopology(r, *sourceInfo(c.picture));
		ASSERT_EQ(1u, topology->muxers->size());
		const AutoPtr<Topology::Muxer> muxer = topology->muxers[0];
		AutoPtr<Topology::Stream> subtitles = topology->findStream("subtitle_0");
		AutoPtr<Topology::Stream> video = topology->findStream("video_0");
		ASSERT_TRUE(video);
		ASSERT_TRUE(topology->findStream("audio_0"));
		EXPECT_EQ(c.keepVideo, video->branches[0]->profile->passthrough());
		switch (c.result)
		{
		case BURNT:
			ASSERT_TRUE(subtitles);
			ASSERT_TRUE(subtitles->branches[0].cast<Topology::SubtitleRenderBranch>());
			// The burnt subtitles point at the very branch that encodes the video and do not reach
			// the muxer themselves, which is why it has two branches and not three.
			EXPECT_EQ(video->branches[0].get(),
				subtitles->branches[0].cast<Topology::SubtitleRenderBranch>()->videoBranch.get());
			EXPECT_EQ(2u, muxer->branches->size());
			break;
		case SOFT:
			ASSERT_TRUE(subtitles);
			ASSERT_EQ(3u, muxer->branches->size());
			// Soft subtitles, then video, then audio.
			EXPECT_EQ(subtitles->branches[0].get(), muxer->branches[0].get());
			EXPECT_EQ(video->branches[0].get(), muxer->branches[1].get());
			break;
		case NONE:
			// The stream is absent from the topology altogether, not present without a branch.
			EXPECT_FALSE(subtitles);
			EXPECT_EQ(2u, muxer->branches->size());
			break;
		}
	}
}


// The decision rests on the type together with its version: video/mpeg is kept for version 4
// alone, DivX for 4 and 5, while H.264 and Xvid are kept with the version at 0. An empty type
// counts as unknown and is encoded.
TEST(ConversionTopologyTest, AVideoIsKeptOnlyWhereTheMp4FileHoldsItAsItIs)
{
	// Anything else passed through went in labelled as MPEG-4: a file that
	// no player decodes, reported as a finished conversion.
	struct Case
	{
		const char* type;
		int version;
		bool kept;
	};
	const Case cases[] = {
		{"video/x-h264", 0, true},
		{"video/mpeg", 4, true},
		{"video/x-divx", 5, true},
		{"video/x-divx", 4, true},
		{"video/x-xvid", 0, true},
		{"video/mpeg", 2, false},
		{"video/mpeg", 1, false},
		{"video/x-divx", 3, false},
		{"video/x-h265", 0, false},
		{"video/x-vp9", 0, false},
		{"video/x-wmv", 0, false},
		{"video/x-flash-video", 0, false},
		{"", 0, false},
	};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.version));
		ConversionService::InitRequest r;
		r.videoStreamName = "video_0";
		r.audioStreamName = "audio_0";
		r.keepVideo = true;
		MediaInfo::Ptr info = sourceInfo();
		const MediaInfo::Stream::Ptr video0 = info->videoStream();
		video0->setProperty(MediaInfo::PROP_MIME_TYPE, Value(c.type));
		// DivX has its version in a property of its own; the other types use the MPEG one. Setting
		// the wrong one would leave the version under test unseen.
		video0->setProperty(std::string(c.type) == "video/x-divx" ? MediaInfo::PROP_DIVX_VERSION
			: MediaInfo::PROP_MPEG_VERSION, Value(c.version));
		// The request names no video profile, so the rate can come only from the source; the check
		// below expects it for kept and encoded streams alike.
		video0->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, Value(3000000));
		AutoPtr<Topology> topology = ConversionServiceImpl::createTopology(r, *info);
		AutoPtr<Topology::Stream> video = topology->findStream("video_0");
		ASSERT_TRUE(video);
		ASSERT_EQ(1u, video->branches->size());
		EXPECT_EQ(c.kept, video->branches[0]->profile->passthrough());
		// Encoded instead at the source's own rate.
		EXPECT_EQ(3000000, video->branches[0]->profile->effectiveBitrate());
	}
}


TEST(ConversionTopologyTest, StreamsAreTheNamedOnes)
{
	ConversionService::InitRequest r;
	r.videoStreamName = "video_1";
	r.audioStreamName = "audio_0";
	r.audioProfile = "128";
	// The second video stream when the request names it.
	AutoPtr<Topology> topology = ConversionServiceImpl::createTopology(r, *sourceInfo());
	EXPECT_TRUE(topology->findStream("video_1"));
	EXPECT_FALSE(topology->findStream("video_0"));

	// Unknown names: no such stream; an unloadable external file: no subtitles.
	r.videoStreamName = "video_7";
	r.audioStreamName = "";
	// Type 0 refers to an external file by its path, where the burnt and soft cases above use type
	// 1 with a stream name.
	r.subtitleReference.type = 0;
	r.subtitleReference.path = "/nonexistent/file.srt";
	r.subtitleReference.mimeType = "application/x-subrip";
	topology = ConversionServiceImpl::createTopology(r, *sourceInfo());
	EXPECT_TRUE(topology->streams->empty());
	// The muxer is there even with nothing to put into it, so callers may rely on the first one
	// but not on its having branches.
	ASSERT_EQ(1u, topology->muxers->size());
	EXPECT_TRUE(topology->muxers[0]->branches->empty());
}


TEST(ConversionTopologyTest, OptionsFromTheRequestAndTheSource)
{
	ConversionService::InitRequest r;
	r.audioOffset = 0.5;
	r.subtitleOffset = -1.25;
	r.audioGain = 0.3;
	r.subtitleScaleAdjustment = 1.5f;
	r.subtitleColor = "#ff0000";
	r.pixelAspectRatioOverrideNumerator = 4;
	r.pixelAspectRatioOverrideDenominator = 3;
	MediaInfo::Ptr info = sourceInfo();
	// Seconds in the source, nanoseconds with the sign reversed in the options, less a tenth of a
	// second: 2.5 s becomes -2.4 s. The request's own offsets are converted without that reduction
	// and keep their sign.
	info->videoStream()->setProperty(MediaInfo::PROP_DATA_DELAY, Value(2.5));
	auto options = ConversionServiceImpl::transcodingOptions(r, *info);
	EXPECT_EQ(-2400000000LL, options.streamTimeOffset);
	EXPECT_EQ(500000000LL, options.audioOffset);
	EXPECT_EQ(-1250000000LL, options.subtitleOffset);
	EXPECT_EQ(0.3, options.audioGain);
	EXPECT_EQ(1.5f, options.subtitleScaleAdjustment);
	EXPECT_EQ("#ff0000", options.subtitleColor);
	EXPECT_EQ(4, options.pixelAspectRatioOverrideNumerator);
	EXPECT_EQ(3, options.pixelAspectRatioOverrideDenominator);
	EXPECT_EQ(1, options.deinterlaceMode);

	r.forceDeinterlacing = true;
	// A delay below the tenth of a second gives no offset at all, rather than one of the opposite
	// sign.
	info->videoStream()->setProperty(MediaInfo::PROP_DATA_DELAY, Value(0.05));
	options = ConversionServiceImpl::transcodingOptions(r, *info);
	EXPECT_EQ(0, options.streamTimeOffset);
	// Forcing changes the mode from 1, the value without the flag, to 2.
	EXPECT_EQ(2, options.deinterlaceMode);
}
