// The metadata store on a file of its own: records come back as stored,
// found by key, hash, directory and index values; replacement, removal and
// damage keep the file consistent.

#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Foundation/Buffer.h"
#include "Vornex/SQLite/Database.h"
#include "Vornex/Tindral/Model/MediaInfoStore.h"

#include <gtest/gtest.h>

#include <string>

using namespace QuillonTest;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::Map;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::Fraction;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoStore;
using Vornex::Tindral::Model::Value;

namespace {

typedef MediaInfoStore::Key Key;

// Two calls with the same arguments give equal keys, so a test can change the size or the time
// alone and see what that part does.
Key makeKey(const std::string& name, Poco::UInt64 size = 1000, Poco::Timestamp::TimeVal time = 1700000000123456)
{
	return Key(Key::CATEGORY_FILESYSTEM, "/media/music/", name, Poco::Timestamp(time), size);
}


// Songs share the hash "h1" unless the caller passes one, so a test that looks records up by hash
// must give each its own.
MediaInfo::Ptr makeSong(const std::string& artist, const std::string& album, const std::string& hash = "h1")
{
	MediaInfo::Ptr info(new MediaInfo);
	info->type = MediaInfo::TYPE_MUSIC;
	info->resourceHash = hash;
	info->setProperty(MediaInfo::PROP_ARTIST, Value(String(artist)));
	info->setProperty(MediaInfo::PROP_ALBUM, Value(String(album)));
	info->setProperty(MediaInfo::PROP_NAME, Value("Song"));
	MediaInfo::Stream::Ptr audio(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio0"));
	audio->setProperty(MediaInfo::PROP_CHANNELS, Value(2));
	info->addStream(audio);
	return info;
}


// Gives each test a store on a new file in a directory of its own, so counts over whole tables see
// only what that test stored.
class MediaInfoStoreTest: public ::testing::Test
{
protected:
	MediaInfoStoreTest():
		dir("mediastore"),
		path(dir.file("MediaInfo.db")),
		store(new MediaInfoStore(path))
	{
		ensureRunLoop();
		StoreLog::instance();
	}

	// Reads the first column of the first row as a 64-bit number, so it serves for ids and
	// versions as well as counts. No row gives -1, which cannot be taken for a count of zero. The
	// scoped connection is taken before database() is used and held until the value has been read.
	long long count(const std::string& sql)
	{
		Vornex::Tindral::Data::DatabaseAccess::ScopedConnection connection(store.get());
		Vornex::SQLite::Statement statement(store->database(), sql);
		return statement.executeStep() ? statement.getColumn(0).getLongLong() : -1;
	}

	// The order of these members matters: path is built from dir and store from path, and
	// destruction runs backwards, letting go of the store before the directory that holds its
	// file.
	TempDir dir;
	std::string path;
	MediaInfoStore::Ptr store;
};

} // namespace


TEST_F(MediaInfoStoreTest, ValuesComeBackWithTheirKindAndContent)
{
	MediaInfo::Ptr info(new MediaInfo);
	// The length is passed because of the zero byte in the middle: without it the string would end
	// after "jpeg", at 6 bytes instead of 12.
	const std::string bytes("\xFF\xD8jpeg\0bytes", 12);
	const Buffer jpeg(bytes.begin(), bytes.end());
	// The cases include values that are easily bent on the way through a table: an empty text that
	// must stay a text, booleans that must not return as numbers, and a numerator of 5000000000,
	// which does not fit in 32 bits.
	const struct
	{
		const char* name;
		Value value;
	} cases[] = {
		{"Text", Value("caf\xC3\xA9")},
		{"EmptyText", Value("")},
		{"Number", Value(12.75)},
		{"True", Value(true)},
		{"False", Value(false)},
		{"Bytes", Value(jpeg, "image/jpeg")},
		{"Ratio", Value(Fraction(16, 15))},
		{"BigRatio", Value(Fraction(5000000000LL, -3))},
		{"When", Value(Poco::Timestamp(1234567890123456))},
	};
	for (const auto& c: cases)
		info->setProperty(c.name, c.value);
	info->setProperty("NoBytes", Value(Buffer(), "image/png"));
	info->setProperty("Nothing", Value());
	store->storeMediaInfo(makeKey("a.mp3"), info);

	MediaInfoStore::Record record = store->loadMediaInfo(makeKey("a.mp3"));
	ASSERT_TRUE(record.mediaInfo);
	for (const auto& c: cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.value, record.mediaInfo->property(c.name));
		// The kind is compared as well, so the test does not depend on how strictly equality
		// treats values of different kinds.
		EXPECT_EQ(c.value.type(), record.mediaInfo->property(c.name).type());
	}
	// A buffer without bytes is stored as NULL and reads back empty.
	EXPECT_TRUE(record.mediaInfo->hasProperty("NoBytes"));
	EXPECT_EQ(Value::TYPE_EMPTY, record.mediaInfo->property("NoBytes").type());
	// Checks only the kind, not whether the property is still listed after loading, unlike
	// "NoBytes" above.
	EXPECT_EQ(Value::TYPE_EMPTY, record.mediaInfo->property("Nothing").type());
}


TEST_F(MediaInfoStoreTest, StreamsErrorsAndMarkersComeBackAsStored)
{
	MediaInfo::Ptr info(new MediaInfo);
	info->resourceHash = "abc";
	// The same property is set on the record and on two streams because it is treated differently:
	// on a stream it comes back as a boolean (2 as true, 0 as false), on the record as the number
	// 1.
	info->setProperty(MediaInfo::PROP_H264_IDR_FRAME_PRESENT, Value(1));
	MediaInfo::Stream::Ptr video(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video0"));
	video->setProperty(MediaInfo::PROP_H264_IDR_FRAME_PRESENT, Value(2));
	video->setProperty(MediaInfo::PROP_WIDTH, Value(1920));
	MediaInfo::Stream::Ptr off(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video1"));
	off->setProperty(MediaInfo::PROP_H264_IDR_FRAME_PRESENT, Value(0));
	MediaInfo::Stream::Ptr bare(new MediaInfo::Stream(MediaInfo::Stream::TYPE_SUBTITLE, "text0"));
	MediaInfo::Stream::Ptr reference(new MediaInfo::Stream(MediaInfo::Stream::TYPE_SUBTITLE_REFERENCE, "subref0"));
	reference->setProperty(MediaInfo::PROP_EXTERNAL, Value(true));
	// The reference goes in second so that leaving it out has to close a gap: video0, subref0,
	// video1, text0 must load as video0, video1, text0. That is the order of adding, not of names,
	// where text0 would come first.
	info->addStream(video);
	info->addStream(reference);
	info->addStream(off);
	info->addStream(bare);
	info->errors->insert("Broken header");
	info->errors->insert("");
	// Of the two errors only "Broken header" is expected back; the empty one is dropped.
	store->storeMediaInfo(makeKey("v.mkv"), info);

	MediaInfo::Ptr loaded = store->loadMediaInfo(makeKey("v.mkv")).mediaInfo;
	ASSERT_TRUE(loaded);
	EXPECT_EQ("abc", loaded->resourceHash);
	// The type was never set above, so this is the default making the round trip.
	EXPECT_EQ(MediaInfo::TYPE_GENERIC, loaded->type);
	ASSERT_EQ(3u, loaded->streams.size());
	EXPECT_EQ("video0", loaded->streams[0]->name);
	EXPECT_EQ(MediaInfo::Stream::TYPE_VIDEO, loaded->streams[0]->type);
	EXPECT_EQ(Value(true), loaded->streams[0]->property(MediaInfo::PROP_H264_IDR_FRAME_PRESENT));
	EXPECT_EQ(Value(1920), loaded->streams[0]->property(MediaInfo::PROP_WIDTH));
	EXPECT_EQ("video1", loaded->streams[1]->name);
	EXPECT_EQ(Value(false), loaded->streams[1]->property(MediaInfo::PROP_H264_IDR_FRAME_PRESENT));
	EXPECT_EQ("text0", loaded->streams[2]->name);
	EXPECT_EQ(MediaInfo::Stream::TYPE_SUBTITLE, loaded->streams[2]->type);
	// A stream without properties must still come back, so its existence cannot depend on having a
	// property to store.
	EXPECT_TRUE(loaded->streams[2]->propertyNames()->empty());
	// The record's own marker stays a number.
	EXPECT_EQ(Value(1), loaded->property(MediaInfo::PROP_H264_IDR_FRAME_PRESENT));
	ASSERT_EQ(1u, loaded->errors.size());
	EXPECT_EQ("Broken header", *loaded->errors.begin());
	EXPECT_EQ(0, count("select count(*) from property where stream_name='subref0'"));
}


TEST_F(MediaInfoStoreTest, KeyMatchesOnlyWithTheSameSizeAndTime)
{
	store->storeMediaInfo(makeKey("a.mp3"), makeSong("A", "B"));
	EXPECT_TRUE(store->hasMediaInfo(makeKey("a.mp3")));
	// Each key differs from the stored one in a single part: size one byte larger, time one
	// microsecond later, then the case of the name and of the directory. A changed file must not
	// be given its old record, and names are matched with case.
	const Key others[] = {makeKey("a.mp3", 1001), makeKey("a.mp3", 1000, 1700000000123457), makeKey("A.mp3"),
		Key(Key::CATEGORY_FILESYSTEM, "/media/Music/", "a.mp3", Poco::Timestamp(1700000000123456), 1000)};
	for (const Key& key: others)
	{
		EXPECT_FALSE(store->hasMediaInfo(key)) << key.directory << key.name;
		EXPECT_FALSE(store->loadMediaInfo(key).mediaInfo) << key.directory << key.name;
	}
	// The stale row stays until a new record replaces it.
	EXPECT_EQ(1, count("select count(*) from media_info"));
	// Without the final slash the directory is the same.
	EXPECT_TRUE(store->hasMediaInfo(Key(Key::CATEGORY_FILESYSTEM, "/media/music", "a.mp3", Poco::Timestamp(1700000000123456), 1000)));
}


TEST_F(MediaInfoStoreTest, ReplacingRemovingAndDoNotStore)
{
	store->storeMediaInfo(makeKey("a.mp3"), makeSong("A", "B"));
	const long long firstId = count("select id from media_info");
	// Same category, directory and name but another size: the new record takes the place of the
	// old one. It gets a higher id, as autoincrement does not reuse ids, so rows left behind under
	// the old id would show up as orphans in the next query.
	store->storeMediaInfo(makeKey("a.mp3", 2000), makeSong("C", "D"));
	EXPECT_EQ(1, count("select count(*) from media_info"));
	EXPECT_GT(count("select id from media_info"), firstId);
	EXPECT_EQ(0, count("select count(*) from property where media_info_id not in (select id from media_info)"));
	EXPECT_EQ(1, count("select count(*) from media_info_index"));
	EXPECT_EQ(Value("C"), store->loadMediaInfo(makeKey("a.mp3", 2000)).mediaInfo->property(MediaInfo::PROP_ARTIST));

	MediaInfo::Ptr skipped = makeSong("X", "Y");
	skipped->doNotStore = true;
	// A record marked doNotStore is ignored altogether: it neither replaces nor removes the one
	// already there, which is still found with size 2000.
	store->storeMediaInfo(makeKey("a.mp3", 3000), skipped);
	EXPECT_TRUE(store->hasMediaInfo(makeKey("a.mp3", 2000)));

	// A null record means removal. Nothing is stored under this first name, and that must do no
	// harm.
	store->storeMediaInfo(makeKey("other.mp3"), MediaInfo::Ptr());
	// This key has size 1000 while the stored record has 2000, yet the record goes: removal
	// matches the name and not the size or time, unlike a lookup.
	store->storeMediaInfo(makeKey("a.mp3"), MediaInfo::Ptr());
	EXPECT_EQ(0, count("select count(*) from media_info"));
	EXPECT_EQ(0, count("select count(*) from property"));
	EXPECT_EQ(0, count("select count(*) from media_info_index"));
}


TEST_F(MediaInfoStoreTest, FoundByHashDirectoryAndIndexValues)
{
	store->storeMediaInfo(makeKey("1.mp3"), makeSong("The Beatles", "Help", "hash-1"));
	store->storeMediaInfo(makeKey("2.mp3"), makeSong("The Beatles", "Abbey Road", "hash-2"));
	store->storeMediaInfo(makeKey("3.mp3"), makeSong("Queen", "Help", "hash-3"));
	MediaInfo::Ptr video(new MediaInfo);
	store->storeMediaInfo(Key(Key::CATEGORY_FILESYSTEM, "/media/video", "v.mp4", Poco::Timestamp(5), 5), video);

	// The String argument selects the lookup by hash. The record brings its full key along, which
	// is how a caller learns which file it belongs to.
	MediaInfoStore::Record byHash = store->loadMediaInfo(String("hash-2"));
	ASSERT_TRUE(byHash.mediaInfo);
	EXPECT_EQ("2.mp3", byHash.key.name);
	EXPECT_EQ("/media/music/", byHash.key.directory);
	EXPECT_EQ(1000u, byHash.key.size);
	EXPECT_EQ(Poco::Timestamp(1700000000123456), byHash.key.lastModified);
	EXPECT_FALSE(store->loadMediaInfo(String("nope")).mediaInfo);

	MediaInfoStore::Key::List keys(store->loadKeysForDirectory(Key::CATEGORY_FILESYSTEM, "/media/music"));
	EXPECT_EQ(3u, keys.size());
	EXPECT_EQ(3u, MediaInfoStore::Key::List(store->loadKeysForDirectory(Key::CATEGORY_FILESYSTEM, "/media/music/")).size());
	EXPECT_EQ(0u, MediaInfoStore::Key::List(store->loadKeysForDirectory("XX", "/media/music/")).size());

	Map<String, String> none;
	// An empty query sets no condition beyond the type, so all three songs match and the video
	// does not.
	EXPECT_EQ(3u, MediaInfoStore::Record::List(store->loadMediaInfo(MediaInfo::TYPE_MUSIC, none)).size());
	EXPECT_EQ(1u, MediaInfoStore::Record::List(store->loadMediaInfo(MediaInfo::TYPE_GENERIC, none)).size());

	// Conditions must hold together: "beatles" fits songs 1 and 2, "help" fits 1 and 3, which
	// leaves 1. The values are given in the index's normalised form, while the record found still
	// holds "The Beatles".
	Map<String, String> query;
	(*query)[MediaInfo::PROP_IDX_ARTIST] = "beatles";
	(*query)[MediaInfo::PROP_IDX_ALBUM] = "help";
	MediaInfoStore::Record::List found(store->loadMediaInfo(MediaInfo::TYPE_MUSIC, query));
	ASSERT_EQ(1u, found.size());
	EXPECT_EQ("1.mp3", found.begin()->key.name);
	EXPECT_EQ(Value("The Beatles"), found.begin()->mediaInfo->property(MediaInfo::PROP_ARTIST));

	// A key that is no index name refuses the whole query.
	Map<String, String> wrong;
	(*wrong)[MediaInfo::PROP_IDX_ARTIST] = "beatles";
	(*wrong)["Artist"] = "x";
	EXPECT_EQ(0u, MediaInfoStore::Record::List(store->loadMediaInfo(MediaInfo::TYPE_MUSIC, wrong)).size());
	// The log tells a refused query from one that merely matched nothing, since both return an
	// empty list.
	EXPECT_FALSE(StoreLog::instance().linesContaining("Unexpected exception: ").empty());
}


TEST_F(MediaInfoStoreTest, ClearingAndAnotherSchemaVersionStartEmpty)
{
	store->storeMediaInfo(makeKey("a.mp3"), makeSong("A", "B"));
	store->clearMediaInfoStore();
	EXPECT_FALSE(store->hasMediaInfo(makeKey("a.mp3")));
	store->storeMediaInfo(makeKey("b.mp3"), makeSong("A", "B"));
	EXPECT_TRUE(store->hasMediaInfo(makeKey("b.mp3")));

	// The store lets go of the file before a second connection changes it. It needs no explicit
	// reopening: the next call below opens the file again.
	store->close();
	{
		Vornex::SQLite::Database db(path, Vornex::Tindral::Data::DatabaseAccess::OPEN_FLAGS);
		// Any content under a version other than the expected 13 is discarded rather than
		// converted, so b.mp3 is gone afterwards and the file carries 13 again.
		db.execute("update schema_version set version = 12");
	}
	EXPECT_FALSE(store->hasMediaInfo(makeKey("b.mp3")));
	EXPECT_EQ(13, count("select version from schema_version"));
	store->storeMediaInfo(makeKey("c.mp3"), makeSong("A", "B"));
	EXPECT_TRUE(store->hasMediaInfo(makeKey("c.mp3")));
}


TEST_F(MediaInfoStoreTest, IdsBeyondThirtyTwoBits)
{
	store->storeMediaInfo(makeKey("a.mp3"), makeSong("A", "B"));
	{
		Vornex::Tindral::Data::DatabaseAccess::ScopedConnection connection(store.get());
		// SQLite takes the next autoincrement id from this table, so the next record gets
		// 4294967301. Cut to 32 bits that would be 5, and the lookups below would miss. The update
		// needs the row that storing a.mp3 has created.
		store->database().execute("update sqlite_sequence set seq = 4294967300 where name = 'media_info'");
	}
	store->storeMediaInfo(makeKey("b.mp3"), makeSong("Far", "Away"));
	EXPECT_EQ(4294967301LL, count("select id from media_info where name = 'b.mp3'"));
	EXPECT_EQ(4294967301LL, count("select media_info_id from media_info_index where artist = 'far'"));
	MediaInfoStore::Record record = store->loadMediaInfo(makeKey("b.mp3"));
	ASSERT_TRUE(record.mediaInfo);
	EXPECT_EQ(Value("Far"), record.mediaInfo->property(MediaInfo::PROP_ARTIST));
	ASSERT_EQ(1u, record.mediaInfo->streams.size());
	Map<String, String> query;
	(*query)[MediaInfo::PROP_IDX_ARTIST] = "far";
	// Goes from the index to the record, so the large id must survive that path as well as the
	// lookup by key.
	EXPECT_EQ(1u, MediaInfoStore::Record::List(store->loadMediaInfo(MediaInfo::TYPE_MUSIC, query)).size());
}
