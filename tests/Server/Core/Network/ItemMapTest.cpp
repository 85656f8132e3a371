/*
 * Checks the table that hands out random ids for items and remembers which account asked for each.
 * Most tests go in through the JSON methods of a running server, with map() or call(), and then
 * look at the outcome in-process through ItemMap::instance(), by resolving the id or reading the
 * published mappings. The table belongs to the process and outlives a test, so the checks look up
 * their own ids or compare with a count taken beforehand. The last test calls the table directly,
 * to measure its limit and cost without HTTP.
 */
#include "ItemServingTestSupport.h"

#include "FakeHTTPExchange.h"

#include "Vornex/Tindral/Model/ManagerState.h"

#include <Poco/Net/HTTPServerRequest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Network::ItemMap;
using Vornex::Tindral::Network::ItemMappings;

namespace NetworkTest {
namespace {

class ItemMapTest: public ItemServingFixture
{
protected:
	// A test that changes the map calls this again instead of reusing an earlier result, as the
	// checks of the active flag do.
	ItemMappings::Mappings published()
	{
		return ItemMap::instance().mappings().mappings();
	}

	Json::Value waitForPublishedMappings(std::size_t count)
		/// The "ItemMappings" value a new loopback stream gets, once it holds
		/// count mappings (bounded wait: publications are coalesced).
	{
		Json::Value value;
		// At most 1000 rounds with a pause of 10 ms, so about ten seconds. On a timeout the last
		// value is returned as it is, and the caller's own check of the size fails the test.
		for (int attempt = 0; attempt < 1000; ++attempt)
		{
			// Fresh counters in each round stand for a stream that was sent nothing yet; counters
			// kept from the round before would describe one already served.
			ManagerState::SentCounters sent;
			value = ManagerState::instance().collectUpdate(sent, true, 0, 0)["ItemMappings"];
			if (value["mappings"].size() == count)
				break;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return value;
	}

	// Maps as alice, the default user of call(). A failed check here does not end the calling
	// test, which goes on with whatever string came back.
	String map(const ItemId& itemId)
	{
		Json::Value params;
		params["itemId"] = itemId.serialize();
		Json::Value reply = call("mapItem", params);
		EXPECT_EQ(0, reply["errorCode"].asInt());
		return reply["result"].asString();
	}
};

TEST_F(ItemMapTest, MapItemHandsOutRandomIdsThatResolveToItemAndAccount)
{
	const std::string path = makeFile("movie.mp4", "data");
	const ItemId item = TestFileLoader::idFor(path);
	const String first = map(item);
	const String second = map(item);
	EXPECT_NE(first, second);
	for (const String& id: {first, second})
	{
		// Eight digits, a hyphen, four digits and a hyphen take up indexes 0 to 13, so index 14
		// holds the version digit. The length is an ASSERT because id[14] must exist.
		ASSERT_EQ(36u, id.size());
		EXPECT_EQ('4', id[14]) << id; // version 4: random
		EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef-"));
	}

	const auto mappings = published();
	ASSERT_EQ(1u, mappings->count(first));
	// This reference points into the result held by mappings, so that local has to stay in scope
	// for as long as the reference is used.
	const ItemMappings::Mapping& mapping = mappings->at(first);
	EXPECT_EQ(path, mapping.path);
	EXPECT_EQ("alice", mapping.userName);
	EXPECT_EQ("Test Phone", mapping.deviceName);
	EXPECT_EQ("127.0.0.1", mapping.address);
	EXPECT_FALSE(mapping.active);

	// Set to something getItemId must replace, so that an untouched argument cannot pass for an
	// answer.
	String userId = "stale";
	EXPECT_EQ(item, ItemMap::instance().getItemId(first, userId));
	EXPECT_EQ("alice-id", userId);
	// Resolving an id also marks its mapping as active; the second id was never resolved and stays
	// inactive.
	EXPECT_TRUE(published()->at(first).active);
	EXPECT_FALSE(published()->at(second).active);
}

TEST_F(ItemMapTest, UnmapItemForgetsTheIdAndUnknownIdsAreHarmless)
{
	const String id = map(TestFileLoader::idFor(makeFile("a.mp4", "a")));
	Json::Value params;
	params["mappedId"] = id;
	Json::Value reply = call("unmapItem", params);
	EXPECT_EQ(0, reply["errorCode"].asInt());
	EXPECT_TRUE(reply["result"].isNull());
	EXPECT_EQ(0u, published()->count(id));

	String userId = "stale";
	EXPECT_TRUE(ItemMap::instance().getItemId(id, userId).isEmpty());
	// The user is cleared for an unknown id, not left at its old value, so a caller that overlooks
	// the empty item still gets no account.
	EXPECT_EQ("", userId);

	params["mappedId"] = "no-such-id";
	EXPECT_TRUE(call("unmapItem", params)["result"].isNull());
	EXPECT_TRUE(call("unmapItem", Json::Value())["result"].isNull());
}

TEST_F(ItemMapTest, ItemsNoLoaderKnowsAreMappedWithAnEmptyPath)
{
	ItemId unknown("NoSuchLoader");
	(*unknown.properties())["x"] = Vornex::Tindral::Model::Value("y");
	const String id = map(unknown);
	EXPECT_EQ("", published()->at(id).path);
	// Text that is not an id is mapped as an empty item, with the account stored as usual. An
	// empty item alone therefore does not mean that the mapped id is unknown; the user id tells
	// the two apart.
	const String garbage = [&]
	{
		Json::Value params;
		params["itemId"] = "not an id";
		return String(call("mapItem", params)["result"].asString());
	}();
	String userId;
	EXPECT_TRUE(ItemMap::instance().getItemId(garbage, userId).isEmpty());
	EXPECT_EQ("alice-id", userId);
}

TEST_F(ItemMapTest, MethodsNeedCredentials)
{
	Json::Value params;
	params["itemId"] = TestFileLoader::idFor("/x").serialize();
	const std::size_t before = published()->size();
	for (const char* method: {"mapItem", "unmapItem"})
	{
		Json::Value reply = call(method, params, "alice", "wrong");
		EXPECT_EQ(-666, reply["errorCode"].asInt()) << method;
	}
	EXPECT_EQ(before, published()->size());
}

TEST_F(ItemMapTest, OnlyTheOwnerUnmaps)
{
	const ItemId item = TestFileLoader::idFor(makeFile("owned.mp4", "data"));
	const String mappedId = map(item);
	Json::Value params;
	params["mappedId"] = mappedId;

	// Another account is refused and changes nothing.
	const Json::Value refused = call("unmapItem", params, "bob", "bobpw");
	EXPECT_EQ(-666, refused["errorCode"].asInt());
	String userId;
	EXPECT_EQ(item, ItemMap::instance().getItemId(mappedId, userId));
	EXPECT_EQ(1u, published()->count(mappedId));

	// The owner may.
	const Json::Value done = call("unmapItem", params, "alice", "alicepw");
	EXPECT_EQ(0, done["errorCode"].asInt());
	EXPECT_TRUE(ItemMap::instance().getItemId(mappedId, userId).isEmpty());
	EXPECT_EQ(0u, published()->count(mappedId));
}

TEST_F(ItemMapTest, EachUserKeepsItsNewestMappingsOnly)
{
	QuillonTest::FakeRequest request("/json-1.0", "", "127.0.0.1:4000");
	const Vornex::Tindral::Network::JsonHandler::RequestContext alice(request, "c", 0, true, "alice-id", "alice", "d");
	const Vornex::Tindral::Network::JsonHandler::RequestContext bob(request, "c", 0, true, "bob-id", "bob", "d");
	const ItemId item = TestFileLoader::idFor("/nowhere.mp4");
	const String bobs = ItemMap::instance().mapItemId(item, "bob-id", bob);
	// The map is the process's: earlier tests' mappings of other accounts stay.
	std::size_t kept = 0;
	// Read after bob's mapping, so kept includes it. Earlier mappings of alice are left out, since
	// they count towards her own limit and the calls below push them out.
	const auto existing = published();
	for (const auto& mapping: *existing)
	{
		if (mapping.second.userName != "alice")
			++kept;
	}

	// 5,000 calls by one user: the map and its state item stay bounded, the
	// newest mappings stay, and another user's mapping is not touched. Half
	// way, other users fill their own mappings: a call's cost must not grow
	// with them either.
#if defined(__SANITIZE_ADDRESS__)
	// The sanitizer tree unwinds every allocation in full: fewer calls, same checks.
	const std::size_t calls = 600;
	const int otherUsers = 5;
#else
	const std::size_t calls = 5000;
	const int otherUsers = 40;
#endif
	const std::size_t cap = ItemMap::MAX_MAPPINGS_PER_USER;
	std::vector<String> ids;
	std::vector<double> microseconds;
	const ManagerState::Version before = ManagerState::instance().getVersion();
	for (std::size_t i = 0; i < calls; ++i)
	{
		if (i == calls / 2)
		{
			for (int user = 0; user < otherUsers; ++user)
			{
				const std::string name = "user" + std::to_string(user);
				const Vornex::Tindral::Network::JsonHandler::RequestContext other(request, "c", 0, true,
					name + "-id", name, "d");
				for (std::size_t n = 0; n < cap; ++n)
					ItemMap::instance().mapItemId(item, name + "-id", other);
			}
		}
		// The clock runs around alice's call alone; the filling by the other users stays outside
		// the measurement.
		const auto start = std::chrono::steady_clock::now();
		ids.push_back(ItemMap::instance().mapItemId(item, "alice-id", alice));
		microseconds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
	}
	const std::size_t total = cap * static_cast<std::size_t>(otherUsers + 1) + kept;
	EXPECT_EQ(total, published()->size());
	String userId;
	// Two neighbours mark the limit: if the cap were 100 with 5000 calls, ids[4900] would be the
	// oldest that stays and ids[4899] the newest that is gone.
	EXPECT_FALSE(ItemMap::instance().getItemId(ids[calls - cap], userId).isEmpty());
	EXPECT_TRUE(ItemMap::instance().getItemId(ids[calls - cap - 1], userId).isEmpty());
	EXPECT_FALSE(ItemMap::instance().getItemId(bobs, userId).isEmpty());
	EXPECT_EQ("bob-id", userId);

	// The last calls, among every other user's mappings, cost about what the
	// first full ones did (medians of batches, with room for a loaded machine).
	auto median = [&microseconds](std::size_t from) {
		std::vector<double> batch(microseconds.begin() + static_cast<std::ptrdiff_t>(from),
			microseconds.begin() + static_cast<std::ptrdiff_t>(from + 200));
		// Puts the value that belongs at index 100 of the 200 there without sorting the rest. A
		// few slow calls do not shift it as they would a mean.
		std::nth_element(batch.begin(), batch.begin() + 100, batch.end());
		return batch[100];
	};
	// Call number cap, counted from zero, is the first that finds alice's share full, so both
	// batches include dropping her oldest mapping.
	const double early = median(cap);
	const double late = median(calls - 200);
	std::cout << "mapItem median cost: calls " << cap << "-" << cap + 199 << ": " << early << " us, calls "
		<< calls - 200 << "-" << calls - 1 << " (" << total << " mappings): " << late << " us" << std::endl;
	// With an early median of 10 us the bound is 250 us. The fixed 200 gives room when the times
	// are so short that noise outweighs them.
	EXPECT_LT(late, early * 5 + 200) << "early " << early << " us, late " << late << " us";

	// Every change reaches the loopback state stream, in fewer publications
	// than calls.
	const Json::Value stream = waitForPublishedMappings(total);
	EXPECT_EQ(total, stream["mappings"].size());
	// Bob's mapping is not counted here, because the version in before was read after it was made.
	const std::size_t changes = calls + cap * static_cast<std::size_t>(otherUsers);
	EXPECT_LT(ManagerState::instance().getVersion() - before, changes / 2);
}

} // namespace
} // namespace NetworkTest
