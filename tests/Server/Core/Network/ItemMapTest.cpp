#include "ItemServingTestSupport.h"

#include <Poco/Net/HTTPServerRequest.h>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Network::ItemMap;
using Vornex::Tindral::Network::ItemMappings;

namespace NetworkTest {
namespace {

class ItemMapTest: public ItemServingFixture
{
protected:
	ItemMappings::Mappings published()
	{
		return ItemMap::instance().mappings().mappings();
	}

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
		ASSERT_EQ(36u, id.size());
		EXPECT_EQ('4', id[14]) << id; // version 4: random
		EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef-"));
	}

	const auto mappings = published();
	ASSERT_EQ(1u, mappings->count(first));
	const ItemMappings::Mapping& mapping = mappings->at(first);
	EXPECT_EQ(path, mapping.path);
	EXPECT_EQ("alice", mapping.userName);
	EXPECT_EQ("Test Phone", mapping.deviceName);
	EXPECT_EQ("127.0.0.1", mapping.address);
	EXPECT_FALSE(mapping.active);

	String userId = "stale";
	EXPECT_EQ(item, ItemMap::instance().getItemId(first, userId));
	EXPECT_EQ("alice-id", userId);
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

} // namespace
} // namespace NetworkTest
