// The download queue, the item map and the clean-up store used from many
// worker threads at once.

#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Model/ItemCleanupManager.h"
#include "Vornex/Tindral/Network/DownloadQueue.h"
#include "Vornex/Tindral/Network/ItemMap.h"

#include "FakeHTTPExchange.h"
#include "QuillonTest/TempDir.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Tindral::Model::ItemId;

namespace {

ItemId numbered(int n)
{
	ItemId id("Concurrency");
	(*id.properties())["n"] = Vornex::Tindral::Model::Value(String::number(n));
	return id;
}

TEST(DownloadQueueConcurrencyTest, EveryQueuedItemIsHandedOutExactlyOnce)
{
	Vornex::Tindral::Network::DownloadQueue queue;
	const int clients = 4;
	const int items = 200;
	std::vector<std::thread> threads;
	std::atomic<int> handedOut(0);
	for (int c = 0; c < clients; ++c)
	{
		threads.emplace_back([&, c]
		{
			const String client = "client" + String::number(c);
			Vector<String> list;
			for (int i = 0; i < items; ++i)
				list->push_back(numbered(i).serialize());
			queue.updateQueuedItemsForClient("u", client, list);
			bool empty = false;
			while (!queue.nextAvailableQueuedItemForClient("u", client, empty).isEmpty())
				++handedOut;
			EXPECT_TRUE(empty);
		});
	}
	for (std::thread& thread: threads)
		thread.join();
	EXPECT_EQ(clients * items, handedOut.load());
}

TEST(DownloadQueueConcurrencyTest, ItemMapAndCleanupStoreUnderLoad)
{
	try
	{
		Vornex::Foundation::RunLoop::defaultRunLoop();
	}
	catch (Poco::IllegalStateException&)
	{
		Vornex::Foundation::RunLoop::initDefaultRunLoop();
	}
	QuillonTest::TempDir dir("concurrency");
	Vornex::Tindral::Model::ItemCleanupManager::Ptr cleanup(
		new Vornex::Tindral::Model::ItemCleanupManager(dir.path() + "/cleanup.db"));
	QuillonTest::FakeRequest request("/json-1.0");
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
	{
		threads.emplace_back([&, t]
		{
			Vornex::Tindral::Network::JsonHandler::RequestContext context(request, "c", 0, true, "u", "name", "device");
			for (int i = 0; i < 50; ++i)
			{
				const ItemId item = numbered(t * 100 + i);
				const String mapped = Vornex::Tindral::Network::ItemMap::instance().mapItemId(item, "u", context);
				String userId;
				EXPECT_EQ(item, Vornex::Tindral::Network::ItemMap::instance().getItemId(mapped, userId));
				Vornex::Tindral::Network::ItemMap::instance().unmapItemId(mapped, "u");
				cleanup->clientAccessedItem("client" + String::number(t), item);
				cleanup->clientDoneWithItem("client" + String::number(t), item,
					Vornex::Tindral::Model::ItemCleanupManager::eDoneStreamEnded);
				if (i % 10 == 0)
					cleanup->performCleanup();
			}
		});
	}
	for (std::thread& thread: threads)
		thread.join();
	EXPECT_TRUE(Vornex::Tindral::Network::ItemMap::instance().mappings().mappings()->empty());
}

} // namespace
