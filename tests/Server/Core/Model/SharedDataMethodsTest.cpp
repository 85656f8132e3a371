// The two JSON methods, called as the envelope calls them: with a request
// context that says who the caller is.

#include "SharedDataTestSupport.h"
#include "../Data/DataTestSupport.h"
#include "../Network/FakeHTTPExchange.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Model/SharedDataManager.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::SharedDataEntry;
using Vornex::Tindral::Model::SharedDataManager;
using Vornex::Tindral::Model::SharedDataStore;
using Vornex::Tindral::Network::AuthenticationException;
using Vornex::Tindral::Network::JsonHandler;
using Vornex::Tindral::Network::JsonRequestHandlerFactory;

namespace {

// The caller that call() and its wrappers assume, so a test that names no user acts as this one.
// Ids are matched with their case: "ID-ALICE" counts as someone else further down.
const char ALICE[] = "id-alice";
const char BOB[] = "id-bob";

// Drives the handler against a real store file in a temporary folder. The fixture has a
// ManagerState of its own, so version steps and change checks are not disturbed by the
// process-wide instance.
class SharedDataMethodsTest: public ::testing::Test
{
protected:
	SharedDataMethodsTest():
		dir("methods"),
		request("/json-1.0", "", "192.0.2.10:50000"),
		published(state)
	{
		ensureRunLoop();
		store = new SharedDataStore(dir.file("SharedData.db"));
		// The manager works on the same state object that published watches; this is what lets a
		// test see a save both as a version step and as a published change.
		manager.reset(new SharedDataManager(store, state));
		handler = new SharedDataManager::JsonHandler(manager.get());
	}

	// Calls handleMethod directly, with a context built from the given user id and authentication
	// flag. Exceptions pass through to the test, which is how refusals and malformed input are
	// observed.
	Json::Value call(const std::string& method, const Json::Value& params, const std::string& userId = ALICE,
		bool authenticated = true)
	{
		JsonHandler::RequestContext context(request, "client", 200.0, authenticated, userId, "name", "device");
		String error;
		Json::Value result = handler->handleMethod(method, params, error, context);
		// A throwing call skips this check, so it covers the calls that return: they must leave
		// the error text empty.
		EXPECT_EQ("", error);
		return result;
	}

	Json::Value callText(const std::string& method, const std::string& params, const std::string& userId = ALICE)
	{
		return call(method, parseJson(params), userId);
	}

	Json::Value save(const std::string& params, const std::string& userId = ALICE)
	{
		return callText("saveSharedDataEntries", params, userId);
	}

	Json::Value get(const std::string& params, const std::string& userId = ALICE)
	{
		return callText("getSharedDataEntries", params, userId);
	}

	std::string stored(const std::string& user)
		/// Every entry of the user's clients "A" and "B", compact.
	{
		// The lower bound is exclusive, so -1 lets an entry with time 0 through. A saved entry
		// without a timestamp gets time 0, as in several malformed cases below; a bound of 0 would
		// hide it.
		SharedDataManager::ClientTimes from;
		(*from)["A"] = Poco::Timestamp(-1);
		(*from)["B"] = Poco::Timestamp(-1);
		// Stays a null value until the first append, so a user with nothing stored gives the text
		// "null", which tests compare with.
		Json::Value all;
		for (const SharedDataEntry& entry: SharedDataEntry::List(manager->getEntries(user, from)))
		{
			Json::Value value;
			entry.serialize(value);
			all.append(value);
		}
		return JsonTextWriter::writeCompact(all);
	}

	// Declared first and so destroyed last: the folder outlives the store and the manager that
	// work on the file in it.
	TempDir dir;
	FakeRequest request;
	ManagerState state;
	PublishedState published;
	AutoPtr<SharedDataStore> store;
	std::unique_ptr<SharedDataManager> manager;
	// Declared after manager and so released before it, since it was built from the manager's raw
	// pointer.
	AutoPtr<SharedDataManager::JsonHandler> handler;
};

} // namespace


TEST_F(SharedDataMethodsTest, NeedsCredentialsFromAnyAddress)
{
	EXPECT_TRUE(handler->needsAuthentication());
	EXPECT_FALSE(handler->localhostOnly());
	EXPECT_STREQ("saveSharedDataEntries", Vornex::Tindral::Model::SAVE_SHARED_ENTRIES);
	EXPECT_STREQ("getSharedDataEntries", Vornex::Tindral::Model::GET_SHARED_ENTRIES);
}


TEST_F(SharedDataMethodsTest, RegistersOneHandlerUnderBothNamesAndPublishesFirst)
{
	JsonRequestHandlerFactory factory;
	SharedDataManager::JsonHandler::registerHandlers(factory);
	AutoPtr<JsonHandler> saveHandler = factory.getHandler("saveSharedDataEntries");
	ASSERT_FALSE(saveHandler.isNull());
	// Comparing the pointers shows one shared object, not two handlers of the same kind.
	EXPECT_EQ(saveHandler.get(), factory.getHandler("getSharedDataEntries").get());
	// The process's manager exists now and has published its state.
	PublishedState processState(ManagerState::instance());
	// The tag is enough to show that something was published. The other members would depend on
	// what the process-wide manager holds, which this test does not control.
	EXPECT_TRUE(processState.current().isMember("tag"));
}


TEST_F(SharedDataMethodsTest, SaveAnswersTheVersionAndGetAnswersTheEntries)
{
	ManagerState::Version before = state.getVersion();
	Json::Value result = save("[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"timestamp\":100,\"type\":1,\"itemId\":\"x\","
		"\"dataVersion\":2,\"stringData\":\"s\",\"binaryData\":\"AP8Q\",\"typesToRemove\":[5,5]},"
		"{\"userId\":\"id-alice\",\"clientId\":\"B\",\"timestamp\":200,\"type\":2}]");
	ASSERT_TRUE(result.isObject());
	EXPECT_EQ(std::vector<std::string>{"managerStateVersion"}, result.getMemberNames());
	EXPECT_TRUE(result["managerStateVersion"].isInt64());
	// The list counts as one save: two entries, but the version goes up by 1.
	EXPECT_EQ(before + 1, result["managerStateVersion"].asInt64());
	EXPECT_EQ(state.getVersion(), result["managerStateVersion"].asInt64());
	// The published value maps user id to client id to time. The tag is taken out because its
	// value is not predictable here.
	EXPECT_EQ(parseJson("{\"id-alice\":{\"A\":100,\"B\":200}}"), published.withoutTag());

	// The repeated type in [5,5] survives. The second entry was saved without a dataVersion and
	// comes back with 0, while its absent item and payloads stay out of the answer.
	EXPECT_EQ(parseJson("[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"timestamp\":100,\"type\":1,\"itemId\":\"x\","
		"\"dataVersion\":2,\"stringData\":\"s\",\"binaryData\":\"AP8Q\",\"typesToRemove\":[5,5]},"
		"{\"userId\":\"id-alice\",\"clientId\":\"B\",\"timestamp\":200,\"type\":2,\"dataVersion\":0}]"),
		get("{\"userId\":\"id-alice\",\"from\":{\"B\":0,\"A\":0}}"));
}


TEST_F(SharedDataMethodsTest, GetReadsFromLeniently)
{
	// The three entries share a type but have different items; without the items, the one at 200
	// would delete the one at 100.
	save("[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"timestamp\":100,\"type\":1,\"itemId\":\"a\"},"
		"{\"userId\":\"id-alice\",\"clientId\":\"A\",\"timestamp\":200,\"type\":1,\"itemId\":\"b\"},"
		"{\"userId\":\"id-alice\",\"clientId\":\"B\",\"timestamp\":300,\"type\":1,\"itemId\":\"c\"}]");
	struct Case
	{
		const char* params;
		std::vector<Poco::Int64> times;
	};
	// Bounds that are not numbers are skipped, not converted: "0" and true read as 0 and 1 would
	// return all three entries. The bound 99.9 must not round up to 100, since the exclusive
	// comparison would then drop the entry at 100.
	const Case cases[] = {
		{"{\"userId\":\"id-alice\"}", {}},
		{"{\"userId\":\"id-alice\",\"from\":null}", {}},
		{"{\"userId\":\"id-alice\",\"from\":{}}", {}},
		{"{\"userId\":\"id-alice\",\"from\":{\"A\":\"0\",\"B\":true,\"C\":null,\"D\":[0]}}", {}},
		{"{\"userId\":\"id-alice\",\"from\":{\"A\":0}}", {100, 200}},
		{"{\"userId\":\"id-alice\",\"from\":{\"A\":100}}", {200}},
		{"{\"userId\":\"id-alice\",\"from\":{\"A\":99.9}}", {100, 200}},
		{"{\"userId\":\"id-alice\",\"from\":{\"A\":200,\"B\":299,\"X\":\"skip\"}}", {300}},
		{"{\"userId\":\"id-alice\",\"from\":{\"B\":0,\"A\":150}}", {200, 300}},
		{"{\"userId\":\"id-alice\",\"from\":{\"nobody\":0}}", {}},
	};
	for (const Case& c: cases)
	{
		Json::Value result = get(c.params);
		if (c.times.empty())
		{
			// With nothing to return the answer is null, not an empty list.
			EXPECT_TRUE(result.isNull()) << c.params << " gave " << JsonTextWriter::writeCompact(result);
			continue;
		}
		std::vector<Poco::Int64> times;
		for (const Json::Value& entry: result)
			times.push_back(entry["timestamp"].asInt64());
		// Sorted because the order within one client is not part of what is tested; the order of
		// the clients is checked below.
		std::sort(times.begin(), times.end());
		EXPECT_EQ(c.times, times) << c.params;
	}
	// Client by client in byte order of the ids.
	Json::Value ordered = get("{\"userId\":\"id-alice\",\"from\":{\"B\":0,\"A\":150}}");
	ASSERT_EQ(2u, ordered.size());
	EXPECT_EQ("A", ordered[0]["clientId"].asString());
	EXPECT_EQ("B", ordered[1]["clientId"].asString());
}


TEST_F(SharedDataMethodsTest, SaveTakesParamsThatAreNoListAsEmpty)
{
	// An empty object passes as an empty list here, while an object with a member throws in the
	// next test.
	for (const char* params: {"null", "7", "true", "\"text\"", "{}", "[]"})
	{
		ManagerState::Version before = state.getVersion();
		// Saving nothing still raises the version by 1 and publishes again.
		EXPECT_EQ(before + 1, save(params)["managerStateVersion"].asInt64()) << params;
		EXPECT_TRUE(published.changed()) << params;
	}
	EXPECT_EQ("null", stored(ALICE));
	EXPECT_EQ(parseJson("{}"), published.withoutTag());
}


TEST_F(SharedDataMethodsTest, MalformedCallsThrowAndStoreNothing)
{
	struct Case
	{
		const char* method;
		const char* params;
	};
	// In most of the save cases a good entry comes before the bad one, so they also show that the
	// whole list is read before anything is stored. For the reads, a "from" that is a list or a
	// string throws, although null or a missing one just gives no entries.
	const Case cases[] = {
		{"saveSharedDataEntries", "{\"a\":{\"userId\":\"id-alice\"}}"},
		{"saveSharedDataEntries", "[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"type\":1},{\"userId\":\"id-alice\",\"type\":\"x\"}]"},
		{"saveSharedDataEntries", "[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"type\":1},{\"userId\":[1]}]"},
		{"saveSharedDataEntries", "[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"type\":1},3]"},
		{"saveSharedDataEntries", "[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"binaryData\":\"%%\"}]"},
		{"getSharedDataEntries", "{\"userId\":{},\"from\":{\"A\":0}}"},
		{"getSharedDataEntries", "{\"userId\":\"id-alice\",\"from\":[0]}"},
		{"getSharedDataEntries", "{\"userId\":\"id-alice\",\"from\":\"A\"}"},
		{"getSharedDataEntries", "{\"userId\":\"id-alice\",\"from\":{\"A\":1e30}}"},
		{"getSharedDataEntries", "[\"id-alice\"]"},
	};
	// Takes note of what was published when the manager was made; otherwise the first check in the
	// loop would report that as a change.
	published.changed();
	for (const Case& c: cases)
	{
		EXPECT_ANY_THROW(callText(c.method, c.params)) << c.method << " " << c.params;
		EXPECT_FALSE(published.changed()) << c.params;
	}
	// The good entries ahead of the bad ones were not stored either.
	EXPECT_EQ("null", stored(ALICE));
}


TEST_F(SharedDataMethodsTest, OtherMethodsAnswerNull)
{
	published.changed();
	// The name has a known one as its beginning, so matching by prefix would show up here. The
	// params would make a valid save, which the unchanged state rules out.
	EXPECT_TRUE(callText("getSharedDataEntriesX", "[{\"clientId\":\"A\"}]").isNull());
	EXPECT_TRUE(callText("", "null").isNull());
	EXPECT_FALSE(published.changed());
}


TEST_F(SharedDataMethodsTest, OnlyTheCallersOwnDataIsReadOrWritten)
{
	save("[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"timestamp\":100,\"type\":1}]");
	// Bob uses the client id "A" as well, so a read or write that went by client id alone would
	// mix the two users.
	save("[{\"userId\":\"id-bob\",\"clientId\":\"A\",\"timestamp\":200,\"type\":1}]", BOB);
	const std::string aliceBefore = stored(ALICE);
	const std::string bobBefore = stored(BOB);
	published.changed();

	struct Case
	{
		const char* what;
		const char* method;
		const char* params;
		const char* caller;
		bool authenticated;
	};
	// Own entries do not get through beside another user's: the mixed list is refused as a whole.
	// An empty caller id is refused even where the params carry the same empty id or none, so two
	// empty ids do not count as a match.
	const Case refused[] = {
		{"read another's", "getSharedDataEntries", "{\"userId\":\"id-bob\",\"from\":{\"A\":0}}", ALICE, true},
		{"read with another case", "getSharedDataEntries", "{\"userId\":\"ID-ALICE\",\"from\":{\"A\":0}}", ALICE, true},
		{"write another's", "saveSharedDataEntries", "[{\"userId\":\"id-bob\",\"clientId\":\"A\",\"timestamp\":300,\"type\":1}]", ALICE, true},
		{"write own and another's", "saveSharedDataEntries",
			"[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"timestamp\":300,\"type\":1},"
			"{\"userId\":\"id-bob\",\"clientId\":\"A\",\"timestamp\":300,\"type\":1}]", ALICE, true},
		{"no user id", "getSharedDataEntries", "{\"userId\":\"\",\"from\":{\"A\":0}}", "", true},
		{"no user id", "saveSharedDataEntries", "[{\"clientId\":\"A\",\"timestamp\":300,\"type\":1}]", "", true},
		{"not authenticated", "getSharedDataEntries", "{\"userId\":\"id-alice\",\"from\":{\"A\":0}}", ALICE, false},
		{"not authenticated", "saveSharedDataEntries", "[{\"userId\":\"id-alice\",\"clientId\":\"A\",\"timestamp\":300,\"type\":1}]", ALICE, false},
	};
	for (const Case& c: refused)
	{
		// The exact exception type matters: it tells a refusal from the conversion errors of
		// malformed calls.
		EXPECT_THROW(call(c.method, parseJson(c.params), c.caller, c.authenticated), AuthenticationException) << c.what;
		EXPECT_FALSE(published.changed()) << c.what;
	}
	// Comparing the full contents catches a write that happened before the exception, which the
	// change check alone could miss.
	EXPECT_EQ(aliceBefore, stored(ALICE));
	EXPECT_EQ(bobBefore, stored(BOB));

	// A missing user id stands for the caller's own.
	Json::Value own = get("{\"from\":{\"A\":0}}", BOB);
	ASSERT_EQ(1u, own.size());
	EXPECT_EQ(BOB, own[0]["userId"].asString());
	// The stored entry must carry the caller's id, not an empty one; the read below finds it under
	// "id-bob".
	save("[{\"clientId\":\"B\",\"timestamp\":400,\"type\":2}]", BOB);
	Json::Value saved = get("{\"userId\":\"id-bob\",\"from\":{\"B\":0}}", BOB);
	ASSERT_EQ(1u, saved.size());
	EXPECT_EQ(BOB, saved[0]["userId"].asString());
	EXPECT_EQ(aliceBefore, stored(ALICE));
}
