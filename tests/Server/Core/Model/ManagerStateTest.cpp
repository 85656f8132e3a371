#include "Vornex/Tindral/Model/ManagerState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using Vornex::Tindral::Model::ManagerState;

namespace {

Json::Value collectNow(ManagerState& store, ManagerState::SentCounters& sent, bool loopback = true,
	double clientVersion = 0)
{
	return store.collectUpdate(sent, loopback, clientVersion, 0);
}

} // namespace

TEST(ManagerStateTest, VersionCountsEverySetValue)
{
	ManagerState store;
	EXPECT_EQ(0, store.getVersion());
	EXPECT_EQ(1, store.setValue("a", 1, false));
	EXPECT_EQ(2, store.setValue("a", 1, false)); // unchanged value still counts
	EXPECT_EQ(3, store.setValue("b", "x", true));
	EXPECT_EQ(3, store.getVersion());
}

TEST(ManagerStateTest, FirstUpdateCarriesEveryVisibleEntryAndTheVersion)
{
	ManagerState store;
	store.setValue("Shared", "everyone", false);
	store.setValue("Private", "local", true);
	store.setValue("Nothing", Json::Value(), false); // a new null entry is sent once

	ManagerState::SentCounters local;
	Json::Value update = collectNow(store, local);
	EXPECT_EQ("everyone", update["Shared"].asString());
	EXPECT_EQ("local", update["Private"].asString());
	ASSERT_TRUE(update.isMember("Nothing"));
	EXPECT_TRUE(update["Nothing"].isNull());
	EXPECT_EQ(3, update[ManagerState::VERSION_KEY].asInt64());

	ManagerState::SentCounters remote;
	update = collectNow(store, remote, false);
	EXPECT_TRUE(update.isMember("Shared"));
	EXPECT_FALSE(update.isMember("Private"));

	// Nothing new: both streams wait and get nothing.
	EXPECT_TRUE(collectNow(store, local).isNull());
	EXPECT_TRUE(collectNow(store, remote, false).isNull());
}

TEST(ManagerStateTest, OnlyChangedEntriesTravelAgain)
{
	ManagerState store;
	store.setValue("a", 1, false);
	store.setValue("b", 2, false);
	ManagerState::SentCounters sent;
	collectNow(store, sent);

	store.setValue("a", 1, false); // same value and flag: no change
	EXPECT_TRUE(collectNow(store, sent).isNull());

	store.setValue("b", 3, false);
	Json::Value update = collectNow(store, sent);
	EXPECT_EQ((std::vector<std::string>{"ManagerStateVersion", "b"}), update.getMemberNames());
	EXPECT_EQ(3, update["b"].asInt());
	EXPECT_EQ(4, update["ManagerStateVersion"].asInt64());

	// Only the flag changes: a change, and the entry leaves remote streams' view.
	ManagerState::SentCounters remote;
	EXPECT_TRUE(collectNow(store, remote, false).isMember("b"));
	store.setValue("b", 3, true);
	EXPECT_TRUE(collectNow(store, sent).isMember("b"));
	EXPECT_TRUE(collectNow(store, remote, false).isNull());
}

TEST(ManagerStateTest, ConversionStateGoesOnlyToOldRemoteClients)
{
	struct Case
	{
		bool loopback;
		double version;
		bool sees;
	};
	const Case cases[] = {{false, 199.0, true}, {false, 199.9903, true}, {false, 199.9904, false},
		{false, 200.0, false}, {true, 0.0, false}, {true, 199.0, false}};

	ManagerState store;
	store.setValue("ConversionState", "old form", false);
	store.setValue("ConversionState.queue", "new form", false);
	for (const Case& c: cases)
	{
		ManagerState::SentCounters sent;
		Json::Value update = collectNow(store, sent, c.loopback, c.version);
		EXPECT_EQ(c.sees, update.isMember("ConversionState")) << c.loopback << " " << c.version;
		EXPECT_TRUE(update.isMember("ConversionState.queue"));
	}
}

TEST(ManagerStateTest, AWaitingStreamWakesOnSetValue)
{
	ManagerState store;
	ManagerState::SentCounters sent;
	auto start = std::chrono::steady_clock::now();
	std::future<Json::Value> waiting = std::async(std::launch::async, [&] { return store.collectUpdate(sent, true, 0, 60000); });
	// Keep setting until the waiting stream has noticed (it may not be waiting yet).
	while (waiting.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
		store.setValue("wake", 1, false);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
	// A wake-up returns empty (the stream sends a keep-alive); the change
	// comes with the next collection. A stream that had not begun to wait
	// gets it at once.
	Json::Value first = waiting.get();
	Json::Value update = first.isNull() ? collectNow(store, sent) : first;
	EXPECT_TRUE(update.isMember("wake"));
}

TEST(ManagerStateTest, AnEmptyStoreWaitsForTheKeepAliveInterval)
{
	ManagerState store;
	ManagerState::SentCounters sent;
	auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(store.collectUpdate(sent, false, 0, 50).isNull());
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
}
