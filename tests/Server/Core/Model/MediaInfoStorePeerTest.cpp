// The metadata store and the blacklist files as the sqlite3 command sees them.

#include "../Data/DataTestSupport.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/MediaInfoBlacklist.h"
#include "Vornex/Tindral/Model/MediaInfoStore.h"

#include <gtest/gtest.h>

#include <string>

using namespace QuillonTest;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoBlacklist;
using Vornex::Tindral::Model::MediaInfoStore;
using Vornex::Tindral::Model::Value;

namespace {

// Returns the command's output even when it fails: the EXPECT reports the error text but does not
// end the test. The results are compared as exact strings with no final newline.
std::string query(const std::string& path, const std::string& sql)
{
	CommandResult result = runSqlite3(path, sql);
	EXPECT_EQ(0, result.exitCode) << result.err;
	return result.out;
}

// Leaves out SQLite's own objects, such as the sqlite_sequence table that "autoincrement" brings
// with it, and schema_version, whose content is checked separately. Ordering by rowid gives a
// fixed sequence to compare against.
const char* const SCHEMA_QUERY =
	"select sql from sqlite_master where name not like 'sqlite_%' and name != 'schema_version' order by rowid";

} // namespace


TEST(MediaInfoStorePeerTest, FilesHoldExactlyTheSchemaStatements)
{
	ensureRunLoop();
	TempDir dir("schema");
	MediaInfoStore::Ptr store(new MediaInfoStore(dir.file("MediaInfo.db")));
	MediaInfo::Ptr info(new MediaInfo);
	info->type = MediaInfo::TYPE_MUSIC;
	info->setProperty(MediaInfo::PROP_ARTIST, Value("The Band"));
	info->setProperty(MediaInfo::PROP_YEAR, Value(2009));
	// The directory is given without its final slash and is expected in the row as "/m/". The odd
	// last digit of the time shows that single microseconds are kept.
	store->storeMediaInfo(MediaInfoStore::Key("FS", "/m", "a.mp3", Poco::Timestamp(1700000000000001), 42), info);

	// SQLite keeps the text of a CREATE statement, so this compares wording, case and spacing too:
	// even an equivalent rewording of a statement in the store fails here.
	EXPECT_EQ("CREATE TABLE media_info (id integer primary key autoincrement not null, type integer, category text, "
		"directory text, name text, size integer, last_modified int, resource_hash string)\n"
		"CREATE UNIQUE INDEX media_info_idx1 on media_info (category, directory, name)\n"
		"CREATE INDEX media_info_idx2 on media_info (category, directory)\n"
		"CREATE INDEX media_info_idx3 on media_info (resource_hash)\n"
		"CREATE TABLE property (media_info_id integer, stream_name text, key text, value_number real, "
		"value_string text, value_boolean integer, value_buffer blob, value_buffer_mime_type text, "
		"value_fraction_num integer, value_fraction_den integer, value_date_time int, "
		"foreign key (media_info_id) references media_info(id) on delete cascade)\n"
		"CREATE INDEX property_idx1 on property (media_info_id)\n"
		"CREATE TABLE media_info_index (media_info_id integer, name text, show_name text, show_season text, "
		"artist text, album text, album_artist text, genre text, year text, "
		"foreign key (media_info_id) references media_info(id) on delete cascade)",
		query(dir.file("MediaInfo.db"), SCHEMA_QUERY));
	EXPECT_EQ("13", query(dir.file("MediaInfo.db"), "select version from schema_version"));
	// The command prints NULL as nothing, so the empty last column does not tell a NULL hash from
	// an empty one.
	EXPECT_EQ("3|FS|/m/|a.mp3|42|1700000000000001|", query(dir.file("MediaInfo.db"),
		"select type, category, directory, name, size, last_modified, resource_hash from media_info"));
	// Index values are normalised: "The Band" is expected as "band", and the number 2009 as text.
	// Columns for properties the record lacks are empty.
	EXPECT_EQ("|||band||||2009", query(dir.file("MediaInfo.db"),
		"select name, show_name, show_season, artist, album, album_artist, genre, year from media_info_index"));
	EXPECT_EQ("ok", query(dir.file("MediaInfo.db"), "PRAGMA integrity_check"));

	MediaInfoBlacklist::Ptr blacklist(new MediaInfoBlacklist(dir.file("MediaBlacklist.db")));
	// The analysis is deliberately not ended: its mark must already be visible to another process
	// while the blacklist is open.
	blacklist->startAnalyze("/m/a.mkv");
	EXPECT_EQ("CREATE TABLE currently_analyzed (id integer primary key autoincrement not null, path text)\n"
		"CREATE TABLE blacklist (path text, level integer)",
		query(dir.file("MediaBlacklist.db"), SCHEMA_QUERY));
	EXPECT_EQ("2", query(dir.file("MediaBlacklist.db"), "select version from schema_version"));
	EXPECT_EQ("/m/a.mkv", query(dir.file("MediaBlacklist.db"), "select path from currently_analyzed"));
}
