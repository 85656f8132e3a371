/*
 * Checks the memory log behind a MemoryLoggingProfile: its bounded store of numbered messages, its
 * change notifications and the registry of live logs. Messages enter through the profile's log(),
 * which filters by threshold, and are read back through the MemoryLog interface of the same
 * object.
 */
#include "LoggingTestSupport.h"

#include "Vornex/Tindral/Logging/MemoryLoggingProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Vornex::Tindral::Logging;
using Vornex::Foundation::AutoPtr;

namespace {

Message numbered(int i)
{
	return Message::withString(Message::PRIO_INFO, "Memory.cpp", i, "f", "void f()", nullptr, Tag(),
		"message " + std::to_string(i));
}

class CountingDelegate: public MemoryLog::Delegate
{
public:
	// Called from within profile->log(), so the counts are up to date as soon as log() returns.
	void memoryLogChanged(MemoryLog& log) override
	{
		++calls;
		// Reading from within the notification is allowed.
		lastSeen = MemoryLog::MessageList(log.getMessages(0)).size();
	}

	int calls = 0;
	std::size_t lastSeen = 0;
};

// Compares addresses and never follows the pointer, so it may also be asked about a log that has
// been destroyed.
bool listed(MemoryLog* log)
{
	Vornex::Foundation::Vector<MemoryLog*> logs = MemoryLog::allMemoryLogs();
	return std::find(logs.begin(), logs.end(), log) != logs.end();
}

} // namespace

TEST(MemoryLogTest, KeepsTheNewestMessagesNumbered)
{
	Category& category = CategoryManager::instance().getCategory("test.memory");
	AutoPtr<MemoryLoggingProfile> profile(new MemoryLoggingProfile("ring", 1000));
	profile->setThreshold(4);
	// Numbering starts at 0 and goes on when old entries are dropped. With 1500 messages and room
	// for 1000, numbers 500 to 1499 remain.
	for (int i = 0; i < 1500; ++i)
		profile->log(category, numbered(i));

	MemoryLog& log = *profile;
	EXPECT_EQ("ring", log.name());
	EXPECT_EQ(1000, log.maxMessageCount());

	MemoryLog::MessageList all(log.getMessages(0));
	ASSERT_EQ(1000u, all.size());
	EXPECT_EQ(500, all->front().sequenceNumber);
	EXPECT_EQ("message 500", all->front().message.text());
	EXPECT_EQ(1499, all->back().sequenceNumber);
	EXPECT_EQ(&category, all->back().category);
	int expected = 500;
	for (const MemoryLog::MessageItem& item: all)
	{
		EXPECT_EQ(expected, item.sequenceNumber);
		EXPECT_EQ("message " + std::to_string(expected), item.message.text());
		++expected;
	}

	// The argument is the first sequence number wanted, inclusive: 1200 to 1499 makes 300
	// messages. A number beyond the newest gives an empty list.
	MemoryLog::MessageList recent(log.getMessages(1200));
	ASSERT_EQ(300u, recent.size());
	EXPECT_EQ(1200, recent->front().sequenceNumber);
	EXPECT_TRUE(MemoryLog::MessageList(log.getMessages(2000)).empty());
}

TEST(MemoryLogTest, DelegatesAndRegistry)
{
	Category& category = CategoryManager::instance().getCategory("test.memory");
	AutoPtr<MemoryLoggingProfile> profile(new MemoryLoggingProfile("delegates", 3));
	profile->setThreshold(4);
	MemoryLog* log = profile.get();
	EXPECT_TRUE(listed(log));

	CountingDelegate twice;
	CountingDelegate once;
	log->addDelegate(&twice);
	log->addDelegate(&once);
	// Adding the same delegate again is not ignored: it is called once per registration, hence two
	// calls for one message.
	log->addDelegate(&twice);

	profile->log(category, numbered(1));
	EXPECT_EQ(2, twice.calls);
	EXPECT_EQ(1, once.calls);
	EXPECT_EQ(1u, once.lastSeen);

	// A single removal cancels both registrations, so the count stays at 2.
	log->removeDelegate(&twice);
	profile->log(category, numbered(2));
	profile->log(category, numbered(3));
	profile->log(category, numbered(4));
	EXPECT_EQ(2, twice.calls);
	EXPECT_EQ(4, once.calls);
	// Four messages were logged into room for three, so the notification for the last one sees a
	// full log of 3.
	EXPECT_EQ(3u, once.lastSeen);

	// Filtered messages are not stored.
	profile->log(category, Message::withString(Message::PRIO_DEBUG, "M.cpp", 9, "", "", nullptr, Tag(), "debug"));
	EXPECT_EQ(4, once.calls);

	log->removeDelegate(&once);
	// Drops the reference held here, which destroys the profile and takes its log off the list.
	profile = nullptr;
	EXPECT_FALSE(listed(log));
}
