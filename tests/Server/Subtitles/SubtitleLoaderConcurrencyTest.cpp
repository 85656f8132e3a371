// Loaders, the registry and the finder used from many threads at once give
// what one thread gets.
#include "SubtitlesTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Tindral/Model/FileSystemShare.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "QuillonTest/SubtitleShares.h"
#include "Vornex/Tindral/Subtitles/SubtitleFinder.h"
#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace SubtitlesTest;
using namespace Vornex::Tindral::Subtitles;

// Eight threads repeat the same round 20 times: read the loader registry, find the subtitles of
// one video and load each of them. The share and its files are set up before the first thread
// starts and stay unchanged until the last has ended, so the expected counts hold in each round.
TEST(SubtitleLoaderConcurrency, ThreadsLoadAndFindAlike)
{
	initGStreamer();
	QuillonTest::TempDir shared("shared");
	QuillonTest::readSubtitlesFromShares();
	auto* manager = Vornex::Tindral::Model::ShareManager::instance();
	manager->clearShares();
	manager->addShare(new Vornex::Tindral::Model::FileSystemShare("share", "Shared", "",
		Vornex::Foundation::Bookmark::withPath(shared.path(), shared.path()), {}, true));
	QuillonTest::writeFile(shared.file("Movie.mkv"), "");
	QuillonTest::writeFile(shared.file("Movie.en.srt"), "1\n00:00:01,000 --> 00:00:02,000\nÉté\n\n");
	QuillonTest::writeFile(shared.file("Movie.smi"),
		"<style>.ENCC {lang: en} .FRCC {lang: fr}</style><sync start=1><p class=ENCC>a<p class=FRCC>b<sync start=9>");

	// Atomic, as all threads add to this one counter.
	std::atomic<int> failures{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; ++t)
	{
		threads.emplace_back([&]
		{
			for (int round = 0; round < 20; ++round)
			{
				if (SubtitleLoader::getAllLoaders().size() != 4)
					++failures;
				Vornex::Foundation::List<SubtitleReference> found =
					SubtitleFinder::instance().findSubtitlesForFile(shared.file("Movie.mkv"));
				// One reference for the SRT file and one for each of the two SAMI classes, ENCC
				// and FRCC.
				if (found.size() != 3)
					++failures;
				for (const SubtitleReference& reference : found)
				{
					SubtitleData::Ptr data = SubtitleLoader::load(reference, "");
					if (!data || data->buffers.size() != 1)
						++failures;
				}
			}
		});
	}
	// The threads use locals of this test by reference, so they must end before it reads the
	// counter or returns.
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(0, failures.load());
	manager->clearShares();
}
