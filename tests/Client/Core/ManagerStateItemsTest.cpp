// Typed items out of the shared state as the client holds it.

#include "Vornex/Tindral/Network/LiveTranscodingSessions.h"
#include "Vornex/Tindral/Network/ServerStateItem.h"
#include "Vornex/Tindral/Networking/ManagerStateItems.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"

#include <json/reader.h>

#include <gtest/gtest.h>

namespace {

using Vornex::Tindral::Network::LiveTranscodingSessions;
using Vornex::Tindral::Network::ServerStateItem;
using Vornex::Tindral::Networking::PortMapping::PortMappingState;
using Vornex::Tindral::Networking::getManagerStateItem;

// Callers must pass well-formed JSON. The reader's success flag is dropped, so a typo in a test's
// text shows up only later, as an item that is not found.
Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader().parse(text, value);
	return value;
}

TEST(ManagerStateItems, FindsTheLastItemOfItsClassOnly)
{
	// A null state and an empty list both give a null pointer, not an exception.
	EXPECT_FALSE(getManagerStateItem<ServerStateItem>(Json::Value()));
	EXPECT_FALSE(getManagerStateItem<ServerStateItem>(parse("{\"ServerStateItem\": []}")));
	// The key alone is not enough: the entry sits under ServerStateItem, but its class names
	// another type, so it is passed over.
	EXPECT_FALSE(getManagerStateItem<ServerStateItem>(parse(
		"{\"ServerStateItem\": {\"class\": \"PortMappingState\", \"State\": \"eServerRunning\"}}")));

	// The two server entries differ in state and port, so the checks below can tell which one was
	// taken: 45601 means the last, 1 the first. PortMappingState is a bare object and not a list,
	// as both shapes must be read.
	const Json::Value state = parse("{\"ServerStateItem\": ["
		"{\"class\": \"ServerStateItem\", \"State\": \"eServerStopped\", \"LocalPort\": 1},"
		"{\"class\": \"ServerStateItem\", \"State\": \"eServerRunning\", \"LocalPort\": 45601, \"Pin\": \"123456789\"}],"
		"\"PortMappingState\": {\"class\": \"PortMappingState\", \"Status\": \"MAPPING_SUCCEEDED_DOUBLE_NAT\","
		"\"Description\": \"d\", \"RemotePort\": 7, \"Interfaces\": [\"1.2.3.4\", \"5.6.7.8\"]}}");
	auto server = getManagerStateItem<ServerStateItem>(state);
	ASSERT_TRUE(server);
	EXPECT_EQ(Vornex::Tindral::Network::eServerRunning, server->state());
	EXPECT_EQ(45601, server->localPort());
	// Each call builds a new object from the JSON, so two callers do not share one item.
	auto again = getManagerStateItem<ServerStateItem>(state);
	EXPECT_NE(server.get(), again.get());
	auto mapping = getManagerStateItem<PortMappingState>(state);
	ASSERT_TRUE(mapping);
	EXPECT_EQ(7, mapping->remotePort());
	EXPECT_EQ(2u, mapping->interfaces().size());
}

TEST(ManagerStateItems, MissingOrWrongMembersGiveConstructedValues)
{
	// The class member is enough to make an item. Members that are absent keep what the
	// constructor gave them, here eServerUndefined and -1.
	auto server = getManagerStateItem<ServerStateItem>(parse("{\"ServerStateItem\": {\"class\": \"ServerStateItem\"}}"));
	ASSERT_TRUE(server);
	EXPECT_EQ(Vornex::Tindral::Network::eServerUndefined, server->state());
	EXPECT_EQ(-1, server->localPort());
	auto live = getManagerStateItem<LiveTranscodingSessions>(parse(
		"{\"LiveTranscodingSessions\": {\"class\": \"LiveTranscodingSessions\"}}"));
	ASSERT_TRUE(live);
	EXPECT_TRUE(live->sessions().empty());
	// A member of the wrong type: no item, no crash.
	getManagerStateItem<ServerStateItem>(parse(
		"{\"ServerStateItem\": {\"class\": \"ServerStateItem\", \"State\": \"eServerRunning\", \"LocalPort\": \"x\"}}"));
}

} // namespace
