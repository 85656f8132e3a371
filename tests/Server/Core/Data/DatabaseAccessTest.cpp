/*
 * Exercises the life of a store's SQLite file: opening, schema set-up, migration, idle closing,
 * deletion and recovery from damage. Calls on a TestStore such as addParent() and names() are
 * units of work; the first one opens the file and compares its stored version with 3, and later
 * ones reuse the connection until it is closed. Switches such as keepDataFromVersion1,
 * failMigration and failInit act during opening, so they are set before the unit that opens the
 * file. A failing unit returns false or "<failed>" and leaves a log line, which the tests read
 * through StoreLog.
 */
#include "DataTestSupport.h"

#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::SQLite::Database;
using Vornex::SQLite::Statement;
using Vornex::Tindral::Data::DatabaseAccess;
using Vornex::Tindral::Logging::Message;

namespace {

// Gives a test its own folder and store path. The log is a reference to the StoreLog instance, so
// opens() counts the lines it holds at that moment; tests that need a difference take a count
// beforehand.
class DatabaseAccessTest: public ::testing::Test
{
protected:
	DatabaseAccessTest():
		dir("store"),
		path(dir.file("Store.db")),
		log(StoreLog::instance())
	{
		ensureRunLoop();
	}

	// Opens the file directly, as another program would.
	void withFile(const std::function<void(Database&)>& f)
	{
		// Uses the store's own open flags, which also create a missing file; tests rely on that to
		// lay down an old schema before a store exists. The connection lasts only for this call.
		Database db(path, DatabaseAccess::OPEN_FLAGS);
		f(db);
	}

	int storedVersion()
	{
		// The start value -2 differs from the -1 that the store logs for a new file and from the
		// versions the tests write, so it cannot pass for a value that was read.
		int version = -2;
		withFile([&](Database& db) { version = db.executeAndGet("select version from schema_version").getInt(); });
		return version;
	}

	// Counts openings by the line logged with the version check. A unit of work that finds the
	// connection open adds no such line, so an unchanged count proves reuse.
	int opens()
	{
		return static_cast<int>(log.linesContaining("Checking schema version").size());
	}

	std::vector<std::string> damagedCopies() const
		/// The files kept aside as damaged, sorted (a store before its journals).
	{
		std::vector<std::string> found;
		for (const auto& entry: std::filesystem::directory_iterator(dir.path()))
			if (entry.path().string().find(".damaged-") != std::string::npos)
				found.push_back(entry.path().string());
		// directory_iterator gives no defined order. A name sorts before longer names that begin
		// with it, so the database comes first, followed by its "-journal", "-shm" and "-wal"
		// files, and callers can take front() as the database.
		std::sort(found.begin(), found.end());
		return found;
	}

	TempDir dir;
	std::string path;
	StoreLog& log;
};

} // namespace


TEST_F(DatabaseAccessTest, OpensLazilyAndInitialisesANewFile)
{
	AutoPtr<TestStore> store = new TestStore(path);
	EXPECT_EQ(path, store->path());
	EXPECT_EQ(3, store->schemaVersion());
	EXPECT_EQ(300000u, store->closeDelay());
	EXPECT_FALSE(fileExists(path));
	EXPECT_FALSE(store->isOpen());
	try
	{
		// No unit of work is active here, so there is no connection to hand out and the call must
		// throw. Without the exception, FAIL() ends the test.
		store->database();
		FAIL() << "no exception";
	}
	catch (Vornex::SQLite::Exception& e)
	{
		EXPECT_EQ("No database available. Make sure to have a DatabaseAccess::Connection instance", e.message());
	}

	EXPECT_TRUE(store->addParent("a"));
	EXPECT_TRUE(fileExists(path));
	EXPECT_TRUE(store->isOpen());
	EXPECT_EQ(1, store->initCount);
	EXPECT_TRUE(log.has(Message::PRIO_INFO, "Initializing schema for " + path));
	// A new file has no stored version and counts as -1, which leads to initialising and not to a
	// migration.
	EXPECT_TRUE(log.has(Message::PRIO_LOG, "Persistent schema version: -1, Current schema version: 3"));
	EXPECT_EQ(3, storedVersion());

	// The open connection is kept: no second check.
	int before = opens();
	EXPECT_TRUE(store->addParent("b"));
	EXPECT_EQ(before, opens());
	EXPECT_EQ((std::vector<std::string>{"a", "b"}), store->names());

	// A new store on the same file finds the current version.
	store->close();
	EXPECT_FALSE(store->isOpen());
	AutoPtr<TestStore> again = new TestStore(path);
	EXPECT_EQ((std::vector<std::string>{"a", "b"}), again->names());
	// The count belongs to the TestStore object, so 0 means this second store found the tables in
	// place and created nothing.
	EXPECT_EQ(0, again->initCount);
	EXPECT_TRUE(again->migrations.empty());
	EXPECT_TRUE(log.has(Message::PRIO_LOG, "Persistent schema version: 3, Current schema version: 3"));
}


TEST_F(DatabaseAccessTest, ForeignKeysAreOn)
{
	AutoPtr<TestStore> store = new TestStore(path);
	ASSERT_TRUE(store->addParent("p"));
	EXPECT_TRUE(store->addChild(1));
	EXPECT_FALSE(store->addChild(42));
	EXPECT_FALSE(log.linesContaining("FOREIGN KEY constraint failed").empty());
	{
		// database() works only while a unit of work holds the connection, so the test opens one
		// of its own around the query.
		DatabaseAccess::ScopedConnection connection(store.get());
		EXPECT_EQ(1, store->database().executeAndGet("PRAGMA foreign_keys").getInt());
	}
	// Also after the file was closed and opened again.
	store->close();
	// SQLite keeps the foreign_keys setting per connection, not in the file, so the store has to
	// switch it on again with every opening.
	EXPECT_FALSE(store->addChild(43));
	// A constraint failure is no sign of damage, so the file must stay where it is.
	EXPECT_TRUE(fileExists(path));
}


TEST_F(DatabaseAccessTest, OtherVersionsAreRebuiltUnlessTheStoreMigrates)
{
	struct Case
	{
		int fileVersion;
		bool keepData;
		std::vector<std::string> namesAfter;
	};
	const Case cases[] = {
		{1, false, {}},            // older: dropped and initialised
		{7, false, {}},            // newer: the same
		{0, false, {}},            // a NULL version counts as 0
		{1, true, {"unnamed"}},    // a store that migrates keeps its rows
	};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(c.fileVersion);
		// Every case starts without a file, or the tables of the case before would make the create
		// statements fail.
		std::remove(path.c_str());
		withFile([&](Database& db)
		{
			db.execute("create table schema_version (version integer);"
				"create table parent (id integer primary key autoincrement);"
				"create index old_index on parent (id);"
				"insert into parent default values;");
			if (c.fileVersion == 0)
				db.execute("insert into schema_version values (NULL)");
			else
				db.execute(("insert into schema_version values (" + std::to_string(c.fileVersion) + ")").c_str());
		});
		AutoPtr<TestStore> store = new TestStore(path);
		store->keepDataFromVersion1 = c.keepData;
		// names() is the first unit of work on this store, so the version check and the rebuild or
		// migration happen inside it. keepDataFromVersion1 is therefore set before.
		EXPECT_EQ(c.namesAfter, store->names());
		// The step is recorded whether or not rows are kept: the file of version 7 gives "7->3"
		// with initCount 1, while the store that keeps its data gives "1->3" with initCount 0.
		EXPECT_EQ((std::vector<std::string>{std::to_string(c.fileVersion) + "->3"}), store->migrations);
		EXPECT_TRUE(log.has(Message::PRIO_INFO, "Migrating schema from " + std::to_string(c.fileVersion) + " to 3 for " + path));
		EXPECT_EQ(c.keepData ? 0 : 1, store->initCount);
		EXPECT_TRUE(store->addParent("new"));
		// Parent 1 exists either way: after a rebuild it is "new", after a migration it is the row
		// kept from the old file.
		EXPECT_TRUE(store->addChild(1));
		store->close();
		EXPECT_EQ(3, storedVersion());
		withFile([&](Database& db)
		{
			// The old version row must be replaced, not joined by a second one.
			EXPECT_EQ(1, db.executeAndGet("select count(*) from schema_version").getInt());
			EXPECT_EQ(1, db.executeAndGet("select count(*) from sqlite_master where name = 'child_parent'").getInt());
			// The foreign index shows which path was taken: a rebuild drops it although the store
			// never created it, a migration leaves it alone.
			EXPECT_EQ(c.keepData ? 1 : 0, db.executeAndGet("select count(*) from sqlite_master where name = 'old_index'").getInt());
		});
	}
}


TEST_F(DatabaseAccessTest, DropSchemaRemovesEveryTableAndIndex)
{
	AutoPtr<TestStore> store = new TestStore(path);
	ASSERT_TRUE(store->addParent("x"));
	{
		DatabaseAccess::ScopedConnection connection(store.get());
		store->dropSchema();
		// The count takes in the version table and sqlite_sequence as well, so no entry of any
		// kind may remain.
		EXPECT_EQ(0, store->database().executeAndGet("select count(*) from sqlite_master").getInt());
		store->doInitSchema();
	}
	EXPECT_TRUE(log.has(Message::PRIO_INFO, "Dropping schema for " + path));
	EXPECT_EQ(std::vector<std::string>(), store->names());
	// The autoincrement counter starts again.
	ASSERT_TRUE(store->addParent("y"));
	{
		DatabaseAccess::ScopedConnection connection(store.get());
		EXPECT_EQ(1, store->database().executeAndGet("select id from parent").getInt());
		// dropSchema() took the version table too, so it is set up again before storedVersion()
		// reads it. The units in between did without it because the version is checked on opening
		// and the connection stayed open.
		store->initVersionTable();
	}
	EXPECT_EQ(3, storedVersion());
}


TEST_F(DatabaseAccessTest, FailedMigrationIsLoggedAndNeverServesTheOldSchema)
{
	withFile([](Database& db)
	{
		db.execute("create table schema_version (version integer); insert into schema_version values (1);"
			"create table parent (id integer primary key autoincrement); insert into parent default values;");
	});
	AutoPtr<TestStore> store = new TestStore(path);
	store->failMigration = true;
	// The query of the current schema ("name") is never run on the old one.
	EXPECT_EQ((std::vector<std::string>{"<failed>"}), store->names());
	EXPECT_TRUE(log.has(Message::PRIO_ERROR, "Unexpected exception: I/O error: migration failed, file: " + path));
	EXPECT_TRUE(log.linesContaining("no such column").empty());
	EXPECT_FALSE(store->isOpen());
	EXPECT_FALSE(store->addParent("lost"));
	// Two units of work ran, names() and addParent(). The failed migration left the store closed
	// each time, so both opened the file and tried the migration anew.
	EXPECT_EQ(2u, store->migrations.size());
	// The version still reads 1 after the failures, which is what makes the next opening attempt
	// the migration again.
	EXPECT_EQ(1, storedVersion());
	// The migration's I/O error does not count as damage, so the file is not moved aside.
	EXPECT_TRUE(fileExists(path));

	// The store stays usable: the next unit of work checks again.
	store->failMigration = false;
	store->keepDataFromVersion1 = true;
	EXPECT_TRUE(store->addParent("named"));
	// The old row survived both failed attempts and got its name from the third, successful one.
	EXPECT_EQ((std::vector<std::string>{"unnamed", "named"}), store->names());
	EXPECT_EQ(3, storedVersion());
}


TEST_F(DatabaseAccessTest, FailedInitialisationIsRetried)
{
	AutoPtr<TestStore> store = new TestStore(path);
	store->failInit = true;
	EXPECT_FALSE(store->addParent("a"));
	EXPECT_TRUE(log.has(Message::PRIO_ERROR, "Unexpected exception: SQLiteException: init failed, file: " + path));
	// Staying closed is what makes the retry work: an open connection would be reused without
	// another version check, and the tables would be missing.
	EXPECT_FALSE(store->isOpen());
	store->failInit = false;
	EXPECT_TRUE(store->addParent("a"));
	EXPECT_EQ((std::vector<std::string>{"a"}), store->names());
}


TEST_F(DatabaseAccessTest, NestedUnitsShareOneConnection)
{
	AutoPtr<TestStore> store = new TestStore(path);
	store->setCloseDelay(100);
	int before = opens();
	{
		DatabaseAccess::ScopedConnection outer(store.get());
		Database* db = &store->database();
		{
			DatabaseAccess::ScopedConnection inner(store.get());
			// Comparing addresses proves that the inner unit got the same connection object and
			// not a second one on the same file.
			EXPECT_EQ(db, &store->database());
			EXPECT_TRUE(store->addParent("inner"));
		}
		EXPECT_EQ(db, &store->database());
		// Only the outermost unit schedules the close: none is due yet.
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		// The 200 ms wait is twice the close delay, so a close scheduled by the inner unit or by
		// addParent() would have taken effect by now.
		EXPECT_TRUE(store->isOpen());
	}
	// The outer unit, the inner one and the one inside addParent() caused a single version check
	// between them.
	EXPECT_EQ(before + 1, opens());
	// The delay of 100 ms starts when the outer unit ends, so after 30 ms the store must still be
	// open.
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_TRUE(store->isOpen());
	EXPECT_TRUE(waitUntil([&] { return !store->isOpen(); }));
}


TEST_F(DatabaseAccessTest, ClosesAfterTheIdleTimeUnlessUsedAgain)
{
	AutoPtr<TestStore> store = new TestStore(path);
	store->setCloseDelay(400);
	ASSERT_TRUE(store->addParent("a"));
	// Taken after the first unit has ended, so the times below count from about the moment its
	// close was scheduled.
	auto start = std::chrono::steady_clock::now();
	std::this_thread::sleep_for(std::chrono::milliseconds(250));
	ASSERT_TRUE(store->addParent("b"));
	// The first close (due at 400 ms) was cancelled by the second unit.
	std::this_thread::sleep_for(start + std::chrono::milliseconds(550) - std::chrono::steady_clock::now());
	// At 550 ms the cancelled close of 400 ms is past and the new one, due at 650 ms, is still to
	// come. The wait is reckoned from start, so time spent in the second unit does not shift the
	// check.
	EXPECT_TRUE(store->isOpen());
	EXPECT_TRUE(waitUntil([&] { return !store->isOpen(); }));
	// The second unit ran at 250 ms or later, so its close is due at 250 + 400 = 650 ms at the
	// earliest; the bound of 640 leaves 10 ms for timer rounding.
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(640));
	// The next unit opens the file again.
	EXPECT_EQ((std::vector<std::string>{"a", "b"}), store->names());
	EXPECT_TRUE(store->isOpen());
}


TEST_F(DatabaseAccessTest, ReleasingTheStoreDropsItsPendingClose)
{
	AutoPtr<TestStore> store = new TestStore(path);
	store->setCloseDelay(20);
	ASSERT_TRUE(store->addParent("a"));
	// Gives up the test's reference while a close is still due in 20 ms. The 60 ms sleep lets that
	// time pass, so a close that had not been dropped would run against a released store.
	store = nullptr;
	std::this_thread::sleep_for(std::chrono::milliseconds(60));
	// The run loop goes on with other work.
	AutoPtr<TestStore> other = new TestStore(dir.file("Other.db"));
	other->setCloseDelay(10);
	ASSERT_TRUE(other->addParent("b"));
	// The second store's close runs on the same loop, so seeing it happen shows that the loop
	// survived the first store's release.
	EXPECT_TRUE(waitUntil([&] { return !other->isOpen(); }));
}


TEST_F(DatabaseAccessTest, FileRemovedWhileIdleIsCreatedAgain)
{
	AutoPtr<TestStore> store = new TestStore(path);
	ASSERT_TRUE(store->addParent("a"));
	// The connection is still open here, as the default delay is 300000 ms. On POSIX systems it
	// could go on serving the removed file, so the store has to notice that the path is gone.
	ASSERT_EQ(0, std::remove(path.c_str()));
	EXPECT_EQ(std::vector<std::string>(), store->names());
	// One initialisation for the original file and one for its replacement.
	EXPECT_EQ(2, store->initCount);
	EXPECT_EQ(3, storedVersion());
}


TEST_F(DatabaseAccessTest, DeleteDatabaseRemovesTheFileAndItsJournals)
{
	AutoPtr<TestStore> store = new TestStore(path);
	ASSERT_TRUE(store->addParent("a"));
	for (const char* suffix: {"-journal", "-wal", "-shm"})
		writeFile(path + suffix, "left over");
	store->deleteDatabase();
	EXPECT_FALSE(store->isOpen());
	for (const char* suffix: {"", "-journal", "-wal", "-shm"})
		EXPECT_FALSE(fileExists(path + suffix)) << suffix;
	EXPECT_EQ(std::vector<std::string>(), store->names());
	EXPECT_EQ(2, store->initCount);

	// Nothing to delete: logged, not thrown.
	AutoPtr<TestStore> missing = new TestStore(dir.file("Missing.db"));
	missing->deleteDatabase();
	EXPECT_FALSE(log.linesContaining("Could not delete database: ").empty());
}


TEST_F(DatabaseAccessTest, HandleExceptionKeepsOnlyDamagedFilesAside)
{
	struct Case
	{
		const char* message;
		bool damaged;
	};
	// The first two messages mean that the file itself is unusable. A lock or a constraint failure
	// says nothing about its content, so the file has to stay in place.
	const Case cases[] = {
		{"database disk image is malformed", true},
		{"file is not a database", true},
		{"database is locked", false},
		{"UNIQUE constraint failed: parent.id", false},
	};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(c.message);
		AutoPtr<TestStore> store = new TestStore(path);
		ASSERT_TRUE(store->addParent("a"));
		for (const char* suffix: {"-journal", "-wal", "-shm"})
			writeFile(path + suffix, "left over");
		Vornex::SQLite::Exception e(c.message);
		// The file is sound and the exception is made by hand from a message, so the outcome
		// depends on the message and not on real damage.
		store->handleException(e);
		for (const char* suffix: {"", "-journal", "-wal", "-shm"})
			EXPECT_EQ(!c.damaged, fileExists(path + suffix)) << suffix;

		// Users' data is never deleted: the file and its journals move
		// aside under one time-stamped name, which the log gives.
		const std::vector<std::string> aside = damagedCopies();
		// Four files for a damaged store: the database and its three journals. Otherwise nothing
		// may have been set aside.
		ASSERT_EQ(c.damaged ? 4u : 0u, aside.size());
		if (c.damaged)
		{
			const std::string& database = aside.front();
			EXPECT_EQ(0u, database.find(path + ".damaged-")) << database;
			for (std::size_t i = 1; i < aside.size(); ++i)
				EXPECT_EQ(0u, aside[i].find(database)) << aside[i];
			// The content shows that the journal was moved along with its database and not created
			// afresh.
			EXPECT_EQ(std::string("left over"), QuillonTest::readFile(database + "-wal"));
			EXPECT_TRUE(log.has(Message::PRIO_ERROR, "Database disk image " + path + " is malformed :( Keeping it as " + database));
		}
		// The copies and the files left in place are cleared away, so the next case counts from
		// zero and starts with a new store file.
		for (const std::string& file: aside)
			std::remove(file.c_str());
		for (const char* suffix: {"", "-journal", "-wal", "-shm"})
			std::remove((path + suffix).c_str());
	}
}


TEST_F(DatabaseAccessTest, RecoversFromADamagedFile)
{
	struct Case
	{
		const char* what;
		std::streamoff offset;
		std::string bytes;
		const char* error;
	};
	// The first case destroys SQLite's 100-byte header. The second leaves it intact and zeroes
	// bytes 100 to 399, where the root page of the schema table begins, so the file is recognised
	// but cannot be read.
	const Case cases[] = {
		{"header overwritten", 0, std::string(100, 'X'), "file is not a database"},
		{"schema page zeroed", 100, std::string(300, '\0'), "database disk image is malformed"},
	};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(c.what);
		std::remove(path.c_str());
		AutoPtr<TestStore> store = new TestStore(path);
		ASSERT_TRUE(store->addParent("before"));
		// Closed first so that the next unit of work opens the file again and meets the damage,
		// and is not served by a connection that already read the pages.
		store->close();
		overwrite(path, c.offset, c.bytes);

		// The first unit of work fails and the damaged file goes aside.
		EXPECT_EQ((std::vector<std::string>{"<failed>"}), store->names());
		EXPECT_TRUE(log.has(Message::PRIO_ERROR, std::string("Unexpected exception: SQLiteException: ") + c.error + ", file: " + path));
		EXPECT_FALSE(fileExists(path));
		const std::vector<std::string> aside = damagedCopies();
		ASSERT_FALSE(aside.empty());
		// Looks for the damaged bytes at their old offset, for example 300 zero bytes from
		// position 100 on. The copy set aside is thus the file as it was found, not a repaired
		// one.
		EXPECT_EQ(c.bytes, QuillonTest::readFile(aside.front()).substr(static_cast<std::size_t>(c.offset), c.bytes.size()));
		for (const std::string& file: aside)
			std::remove(file.c_str());
		// The next one starts a new, empty file.
		EXPECT_TRUE(store->addParent("after"));
		EXPECT_EQ((std::vector<std::string>{"after"}), store->names());
		EXPECT_EQ(3, storedVersion());
	}
}


TEST_F(DatabaseAccessTest, OpenFailureLeavesNothingOpen)
{
	// SQLite creates a missing file but not a missing folder, so opening fails until "sub" exists.
	std::string inMissingFolder = dir.file("sub/Store.db");
	AutoPtr<TestStore> store = new TestStore(inMissingFolder);
	EXPECT_FALSE(store->addParent("a"));
	EXPECT_FALSE(log.linesContaining("Unexpected exception: SQLiteException: unable to open database file").empty());
	EXPECT_FALSE(store->isOpen());
	// The mutex was given back: another thread gets a unit of work.
	std::thread other([&] { EXPECT_FALSE(store->addParent("b")); });
	other.join();
	// The same store object succeeds once the folder is there, so an earlier failure to open is
	// not remembered.
	std::filesystem::create_directory(dir.file("sub"));
	EXPECT_TRUE(store->addParent("c"));
}


TEST_F(DatabaseAccessTest, StoresAreReadableByTheOwnerOnly)
{
	// Under this mask a file created with mode 0644 or 0666 ends up as 0644, so the 0600 expected
	// below has to come from the store and not from the environment.
	const mode_t before = ::umask(022);
	AutoPtr<TestStore> store = new TestStore(path);
	ASSERT_TRUE(store->addParent("a"));
	struct stat status;
	ASSERT_EQ(0, ::stat(path.c_str(), &status));
	EXPECT_EQ(0600u, status.st_mode & 0777u);

	// A file made before by another mode is narrowed at the next open.
	store->close();
	// The mode is widened while the store is closed because narrowing happens on opening; on an
	// open connection the next unit would not get that far.
	ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
	ASSERT_TRUE(store->addParent("b"));
	ASSERT_EQ(0, ::stat(path.c_str(), &status));
	EXPECT_EQ(0600u, status.st_mode & 0777u);
	::umask(before);
}
