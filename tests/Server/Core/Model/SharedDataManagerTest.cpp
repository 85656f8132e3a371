#include "SharedDataTestSupport.h"
#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/SQLite/Database.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Model/SharedDataManager.h"

#include <Poco/File.h>

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::SQLite::Database;
using Vornex::Tindral::Data::DatabaseAccess;
using Vornex::Tindral::Logging::Message;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::SharedDataEntry;
using Vornex::Tindral::Model::SharedDataManager;
using Vornex::Tindral::Model::SharedDataStore;

namespace {

class SharedDataManagerTest: public ::testing::Test
{
protected:
	SharedDataManagerTest():
		dir("manager"),
		path(dir.file("SharedData.db")),
		published(state)
	{
		ensureRunLoop();
		SharedDataLog::instance().take();
	}

	void start()
	{
		store = new SharedDataStore(path);
		manager.reset(new SharedDataManager(store, state));
	}

	void stop()
	{
		manager.reset();
		store = nullptr;
	}

	SharedDataEntry::List get(const std::string& user, const SharedDataManager::ClientTimes& from)
	{
		return SharedDataEntry::List(manager->getEntries(user, from));
	}

	std::vector<std::string> clientsAndTimes(const SharedDataEntry::List& entries)
	{
		std::vector<std::string> result;
		for (const SharedDataEntry& entry: entries)
			result.push_back(entry.clientId + "@" + std::to_string(entry.timestamp.epochMicroseconds()));
		return result;
	}

	bool logged(const std::string& part)
	{
		for (const auto& line: SharedDataLog::instance().take())
			if (line.first == Message::PRIO_ERROR && line.second.find(part) != std::string::npos)
				return true;
		return false;
	}

	TempDir dir;
	std::string path;
	ManagerState state;
	PublishedState published;
	AutoPtr<SharedDataStore> store;
	std::unique_ptr<SharedDataManager> manager;
};

const std::regex UUID_FORM("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

} // namespace


TEST_F(SharedDataManagerTest, PublishesTheStateWhenCreated)
{
	start();
	Json::Value value = published.current();
	ASSERT_TRUE(value.isObject());
	EXPECT_EQ(std::vector<std::string>{"tag"}, value.getMemberNames());
	EXPECT_TRUE(std::regex_match(value["tag"].asString(), UUID_FORM)) << value["tag"].asString();
	EXPECT_EQ(1, state.getVersion());
	EXPECT_TRUE(fileExists(path));
}


TEST_F(SharedDataManagerTest, SavesAndReadsPerClientWithFromTimes)
{
	start();
	SharedDataEntry::List entries;
	entries.push_back(makeEntry("U", "B", 150, 1, "b1"));
	entries.push_back(makeEntry("U", "A", 100, 1, "a1"));
	entries.push_back(makeEntry("U", "A", 300, 2, "a2"));
	entries.push_back(makeEntry("V", "A", 500, 1));
	ManagerState::Version version = manager->saveEntries(entries);
	EXPECT_EQ(state.getVersion(), version);

	// Client by client in byte order of the ids, each after its own time.
	std::vector<std::string> all = clientsAndTimes(get("U", {{"B", Poco::Timestamp(0)}, {"A", Poco::Timestamp(0)}}));
	ASSERT_EQ(3u, all.size());
	std::sort(all.begin(), all.begin() + 2);
	EXPECT_EQ((std::vector<std::string>{"A@100", "A@300", "B@150"}), all);
	EXPECT_EQ((std::vector<std::string>{"A@300"}), clientsAndTimes(get("U", {{"A", Poco::Timestamp(100)}, {"B", Poco::Timestamp(150)}})));
	EXPECT_EQ((std::vector<std::string>{"A@500"}), clientsAndTimes(get("V", {{"A", Poco::Timestamp(0)}, {"B", Poco::Timestamp(0)}})));
	EXPECT_TRUE(get("U", {}).empty());
	EXPECT_TRUE(get("W", {{"A", Poco::Timestamp(0)}}).empty());

	// The state holds each user's clients with their newest time.
	EXPECT_EQ(parseJson("{\"U\":{\"A\":300,\"B\":150},\"V\":{\"A\":500}}"), published.withoutTag());
}


TEST_F(SharedDataManagerTest, EverySaveRepublishesWithANewTag)
{
	start();
	ASSERT_TRUE(published.changed());
	std::string firstTag = published.current()["tag"].asString();
	ManagerState::Version before = state.getVersion();

	EXPECT_EQ(before + 1, manager->saveEntries(SharedDataEntry::List()));
	ASSERT_TRUE(published.changed());
	std::string secondTag = published.current()["tag"].asString();
	EXPECT_NE(firstTag, secondTag);
	EXPECT_TRUE(std::regex_match(secondTag, UUID_FORM));

	// Also when every entry is refused.
	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "A", 500, 2, nullptr, {1})});
	ASSERT_TRUE(published.changed());
	EXPECT_EQ(before + 3, manager->saveEntries(SharedDataEntry::List{makeEntry("U", "B", 400, 1)}));
	EXPECT_TRUE(published.changed());
	EXPECT_EQ(parseJson("{\"U\":{\"A\":500}}"), published.withoutTag());

	// Reads publish nothing.
	get("U", {{"A", Poco::Timestamp(0)}});
	EXPECT_FALSE(published.changed());
	EXPECT_EQ(before + 3, state.getVersion());
}


TEST_F(SharedDataManagerTest, SupersedingWithinAndAcrossSaves)
{
	start();
	// [E1, E2] of one user, type and item: E2 replaces E1 in the same save.
	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "A", 100, 1, "x"), makeEntry("U", "A", 200, 1, "x")});
	EXPECT_EQ((std::vector<std::string>{"A@200"}), clientsAndTimes(get("U", {{"A", Poco::Timestamp(0)}})));

	// [E2, E1]: the older one is stored too, since nothing refuses it.
	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "B", 400, 2, "y"), makeEntry("U", "B", 300, 2, "y")});
	std::vector<std::string> both = clientsAndTimes(get("U", {{"B", Poco::Timestamp(0)}}));
	std::sort(both.begin(), both.end());
	EXPECT_EQ((std::vector<std::string>{"B@300", "B@400"}), both);

	// Client A's only entry is superseded by client C: A leaves the state.
	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "C", 250, 1)});
	EXPECT_TRUE(get("U", {{"A", Poco::Timestamp(0)}}).empty());
	EXPECT_EQ(parseJson("{\"U\":{\"B\":400,\"C\":250}}"), published.withoutTag());
}


TEST_F(SharedDataManagerTest, AFailingEntryLeavesNothingOfItsSave)
{
	start();
	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "A", 100, 1)});
	{
		// Another program makes entries of type 99 fail.
		Database db(path, DatabaseAccess::OPEN_FLAGS);
		db.execute("create trigger refuse_99 before insert on entry when new.type = 99 "
			"begin select raise(abort, 'type 99 refused'); end;");
	}
	ASSERT_TRUE(published.changed());
	ManagerState::Version before = state.getVersion();

	SharedDataEntry::List entries{makeEntry("U", "A", 200, 1), makeEntry("U", "B", 300, 2), makeEntry("U", "B", 400, 99)};
	// The caller learns that nothing was saved, with the database's reason.
	try
	{
		manager->saveEntries(entries);
		ADD_FAILURE() << "a failed save must not pass for a saved one";
	}
	catch (const Poco::WriteFileException& e)
	{
		EXPECT_NE(std::string::npos, e.displayText().find("type 99 refused")) << e.displayText();
	}
	EXPECT_TRUE(logged("Unexpected exception: ")) << "error logged";
	// The state is still republished after the error.
	EXPECT_EQ(before + 1, state.getVersion());
	EXPECT_TRUE(published.changed());

	// Not even the superseding first entry took effect.
	EXPECT_EQ((std::vector<std::string>{"A@100"}), clientsAndTimes(get("U", {{"A", Poco::Timestamp(0)}, {"B", Poco::Timestamp(0)}})));
	EXPECT_EQ(parseJson("{\"U\":{\"A\":100}}"), published.withoutTag());
	// The store goes on working.
	ManagerState::Version last = state.getVersion();
	EXPECT_EQ(last + 1, manager->saveEntries(SharedDataEntry::List{makeEntry("U", "B", 300, 2)}));
	EXPECT_EQ(parseJson("{\"U\":{\"A\":100,\"B\":300}}"), published.withoutTag());
}


TEST_F(SharedDataManagerTest, ADamagedFileIsDeletedAndTheStoreStartsEmpty)
{
	struct Case
	{
		const char* name;
		std::streamoff offset;
		const char* error;
	};
	// A destroyed header reads "file is not a database"; destroyed pages
	// read "database disk image is malformed".
	const Case cases[] = {{"header", 0, "file is not a database"}, {"pages", 4096, "database disk image is malformed"}};
	for (const Case& c: cases)
	{
		start();
		manager->saveEntries(SharedDataEntry::List{makeEntry("U", "A", 100, 1), makeEntry("U", "B", 200, 2)});
		// Closed, as after the idle time; then damaged on disk.
		store->close();
		overwrite(path, c.offset, std::string(c.offset == 0 ? 100 : 8192, '\x5A'));
		ASSERT_TRUE(published.changed());

		EXPECT_TRUE(get("U", {{"A", Poco::Timestamp(0)}}).empty()) << c.name;
		EXPECT_TRUE(logged(std::string("Unexpected exception: SQLiteException: ") + c.error)) << c.name;
		// The damaged file was deleted; republishing the state made a new one.
		{
			Database db(path, DatabaseAccess::OPEN_FLAGS);
			EXPECT_EQ(0, db.executeAndGet("select count(*) from entry").getInt()) << c.name;
			EXPECT_EQ("ok", db.executeAndGet("PRAGMA integrity_check").getText()) << c.name;
		}
		EXPECT_TRUE(published.changed()) << c.name;
		EXPECT_EQ(parseJson("{}"), published.withoutTag()) << c.name;
		manager->saveEntries(SharedDataEntry::List{makeEntry("U", "C", 300, 1)});
		EXPECT_EQ((std::vector<std::string>{"C@300"}), clientsAndTimes(get("U", {{"A", Poco::Timestamp(0)}, {"C", Poco::Timestamp(0)}}))) << c.name;
		stop();
		Poco::File(path).remove();
	}
}


TEST_F(SharedDataManagerTest, ADamagedFileAtStartIsReplaced)
{
	start();
	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "A", 100, 1)});
	stop();
	overwrite(path, 0, std::string(100, '\x5A'));

	start();
	EXPECT_TRUE(logged("Unexpected exception: "));
	EXPECT_EQ(parseJson("{}"), published.withoutTag());
	EXPECT_TRUE(get("U", {{"A", Poco::Timestamp(0)}}).empty());
	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "A", 200, 1)});
	EXPECT_EQ(parseJson("{\"U\":{\"A\":200}}"), published.withoutTag());
}


TEST_F(SharedDataManagerTest, DataSurvivesANewManager)
{
	start();
	manager->saveEntries(SharedDataEntry::List{makeEntry("U", "A", 100, 1, "x")});
	stop();
	start();
	EXPECT_EQ(parseJson("{\"U\":{\"A\":100}}"), published.withoutTag());
	EXPECT_EQ(1u, get("U", {{"A", Poco::Timestamp(0)}}).size());
}
