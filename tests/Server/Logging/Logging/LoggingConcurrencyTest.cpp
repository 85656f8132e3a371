/*
 * Four threads log through one category while a fifth registers sinks, reloads profiles and
 * creates categories, to show that no message is lost to a sink that was there from the start.
 * CountingSink tallies the workers' messages, and MemorySink supplies bounded in-memory profiles
 * configured from files. Results are read only after all threads have been joined.
 */
#include "LoggingTestSupport.h"

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Logging/LoggingProfilesSink.h"
#include "Vornex/Tindral/Logging/MemoryLoggingProfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Vornex::Tindral::Logging;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace {

class CountingSink: public Sink
{
public:
	void logMessage(const Category& category, const Message& message) override
	{
		// Compares the first seven characters, so "lconc.worker" counts while "lconc.dynamic.0"
		// and foreign categories do not. The count is atomic because several threads may log at
		// once.
		if (category.name().compare(0, 7, "lconc.w") == 0)
			++count;
	}

	std::atomic<int> count{0};
};

class MemorySink: public LoggingProfilesSink
{
public:
	LoggingProfile* newLoggingProfile(const String& profileName, const String&) override
	{
		// The limit of 100 is what the size check at the end of the test relies on.
		return new MemoryLoggingProfile(profileName, 100);
	}
};

class Worker
{
	VXF_LOGGING_CATEGORY("lconc.worker")

public:
	void work(int thread, int i)
	{
		VXF_LOG_INFO("thread %d message %d", thread, i);
	}
};

} // namespace

TEST(LoggingConcurrencyTest, LoggingWhileSinksCategoriesAndProfilesChange)
{
	QuillonTest::TempDir dir("profiles");
	QuillonTest::writeFile(dir.file("memory.a"), "threshold = 4\n");
	QuillonTest::writeFile(dir.file("memory.b"), "threshold = 5\nthreshold.lconc = 4\n");

	AutoPtr<MemorySink> profiles(new MemorySink);
	profiles->reloadProfiles(dir.path(), false);
	// Registered before any thread starts, so it must see all 4 * 300 = 1200 messages. Sinks added
	// later see a number that depends on timing, and their counts are not checked.
	AutoPtr<CountingSink> early(new CountingSink);
	CategoryManager::instance().registerSink(profiles.get());
	CategoryManager::instance().registerSink(early.get());

	std::atomic<bool> stop{false};
	std::vector<AutoPtr<CountingSink> > late;
	std::thread changer([&]
	{
		for (int i = 0; i < 20; ++i)
		{
			AutoPtr<CountingSink> sink(new CountingSink);
			CategoryManager::instance().registerSink(sink.get());
			late.push_back(sink);
			profiles->reloadProfiles(dir.path(), false);
			CategoryManager::instance().getCategory("lconc.dynamic." + std::to_string(i));
			CategoryManager::instance().categoryNames();
		}
		stop = true;
	});

	const int threads = 4;
	const int perThread = 300;
	std::vector<std::thread> loggers;
	for (int t = 0; t < threads; ++t)
	{
		loggers.emplace_back([t]
		{
			Worker worker;
			for (int i = 0; i < perThread; ++i)
				worker.work(t, i);
		});
	}
	for (std::thread& logger: loggers)
		logger.join();
	changer.join();

	EXPECT_EQ(threads * perThread, early->count.load());
	for (const auto& profile: profiles->allProfiles())
	{
		MemoryLog* log = dynamic_cast<MemoryLog*>(profile.get());
		ASSERT_NE(nullptr, log);
		MemoryLog::MessageList items(log->getMessages(0));
		EXPECT_LE(items.size(), 100u);
	}
}
