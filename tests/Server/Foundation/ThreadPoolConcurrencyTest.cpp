#include "FunctionJob.h"

#include "Vornex/Foundation/ThreadPool.h"
#include "Vornex/Platform/Memory.h"

#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using Vornex::Foundation::ThreadPool;
using Vornex::Platform::Memory;
using QuillonTest::Gate;

namespace {

class HeldJob: public Poco::Runnable
	/// Occupies a pool thread until released; notes the thread it ran on.
{
public:
	void run() override
	{
		thread = Poco::Thread::currentTid();
		started.open();
		if (release.waitOpen(10000))
			finished = true;
	}

	Gate started;
	Gate release;
	Poco::Thread::TID thread = 0;
	std::atomic<bool> finished{false};
};

// Runs `count` held jobs at once and returns them still running.
std::vector<std::unique_ptr<HeldJob> > occupy(ThreadPool& pool, int count)
{
	std::vector<std::unique_ptr<HeldJob> > jobs;
	for (int i = 0; i < count; ++i)
	{
		jobs.emplace_back(new HeldJob);
		pool.start(*jobs.back());
	}
	for (const auto& job : jobs)
		EXPECT_TRUE(job->started.waitOpen());
	return jobs;
}

// Runs `count` jobs at once to their end and joins them, leaving their
// threads idle.
void runToTheEnd(ThreadPool& pool, int count)
{
	std::vector<std::unique_ptr<HeldJob> > jobs = occupy(pool, count);
	for (const auto& job : jobs)
		job->release.open();
	pool.joinAll();
}

} // namespace


TEST(ThreadPoolConcurrencyTest, IdleThreadsEndAfterTheIdleTimeAndBusyOnesStay)
{
	ThreadPool pool("idle test", 1, 4, 1);
	std::vector<std::unique_ptr<HeldJob> > jobs = occupy(pool, 4);
	ASSERT_EQ(4, pool.allocated());
	const unsigned long releases = Memory::releases();
	// Three go idle; the one still working is never ended, and a pool kept
	// at its minimum by work leaves nothing to give back.
	for (int i = 1; i < 4; ++i)
		jobs[i]->release.open();
	ASSERT_TRUE(pool.waitForThreadsAtMost(1, 10000)) << pool.allocated() << " threads";
	EXPECT_EQ(1, pool.allocated());
	EXPECT_GT(Memory::releases(), releases) << "the heap was handed back once they ended";
	EXPECT_FALSE(jobs[0]->finished);
	jobs[0]->release.open();
	pool.joinAll();
	EXPECT_TRUE(jobs[0]->finished);

	// The pool still grows for new work.
	std::vector<std::unique_ptr<HeldJob> > again = occupy(pool, 3);
	EXPECT_EQ(3, pool.allocated());
	for (const auto& job : again)
		job->release.open();
	pool.joinAll();
}

TEST(ThreadPoolConcurrencyTest, PoolsComeAndGoWhileOthersAreWatched)
{
	std::unique_ptr<ThreadPool> kept(new ThreadPool("kept", 1, 3, 1));
	for (int round = 0; round < 3; ++round)
	{
		// A pool made and destroyed while the watch may be looking at it.
		ThreadPool passing("passing", 1, 2, 1);
		runToTheEnd(passing, 2);
	}
	runToTheEnd(*kept, 3);
	EXPECT_TRUE(kept->waitForThreadsAtMost(1, 10000)) << kept->allocated() << " threads";
	kept.reset();

	// The last pool gone stopped the watch; a new pool starts it again.
	ThreadPool later("later", 1, 2, 1);
	runToTheEnd(later, 2);
	EXPECT_TRUE(later.waitForThreadsAtMost(1, 10000)) << later.allocated() << " threads";
}

TEST(ThreadPoolConcurrencyTest, APoolWithAShorterIdleTimeThanTheOthersEndsItsThreadsInTime)
{
	// The watch waits 15 s between looks for this one alone.
	ThreadPool slow("slow test", 1, 2, 60);
	ASSERT_TRUE(slow.waitForNextLook(20000));
	ThreadPool quick("quick test", 1, 4, 1);
	runToTheEnd(quick, 4);
	EXPECT_TRUE(quick.waitForThreadsAtMost(1, 10000)) << quick.allocated() << " threads";
}

TEST(ThreadPoolConcurrencyTest, FinishedWorkGivesTheHeapBackBeforeItsThreadsEnd)
{
	// Idle time 4 s: the watch looks every second, the threads stay.
	ThreadPool pool("quiet test", 1, 2, 4);
	std::vector<std::unique_ptr<HeldJob> > jobs = occupy(pool, 2);
	ASSERT_TRUE(pool.waitForNextLook(5000));
	ASSERT_TRUE(pool.waitForNextLook(5000));
	const unsigned long releases = Memory::releases();
	for (const auto& job : jobs)
		job->release.open();
	pool.joinAll();
	ASSERT_TRUE(pool.waitForNextLook(5000));
	ASSERT_TRUE(pool.waitForNextLook(5000));
	EXPECT_GT(Memory::releases(), releases);
	EXPECT_EQ(2, pool.allocated());
}
