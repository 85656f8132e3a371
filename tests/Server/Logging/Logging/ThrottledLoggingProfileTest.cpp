#include "LoggingTestSupport.h"

#include "Vornex/Tindral/Logging/MemoryLoggingProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Vornex::Tindral::Logging;
using Vornex::Foundation::AutoPtr;
using LoggingTest::CollectingProfile;

namespace {

class ThrottledLoggingProfileTest: public testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		LoggingTest::ensureDefaultRunLoop();
	}

	void SetUp() override
	{
		_profile = new CollectingProfile;
		_profile->setClock([this] { return Poco::Timestamp(_now.load()); });
		_profile->setFlushDelay(60000); // flushed only when a test shortens it
	}

	Message message(int line = 1, const Tag& tag = Tag(), const void* object = nullptr, const char* text = "same")
	{
		return Message::withString(Message::PRIO_INFO, "Repeat.cpp", line, "f", "void f()", object, tag, text);
	}

	void log(const Message& m)
	{
		_profile->log(_category, m);
	}

	void advance(Poco::Timestamp::TimeDiff microseconds)
	{
		_now += microseconds;
	}

	Category& _category = CategoryManager::instance().getCategory("test.repeat");
	std::atomic<Poco::Timestamp::TimeVal> _now{1000000000000};
	AutoPtr<CollectingProfile> _profile;
};

} // namespace

TEST_F(ThrottledLoggingProfileTest, BurstIsWrittenOnceThenSummarisedAfterTheDelay)
{
	_profile->setFlushDelay(30);
	for (int i = 0; i < 100; ++i)
		log(message());
	EXPECT_EQ((std::vector<std::string>{"same"}), _profile->written());

	ASSERT_TRUE(_profile->waitForCount(2));
	EXPECT_EQ((std::vector<std::string>{"same", "same (repeated 99 times)"}), _profile->written());
}

TEST_F(ThrottledLoggingProfileTest, OnlyEqualMessagesAreRepeats)
{
	int object;
	log(message());
	log(message(2));
	log(message(2, Tag("", 1)));
	log(message(2, Tag("", 1), &object));
	log(message(2, Tag("", 1), &object, "other"));
	EXPECT_EQ(5u, _profile->written().size());
}

TEST_F(ThrottledLoggingProfileTest, WindowEndsAfterFiveSeconds)
{
	log(message());
	advance(4999999);
	log(message());                      // counted
	EXPECT_EQ(1u, _profile->written().size());

	log(message(2));                     // the summary comes first
	EXPECT_EQ((std::vector<std::string>{"same", "same (repeated 1 times)", "same"}), _profile->written());

	advance(5000000);
	log(message(2));                     // after the window: written again, no summary
	advance(10000000);
	log(message(2));
	EXPECT_EQ((std::vector<std::string>{"same", "same (repeated 1 times)", "same", "same", "same"}), _profile->written());
}

TEST_F(ThrottledLoggingProfileTest, FlushRestartsTheWindow)
{
	_profile->setFlushDelay(10);
	log(message());
	log(message());
	log(message());
	ASSERT_TRUE(_profile->waitForCount(2));
	EXPECT_EQ("same (repeated 2 times)", _profile->written()[1]);

	advance(4000000);
	log(message());                      // within 5 s of the flush: counted again
	ASSERT_TRUE(_profile->waitForCount(3));
	EXPECT_EQ("same (repeated 1 times)", _profile->written()[2]);

	advance(5000001);
	log(message());                      // more than 5 s after that flush
	EXPECT_EQ(4u, _profile->written().size());
	EXPECT_EQ("same", _profile->written()[3]);
}

TEST_F(ThrottledLoggingProfileTest, RepeatsPutTheFlushOffUntilTheyStop)
{
	// Repeats for longer than the delay: the flush armed by the first one
	// waits on while they come, then one summary counts them all.
	_profile->setFlushDelay(300);
	log(message());
	const auto start = std::chrono::steady_clock::now();
	auto last = start;
	std::chrono::steady_clock::duration longestGap{};
	int repeats = 0;
	while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
	{
		log(message());
		++repeats;
		const auto now = std::chrono::steady_clock::now();
		longestGap = std::max(longestGap, now - last);
		last = now;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	// Only a machine that held this thread for most of the delay sees an
	// earlier summary, and rightly.
	if (longestGap < std::chrono::milliseconds(150))
	{
		EXPECT_EQ(1u, _profile->written().size());
	}

	const std::string summary = "same (repeated ";
	auto counted = [&]
	{
		int count = 0;
		for (const std::string& text: _profile->written())
		{
			if (text.compare(0, summary.size(), summary) == 0)
				count += std::stoi(text.substr(summary.size()));
		}
		return count;
	};
	EXPECT_TRUE(LoggingTest::waitUntil([&] { return counted() == repeats; })) << counted() << " of " << repeats;
}

TEST_F(ThrottledLoggingProfileTest, DestroyedProfileCancelsItsFlush)
{
	_profile->setFlushDelay(20);
	log(message());
	log(message());
	_profile = nullptr;

	// A later flush of another profile runs; the destroyed one's never does.
	AutoPtr<CollectingProfile> other(new CollectingProfile);
	other->setFlushDelay(40);
	other->log(_category, message());
	other->log(_category, message());
	ASSERT_TRUE(other->waitForCount(2));
}

TEST_F(ThrottledLoggingProfileTest, MemoryProfileStoresSummariesNotRepeats)
{
	AutoPtr<MemoryLoggingProfile> memory(new MemoryLoggingProfile("repeats", 10));
	memory->setThreshold(7);
	memory->setFlushDelay(10);
	for (int i = 0; i < 5; ++i)
		memory->log(_category, message());
	ASSERT_TRUE(LoggingTest::waitUntil([&] { return MemoryLog::MessageList(memory->getMessages(0)).size() == 2; }));
	MemoryLog::MessageList items(memory->getMessages(0));
	EXPECT_EQ("same", items->front().message.text());
	EXPECT_EQ("same (repeated 4 times)", items->back().message.text());
	EXPECT_EQ(&_category, items->back().category);
}

TEST_F(ThrottledLoggingProfileTest, EntriesOfQuietThreadsGoButPendingCountsStay)
{
	// Every session's threads log; each thread's entry held a message copy
	// for good, so the profiles grew with every thread the server had run.
	const int threads = 20;
	std::atomic<int> logged{0};
	std::atomic<bool> release{false};
	std::vector<std::thread> loggers;
	for (int i = 0; i < threads; ++i)
	{
		loggers.emplace_back([&, i] {
			log(message(100 + i));
			++logged;
			while (!release)             // all alive at once: each its own id
				std::this_thread::yield();
		});
	}
	while (logged < threads)
		std::this_thread::yield();
	release = true;
	for (std::thread& logger: loggers)
		logger.join();
	log(message());
	log(message());                      // a count that waits for its summary
	EXPECT_EQ(static_cast<std::size_t>(threads + 1), _profile->threadEntryCount());

	advance(10000000);
	std::thread([&] { log(message(2)); }).join();
	EXPECT_EQ(2u, _profile->threadEntryCount());

	log(message(3));                     // the kept count is written first
	std::vector<std::string> written = _profile->written();
	ASSERT_EQ(static_cast<std::size_t>(threads + 4), written.size());
	EXPECT_EQ("same (repeated 1 times)", written[threads + 2]);

	// A dropped entry acts as the window's end did: the equal message is
	// written again.
	advance(10000000);
	std::thread([&] { log(message(2)); }).join();
	log(message(3));
	EXPECT_EQ(static_cast<std::size_t>(threads + 6), _profile->written().size());
	EXPECT_EQ(2u, _profile->threadEntryCount());
}
