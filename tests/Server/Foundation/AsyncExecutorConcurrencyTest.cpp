/*
 * Tests AsyncExecutor with real threads: jobs that find no free pool thread are queued, run in
 * order, and are cancelled when their executor goes away. Gates stop jobs at known points, so a
 * pool is certain to be busy before the next job is submitted. A gate must be opened before
 * pool.joinAll(), which waits for the running threads. Further tests cover the shared default
 * executor, its release, and the single creation promised by SingletonHolder.
 */
#include "FunctionJob.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Future.h"
#include "Vornex/Foundation/SingletonHolder.h"

#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Vornex::Foundation;
using QuillonTest::Gate;
using QuillonTest::job;

namespace {

class BlockingRunnable: public Poco::Runnable
	/// Occupies a pool thread without going through an executor.
{
public:
	void run() override
	{
		// Opened from the pool thread itself, so whoever has waited for it knows that the thread
		// is taken.
		started.open();
		release.waitOpen();
	}

	Gate started;
	Gate release;
};

struct SlowService
{
	SlowService()
	{
		++constructed;
		// Gives other threads a chance to run while the object is still being constructed, which
		// makes a second construction more likely to show.
		std::this_thread::yield();
	}

	static std::atomic<int> constructed;
};

std::atomic<int> SlowService::constructed(0);

}

TEST(AsyncExecutorConcurrencyTest, FullPoolQueuesAndServesOnTheFinishingThread)
{
	const int capacity = 16;
	// At most 16 threads, so 16 blocked jobs fill the pool and the next one finds no thread.
	Poco::ThreadPool pool("executor test", 2, capacity, 60);
	AsyncExecutor executor(pool);

	std::vector<std::unique_ptr<Gate> > started(capacity);
	std::vector<std::unique_ptr<Gate> > release(capacity);
	std::vector<std::thread::id> threads(capacity);
	std::vector<Future<int> > futures;
	for (int i = 0; i < capacity; ++i)
	{
		started[i].reset(new Gate);
		release[i].reset(new Gate);
		// i is captured by value because the loop changes it. The vectors are captured by
		// reference; they have their full size already, and each job uses only its own slot, so no
		// lock is needed.
		futures.push_back(executor.run<int>(job<int>([&, i]() {
			threads[i] = std::this_thread::get_id();
			started[i]->open();
			release[i]->waitOpen();
			return i;
		})));
	}
	for (int i = 0; i < capacity; ++i)
		ASSERT_TRUE(started[i]->waitOpen());

	std::thread::id extraThread;
	Future<int> extra = executor.run<int>(job<int>([&]() {
		extraThread = std::this_thread::get_id();
		return 99;
	}));
	EXPECT_FALSE(extra.available()); // queued, the submission did not block

	release[5]->open();
	ASSERT_TRUE(extra.tryWait(5000));
	EXPECT_EQ(99, extra.data());
	// Only job 5 has been let go, so its thread is the only one that can have taken the queued
	// job.
	EXPECT_EQ(threads[5], extraThread);

	for (int i = 0; i < capacity; ++i)
		release[i]->open();
	for (int i = 0; i < capacity; ++i)
	{
		ASSERT_TRUE(futures[i].tryWait(5000));
		EXPECT_EQ(i, futures[i].data());
	}
	pool.joinAll();
}

TEST(AsyncExecutorConcurrencyTest, QueuedJobsRunInSubmissionOrder)
{
	// With a single thread, the order in which jobs run is the order in which they leave the
	// queue.
	Poco::ThreadPool pool("executor test", 1, 1, 60);
	AsyncExecutor executor(pool);
	Gate started;
	Gate release;
	Future<void> blocker = executor.run<void>(job<void>([&]() {
		started.open();
		release.waitOpen();
	}));
	ASSERT_TRUE(started.waitOpen());

	std::mutex mutex;
	std::vector<int> order;
	std::vector<Future<void> > queued;
	for (int i = 0; i < 5; ++i)
	{
		queued.push_back(executor.run<void>(job<void>([&, i]() {
			std::lock_guard<std::mutex> lock(mutex);
			order.push_back(i);
		})));
	}
	// All five jobs were submitted while the blocker held the thread, so none could start early.
	release.open();
	for (Future<void>& future: queued)
		ASSERT_TRUE(future.tryWait(5000));
	pool.joinAll();
	EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), order);
}

// A job of the executor has returned but its thread is not free yet (here
// another user of the pool holds it, as the pool's own hand-back does for a
// moment) when the next job comes, and no job of the executor runs to take
// a queued one.
class ThreadNotYetBack: public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(executor.run<int>(job<int>([] { return 1; })).tryWait(5000));
		ASSERT_TRUE(executor.waitUntilIdle(5000));
		// A finished job does not mean that its thread is back in the pool already, and
		// pool.start() throws when no thread is available. Hence the wait, in up to 5000 steps of
		// one millisecond.
		for (int i = 0; i < 5000 && pool.available() <= 0; ++i)
			Poco::Thread::sleep(1);
		pool.start(holder);
		ASSERT_TRUE(holder.started.waitOpen());
	}

	void TearDown() override
	{
		// Must come first: joinAll() would wait for the holder, which waits for this gate.
		holder.release.open();
		pool.joinAll();
	}

	Future<int> submitAside(std::atomic<int>& order, int& place)
	{
		Future<int> future;
		// The join waits for the submission, not for the job. The job stores its rank in place, 1
		// for the first to run, so order and place must outlive it.
		std::thread([&] { future = executor.run<int>(job<int>([&] { return place = ++order; })); }).join();
		return future;
	}

	// One thread at most, so the holder occupies the whole pool. Declared before the executor that
	// uses it, and therefore destroyed after it.
	Poco::ThreadPool pool{"executor test", 1, 1, 60};
	AsyncExecutor executor{pool};
	BlockingRunnable holder;
};

TEST_F(ThreadNotYetBack, AJobSubmittedMeanwhileStartsOnceTheThreadIsFree)
{
	std::atomic<int> order(0);
	int place = 0;
	// Frees the thread from outside after 100 ms, while the new job has no thread to run on.
	std::thread releaser([this] {
		Poco::Thread::sleep(100);
		holder.release.open();
	});
	Future<int> future = submitAside(order, place);
	releaser.join();
	EXPECT_TRUE(future.tryWait(5000)) << "the job waited in the queue for a job that never came";
	EXPECT_EQ(1, place);
}

TEST_F(ThreadNotYetBack, AJobQueuedWhenTheThreadCameBackTooLateRunsBeforeTheNextOne)
{
	std::atomic<int> order(0);
	int first = 0;
	int second = 0;
	Future<int> queued = submitAside(order, first); // waits out the while, then queues
	EXPECT_FALSE(queued.available());
	holder.release.open();
	// Now the thread is free and a job is queued, but no job of the executor is running that could
	// pick it up on finishing. The next submission has to get the older job going first.
	for (int i = 0; i < 5000 && pool.available() <= 0; ++i)
		Poco::Thread::sleep(1);
	Future<int> next = submitAside(order, second);
	ASSERT_TRUE(queued.tryWait(5000));
	ASSERT_TRUE(next.tryWait(5000));
	EXPECT_EQ(1, first);
	EXPECT_EQ(2, second);
}

TEST(AsyncExecutorConcurrencyTest, DestroyingExecutorCancelsQueuedJobs)
{
	Poco::ThreadPool pool("executor test", 1, 1, 60);
	BlockingRunnable blocker;
	// Started on the pool directly, so no job of the executor holds the thread and the three jobs
	// below cannot leave the queue.
	pool.start(blocker);
	ASSERT_TRUE(blocker.started.waitOpen());

	std::atomic<int> ran(0);
	std::vector<Future<int> > futures;
	{
		AsyncExecutor executor(pool);
		for (int i = 0; i < 3; ++i)
			futures.push_back(executor.run<int>(job<int>([&]() { return ++ran; })));
		for (Future<int>& future: futures)
			EXPECT_FALSE(future.available());
	}
	for (Future<int>& future: futures)
	{
		// The futures outlive the executor, whose destruction at the end of the block has
		// completed them as cancelled.
		EXPECT_TRUE(future.available());
		EXPECT_TRUE(future.cancelled());
		EXPECT_EQ("OperationCancelledException", future.error());
	}
	blocker.release.open();
	pool.joinAll();
	// Read after the thread was freed and joined, so it also shows that cancelled jobs do not run
	// late.
	EXPECT_EQ(0, ran.load());
}

TEST(AsyncExecutorConcurrencyTest, DefaultExecutorRunsJobsOnItsOwnPool)
{
	AsyncExecutor* executor = AsyncExecutor::defaultExecutor();
	EXPECT_EQ(executor, AsyncExecutor::defaultExecutor());
	Future<bool> future = executor->run<bool>(job<bool>([]() {
		Poco::Thread* thread = Poco::Thread::current();
		// Thread::current() is null on a thread that Poco did not start. Only the 14 characters of
		// the prefix are compared, so the name may go on after them.
		return thread && thread->name().compare(0, 14, "async executor") == 0;
	}));
	ASSERT_TRUE(future.tryWait(5000));
	EXPECT_TRUE(future.data());

	// Concurrent submissions all complete.
	std::vector<std::thread> submitters;
	std::atomic<int> total(0);
	for (int t = 0; t < 4; ++t)
	{
		submitters.emplace_back([&]() {
			std::vector<Future<int> > futures;
			for (int i = 0; i < 25; ++i)
				futures.push_back(AsyncExecutor::defaultExecutor()->run<int>(job<int>([]() { return 1; })));
			for (Future<int>& f: futures)
			{
				if (f.tryWait(5000))
					total += f.data();
			}
		});
	}
	for (std::thread& t: submitters)
		t.join();
	// 4 threads with 25 jobs each, every job adding 1. A job that does not finish in time adds
	// nothing, and the sum falls short of 100.
	EXPECT_EQ(100, total.load());
}

TEST(AsyncExecutorConcurrencyTest, SingletonIsCreatedOnceUnderContention)
{
	// The counter is static and would keep its count if the test ran again in the same process.
	SlowService::constructed = 0;
	SingletonHolder<SlowService> holder;
	std::vector<std::thread> threads;
	std::vector<SlowService*> seen(8, nullptr);
	for (int i = 0; i < 8; ++i)
		threads.emplace_back([&, i]() { seen[i] = holder.get(); });
	for (std::thread& t: threads)
		t.join();
	EXPECT_EQ(1, SlowService::constructed.load());
	for (SlowService* s: seen)
		EXPECT_EQ(seen[0], s);
}

TEST(AsyncExecutorConcurrencyTest, ReleasedDefaultExecutorIsCreatedAfresh)
{
	Future<int> before = AsyncExecutor::defaultExecutor()->run<int>(job<int>([]() { return 1; }));
	ASSERT_TRUE(before.tryWait(5000));
	AsyncExecutor::releaseDefaultExecutor(); // stops the idle pool threads
	Future<int> after = AsyncExecutor::defaultExecutor()->run<int>(job<int>([]() { return 2; }));
	ASSERT_TRUE(after.tryWait(5000));
	EXPECT_EQ(2, after.data());
}

TEST(AsyncExecutorConcurrencyTest, ABoundedReleaseLeavesAStuckJobItsPool)
{
	Gate started;
	Gate release;
	Future<int> stuck = AsyncExecutor::defaultExecutor()->run<int>(job<int>([&]()
	{
		started.open();
		// Bounded, so the job ends by itself even if the gate is never opened.
		release.waitOpen(10000);
		return 1;
	}));
	ASSERT_TRUE(started.waitOpen());
	// The wait gives up; the stuck job goes on undisturbed.
	EXPECT_FALSE(AsyncExecutor::defaultExecutor()->waitUntilIdle(50));
	// False reports that a job was still running when the time was up. The job is not cancelled by
	// this: its future stays open and later delivers 1.
	EXPECT_FALSE(AsyncExecutor::releaseDefaultExecutor(50));
	EXPECT_FALSE(stuck.available());
	release.open();
	ASSERT_TRUE(stuck.tryWait(5000));
	EXPECT_EQ(1, stuck.data());
	// With the job finished, the release succeeds, and the next call of defaultExecutor() gives an
	// executor that takes jobs again.
	EXPECT_TRUE(AsyncExecutor::releaseDefaultExecutor(5000));
	Future<int> after = AsyncExecutor::defaultExecutor()->run<int>(job<int>([]() { return 2; }));
	ASSERT_TRUE(after.tryWait(5000));
	EXPECT_EQ(2, after.data());
}
