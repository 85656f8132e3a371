#include "LibraryTestSupport.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::FileSystemLoader;
using Vornex::Tindral::Model::ItemLoader;
using Vornex::Tindral::Model::SharingConfiguration;

namespace {

class FileSystemLoaderConcurrencyTest: public QuillonTest::LibraryFixture
{
};

class PathsUnderItsLock: public Vornex::Tindral::Model::ConversionService
	/// As the conversion queue does when it starts an item, another thread
	/// looks up a path while the queue's lock is held, here each time the
	/// loader asks whether an item is being written.
{
public:
	explicit PathsUnderItsLock(FileSystemLoader& loader, const Vornex::Tindral::Model::ItemId& itemId):
		_loader(loader), _itemId(itemId), _blocked(0)
	{
		setInstance(this);
	}

	~PathsUnderItsLock() override
	{
		setInstance(nullptr);
	}

	bool isBeingConverted(const Vornex::Tindral::Model::ItemId&) override
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_lookUps.push_back(std::async(std::launch::async, [this] { return _loader.getItemPath(_itemId); }));
		// Bounded, so that a loader that waits for this lock ends the test;
		// the look-up is kept, as its end can come only after the listing's.
		if (_lookUps.back().wait_for(std::chrono::seconds(10)) != std::future_status::ready)
			++_blocked;
		return false;
	}

	int blocked() const
	{
		return _blocked;
	}

private:
	FileSystemLoader& _loader;
	const Vornex::Tindral::Model::ItemId _itemId;
	std::mutex _mutex;
	std::atomic<int> _blocked;
	std::vector<std::future<String>> _lookUps;
};

TEST_F(FileSystemLoaderConcurrencyTest, AListingHoldsNoLockThatTheConversionQueueWaitsFor)
{
	PathsUnderItsLock conversions(*loader, itemId(seriesId, "Show/e01.mkv"));
	ItemLoader::LoadSettings settings;
	settings.userId = "master";
	EXPECT_EQ(2u, loader->topLevelItems(settings).size());
	settings.options->insert({ItemLoader::PROP_LOAD_CHILDREN, Vornex::Tindral::Model::Value(true)});
	EXPECT_EQ(8u, loader->load(itemId(moviesId, ""), settings).children->size());
	EXPECT_EQ(0, conversions.blocked());
}

TEST_F(FileSystemLoaderConcurrencyTest, LoadsAndListingsWhileTheSharesAreReapplied)
{
	std::atomic<int> failures(0);
	const std::set<std::string> allowedErrors = {"", "Shared folder not found."};

	auto reader = [&](int seed)
	{
		ItemLoader::LoadSettings settings;
		settings.userId = "master";
		settings.clientVersion = seed % 2 ? 100.0 : 101.0;
		settings.options->insert({ItemLoader::PROP_LOAD_CHILDREN, Vornex::Tindral::Model::Value(true)});
		for (int i = 0; i < 40; ++i)
		{
			const ItemLoader::LoadResult result = loader->load(itemId(moviesId, ""), settings);
			auto error = result.properties->find(ItemLoader::PROP_LOAD_RESULT_ERROR_MESSAGE);
			const std::string text = error == result.properties->end() ? std::string() : std::string(error->second.stringValue());
			if (!allowedErrors.count(text) || (text.empty() && result.children->size() != 8))
				++failures;
			if (loader->topLevelItems(settings).size() > 2)
				++failures;
			loader->getItemPath(itemId(seriesId, "Show/e01.mkv"));
		}
	};

	std::vector<std::thread> threads;
	for (int i = 0; i < 4; ++i)
		threads.emplace_back(reader, i);
	std::thread writer([&]
	{
		// Each apply empties and refills the share list.
		for (int i = 0; i < 20; ++i)
		{
			SharingConfiguration again(sharing);
			again.apply();
		}
	});
	writer.join();
	for (std::thread& thread: threads)
		thread.join();
	EXPECT_EQ(0, failures.load());
}

} // namespace
