/*
 * Checks the state items that the server publishes through the process-wide ManagerState store:
 * their JSON form, the changes that raise the store's version, and whether non-loopback clients
 * see them. published() reads back what a new stream would get; waitForPublished() polls it for
 * ItemMappings, which publishes from its own thread. The store and the class registry outlive a
 * single test, so tests compare with earlier values or version differences where that matters. Log
 * output is checked through CaptureSink, cleared before the step under test.
 */
#include "../../Logging/Logging/LoggingTestSupport.h"

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Network/ItemMappings.h"
#include "Vornex/Tindral/Network/LiveTranscodingSessions.h"
#include "Vornex/Tindral/Network/ManagerStateSessions.h"
#include "Vornex/Tindral/Network/ServerStateItem.h"
#include "Vornex/Tindral/Network/ManagerStateClassRegistration.h"

#include <json/reader.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

using LoggingTest::CaptureSink;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::EnumString;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::ManagerStateItem;
using Vornex::Tindral::Network::ItemMappings;
using Vornex::Tindral::Network::LiveTranscodingSessions;
using Vornex::Tindral::Network::ManagerStateSessions;
using Vornex::Tindral::Network::ServerState;
using Vornex::Tindral::Network::ServerStateItem;
using Vornex::Tindral::Network::ManagerStateClassRegistration;

namespace {

// Throws on malformed text, so a typo in a test's JSON ends that test instead of being compared as
// a null value.
Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader reader;
	if (!reader.parse(text, value))
		throw std::runtime_error("bad JSON in test: " + text);
	return value;
}

Json::Value published(const std::string& key, bool loopback = true)
	/// What a new stream of the process's store would receive for key (null when absent).
{
	// A fresh SentCounters records nothing as sent, so the update carries the current items and
	// not just recent changes.
	ManagerState::SentCounters sent;
	Json::Value update = ManagerState::instance().collectUpdate(sent, loopback, 0, 0);
	// The string "<absent>" marks a key that is not in the update, which keeps it apart from a key
	// that is published with a JSON null.
	return update.isMember(key) ? update[key] : Json::Value("<absent>");
}

Json::Value waitForPublished(const std::string& key, const std::function<bool(const Json::Value&)>& done)
	/// published(key) once done accepts it, or after a bounded wait.
{
	Json::Value value;
	// 500 attempts with a 10 ms pause bound the wait to roughly 5 s. On timeout the last value
	// seen is returned without an error, so the caller's own comparison fails and shows it.
	for (int attempt = 0; attempt < 500; ++attempt)
	{
		value = published(key);
		// isObject() has to come first: the "<absent>" result is a string, and jsoncpp does not
		// allow looking up a member by name in a string, as the done callbacks do.
		if (value.isObject() && done(value))
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return value;
}

bool logged(const std::vector<LoggingTest::Record>& records, const std::string& text)
{
	for (const LoggingTest::Record& record: records)
	{
		if (record.message.text() == text)
			return true;
	}
	return false;
}

} // namespace

TEST(StateItemsTest, ServerStateNames)
{
	const char* names[] = {"eServerUndefined", "eServerStarting", "eServerRunning", "eServerStopping",
		"eServerStopped", "eServerDestroyed"};
	for (int value = 0; value < 6; ++value)
	{
		EXPECT_EQ(names[value], EnumString<ServerState>::from(static_cast<ServerState>(value)));
		ServerState state = Vornex::Tindral::Network::eServerUndefined;
		EXPECT_TRUE(EnumString<ServerState>::to(state, names[value]));
		EXPECT_EQ(value, state);
	}
	// 9 lies outside the six values 0 to 5 and converts to an empty string.
	EXPECT_EQ("", EnumString<ServerState>::from(static_cast<ServerState>(9)));
	// Starting from eServerStopped instead of the zero value shows that a failed conversion leaves
	// its output argument untouched.
	ServerState state = Vornex::Tindral::Network::eServerStopped;
	EXPECT_FALSE(EnumString<ServerState>::to(state, "eServerGone"));
	EXPECT_EQ(Vornex::Tindral::Network::eServerStopped, state);
}

TEST(StateItemsTest, ServerStateItemJsonAndPublication)
{
	const Json::Value earlier = published("ServerStateItem"); // an earlier test's item, if any
	AutoPtr<ServerStateItem> item(new ServerStateItem);
	EXPECT_EQ("{\"ExternalAccess\":false,\"LocalInterfaces\":[],\"LocalPort\":-1,\"Pin\":\"\",\"PortMapping\":false,"
		"\"RemoteInterface\":\"\",\"State\":\"eServerUndefined\",\"class\":\"ServerStateItem\"}",
		JsonTextWriter::writeCompact(item->toJson()));
	// Compared with the earlier value and not with "<absent>", because another test in this
	// process may already have published an item under this key.
	EXPECT_EQ(earlier, published("ServerStateItem")); // nothing until the first change

	// Of the two flags at the end, the first is the port mapping, as the PortMapping check below
	// confirms.
	item->updateState(Vornex::Tindral::Network::eServerRunning, 45633, "123456789", true, false);
	item->updateLocalInterfaces(ServerStateItem::Interfaces{"192.168.1.2", "10.0.0.3"});
	item->updateRemoteInterface("203.0.113.7");

	Json::Value json = published("ServerStateItem", false); // reaches remote clients too
	EXPECT_EQ(item->toJson(), json);
	EXPECT_EQ("eServerRunning", json["State"].asString());
	EXPECT_EQ(45633, json["LocalPort"].asInt());
	EXPECT_EQ("123456789", json["Pin"].asString());
	EXPECT_TRUE(json["PortMapping"].asBool());
	EXPECT_EQ(parse("[\"192.168.1.2\",\"10.0.0.3\"]"), json["LocalInterfaces"]);
	EXPECT_EQ("203.0.113.7", json["RemoteInterface"].asString());
}

TEST(StateItemsTest, ServerStateItemDeserialize)
{
	CaptureSink::instance().clear();
	AutoPtr<ServerStateItem> item(new ServerStateItem);
	// State is missing, so the whole object is turned down before anything is stored: port 80 and
	// pin "1" are dropped and the defaults -1 and "" stay. State and LocalPort together are
	// enough, as the last case of this test shows.
	item->deserialize(parse("{\"LocalPort\": 80, \"Pin\": \"1\"}"));
	EXPECT_TRUE(logged(CaptureSink::instance().take(),
		"deserialize() failed, json structure doesn't contain all required fields"));
	EXPECT_EQ(-1, item->localPort());
	EXPECT_EQ("", item->pin());

	item->deserialize(parse("{\"State\": \"eServerRunning\", \"LocalPort\": 45634, \"Pin\": \"42\", \"PortMapping\": true,"
		"\"ExternalAccess\": true, \"LocalInterfaces\": [\"a\", \"b\"], \"RemoteInterface\": \"r\"}"));
	// 2 is eServerRunning, the third name in the table of the ServerStateNames test.
	EXPECT_EQ(2, item->state());
	EXPECT_EQ(45634, item->localPort());
	EXPECT_EQ("42", item->pin());
	EXPECT_TRUE(item->portMapping());
	EXPECT_TRUE(item->externalAccess());
	EXPECT_EQ((ServerStateItem::Interfaces{"a", "b"}), item->localInterfaces());
	EXPECT_EQ("r", item->remoteInterface());

	// An unknown state name keeps the state but the rest is read.
	item->deserialize(parse("{\"State\": \"eServerExploded\", \"LocalPort\": 7}"));
	EXPECT_EQ(2, item->state());
	EXPECT_EQ(7, item->localPort());
	// A list missing from the JSON empties the old one: "a" and "b" from the previous call do not
	// survive.
	EXPECT_TRUE(item->localInterfaces()->empty());
}

TEST(StateItemsTest, ManagerStateSessions)
{
	AutoPtr<ManagerStateSessions> item(new ManagerStateSessions);
	// Without sessions the member is null, not an empty array, so a reader of this JSON has to
	// accept both null and an array.
	EXPECT_EQ(parse("{\"class\": \"ManagerStateSessions\", \"sessions\": null}"), item->toJson());

	// The ids arrive as 3, 1, 3. The second entry for 3 replaces the first, so its user goes from
	// "" to "bob", and the output is sorted by id: 1, then 3.
	item->addSession(3, ManagerStateSessions::Session("", "phone", "192.0.2.3"));
	item->addSession(1, ManagerStateSessions::Session("anna", "pad", "192.0.2.1"));
	item->addSession(3, ManagerStateSessions::Session("bob", "phone", "192.0.2.3"));
	Json::Value expected = parse("{\"class\": \"ManagerStateSessions\", \"sessions\": ["
		"{\"sessionId\": 1, \"userName\": \"anna\", \"deviceName\": \"pad\", \"address\": \"192.0.2.1\"},"
		"{\"sessionId\": 3, \"userName\": \"bob\", \"deviceName\": \"phone\", \"address\": \"192.0.2.3\"}]}");
	EXPECT_EQ(expected, item->toJson());
	EXPECT_EQ(expected, published("ManagerStateSessions"));
	EXPECT_EQ("<absent>", published("ManagerStateSessions", false).asString()); // local only

	// Removing an unknown id still raises the version by one, unlike
	// LiveTranscodingSessions::setActive() below, which stays quiet when nothing changes.
	ManagerState::Version before = ManagerState::instance().getVersion();
	item->removeSession(99); // still published, unchanged
	EXPECT_EQ(before + 1, ManagerState::instance().getVersion());
	EXPECT_EQ(expected, published("ManagerStateSessions"));

	AutoPtr<ManagerStateSessions> copy(new ManagerStateSessions);
	copy->deserialize(expected);
	EXPECT_EQ(item->sessions(), copy->sessions());
	// Two entries share id 5: the later one wins, leaving one session with user "y". The missing
	// deviceName and address do not make the entry fail.
	copy->deserialize(parse("{\"sessions\": [{\"sessionId\": 5, \"userName\": \"x\"}, {\"sessionId\": 5, \"userName\": \"y\"}]}"));
	ASSERT_EQ(1u, copy->sessions()->size());
	EXPECT_EQ("y", copy->sessions()->at(5).userName);
	// An object without "sessions" clears the session read just before instead of keeping it.
	copy->deserialize(parse("{}"));
	EXPECT_TRUE(copy->sessions()->empty());

	item->removeSession(1);
	item->removeSession(3);
	// Removing the last session does not take the item out of the store: it stays published with
	// null sessions, so a stream learns that the list is now empty.
	EXPECT_TRUE(published("ManagerStateSessions")["sessions"].isNull());
}

TEST(StateItemsTest, LiveTranscodingSessionsAndItemMappings)
{
	AutoPtr<LiveTranscodingSessions> sessions(new LiveTranscodingSessions);
	sessions->addSession("b-session", LiveTranscodingSessions::Session("/m/b.mkv", "anna", "pad", "192.0.2.1", false));
	sessions->addSession("B-session", LiveTranscodingSessions::Session("/m/B.mkv", "", "tv", "192.0.2.2", true));
	sessions->addSession("a-session", LiveTranscodingSessions::Session("/m/a.mkv", "bob", "phone", "192.0.2.3", false));

	Json::Value json = published("LiveTranscodingSessions");
	ASSERT_EQ(3u, json["sessions"].size());
	// Upper-case letters sort before lower-case ones in byte order: 'B' is 0x42, 'a' 0x61 and 'b'
	// 0x62. This also shows that ids differing just in case are separate sessions.
	EXPECT_EQ("B-session", json["sessions"][0]["sessionId"].asString()); // byte order of the ids
	EXPECT_EQ("a-session", json["sessions"][1]["sessionId"].asString());
	EXPECT_EQ("b-session", json["sessions"][2]["sessionId"].asString());
	EXPECT_EQ(parse("{\"sessionId\": \"B-session\", \"path\": \"/m/B.mkv\", \"userName\": \"\", \"deviceName\": \"tv\","
		"\"address\": \"192.0.2.2\", \"active\": true}"), json["sessions"][0]);
	EXPECT_EQ("<absent>", published("LiveTranscodingSessions", false).asString());

	ManagerState& store = ManagerState::instance();
	ManagerState::Version version = store.getVersion();
	// Neither call changes anything: the first id does not exist, and B-session was added as
	// active. Activating a-session afterwards is a real change and raises the version by exactly
	// one.
	sessions->setActive("unknown", true);
	sessions->setActive("B-session", true);
	EXPECT_EQ(version, store.getVersion()); // nothing published
	sessions->setActive("a-session", true);
	EXPECT_EQ(version + 1, store.getVersion());
	EXPECT_EQ((std::vector<std::string>{"B-session", "a-session"}), [&] {
		std::vector<std::string> ids;
		// The result is kept in a variable so that it lives through the loop. Before C++23,
		// dereferencing the temporary directly in the range expression would destroy it before the
		// first pass.
		LiveTranscodingSessions::Sessions active = sessions->activeSessions();
		for (const auto& entry: *active)
			ids.push_back(entry.first);
		return ids;
	}());

	AutoPtr<LiveTranscodingSessions> copy(new LiveTranscodingSessions);
	// Round trip: what toJson() writes has to be enough for deserialize() to rebuild the same
	// sessions, including the active flags.
	copy->deserialize(sessions->toJson());
	EXPECT_EQ(sessions->sessions(), copy->sessions());

	sessions->removeSession("a-session");
	sessions->removeSession("b-session");
	sessions->removeSession("B-session");
	EXPECT_TRUE(published("LiveTranscodingSessions")["sessions"].isNull());

	AutoPtr<ItemMappings> mappings(new ItemMappings);
	mappings->addMapping("m1", ItemMappings::Mapping("/m/a.mkv", "anna", "pad", "192.0.2.1", true));
	// Mappings are published by the item's own thread, coalesced.
	json = waitForPublished("ItemMappings", [](const Json::Value& value) {
		return value["mappings"].size() == 1 && value["mappings"][0]["mappingId"] == "m1";
	});
	EXPECT_EQ(parse("{\"class\": \"ItemMappings\", \"mappings\": [{\"mappingId\": \"m1\", \"path\": \"/m/a.mkv\","
		"\"userName\": \"anna\", \"deviceName\": \"pad\", \"address\": \"192.0.2.1\", \"active\": true}]}"), json);
	EXPECT_EQ("<absent>", published("ItemMappings", false).asString());
	// The item itself changes at once, while the store follows later from the other thread.
	// activeMappings() can therefore be checked directly, but the published flag has to be waited
	// for.
	mappings->setActive("m1", false);
	EXPECT_TRUE(mappings->activeMappings()->empty());
	EXPECT_FALSE(waitForPublished("ItemMappings", [](const Json::Value& value) {
		return !value["mappings"][0]["active"].asBool();
	})["mappings"][0]["active"].asBool());

	// A burst of changes: the stream ends with the last state; destroying the
	// item with a publication pending neither hangs nor crashes.
	for (int i = 0; i < 300; ++i)
		mappings->addMapping("n" + std::to_string(i), ItemMappings::Mapping("/m/n.mkv", "", "", "", false), "m1");
	// The count ends at 300, not 301: m1, named by the last argument of addMapping(), gives way to
	// the new entries. Naming it again after it has gone does no harm.
	EXPECT_EQ(300u, waitForPublished("ItemMappings", [](const Json::Value& value) {
		return value["mappings"].size() == 300;
	})["mappings"].size());
	mappings->removeMapping("n0");
	mappings.reset();
}

TEST(StateItemsTest, FromJsonRebuildsRegisteredItems)
{
	// Registering one class name twice throws Poco::ExistsException, as the last test shows, so
	// registerClasses() has to make repeated calls harmless. Tests that need the classes can then
	// call it themselves and run in whatever order.
	ManagerStateClassRegistration::registerClasses();
	ManagerStateClassRegistration::registerClasses(); // once per process

	Json::Value first = parse("{\"class\": \"ServerStateItem\", \"State\": \"eServerStarting\", \"LocalPort\": 1}");
	Json::Value second = parse("{\"class\": \"ServerStateItem\", \"State\": \"eServerRunning\", \"LocalPort\": 2}");
	Json::Value state(Json::objectValue);
	state["ServerStateItem"].append(first);
	state["ServerStateItem"].append(second);
	// When the key holds an array, the item is built from its last element: of the ports 1 and 2,
	// the result has 2.
	AutoPtr<ManagerStateItem> item(ManagerStateItem::fromJson(state, "ServerStateItem"));
	ASSERT_TRUE(item);
	AutoPtr<ServerStateItem> server(item.cast<ServerStateItem>());
	ASSERT_TRUE(server);
	EXPECT_EQ(2, server->localPort());

	struct Case
	{
		const char* state;
		const char* className;
	};
	// These rows must give nullptr rather than an exception: no state at all, no such key, a null
	// or empty entry, an object without "class", one whose "class" is not the requested name, and
	// a number in place of an object.
	const Case empty[] = {
		{"null", "ServerStateItem"},
		{"{}", "ServerStateItem"},
		{"{\"ServerStateItem\": null}", "ServerStateItem"},
		{"{\"ServerStateItem\": []}", "ServerStateItem"},
		{"{\"ServerStateItem\": {\"State\": \"eServerRunning\"}}", "ServerStateItem"},
		{"{\"ServerStateItem\": {\"class\": \"PortMappingState\"}}", "ServerStateItem"},
		{"{\"ServerStateItem\": 5}", "ServerStateItem"},
	};
	for (const Case& c: empty)
		EXPECT_EQ(nullptr, AutoPtr<ManagerStateItem>(ManagerStateItem::fromJson(parse(c.state), c.className)).get()) << c.state;

	// Without a key argument, fromJson() takes the JSON as the item itself and picks the type from
	// its "class" member.
	AutoPtr<ManagerStateItem> sessions(ManagerStateItem::fromJson(parse("{\"class\": \"ManagerStateSessions\","
		"\"sessions\": [{\"sessionId\": 4, \"userName\": \"u\"}]}")));
	ASSERT_TRUE(sessions);
	EXPECT_EQ("ManagerStateSessions", sessions->getClassName());
	EXPECT_EQ(1u, sessions.cast<ManagerStateSessions>()->sessions()->size());
}

TEST(StateItemsTest, FromJsonFailuresAreLoggedNotThrown)
{
	ManagerStateClassRegistration::registerClasses();
	// Drops records left by earlier tests, which would otherwise be counted among the warnings
	// below.
	CaptureSink::instance().clear();

	EXPECT_EQ(nullptr, ManagerStateItem::fromJson(parse("{\"Gadget\": {\"class\": \"Gadget\"}}"), "Gadget"));
	EXPECT_EQ(nullptr, ManagerStateItem::fromJson(parse("{\"class\": \"Gadget\"}")));
	EXPECT_EQ(nullptr, ManagerStateItem::fromJson(parse("{\"class\": \"ManagerStateSessions\", \"sessions\": [[1]]}")));
	EXPECT_EQ(nullptr, ManagerStateItem::fromJson(parse("[1, 2]")));
	EXPECT_EQ(nullptr, ManagerStateItem::fromJson(parse("{\"class\": null}")));

	// Taken once and kept, because both the search and the count below need the same records.
	std::vector<LoggingTest::Record> records = CaptureSink::instance().take();
	EXPECT_TRUE(logged(records, "Can't instantiate object of class Gadget"));
	int warnings = 0;
	for (const LoggingTest::Record& record: records)
	{
		// rfind() with position 0 tries just the start of the text, which makes this a prefix
		// test; the detail after the colon is free to vary.
		if (record.message.text().rfind("Error while parsing ManagerStateItem: ", 0) == 0)
			++warnings;
	}
	// Five inputs fail but exactly two such warnings appear, so a nullptr result does not imply
	// that this message was logged.
	EXPECT_EQ(2, warnings);
}

TEST(StateItemsTest, RegistrationUnderANamespacedNameIsLoggedAndStillDone)
{
	CaptureSink::instance().clear();
	// The name stays registered for the rest of the process, so another test must not register the
	// same one. The "::" in it causes the log message but does not stop the registration.
	ManagerStateClassRegistration::registerClass<ItemMappings>("Network::ItemMappings");
	EXPECT_TRUE(logged(CaptureSink::instance().take(),
		"The name of registered class (Network::ItemMappings) is incorrect, use raw class names without namespaces!!!"));
	EXPECT_TRUE(ManagerStateItem::classFactory().isClass("Network::ItemMappings"));
	EXPECT_THROW(ManagerStateClassRegistration::registerClass<ItemMappings>("Network::ItemMappings"),
		Poco::ExistsException);
}
