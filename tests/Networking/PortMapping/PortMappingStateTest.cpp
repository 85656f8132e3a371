/*
 * Checks the port mapping state as data: its JSON form, its publication through the process-wide
 * ManagerState, reading it back, and rebuilding it from its class name. An update on the item
 * reaches ManagerState without a further call, and collectUpdate() then gives what the passed
 * counters have not yet seen. ManagerState and the log sink are shared, so the tests use fresh
 * counters and clear the sink before counting.
 */
#include "../../Server/Logging/Logging/LoggingTestSupport.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"

#include <json/reader.h>

#include <gtest/gtest.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::ManagerStateItem;
using namespace Vornex::Tindral::Networking::PortMapping;

namespace {

Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader().parse(text, value);
	return value;
}

Json::Value published()
{
	// Fresh counters have seen nothing, so the current state comes back even if an earlier call
	// has collected it.
	ManagerState::SentCounters sent;
	Json::Value update = ManagerState::instance().collectUpdate(sent, true, 0, 0);
	return update["PortMappingState"];
}

} // namespace

TEST(PortMappingStateTest, NewItemAndItsJsonForm)
{
	AutoPtr<PortMappingState> item(new PortMappingState);
	// Both sides are parsed values, so the order of the keys doesn't matter.
	EXPECT_EQ(parse("{\"class\": \"PortMappingState\", \"Status\": \"UNINITIALIZED\", \"RemotePort\": 0,"
		"\"Description\": \"\", \"Interfaces\": []}"), item->toJson());

	item->updateState(MAPPING_SUCCEEDED_DOUBLE_NAT, "Double NAT");
	item->updateRemotePortAndInterfaces(4711, PortMappingState::Interfaces{"198.51.100.7", "100.128.213.1"});
	EXPECT_EQ(parse("{\"class\": \"PortMappingState\", \"Status\": \"MAPPING_SUCCEEDED_DOUBLE_NAT\","
		"\"RemotePort\": 4711, \"Description\": \"Double NAT\", \"Interfaces\": [\"198.51.100.7\", \"100.128.213.1\"]}"),
		published());

	// Each update publishes by itself; an equal one changes nothing.
	ManagerState::SentCounters sent;
	// Brings the counters up to date; from here on the item would be reported again only after a
	// real change.
	ManagerState::instance().collectUpdate(sent, true, 0, 0);
	item->updateState(MAPPING_SUCCEEDED_DOUBLE_NAT, "Double NAT");
	EXPECT_FALSE(ManagerState::instance().collectUpdate(sent, true, 0, 0).isMember("PortMappingState"));

	// A value without a name gives an empty text, in the item as well as in what is published.
	item->updateState(static_cast<IPortMapperStatus>(11), "odd");
	EXPECT_EQ("", item->statusAsText());
	EXPECT_EQ("", published()["Status"].asString());
}

TEST(PortMappingStateTest, ReadingFromJson)
{
	struct Case
	{
		const char* json;
		IPortMapperStatus status;
		int port;
		const char* description;
		std::size_t interfaces;
	};
	// Status and description are enough. With the port and interfaces left out, or of the wrong
	// type as in the last case, a new item keeps 0 and an empty list.
	const Case cases[] = {
		{"{\"Status\": \"MAPPING_FAILED\", \"Description\": \"d\", \"RemotePort\": 5, \"Interfaces\": [\"a\", \"b\"]}",
			MAPPING_FAILED, 5, "d", 2},
		// An unknown name keeps the status; the rest is read.
		{"{\"Status\": \"NO_SUCH\", \"Description\": \"e\", \"RemotePort\": 6, \"Interfaces\": [\"a\"]}",
			MAPPING_STOPPED, 6, "e", 1},
		{"{\"Status\": \"SETTING_UP\", \"Description\": \"f\"}", SETTING_UP, 0, "f", 0},
		{"{\"Status\": \"SETTING_UP\", \"Description\": \"g\", \"Interfaces\": \"a\", \"RemotePort\": \"x\"}",
			SETTING_UP, 0, "g", 0},
	};
	for (const Case& c: cases)
	{
		AutoPtr<PortMappingState> item(new PortMappingState);
		// Sets a status other than that of a new item, so that the case with NO_SUCH can show that
		// the old status is kept.
		item->deserialize(parse("{\"Status\": \"MAPPING_STOPPED\", \"Description\": \"\"}"));
		item->deserialize(parse(c.json));
		EXPECT_EQ(c.status, item->status()) << c.json;
		EXPECT_EQ(c.port, item->remotePort()) << c.json;
		EXPECT_EQ(c.description, item->description()) << c.json;
		EXPECT_EQ(c.interfaces, item->interfaces()->size()) << c.json;
	}

	LoggingTest::CaptureSink::instance().clear();
	AutoPtr<PortMappingState> item(new PortMappingState);
	// The description is missing, so nothing is taken, not even the valid status and port. The
	// array below fails as well, which makes two errors.
	item->deserialize(parse("{\"Status\": \"MAPPING_FAILED\", \"RemotePort\": 9, \"Interfaces\": [\"a\"]}"));
	item->deserialize(parse("[1]"));
	EXPECT_EQ(UNINITIALIZED, item->status());
	EXPECT_EQ(0, item->remotePort());
	int errors = 0;
	for (const LoggingTest::Record& record: LoggingTest::CaptureSink::instance().take())
	{
		if (record.message.text() == "deserialize() failed, json structure doesn't contain all required fields")
			++errors;
	}
	EXPECT_EQ(2, errors);
}

TEST(PortMappingStateTest, RebuiltByItsClassName)
{
	PortMappingState::registerStateClass();
	PortMappingState::registerStateClass(); // once per process
	EXPECT_TRUE(ManagerStateItem::classFactory().isClass("PortMappingState"));
	Json::Value state = parse("{\"PortMappingState\": {\"class\": \"PortMappingState\", \"Status\": \"MAPPING_SUCCEEDED\","
		"\"Description\": \"ok\", \"RemotePort\": 45633, \"Interfaces\": [\"100.128.213.1\"]}}");
	// The item is created from the name under "class", so the class must be registered before this
	// call.
	AutoPtr<ManagerStateItem> item(ManagerStateItem::fromJson(state, "PortMappingState"));
	ASSERT_TRUE(item);
	AutoPtr<PortMappingState> mapping(item.cast<PortMappingState>());
	ASSERT_TRUE(mapping);
	EXPECT_EQ(MAPPING_SUCCEEDED, mapping->status());
	EXPECT_EQ(45633, mapping->remotePort());
}
