/*
 * Checks the shared-data entry's JSON form and then the store's rules for writing, superseding,
 * refusing and reading entries. The entry tests need no database. The store tests work on a file
 * in a temporary folder: write() and read() both go through unit(), which holds a connection and a
 * new quark cache for one unit of work, so what one step stores reaches the next through the file
 * and not through the cache. Some tests open the same file with a second connection, to look at
 * its rows or to set an older schema version.
 */
#include "SharedDataTestSupport.h"
#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/SQLite/Database.h"
#include "Vornex/SQLite/ScopedTransaction.h"
#include "Vornex/SQLite/Statement.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Model/SharedDataStore.h"
#include "Vornex/Tindral/PathManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::SQLite::Database;
using Vornex::Tindral::Data::DatabaseAccess;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Model::SharedDataEntry;
using Vornex::Tindral::Model::SharedDataStore;

namespace {

// Gives one text for the whole entry, so two entries can be compared in one go. Absent fields are
// left out of it, so an absent string and an empty one give different texts.
std::string compact(const SharedDataEntry& entry)
{
	Json::Value value;
	entry.serialize(value);
	return JsonTextWriter::writeCompact(value);
}


class SharedDataStoreTest: public ::testing::Test
{
protected:
	SharedDataStoreTest():
		dir("shared"),
		path(dir.file("SharedData.db")),
		store(new SharedDataStore(path))
	{
		ensureRunLoop();
	}

	template <class F>
	auto unit(F f) -> decltype(f(std::declval<SharedDataStore::QuarkCache&>()))
		/// Runs f in one unit of work with a fresh cache, as the manager does.
	{
		// Held until f has returned, so the calls f makes on the store run within one connection
		// scope.
		DatabaseAccess::ScopedConnection connection(store.get());
		SharedDataStore::QuarkCache cache;
		return f(cache);
	}

	// Returns what writeEntry says: false means the entry was refused. The transaction is
	// committed in both cases.
	bool write(const SharedDataEntry& entry)
		/// In a transaction, as the manager writes (and fewer syncs).
	{
		return unit([&](SharedDataStore::QuarkCache& cache) {
			Vornex::SQLite::ScopedTransaction transaction(store->database());
			bool written = store->writeEntry(entry, cache);
			transaction.commit();
			return written;
		});
	}

	// The bound is exclusive, so the default of -1 includes entries from time 0 on.
	SharedDataEntry::List read(const std::string& user, const std::string& client, Poco::Int64 after = -1)
	{
		return unit([&](SharedDataStore::QuarkCache& cache) {
			return SharedDataEntry::List(store->getEntries(user, client, Poco::Timestamp(after), cache));
		});
	}

	// Sorted, so that the tests do not depend on the order in which the store returns entries.
	std::vector<Poco::Int64> times(const std::string& user, const std::string& client)
	{
		std::vector<Poco::Int64> result;
		for (const SharedDataEntry& entry: read(user, client))
			result.push_back(entry.timestamp.epochMicroseconds());
		std::sort(result.begin(), result.end());
		return result;
	}

	TempDir dir;
	std::string path;
	// Released before the folder is removed, being declared after it.
	AutoPtr<SharedDataStore> store;
};

} // namespace


TEST(SharedDataEntryTest, DefaultEntry)
{
	// Taken before the entry is made; with the time taken afterwards it brackets the entry's
	// default time, which is the moment of construction.
	Poco::Timestamp before;
	SharedDataEntry entry;
	EXPECT_TRUE(entry.userId.empty());
	EXPECT_TRUE(entry.clientId.empty());
	EXPECT_GE(entry.timestamp, before);
	EXPECT_LE(entry.timestamp, Poco::Timestamp());
	EXPECT_EQ(0, entry.type);
	EXPECT_EQ(0, entry.dataVersion);
	EXPECT_TRUE(entry.itemId.isNull());
	EXPECT_TRUE(entry.stringData.isNull());
	EXPECT_TRUE(entry.binaryData.isNull());
	EXPECT_TRUE(entry.typesToRemove.empty());
}


TEST(SharedDataEntryTest, JsonFormOmitsAbsentFields)
{
	SharedDataEntry minimal = makeEntry("u", "c", 1700000000123456, 7);
	minimal.dataVersion = 3;
	// The JSON library keeps object members in byte order of their names.
	EXPECT_EQ("{\"clientId\":\"c\",\"dataVersion\":3,\"timestamp\":1700000000123456,\"type\":7,\"userId\":\"u\"}",
		compact(minimal));

	SharedDataEntry full = makeEntry("u", "c", 5, -2, "item", {4, 4, 1});
	full.stringData = String("text");
	// The three bytes split into the 6-bit groups 0, 15, 60 and 16, which Base64 writes as "AP8Q",
	// without padding.
	full.binaryData = Vector<unsigned char>{0x00, 0xff, 0x10};
	EXPECT_EQ("{\"binaryData\":\"AP8Q\",\"clientId\":\"c\",\"dataVersion\":0,\"itemId\":\"item\",\"stringData\":\"text\","
		"\"timestamp\":5,\"type\":-2,\"typesToRemove\":[4,4,1],\"userId\":\"u\"}", compact(full));

	// An empty byte payload is present but empty; a long one wraps its
	// Base64 lines with CR LF.
	SharedDataEntry bytes = makeEntry("u", "c", 5, 0);
	bytes.binaryData = Vector<unsigned char>();
	Json::Value value;
	bytes.serialize(value);
	EXPECT_EQ("", value["binaryData"].asString());
	// 60 bytes make 80 Base64 characters, more than one line of 72, so the first break is at
	// position 72.
	Vector<unsigned char> sixty;
	sixty.resize(60, 'a');
	bytes.binaryData = sixty;
	bytes.serialize(value);
	std::string text = value["binaryData"].asString();
	EXPECT_EQ(72u, text.find("\r\n")) << text;
}


TEST(SharedDataEntryTest, DeserializeReadsWhatSerializeWrites)
{
	SharedDataEntry full = makeEntry("user", "client", 1234567890123, 9, "x", {2, 2});
	full.dataVersion = 12;
	// An empty string must come back as present and empty, not as absent.
	full.stringData = String("");
	// 100 bytes make 136 Base64 characters, so decoding has to cope with the line break that
	// serialize puts in.
	Vector<unsigned char> hundred;
	hundred.resize(100, 0x7f);
	full.binaryData = hundred;
	Json::Value value;
	full.serialize(value);

	SharedDataEntry back;
	back.deserialize(value);
	EXPECT_EQ(compact(full), compact(back));
	EXPECT_EQ("", back.stringData.value());
	EXPECT_EQ(100u, back.binaryData.value().size());

	// A time before 1970 survives the trip too.
	SharedDataEntry early = makeEntry("u", "c", -5, 1);
	early.serialize(value);
	SharedDataEntry earlyBack;
	earlyBack.deserialize(value);
	EXPECT_EQ(-5, earlyBack.timestamp.epochMicroseconds());
}


TEST(SharedDataEntryTest, DeserializeIsLenientWithMissingAndNullMembers)
{
	SharedDataEntry entry;
	// Null members count as missing. A number is accepted where text is expected, 42 giving "42",
	// and a fraction is cut off, 2.9 giving 2.
	entry.deserialize(parseJson("{\"userId\":null,\"itemId\":null,\"stringData\":null,\"binaryData\":null,"
		"\"typesToRemove\":null,\"type\":2.9,\"clientId\":42}"));
	EXPECT_EQ("", entry.userId);
	EXPECT_EQ("42", entry.clientId);
	// A missing timestamp sets the time to 0; it does not leave the construction time in place.
	EXPECT_EQ(0, entry.timestamp.epochMicroseconds());
	EXPECT_EQ(2, entry.type);
	EXPECT_EQ(0, entry.dataVersion);
	EXPECT_TRUE(entry.itemId.isNull());
	EXPECT_TRUE(entry.stringData.isNull());
	EXPECT_TRUE(entry.binaryData.isNull());
	EXPECT_TRUE(entry.typesToRemove.empty());

	SharedDataEntry spaced;
	// Spaces and line breaks are skipped wherever they stand in the Base64 text, even inside a
	// group of four.
	spaced.deserialize(parseJson("{\"binaryData\":\" AP\\r\\n8Q \"}"));
	EXPECT_EQ((Vector<unsigned char>{0x00, 0xff, 0x10}), spaced.binaryData.value());
}


TEST(SharedDataEntryTest, DeserializeThrowsForValuesThatDoNotConvert)
{
	// Conversion is not symmetric: a number may become text, but the text "7" is not taken as a
	// type. 4294967296 is 2^32 and too large for an int; 18446744073709551615 is 2^64 - 1 and too
	// large for a signed 64-bit time.
	const char* const cases[] = {
		"{\"userId\":[1]}",
		"{\"clientId\":{}}",
		"{\"type\":\"7\"}",
		"{\"type\":4294967296}",
		"{\"timestamp\":\"now\"}",
		"{\"timestamp\":18446744073709551615}",
		"{\"typesToRemove\":[\"a\"]}",
		"{\"typesToRemove\":{\"a\":1}}",
		"{\"binaryData\":\"not*base64\"}",
		"[1]",
		"7",
	};
	for (const char* text: cases)
	{
		SharedDataEntry entry;
		EXPECT_ANY_THROW(entry.deserialize(parseJson(text))) << text;
	}
}


TEST_F(SharedDataStoreTest, UsesItsFileInTheApplicationSupportFolder)
{
	// The file name is appended without a separator, so this relies on getPath returning a path
	// that ends with one.
	std::string expected = Vornex::Tindral::PathManager::instance()->getPath(
		Vornex::Tindral::PathManager::PATH_APPLICATION_SUPPORT) + "Data/SharedData.db";
	AutoPtr<SharedDataStore> standard = new SharedDataStore;
	EXPECT_EQ(expected, standard->path());
	EXPECT_EQ(2, standard->schemaVersion());
}


TEST_F(SharedDataStoreTest, EntriesReadBackWithEveryField)
{
	SharedDataEntry full = makeEntry("U", "A", 1700000000000001, 4, "item-1", {3, 3});
	full.dataVersion = -8;
	full.stringData = String("");
	// Zero bytes inside and at the start show that the payload is stored by length and not cut at
	// the first zero.
	full.binaryData = Vector<unsigned char>{0, 1, 2, 0, 255};
	ASSERT_TRUE(write(full));

	// Has another type than the first entry; with the same type and no item it would delete it.
	SharedDataEntry emptyBytes = makeEntry("U", "A", 1700000000000002, 5);
	emptyBytes.binaryData = Vector<unsigned char>();
	ASSERT_TRUE(write(emptyBytes));

	SharedDataEntry::List entries = read("U", "A");
	ASSERT_EQ(2u, entries.size());
	// Picked by type, since the order of the returned entries is not assumed.
	const SharedDataEntry& first = entries[0].type == 4 ? entries[0] : entries[1];
	const SharedDataEntry& second = entries[0].type == 4 ? entries[1] : entries[0];
	EXPECT_EQ(compact(full), compact(first));
	EXPECT_EQ((Vector<int>{3, 3}), first.typesToRemove);
	// An empty byte payload is stored as NULL and comes back absent.
	EXPECT_TRUE(second.binaryData.isNull());
	EXPECT_TRUE(second.typesToRemove.empty());
	EXPECT_EQ(std::string::npos, compact(second).find("typesToRemove"));
}


TEST_F(SharedDataStoreTest, ReadsOnlyTheUsersAndClientsNewerEntries)
{
	// Each entry has its own item, which keeps the newer ones from deleting the older.
	ASSERT_TRUE(write(makeEntry("U", "A", 100, 1, "a")));
	ASSERT_TRUE(write(makeEntry("U", "A", 200, 1, "b")));
	ASSERT_TRUE(write(makeEntry("U", "B", 300, 1, "c")));
	ASSERT_TRUE(write(makeEntry("V", "A", 400, 1, "d")));

	EXPECT_EQ((std::vector<Poco::Int64>{100, 200}), times("U", "A"));
	EXPECT_EQ((std::vector<Poco::Int64>{300}), times("U", "B"));
	EXPECT_EQ((std::vector<Poco::Int64>{400}), times("V", "A"));

	// The lower bound is exclusive.
	EXPECT_EQ(1u, read("U", "A", 100).size());
	EXPECT_EQ(2u, read("U", "A", 99).size());
	EXPECT_EQ(0u, read("U", "A", 200).size());
}


TEST_F(SharedDataStoreTest, NewerEntryDeletesOlderOfItsUserAndType)
{
	ASSERT_TRUE(write(makeEntry("U", "A", 100, 1)));
	ASSERT_TRUE(write(makeEntry("U", "B", 200, 1, "x")));
	ASSERT_TRUE(write(makeEntry("U", "A", 150, 2)));
	ASSERT_TRUE(write(makeEntry("V", "A", 50, 1)));
	// The entry at 200 is newer and of the same type, but it has an item, so the entry without one
	// at 100 stays.
	EXPECT_EQ((std::vector<Poco::Int64>{100, 150}), times("U", "A"));
	EXPECT_EQ((std::vector<Poco::Int64>{200}), times("U", "B"));

	// Without an item it supersedes the older entries of every item and of
	// none, from any client; other types and users stay.
	ASSERT_TRUE(write(makeEntry("U", "C", 300, 1)));
	EXPECT_EQ((std::vector<Poco::Int64>{150}), times("U", "A"));
	EXPECT_TRUE(times("U", "B").empty());
	EXPECT_EQ((std::vector<Poco::Int64>{300}), times("U", "C"));
	EXPECT_EQ((std::vector<Poco::Int64>{50}), times("V", "A"));
}


TEST_F(SharedDataStoreTest, EntryWithAnItemSupersedesOnlyThatItem)
{
	ASSERT_TRUE(write(makeEntry("U", "A", 100, 1, "x")));
	ASSERT_TRUE(write(makeEntry("U", "A", 110, 1, "y")));
	ASSERT_TRUE(write(makeEntry("U", "A", 120, 1)));
	ASSERT_TRUE(write(makeEntry("U", "B", 200, 1, "x")));
	// The entry without an item at 120 had already deleted 100 and 110. The later one for "x"
	// finds no older entry of its item and leaves 120 alone.
	EXPECT_EQ((std::vector<Poco::Int64>{120}), times("U", "A"));

	// Same time: kept beside the stored one; only strictly older ones go.
	ASSERT_TRUE(write(makeEntry("U", "C", 200, 1, "x")));
	EXPECT_EQ((std::vector<Poco::Int64>{200}), times("U", "B"));
	EXPECT_EQ((std::vector<Poco::Int64>{200}), times("U", "C"));
}


TEST_F(SharedDataStoreTest, TypesToRemoveRefuseWritesThatAreNotNewer)
{
	// The stored entry has type 2 and lists type 1 for removal; the entry then written has type 1.
	// "stored" says whether that write is accepted.
	struct Case
	{
		bool storedHasItem;
		const char* item;
		Poco::Int64 time;
		bool stored;
	};
	// A write is refused up to and including the stored time: 400 and 500 are refused, 501 goes
	// in. A stored entry with an item refuses that item alone, while one without an item refuses
	// entries with any item or none.
	const Case cases[] = {
		// D: type 2, item "x", time 500, removes type 1.
		{true, "x", 400, false},
		{true, "x", 500, false},
		{true, "x", 501, true},
		{true, "y", 400, true},
		{true, nullptr, 400, true},
		// D': type 2, no item, time 500, removes type 1.
		{false, "x", 400, false},
		{false, "y", 500, false},
		{false, nullptr, 500, false},
		{false, nullptr, 501, true},
	};
	// Another user's entry of that kind refuses nothing.
	ASSERT_TRUE(write(makeEntry("V", "A", 900, 2, nullptr, {1})));
	int n = 0;
	for (const Case& c: cases)
	{
		// Each case has a user of its own: every rule works within one user.
		std::string user = "U" + std::to_string(n++);
		// Written by client "A" while the tested entry comes from "B", so the refusal is shown to
		// work across clients and the two can be counted apart.
		ASSERT_TRUE(write(makeEntry(user, "A", 500, 2, c.storedHasItem ? "x" : nullptr, {1})));
		std::string label = std::string(c.storedHasItem ? "D" : "D'") + " item " + (c.item ? c.item : "none")
			+ " time " + std::to_string(c.time);
		EXPECT_EQ(c.stored, write(makeEntry(user, "B", c.time, 1, c.item))) << label;
		EXPECT_EQ(c.stored ? 1u : 0u, read(user, "B").size()) << label;
		// The accepted entry has type 1 and so does not supersede the stored one of type 2.
		EXPECT_EQ(1u, read(user, "A").size()) << label;
	}
}


TEST_F(SharedDataStoreTest, UserAndClientSummaries)
{
	unit([&](SharedDataStore::QuarkCache& cache) {
		EXPECT_TRUE(store->getUserIds(cache).empty());
		// A client without entries gives time 0, not an error.
		EXPECT_EQ(0, store->getMaxTimestampForClient("U", "A", cache).epochMicroseconds());
		return 0;
	});
	ASSERT_TRUE(write(makeEntry("U", "A", 100, 1, "a")));
	ASSERT_TRUE(write(makeEntry("U", "A", 300, 1, "b")));
	ASSERT_TRUE(write(makeEntry("U", "B", 200, 2)));
	ASSERT_TRUE(write(makeEntry("V", "A", 400, 1)));

	unit([&](SharedDataStore::QuarkCache& cache) {
		Vector<String> users = store->getUserIds(cache);
		std::sort(users.begin(), users.end());
		EXPECT_EQ((Vector<String>{"U", "V"}), users);
		Vector<String> clients = store->getClientIdsForUserId("U", cache);
		std::sort(clients.begin(), clients.end());
		EXPECT_EQ((Vector<String>{"A", "B"}), clients);
		EXPECT_EQ((Vector<String>{"A"}), store->getClientIdsForUserId("V", cache));
		EXPECT_EQ(300, store->getMaxTimestampForClient("U", "A", cache).epochMicroseconds());
		EXPECT_EQ(200, store->getMaxTimestampForClient("U", "B", cache).epochMicroseconds());
		// Both "V" and "B" are known ids by now, but there is no entry for the two together, so
		// the answer is still 0.
		EXPECT_EQ(0, store->getMaxTimestampForClient("V", "B", cache).epochMicroseconds());
		return 0;
	});
}


TEST_F(SharedDataStoreTest, QuarksAreSharedByUserAndClientIdsAndAddedByReads)
{
	// User and client have the same text, which must lead to one quark row, not two.
	ASSERT_TRUE(write(makeEntry("same", "same", 100, 1)));
	// Looking up ids that were not seen before adds quarks for them although no entry is found;
	// the list at the end contains both.
	EXPECT_TRUE(read("never", "written").empty());
	unit([&](SharedDataStore::QuarkCache& cache) {
		Poco::Int64 same = store->quarkForString("same", cache);
		EXPECT_EQ("same", store->stringForQuark(same, cache));
		EXPECT_EQ("", store->stringForQuark(987654, cache));
		// The failed lookup is remembered too: the unknown quark now has its place in the cache.
		EXPECT_EQ(1u, cache.stringForQuark->count(987654));
		return 0;
	});
	Database db(path, DatabaseAccess::OPEN_FLAGS);
	Vornex::SQLite::Statement rows(db, "select string from quark order by id");
	std::vector<std::string> strings;
	while (rows.executeStep())
		strings.push_back(rows.getColumn(0).getText());
	EXPECT_EQ((std::vector<std::string>{"same", "never", "written"}), strings);
}


TEST_F(SharedDataStoreTest, CacheAnswersWithoutTheTable)
{
	// A cache filled in this unit of work is trusted: the same text gives
	// the same quark even after the row went away behind the store's back.
	unit([&](SharedDataStore::QuarkCache& cache) {
		Poco::Int64 quark = store->quarkForString("cached", cache);
		// Removes the row directly through the database, so the cache is the one place left that
		// still knows the quark.
		store->database().execute("delete from quark");
		EXPECT_EQ(quark, store->quarkForString("cached", cache));
		// The table is still empty, so the second lookup was answered by the cache and did not
		// insert the text again.
		EXPECT_EQ(0, store->database().executeAndGet("select count(*) from quark").getInt());
		return 0;
	});
}


TEST_F(SharedDataStoreTest, AnOlderSchemaVersionIsEmptiedAndRecreated)
{
	ASSERT_TRUE(write(makeEntry("U", "A", 100, 1)));
	// Closed so that the next use has to open the file again and meets the changed version.
	store->close();
	{
		// The block ends this connection before the store opens the file again.
		Database db(path, DatabaseAccess::OPEN_FLAGS);
		db.execute("update schema_version set version = 1");
	}
	// The entry at 100 is gone: a file with an older version is emptied, not converted.
	EXPECT_TRUE(read("U", "A").empty());
	ASSERT_TRUE(write(makeEntry("U", "A", 200, 1)));
	EXPECT_EQ((std::vector<Poco::Int64>{200}), times("U", "A"));
	store->close();
	Database db(path, DatabaseAccess::OPEN_FLAGS);
	// Shows that the version was written back as 2, so a later opening does not empty the file
	// again.
	EXPECT_EQ(2, db.executeAndGet("select version from schema_version").getInt());
}
