// The music indexer over a tree of shares with music made by ffmpeg, the
// store judged through the sqlite3 command and the store's own queries.

#include "AudioTestSupport.h"
#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Tindral/Model/FileSystemShare.h"
#include "Vornex/Tindral/Model/IndexingService.h"
#include "Vornex/Tindral/Model/MusicIndexer.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

using namespace QuillonTest;
using Vornex::Foundation::Bookmark;
using Vornex::Foundation::Map;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::FileSystemShare;
using Vornex::Tindral::Model::IndexingService;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoStore;
using Vornex::Tindral::Model::MusicIndexer;
using Vornex::Tindral::Model::MutableIndexingState;
using Vornex::Tindral::Model::Share;
using Vornex::Tindral::Model::Value;

namespace {

// Encoder arguments for ffmpeg, shared by the tests that need an MP3 file.
const std::vector<std::string> MP3 = {"-c:a", "libmp3lame", "-b:a", "128k"};

// Gives each test its own directory, store and indexer. The store file sits in the same temporary
// directory as the shares' folders, but beside them, so indexing a share does not walk over the
// database.
class MusicIndexerPeerTest: public ::testing::Test
{
protected:
	MusicIndexerPeerTest():
		dir("indexer"),
		storePath(dir.file("MediaInfo.db")),
		store(new MediaInfoStore(storePath)),
		indexer(new MusicIndexer(store))
	{
		ensureRunLoop();
		StoreLog::instance();
	}

	// Missing parents are created and an existing directory is accepted, so "one" and "one/sub"
	// can be asked for in turn.
	std::string folder(const std::string& relative)
	{
		const std::string path = dir.file(relative);
		Poco::File(path).createDirectories();
		return path;
	}

	// Ids follow the position in the list, so passing the same folders in the same order again
	// yields the same shares. A folder need not exist, which the test with an unreadable share
	// uses.
	Share::List shares(const std::vector<std::string>& folders)
	{
		Share::List list;
		int n = 0;
		for (const std::string& path: folders)
		{
			const String id = "share" + std::to_string(n++);
			list.push_back(Share::Ptr(new FileSystemShare(id, id, MusicIndexer::ID, Bookmark::withPath(path, path),
				Set<String>(), true)));
		}
		return list;
	}

	// Counts over the whole log, including earlier runs. Callers compare two readings instead of
	// trusting the absolute number.
	size_t reindexed()
	{
		return StoreLog::instance().linesContaining("Reindexing item ").size();
	}

	// A failed query is reported with its error text but does not end the test, because a fatal
	// gtest assertion cannot be used in a function that returns a value.
	std::string sql(const std::string& query)
	{
		CommandResult result = runSqlite3(storePath, query);
		EXPECT_EQ(0, result.exitCode) << result.err;
		return result.out;
	}

	// Members are initialised in the order declared here: the path needs the directory, the store
	// needs the path and the indexer needs the store. Reordering them would use members before
	// they are constructed.
	TempDir dir;
	std::string storePath;
	MediaInfoStore::Ptr store;
	MusicIndexer::Ptr indexer;
	MutableIndexingState state;
};

} // namespace


TEST_F(MusicIndexerPeerTest, KeepsTheStoreInStepWithTheShares)
{
	const std::string one = folder("one");
	const std::string sub = folder("one/sub");
	// The blank and the "%20" are part of the real folder name. A path decoded as a URL somewhere
	// on the way would lead to a different folder.
	const std::string two = folder("two %20");
	ASSERT_TRUE(AudioTest::makeMusic(one + "/SONG.MP3", MP3, std::string(), 2));
	ASSERT_TRUE(AudioTest::makeMusic(one + "/a.flac", {"-c:a", "flac"}, std::string(), 1));
	ASSERT_TRUE(AudioTest::makeMusic(one + "/c.ogg", {"-c:a", "libvorbis"}, std::string(), 1));
	// A second name for the same audio data, without an extension. It must be passed over, since
	// files are picked by name and not by content.
	ASSERT_EQ(0, ::link((one + "/a.flac").c_str(), (one + "/flac").c_str()));
	writeFile(one + "/notes.txt", "not music");
	writeFile(one + "/video.mp4", "a video analysed elsewhere");
	ASSERT_TRUE(AudioTest::makeMusic(sub + "/d.m4a", {"-c:a", "aac", "-b:a", "96k"}, std::string(), 1));
	// The link leads from one/sub back to one, so a walk that followed it without a check would
	// never end.
	ASSERT_EQ(0, ::symlink("..", (sub + "/loop").c_str()));
	ASSERT_TRUE(AudioTest::makeMusic(two + "/e.mp3", MP3, std::string(), 1));

	// A video record stored by the media analysis, whose file still exists.
	const MediaInfoStore::Key videoKey(Vornex::Foundation::FileInfoProvider::instance().fileInfoForPath(one + "/video.mp4", 0));
	MediaInfo::Ptr video(new MediaInfo);
	video->setProperty(MediaInfo::PROP_DURATION, Value(12.0));
	// The indexer must not drop this record just because its file is not music; only a vanished
	// file may cost a record its place.
	store->storeMediaInfo(videoKey, video);

	const size_t before = reindexed();
	indexer->index(state, shares({one, two}));
	// The four are SONG.MP3, a.flac, d.m4a and e.mp3. The .ogg file, the hard link, the text and
	// the video are not tried.
	EXPECT_EQ(4u, reindexed() - before);
	EXPECT_EQ("", state.currentPath());

	// Music rows with their index columns; the video row stays as it was.
	EXPECT_EQ("SONG.MP3|3|song title|zo\xC3\xAB artist|album|rock|2009\n"
		"a.flac|3|song title|zo\xC3\xAB artist|album|rock|2009\n"
		"d.m4a|3|song title|zo\xC3\xAB artist|album|rock|2009\n"
		"e.mp3|3|song title|zo\xC3\xAB artist|album|rock|2009\n"
		"video.mp4|0|||||",
		sql("select m.name, m.type, i.name, i.artist, i.album, i.genre, i.year from media_info m "
			"join media_info_index i on i.media_info_id = m.id order by m.name"));
	// Stream properties exist for the four music records; the video was stored without streams and
	// adds none.
	EXPECT_EQ("4", sql("select count(distinct media_info_id) from property where key = '__stream_type__'"));
	EXPECT_NE("0", sql("select count(*) from property p join media_info m on m.id = p.media_info_id "
		"where m.name = 'SONG.MP3' and p.key = 'Duration' and p.value_number >= 1"));

	// Index columns hold the normalised form, so the query values are in lower case. Both
	// conditions have to match.
	Map<String, String> query;
	(*query)[MediaInfo::PROP_IDX_ARTIST] = "zo\xC3\xAB artist";
	(*query)[MediaInfo::PROP_IDX_ALBUM] = "album";
	MediaInfoStore::Record::List found(store->loadMediaInfo(MediaInfo::TYPE_MUSIC, query));
	EXPECT_EQ(4u, found.size());
	for (const MediaInfoStore::Record& record: found)
	{
		// The property keeps its original spelling; only the index column is normalised.
		EXPECT_EQ(Value(AudioTest::ALBUM), record.mediaInfo->property(MediaInfo::PROP_ALBUM)) << record.key.name;
		EXPECT_FALSE(record.mediaInfo->resourceHash.empty()) << record.key.name;
	}

	// A rerun analyses nothing.
	const size_t first = reindexed();
	indexer->index(state, shares({one, two}));
	EXPECT_EQ(first, reindexed());

	// A changed SONG.MP3 is read again; a deleted file's record goes.
	ASSERT_TRUE(AudioTest::makeMusic(one + "/SONG.MP3", MP3, std::string(), 4));
	ASSERT_EQ(0, ::unlink((one + "/a.flac").c_str()));
	indexer->index(state, shares({one, two}));
	// Exactly one more line than before proves that the unchanged files were skipped, and the last
	// line shows which file was read.
	const auto lines = StoreLog::instance().linesContaining("Reindexing item ");
	ASSERT_EQ(first + 1, lines.size());
	EXPECT_EQ("Reindexing item " + one + "/SONG.MP3", lines.back().text);
	EXPECT_EQ(1u, StoreLog::instance().linesContaining("File " + one + "/a.flac no longer exists, removing from index").size());
	// The directory is compared exactly, so d.m4a in the subfolder does not appear. The video's
	// row survives.
	EXPECT_EQ("SONG.MP3|video.mp4", sql("select group_concat(name, '|') from "
		"(select name from media_info where directory = '" + one + "/' order by name)"));
	// Removing a record must take its properties along, or rows without an owner would pile up.
	EXPECT_EQ("0", sql("select count(*) from property where media_info_id not in (select id from media_info)"));
	MediaInfo::Ptr song = store->loadMediaInfo(MediaInfoStore::Key(
		Vornex::Foundation::FileInfoProvider::instance().fileInfoForPath(one + "/SONG.MP3", 0))).mediaInfo;
	ASSERT_TRUE(song);
	// The tolerance allows for encoder padding, yet the former length of 2 seconds would still
	// fail.
	EXPECT_NEAR(4.0, song->duration(), 1.0);
	EXPECT_TRUE(store->hasMediaInfo(videoKey));

	// The link back to the share was not followed round.
	EXPECT_FALSE(StoreLog::instance().linesContaining("link loop").empty());
}


TEST_F(MusicIndexerPeerTest, AShareThatCannotBeReadDoesNotStopTheOthers)
{
	const std::string good = folder("good");
	ASSERT_TRUE(AudioTest::makeMusic(good + "/x.mp3", MP3, std::string(), 1));
	ASSERT_TRUE(AudioTest::makeMusic(good + "/y.ogv", {"-c:a", "libvorbis"}, std::string(), 1));
	ASSERT_TRUE(AudioTest::makeMusic(good + "/y.ogg", {"-c:a", "libvorbis"}, std::string(), 1));
	// The missing folder comes first, so the good one is reached only if the error stays confined
	// to its share.
	indexer->index(state, shares({dir.file("missing"), good}));
	EXPECT_FALSE(StoreLog::instance().linesContaining("Error occured while trying to index share: ").empty());
	EXPECT_EQ("x.mp3", sql("select name from media_info"));
	// ".ogv" is tried as music (the audio analysis reads no such file, so no
	// record results); ".ogg" is not tried.
	EXPECT_EQ(1u, StoreLog::instance().linesContaining("Reindexing item " + good + "/y.ogv").size());
	EXPECT_TRUE(StoreLog::instance().linesContaining("Reindexing item " + good + "/y.ogg").empty());

	// Nothing at all to do: the store connection opens and closes.
	indexer->index(state, Share::List());
}


TEST(IndexingServiceTest, HoldsTheRegisteredIndexersInOrder)
{
	IndexingService service;
	// No store is passed, as this test only registers indexers and never runs them.
	MusicIndexer::Ptr first(new MusicIndexer);
	service.registerIndexer(first);
	service.registerIndexer(MusicIndexer::Ptr(new MusicIndexer));
	ASSERT_EQ(2u, service.indexers().size());
	EXPECT_EQ(first.get(), service.indexers().begin()->get());
	EXPECT_EQ("MusicIndexer", first->indexerId());
	EXPECT_EQ("Music Indexer", first->displayName());
	// The second call to state() sees the path set through the first, so the service hands out its
	// own state and not a copy.
	service.state().setCurrentPath("/x");
	EXPECT_EQ("/x", service.state().currentPath());
}


TEST(MusicIndexerNamesTest, OnlyTheFiveExtensionsAreMusic)
{
	// Case does not matter and only the last extension counts, as "a.b.Mp3" shows.
	for (const char* name: {"a.mp3", "A.MP3", "x.m4a", "x.ogv", "x.flac", "x.FLA", "a.b.Mp3"})
		EXPECT_TRUE(MusicIndexer::isMusicFile(name)) << name;
	// The extension must match as a whole and follow a dot: "flac" has no dot, ".mp3x" goes on too
	// long, and "x.mp3.txt" ends in another one.
	for (const char* name: {"x.ogg", "flac", "x.mp3.txt", "x.", ".mp3x", "x.wav", "x.aac"})
		EXPECT_FALSE(MusicIndexer::isMusicFile(name)) << name;
}
