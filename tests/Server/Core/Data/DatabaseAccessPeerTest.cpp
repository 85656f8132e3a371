// Store files checked with the sqlite3 command, as another program sees them.

#include "DataTestSupport.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"

#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::SQLite::Database;
using Vornex::Tindral::Data::DatabaseAccess;

namespace {

using Result = QuillonTest::CommandResult;
using QuillonTest::runSqlite3;

// Runs the sqlite3 command on the file and returns what it printed. A non-zero exit code is
// recorded as a non-fatal failure together with the command's error text, so the calling test goes
// on with whatever output there was.
std::string query(const std::string& path, const std::string& sql)
{
	Result result = runSqlite3(path, sql);
	EXPECT_EQ(0, result.exitCode) << result.err;
	return result.out;
}

// The order by makes the result comparable as one string. SQLite itself adds sqlite_sequence to
// the list as soon as a table has an autoincrement column.
const char* const TABLES = "select name from sqlite_master where type = 'table' order by name";

class DatabaseAccessPeerTest: public ::testing::Test
{
protected:
	DatabaseAccessPeerTest():
		dir("peer"),
		path(dir.file("Store.db"))
	{
		ensureRunLoop();
		StoreLog::instance();
	}

	// Declared before path because members are initialised in declaration order and path is built
	// from dir.
	TempDir dir;
	std::string path;
};

} // namespace


TEST_F(DatabaseAccessPeerTest, OpensLazilyWithVersionTableAndForeignKeys)
{
	AutoPtr<TestStore> store = new TestStore(path);
	EXPECT_FALSE(fileExists(path));
	ASSERT_TRUE(store->addParent("first"));
	EXPECT_EQ("child\nparent\nschema_version\nsqlite_sequence", query(path, TABLES));
	EXPECT_EQ("3", query(path, "select version from schema_version"));
	EXPECT_EQ("1", query(path, "select count(*) from schema_version"));
	EXPECT_EQ("first", query(path, "select name from parent"));

	// The command's own connection has foreign keys off and takes a
	// dangling row; the store's connection refuses one.
	query(path, "insert into child (parent) values (77)");
	EXPECT_FALSE(store->addChild(78));
	EXPECT_TRUE(store->addChild(1));
	// The command's row 77 went in before the store's row 1, so ordering by id gives 77 first. The
	// refused 78 left no row behind.
	EXPECT_EQ("77\n1", query(path, "select parent from child order by id"));
}


TEST_F(DatabaseAccessPeerTest, MigratesAnOlderFile)
{
	// A version 1 file whose parent table has no name column yet and holds two rows, with ids 1
	// and 2.
	query(path, "create table schema_version (version integer); insert into schema_version values (1);"
		"create table parent (id integer primary key autoincrement); insert into parent default values; insert into parent default values;");
	AutoPtr<TestStore> store = new TestStore(path);
	// Has to be set before the first unit of work, since opening the file is what starts the
	// migration.
	store->keepDataFromVersion1 = true;
	ASSERT_TRUE(store->addParent("third"));
	// With foreign keys on, this succeeds only if "third" got id 3, which means the autoincrement
	// counter outlived the migration.
	ASSERT_TRUE(store->addChild(3));
	store->close();
	EXPECT_EQ("3", query(path, "select version from schema_version"));
	EXPECT_EQ("1|unnamed\n2|unnamed\n3|third", query(path, "select id, name from parent order by id"));
	EXPECT_EQ("3", query(path, "select parent from child"));
	EXPECT_EQ("ok", query(path, "PRAGMA integrity_check"));
}


TEST_F(DatabaseAccessPeerTest, RebuildsAFileOfAnUnknownVersion)
{
	// Version 99 lies above the store's 3, and the table stray with its index belongs to no schema
	// of the store. Both must be gone after the rebuild, along with the old parent row.
	query(path, "create table schema_version (version integer); insert into schema_version values (99);"
		"create table parent (id integer primary key, other text); insert into parent values (1, 'old');"
		"create table stray (x); create index stray_x on stray (x);");
	AutoPtr<TestStore> store = new TestStore(path);
	// This first unit of work opens the file and so triggers the rebuild; the row "old" is not
	// served.
	EXPECT_EQ(std::vector<std::string>(), store->names());
	ASSERT_TRUE(store->addParent("fresh"));
	store->close();
	EXPECT_EQ("child\nparent\nschema_version\nsqlite_sequence", query(path, TABLES));
	EXPECT_EQ("", query(path, "select name from sqlite_master where name like 'stray%'"));
	EXPECT_EQ("3", query(path, "select version from schema_version"));
	EXPECT_EQ("1|fresh", query(path, "select id, name from parent"));
	EXPECT_EQ("ok", query(path, "PRAGMA integrity_check"));
}


TEST_F(DatabaseAccessPeerTest, RecoversFromAnOverwrittenHeader)
{
	AutoPtr<TestStore> store = new TestStore(path);
	ASSERT_TRUE(store->addParent("lost"));
	store->close();
	// SQLite's file header takes up the first 100 bytes, so the text that identifies a database is
	// overwritten with the rest of it.
	overwrite(path, 0, std::string(100, '\x5A'));
	// Called directly because query() would report the expected non-zero exit code as a failure.
	Result damaged = runSqlite3(path, "select count(*) from parent");
	EXPECT_NE(0, damaged.exitCode);
	EXPECT_NE(std::string::npos, damaged.err.find("file is not a database")) << damaged.err;

	// The unit of work that meets the damage fails; the following one starts with a new file, so
	// "lost" does not come back.
	EXPECT_EQ((std::vector<std::string>{"<failed>"}), store->names());
	ASSERT_TRUE(store->addParent("new"));
	store->close();
	EXPECT_EQ("ok", query(path, "PRAGMA integrity_check"));
	EXPECT_EQ("3", query(path, "select version from schema_version"));
	EXPECT_EQ("new", query(path, "select name from parent"));
}


TEST_F(DatabaseAccessPeerTest, DeletingAWriteAheadStoreRemovesItsLogToo)
{
	AutoPtr<TestStore> store = new TestStore(path);
	store->journalMode = "WAL";
	ASSERT_TRUE(store->addParent("old"));
	// WAL mode is stored in the database file, which is why the command's separate connection
	// reports it too.
	EXPECT_EQ("wal", query(path, "PRAGMA journal_mode"));
	// Another reader keeps the log from being checkpointed away.
	{
		// SQLite checkpoints and deletes the log when the last connection closes. This open
		// connection prevents that when the store closes its own, so the log files can vanish only
		// if deleteDatabase() removes them.
		Database reader(path, DatabaseAccess::OPEN_FLAGS);
		reader.execute("PRAGMA wal_autocheckpoint = 0");
		ASSERT_TRUE(store->addParent("in the log"));
		EXPECT_TRUE(fileExists(path + "-wal"));
		EXPECT_TRUE(fileExists(path + "-shm"));
		store->deleteDatabase();
		for (const char* suffix: {"", "-wal", "-shm"})
			EXPECT_FALSE(fileExists(path + suffix)) << suffix;
	}
	ASSERT_TRUE(store->addParent("new"));
	store->close();
	EXPECT_EQ("child\nparent\nschema_version\nsqlite_sequence", query(path, TABLES));
	// Neither "old" from before nor "in the log" from the write-ahead log may turn up in the new
	// file.
	EXPECT_EQ("new", query(path, "select name from parent"));
	EXPECT_EQ("ok", query(path, "PRAGMA integrity_check"));
}
