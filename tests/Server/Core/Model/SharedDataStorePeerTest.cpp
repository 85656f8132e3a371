// The shared-data file as another program sees it, through the sqlite3 command.

#include "SharedDataTestSupport.h"
#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/SharedDataManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::SharedDataEntry;
using Vornex::Tindral::Model::SharedDataManager;
using Vornex::Tindral::Model::SharedDataStore;

namespace {

// Runs one statement text through the sqlite3 command and returns what it prints. A failing
// command is reported with its error text, but the test goes on with whatever output there was.
std::string query(const std::string& path, const std::string& sql)
{
	Sqlite3Result result = runSqlite3(path, sql);
	EXPECT_EQ(0, result.exitCode) << result.err;
	return result.out;
}

// Compared as exact text with what sqlite3 prints: columns joined by "|", rows in the order the
// objects were created. Changing even the spacing of a create statement in the store breaks the
// match. SQLite adds sqlite_sequence itself for the autoincrement keys.
const char* const SCHEMA =
	"table|quark|CREATE TABLE quark (id integer primary key autoincrement not null, string text not null)\n"
	"table|sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)\n"
	"index|quark_idx1|CREATE UNIQUE INDEX quark_idx1 on quark (string)\n"
	"table|entry|CREATE TABLE entry (id integer primary key autoincrement not null, user_id integer not null, "
		"client_id integer not null, timestamp real not null, type integer not null, item_id text, "
		"data_version integer not null, string_data text, binary_data text)\n"
	"index|entry_idx1|CREATE INDEX entry_idx1 on entry (user_id, type, timestamp)\n"
	"index|entry_idx2|CREATE INDEX entry_idx2 on entry (user_id, type, item_id, timestamp)\n"
	"index|entry_idx3|CREATE INDEX entry_idx3 on entry (user_id, client_id, timestamp)\n"
	"index|entry_idx4|CREATE INDEX entry_idx4 on entry (user_id, timestamp, item_id)\n"
	"index|entry_idx5|CREATE INDEX entry_idx5 on entry (user_id, client_id)\n"
	"table|entry_types_to_remove|CREATE TABLE entry_types_to_remove (entry_id integer, type integer,"
		"foreign key (entry_id) references entry(id) on delete cascade)";

// Leaves out the indexes SQLite makes by itself and the schema_version table, whose content is
// checked separately.
const char* const SCHEMA_QUERY =
	"select type, name, sql from sqlite_master where name not like 'sqlite_autoindex%' and name != 'schema_version' order by rowid";

class SharedDataStorePeerTest: public ::testing::Test
{
protected:
	SharedDataStorePeerTest():
		dir("peer"),
		path(dir.file("SharedData.db"))
	{
		ensureRunLoop();
	}

	// Not called by the constructor, so a test can first put a file of its own at the path.
	void start()
	{
		store = new SharedDataStore(path);
		manager.reset(new SharedDataManager(store, state));
	}

	// Destroyed last, after the manager and the store that use the file in it.
	TempDir dir;
	std::string path;
	ManagerState state;
	AutoPtr<SharedDataStore> store;
	std::unique_ptr<SharedDataManager> manager;
};

} // namespace


TEST_F(SharedDataStorePeerTest, FileHoldsTheSchemaAndTheColumnsAsStored)
{
	start();
	// Times go into a real column. This one is below 2^53, so a double holds it to the microsecond
	// and the cast in the query gives it back exactly.
	SharedDataEntry full = makeEntry("U", "A", 1700000000000001, 4, "item", {3, 1, 3});
	full.dataVersion = 2;
	full.stringData = String("text");
	full.binaryData = Vector<unsigned char>{1, 0, 2};
	SharedDataEntry bare = makeEntry("U", "U", 1700000000000002, 5);
	bare.binaryData = Vector<unsigned char>();
	manager->saveEntries(SharedDataEntry::List{full, bare});
	// Closes the store's connection before the command looks at the file. The store opens again by
	// itself at the next save.
	store->close();

	EXPECT_EQ(SCHEMA, query(path, SCHEMA_QUERY));
	EXPECT_EQ("2", query(path, "select version from schema_version"));
	EXPECT_EQ("ok", query(path, "PRAGMA integrity_check"));
	// One quark per distinct id, user and client ids alike.
	EXPECT_EQ("1|U\n2|A", query(path, "select id, string from quark order by id"));
	// User "U" is quark 1 and client "A" quark 2; the second entry has "U" as both and so reads 1
	// and 1. Its empty byte payload became NULL, whose hex form is empty, hence the row ending in
	// "|".
	EXPECT_EQ(
		"1|1|2|real|1700000000000001|4|item|2|text|blob|010002\n"
		"2|1|1|real|1700000000000002|5|null|0|null|null|",
		query(path, "select id, user_id, client_id, typeof(timestamp), cast(timestamp as integer), type, "
			"ifnull(item_id, 'null'), data_version, ifnull(string_data, 'null'), typeof(binary_data), hex(binary_data) "
			"from entry order by id"));
	// The types keep their order and their repetition: {3, 1, 3} gives three rows.
	EXPECT_EQ("1|3\n1|1\n1|3", query(path, "select entry_id, type from entry_types_to_remove order by rowid"));

	// Superseding the entry deletes its types to remove with it.
	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "B", 1700000000000009, 4)});
	store->close();
	// The rows go through the foreign key's cascade, which SQLite carries out only on connections
	// that have foreign keys enabled.
	EXPECT_EQ("0", query(path, "select count(*) from entry_types_to_remove"));
	// The new entry has no item and so deletes the older one of type 4 although that has an item.
	// It gets id 3, as autoincrement does not hand out a used id again; type 5 stays.
	EXPECT_EQ("2|5\n3|4", query(path, "select id, type from entry order by id"));
}


TEST_F(SharedDataStorePeerTest, AnOlderFileIsRebuiltAndADamagedOneReplaced)
{
	// A version 1 file whose entry table has other columns and one row, so a store that kept the
	// table would fail the schema comparison.
	query(path, "create table schema_version (version integer); insert into schema_version values (1);"
		"create table entry (id integer primary key, payload text); insert into entry values (1, 'old');");
	start();
	store->close();
	EXPECT_EQ(SCHEMA, query(path, SCHEMA_QUERY));
	EXPECT_EQ("2", query(path, "select version from schema_version"));
	// The old row is dropped, not carried over.
	EXPECT_EQ("0", query(path, "select count(*) from entry"));

	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "A", 100, 1)});
	store->close();
	// Overwrites the 100 bytes of the SQLite file header, so the file no longer passes as a
	// database.
	overwrite(path, 0, std::string(100, '\x5A'));
	// Makes sure the damage is real before the store has to deal with it.
	EXPECT_NE(0, runSqlite3(path, "select count(*) from entry").exitCode);

	// The next call meets the damage; the file is replaced by a sound, empty one.
	EXPECT_TRUE(SharedDataEntry::List(manager->getEntries("U", {{"A", Poco::Timestamp(0)}})).empty());
	store->close();
	EXPECT_EQ("ok", query(path, "PRAGMA integrity_check"));
	EXPECT_EQ(SCHEMA, query(path, SCHEMA_QUERY));
	EXPECT_EQ("0", query(path, "select count(*) from entry"));
}
