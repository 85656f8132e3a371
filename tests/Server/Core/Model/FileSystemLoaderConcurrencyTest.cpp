#include "LibraryTestSupport.h"

#include <atomic>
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
