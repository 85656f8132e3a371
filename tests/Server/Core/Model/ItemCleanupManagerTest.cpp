/*
 * Checks when an ItemCleanupManager deletes converted files, using real files and a real SQLite
 * database in a temporary folder. Tests report accesses and ends of use for named clients, move an
 * injected clock forward, and look at the files and the row count. A finished download queues its
 * cleanup on the default run loop, so a test must call drainRunLoop before it looks at the result;
 * performCleanup does the same work directly.
 */
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Model/ItemCleanupManager.h"

#include "../Network/ItemServingTestSupport.h"
#include "QuillonTest/TempDir.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

using Vornex::Tindral::Model::ItemCleanupManager;
using Vornex::Tindral::Model::ItemId;
using NetworkTest::TestFileLoader;

namespace {

// Poco counts time in microseconds. The LL suffix makes the product 64 bits wide, as 3,600,000,000
// does not fit a 32-bit int.
const Poco::Timestamp::TimeDiff HOUR = 3600LL * 1000000;

class ItemCleanupManagerTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The default run loop belongs to the process and outlives a test. Asking for it throws
		// while there is none, so it is created only by the first test that needs it.
		try
		{
			Vornex::Foundation::RunLoop::defaultRunLoop();
		}
		catch (Poco::IllegalStateException&)
		{
			Vornex::Foundation::RunLoop::initDefaultRunLoop();
		}
		TestFileLoader::instance();
		now = Poco::Timestamp();
		// The manager reads time through the fixture, so hours pass only when a test calls
		// advance.
		manager = new ItemCleanupManager(dir.path() + "/cleanup.db", [this] { return currentTime(); });
	}

	void TearDown() override
	{
		// A cleanup queued by a finished download holds the manager and
		// writes its database: it ends before the folder is removed, or it
		// could make the database again in the folder being removed.
		drainRunLoop();
		// After the drain no queued cleanup holds the manager, so the fixture's reference is
		// dropped while the folder and the clock still exist.
		manager = nullptr;
	}

	Poco::Timestamp currentTime()
	{
		std::lock_guard<std::mutex> lock(clockMutex);
		return now;
	}

	void advance(Poco::Timestamp::TimeDiff microseconds)
	{
		std::lock_guard<std::mutex> lock(clockMutex);
		now += microseconds;
	}

	// Creates the file but tells the manager nothing; it becomes known there only through a client
	// call.
	ItemId file(const std::string& name)
	{
		const std::string path = dir.path() + "/" + name;
		QuillonTest::writeFile(path, "converted");
		return TestFileLoader::idFor(path);
	}

	static bool exists(const ItemId& itemId)
	{
		return Poco::File(TestFileLoader::instance().getItemPath(itemId)).exists();
	}

	// Opens its own read-only connection, which cannot create a missing database, and waits up to
	// five seconds for a lock. A failure gives -1, so it cannot pass for an empty table.
	int rows()
	{
		sqlite3* db = nullptr;
		int count = -1;
		if (sqlite3_open_v2((dir.path() + "/cleanup.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
		{
			sqlite3_busy_timeout(db, 5000);
			sqlite3_stmt* statement = nullptr;
			if (sqlite3_prepare_v2(db, "select count(*) from record", -1, &statement, nullptr) == SQLITE_OK
				&& sqlite3_step(statement) == SQLITE_ROW)
				count = sqlite3_column_int(statement, 0);
			sqlite3_finalize(statement);
		}
		// SQLite can hand back a handle even when opening fails, so this runs in both cases. The
		// statement must be finalized first, or the close is refused as busy.
		sqlite3_close(db);
		return count;
	}

	static void noOperation()
	{
	}

	static void drainRunLoop()
		/// Waits for the runs queued by finished downloads.
	{
		// Queues an empty callback and waits for it. This marks the end of earlier runs because
		// the loop takes them in order.
		Vornex::Foundation::RunLoop::defaultRunLoop()->perform<void>(
			Vornex::Foundation::Callback<void, Vornex::Foundation::NullType>(&noOperation)).wait();
	}

	QuillonTest::TempDir dir{"cleanup"};
	// Guards now, which a cleanup on the run loop may read while the test moves it.
	std::mutex clockMutex;
	Poco::Timestamp now;
	ItemCleanupManager::Ptr manager;
};

TEST_F(ItemCleanupManagerTest, FinishedDownloadDeletesAtOnceWhenNobodyElseUsesTheFile)
{
	const ItemId item = file("a.mp4");
	manager->clientAccessedItem("phone", item);
	EXPECT_EQ(1, rows());
	manager->clientDoneWithItem("phone", item, ItemCleanupManager::eDoneFinished);
	drainRunLoop();
	EXPECT_FALSE(exists(item));
	EXPECT_EQ(0, rows());
}

TEST_F(ItemCleanupManagerTest, FileStaysWhileAnotherClientStillUsesIt)
{
	const ItemId item = file("b.mp4");
	manager->clientAccessedItem("phone", item);
	manager->clientAccessedItem("tablet", item);
	manager->clientDoneWithItem("phone", item, ItemCleanupManager::eDoneFinished);
	manager->performCleanup();
	EXPECT_TRUE(exists(item));
	manager->clientDoneWithItem("tablet", item, ItemCleanupManager::eDoneFinished);
	drainRunLoop();
	EXPECT_FALSE(exists(item));
}

TEST_F(ItemCleanupManagerTest, CancelledDownloadKeepsTheFileForFourHours)
{
	const ItemId item = file("c.mp4");
	manager->clientAccessedItem("phone", item);
	manager->clientDoneWithItem("phone", item, ItemCleanupManager::eDoneCancelled);
	// One second short of four hours the file stays; two seconds more make it four hours and one
	// second, and it goes.
	advance(4 * HOUR - 1000000);
	manager->performCleanup();
	EXPECT_TRUE(exists(item));
	advance(2000000);
	manager->performCleanup();
	EXPECT_FALSE(exists(item));
	EXPECT_EQ(0, rows());
}

TEST_F(ItemCleanupManagerTest, DirectStreamsAloneNeverDelete)
{
	const ItemId item = file("d.mp4");
	manager->clientAccessedItem("ItemRequestHandler", item);
	manager->performCleanup();
	EXPECT_TRUE(exists(item));
	manager->clientDoneWithItem("ItemRequestHandler", item, ItemCleanupManager::eDoneStreamEnded);
	// Well past the four hours that free a cancelled download, yet an ended stream does not count
	// as a reason to delete.
	advance(10 * HOUR);
	manager->performCleanup();
	EXPECT_TRUE(exists(item));
	// The access and the end of the stream are kept as separate rows.
	EXPECT_EQ(2, rows());

	// A running direct stream also keeps a finished download's file.
	manager->clientAccessedItem("ItemRequestHandler", item);
	manager->clientAccessedItem("phone", item);
	manager->clientDoneWithItem("phone", item, ItemCleanupManager::eDoneFinished);
	manager->performCleanup();
	EXPECT_TRUE(exists(item));
}

TEST_F(ItemCleanupManagerTest, FetchingAgainMakesTheClientAUserAgain)
{
	const ItemId item = file("e.mp4");
	manager->clientAccessedItem("tablet", item);
	manager->clientDoneWithItem("tablet", item, ItemCleanupManager::eDoneCancelled);
	manager->clientAccessedItem("phone", item);
	manager->clientDoneWithItem("phone", item, ItemCleanupManager::eDoneCancelled);
	manager->clientAccessedItem("phone", item);
	// Tablet's cancellation is now old enough, but phone's latest entry is an access, and one
	// current user is enough to keep the file.
	advance(5 * HOUR);
	manager->performCleanup();
	EXPECT_TRUE(exists(item)); // phone fetches again: still a user
	manager->clientDoneWithItem("phone", item, ItemCleanupManager::eDoneCancelled);
	advance(5 * HOUR);
	manager->performCleanup();
	EXPECT_FALSE(exists(item));
}

TEST_F(ItemCleanupManagerTest, MissingAndUnresolvableFilesAreForgotten)
{
	const ItemId item = file("f.mp4");
	manager->clientAccessedItem("phone", item);
	Poco::File(TestFileLoader::instance().getItemPath(item)).remove();
	// No loader has this name, so the id cannot be turned into a path; the cleanup must drop its
	// row and carry on.
	ItemId unknown("NoSuchLoader");
	(*unknown.properties())["x"] = Vornex::Tindral::Model::Value("y");
	manager->clientAccessedItem("phone", unknown);
	EXPECT_EQ(2, rows());
	manager->performCleanup();
	EXPECT_EQ(0, rows());
}

TEST_F(ItemCleanupManagerTest, OnlyRecordedFilesAreTouched)
{
	const ItemId recorded = file("g.mp4");
	const ItemId other = file("h.mp4");
	// An end of use without an earlier access is enough to record the file and have it deleted.
	manager->clientDoneWithItem("phone", recorded, ItemCleanupManager::eDoneFinished);
	drainRunLoop();
	EXPECT_FALSE(exists(recorded));
	EXPECT_TRUE(exists(other));
}

TEST_F(ItemCleanupManagerTest, DatabaseIsCreatedWithItsSchemaAndSurvivesANewManager)
{
	const ItemId item = file("i.mp4");
	manager->clientAccessedItem("phone", item);
	// The new manager is built on the same database before the assignment releases the old one.
	manager = new ItemCleanupManager(dir.path() + "/cleanup.db", [this] { return currentTime(); });
	EXPECT_EQ(1, rows());
	EXPECT_TRUE(exists(item));
}

} // namespace
