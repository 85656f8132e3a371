#include "LoggingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace Vornex::Tindral::Logging;
using Vornex::Foundation::AutoPtr;
using LoggingTest::CollectingProfile;

namespace {

Message sameMessage(const char* text = "same")
{
	return Message::withString(Message::PRIO_INFO, "Repeat.cpp", 1, "f", "void f()", nullptr, Tag(), text);
}

std::size_t countOf(const std::vector<std::string>& lines, const std::string& text)
{
	return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

} // namespace

TEST(RepeatSuppressionConcurrencyTest, EachThreadCountsItsOwnRepeats)
{
	LoggingTest::ensureDefaultRunLoop();
	Category& category = CategoryManager::instance().getCategory("test.repeat.threads");
	AutoPtr<CollectingProfile> profile(new CollectingProfile);
	profile->setFlushDelay(50);

	// Both threads live through both bursts, so their ids differ.
	std::atomic<int> started{0};
	std::atomic<int> done{0};
	auto burst = [&]
	{
		++started;
		while (started.load() < 2)
			std::this_thread::yield();
		for (int i = 0; i < 200; ++i)
			profile->log(category, sameMessage());
		++done;
		while (done.load() < 2)
			std::this_thread::yield();
	};
	std::thread first(burst);
	std::thread second(burst);
	first.join();
	second.join();

	ASSERT_TRUE(profile->waitForCount(4));
	std::vector<std::string> written = profile->written();
	EXPECT_EQ(2u, countOf(written, "same"));
	EXPECT_EQ(2u, countOf(written, "same (repeated 199 times)"));
	EXPECT_EQ(4u, written.size());
}

TEST(RepeatSuppressionConcurrencyTest, PendingSummaryOfOneThreadSurvivesAnotherThreadsMessage)
{
	LoggingTest::ensureDefaultRunLoop();
	Category& category = CategoryManager::instance().getCategory("test.repeat.survive");
	AutoPtr<CollectingProfile> profile(new CollectingProfile);
	// Long enough that a loaded machine still logs "other" before the flush.
	profile->setFlushDelay(1000);

	// The repeating thread stays alive meanwhile, so that the other thread
	// cannot reuse its thread id.
	std::promise<void> repeated;
	std::promise<void> otherLogged;
	std::thread repeater([&]
	{
		for (int i = 0; i < 3; ++i)
			profile->log(category, sameMessage());
		repeated.set_value();
		otherLogged.get_future().wait();
	});
	repeated.get_future().wait();

	// Another thread passes a different message on while the first
	// thread's count waits for its timer.
	std::thread other([&] { profile->log(category, sameMessage("other")); });
	other.join();
	otherLogged.set_value();
	repeater.join();

	ASSERT_TRUE(profile->waitForCount(3, 10000)) << "the pending summary was lost";
	EXPECT_EQ((std::vector<std::string>{"same", "other", "same (repeated 2 times)"}), profile->written());
}
