#include "SharedDataTestSupport.h"
#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/SharedDataManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::SharedDataEntry;
using Vornex::Tindral::Model::SharedDataManager;
using Vornex::Tindral::Model::SharedDataStore;


TEST(SharedDataManagerConcurrencyTest, SavesAndReadsFromManyThreads)
{
	ensureRunLoop();
	TempDir dir("concurrent");
	ManagerState state;
	AutoPtr<SharedDataStore> store = new SharedDataStore(dir.file("SharedData.db"));
	SharedDataManager manager(store, state);

	const int writers = 4;
	const int saves = 8;
	std::atomic<bool> done(false);
	std::atomic<int> reads(0);
	std::vector<std::thread> threads;
	for (int w = 0; w < writers; ++w)
	{
		threads.emplace_back([&, w] {
			std::string client = "client" + std::to_string(w);
			for (int i = 1; i <= saves; ++i)
			{
				// Type w + 1: each writer supersedes only its own entries.
				manager.saveEntries(SharedDataEntry::List{makeEntry("U", client, i * 10, w + 1, "item"),
					makeEntry("U", client, i * 10 + 1, 100 + w)});
			}
		});
	}
	std::thread reader([&] {
		SharedDataManager::ClientTimes from;
		for (int w = 0; w < writers; ++w)
			(*from)["client" + std::to_string(w)] = Poco::Timestamp(0);
		while (!done)
		{
			SharedDataEntry::List entries(manager.getEntries("U", from));
			// Every save replaces both entries of its writer in one
			// transaction: a reader sees two per writer that saved.
			EXPECT_EQ(0u, entries.size() % 2);
			EXPECT_LE(entries.size(), static_cast<std::size_t>(2 * writers));
			++reads;
		}
	});
	for (std::thread& thread: threads)
		thread.join();
	done = true;
	reader.join();
	EXPECT_GT(reads.load(), 0);

	PublishedState published(state);
	Json::Value expected(Json::objectValue);
	for (int w = 0; w < writers; ++w)
		expected["U"]["client" + std::to_string(w)] = saves * 10 + 1;
	EXPECT_EQ(expected, published.withoutTag());
	EXPECT_EQ(1 + writers * saves, state.getVersion());
}
