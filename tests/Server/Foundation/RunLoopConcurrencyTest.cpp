/*
 * Runs RunLoop on real threads and checks order, delays, cancelling, nested waiting, stopping and
 * the default loop shared by the process. perform() queues a job, written as a lambda and wrapped
 * by job(), and returns its future, on which the tests wait with a time limit. To make the order
 * certain, one job holds the loop at a gate while the test queues others, and opening the gate
 * lets them run. The fixture starts its loop on a separate thread, then stops and joins it after
 * the test.
 */
#include "FunctionJob.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/Future.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/RunLoop.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Thread.h>
#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Vornex::Foundation;
using QuillonTest::Gate;
using QuillonTest::job;

namespace {

class InspectableRunLoop: public RunLoop
{
public:
	long minimalWaitTime()
	{
		// Other threads may add entries meanwhile. Poco::FastMutex is not recursive, so nothing
		// called under this lock may take it again.
		Poco::FastMutex::ScopedLock lock(_mutex);
		return getMinimalWaitTime();
	}
};

class RunLoopTest: public testing::Test
	/// A loop running on a thread of its own.
{
protected:
	void SetUp() override
	{
		_thread = std::thread([this]() { loop.start(); });
	}

	void TearDown() override
	{
		// Also right for tests that stopped the loop themselves: the request then finds no running
		// loop and returns at once. Without the join, destroying the std::thread would end the
		// process.
		loop.requestStop(true);
		_thread.join();
	}

	void record(const std::string& text)
	{
		// Jobs write on the loop's thread while the test reads on its own, so both take this lock
		// and log() hands out a copy.
		std::lock_guard<std::mutex> lock(_logMutex);
		_log.push_back(text);
	}

	std::vector<std::string> log()
	{
		std::lock_guard<std::mutex> lock(_logMutex);
		return _log;
	}

	Callback<void, NullType> recorder(const std::string& text)
	{
		return job<void>([this, text]() { record(text); });
	}

	Future<void> blockLoop(Gate& release)
		/// Queues a job that holds the loop until release opens.
	{
		// The gate passed in as release must outlive the job, which refers to it. Its wait ends
		// after 5 seconds at the latest, so a test that forgets to open it does not block the loop
		// for ever.
		Gate* started = new Gate;
		Future<void> future = loop.perform<void>(job<void>([started, &release]() {
			started->open();
			release.waitOpen();
		}));
		// Returns only when the job is running, so whatever the caller queues next finds the loop
		// busy.
		EXPECT_TRUE(started->waitOpen());
		delete started;
		return future;
	}

	InspectableRunLoop loop;

private:
	std::thread _thread;
	std::mutex _logMutex;
	std::vector<std::string> _log;
};

struct Target: RefCountedObject
{
	void ping()
	{
		pinged = true;
	}

	std::atomic<bool> pinged{false};
};

}

TEST_F(RunLoopTest, DueEntriesRunInQueueOrderWithFirstOvertaking)
{
	Gate release;
	unsigned long ids[4] = {};
	// It does not matter whether this job has started yet: "a" and "b" stay behind it either way,
	// and "c" comes before both of them.
	Future<void> blocker = loop.perform<void>(job<void>([&release]() { release.waitOpen(); }), false, &ids[0]);
	Future<void> a = loop.perform<void>(recorder("a"), false, &ids[1]);
	Future<void> b = loop.perform<void>(recorder("b"), false, &ids[2]);
	// With true the entry goes ahead of those already due, although it was queued last and has the
	// highest id.
	Future<void> c = loop.perform<void>(recorder("c"), true, &ids[3]);
	release.open();
	ASSERT_TRUE(b.tryWait(5000));
	ASSERT_TRUE(a.tryWait(5000));
	ASSERT_TRUE(c.tryWait(5000));
	EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), log());
	EXPECT_EQ(0u, ids[0]); // ids count from 0 per loop
	EXPECT_EQ(1u, ids[1]);
	EXPECT_EQ(2u, ids[2]);
	EXPECT_EQ(3u, ids[3]);
}

TEST_F(RunLoopTest, ShorterDelayRunsFirstWithoutWaitingForTheLonger)
{
	unsigned long slowId = 0;
	Future<void> slow = loop.performAfterDelay<void>(recorder("slow"), 5000, &slowId);
	// Taken before the job is queued, so the measured time covers the whole delay: 20 ms are 20000
	// microseconds.
	Poco::Timestamp queued;
	Future<void> quick = loop.performAfterDelay<void>(recorder("quick"), 20);
	ASSERT_TRUE(quick.tryWait(3000));
	EXPECT_GE(queued.elapsed(), 20000);
	EXPECT_FALSE(slow.available());
	EXPECT_EQ((std::vector<std::string>{"quick"}), log());
	EXPECT_TRUE(loop.cancelPerform(slowId));
	// Cancelling completes the future at once and does not wait for the 5 seconds to pass.
	EXPECT_TRUE(slow.available());
	EXPECT_TRUE(slow.cancelled());
}

TEST(RunLoopWaitTimeTest, LoopWakesAtLeastEveryTenSeconds)
{
	// Never started, so the entries stay queued and only the calculated wait is looked at.
	InspectableRunLoop loop;
	EXPECT_EQ(10000, loop.minimalWaitTime());
	// Due in 60000 ms, which is beyond the limit of 10000, so the wait stays at 10000.
	loop.performAfterDelay<void>(job<void>([]() {}), 60000);
	EXPECT_EQ(10000, loop.minimalWaitTime());
	loop.performAfterDelay<void>(job<void>([]() {}), 500);
	// The nearest entry decides: 500 ms, less the time that has passed since. The lower bound
	// allows 100 ms for that.
	long wait = loop.minimalWaitTime();
	EXPECT_LE(wait, 500);
	EXPECT_GT(wait, 400);
	loop.perform<void>(job<void>([]() {}));
	EXPECT_LT(loop.minimalWaitTime(), 0); // overdue
}

TEST_F(RunLoopTest, CancelPerformOnlyCancelsQueuedEntries)
{
	unsigned long ranId = 0;
	Future<void> ran = loop.perform<void>(recorder("ran"), false, &ranId);
	ASSERT_TRUE(ran.tryWait(5000));
	// The entry left the queue when it ran, so there is nothing to cancel. An unknown id gives the
	// same answer, and neither is an error.
	EXPECT_FALSE(loop.cancelPerform(ranId));
	EXPECT_FALSE(loop.cancelPerform(12345));

	unsigned long queuedId = 0;
	Future<bool> queued = loop.performAfterDelay<bool>(job<bool>([]() { return true; }), 60000, &queuedId);
	EXPECT_TRUE(loop.cancelPerform(queuedId));
	EXPECT_TRUE(queued.available());
	EXPECT_TRUE(queued.cancelled());
	EXPECT_THROW(queued.data(), Poco::NullPointerException);
	EXPECT_FALSE(loop.cancelPerform(queuedId));
}

TEST_F(RunLoopTest, LoopJobWaitingOnAnotherRunsItInline)
{
	std::thread::id loopThread;
	std::thread::id innerThread;
	// Capturing by reference works because the test waits for the job before its variables go.
	Future<int> outer = loop.perform<int>(job<int>([&]() {
		loopThread = std::this_thread::get_id();
		// Queued behind a long delay: only the inline run can complete it.
		Future<int> inner = loop.performAfterDelay<int>(job<int>([&]() {
			innerThread = std::this_thread::get_id();
			return 20;
		}), 60000);
		// The loop cannot reach the inner job while this one occupies it. Waiting on the loop's
		// own thread therefore has to run the queued job itself, in spite of its 60 second delay,
		// or it would never end.
		inner.wait();
		Future<int> viaAvailable = loop.perform<int>(job<int>([]() { return 1; }));
		// available() runs a queued job inline as well, so the sum is 20 + 1 = 21. If it only
		// looked, the result would be 20 + 100 = 120.
		return inner.data() + (viaAvailable.available() ? viaAvailable.data() : 100);
	}));
	ASSERT_TRUE(outer.tryWait(5000));
	EXPECT_EQ(21, outer.data());
	EXPECT_EQ(loopThread, innerThread);
}

TEST_F(RunLoopTest, WaitingFromAnotherThreadDoesNotRunInline)
{
	Gate release;
	Future<void> blocker = blockLoop(release);
	Future<int> queued = loop.perform<int>(job<int>([]() { return 5; }));
	// Asked from outside the loop's thread, neither available() nor tryWait() runs the job, so
	// with the loop held it stays pending.
	EXPECT_FALSE(queued.available());
	EXPECT_FALSE(queued.tryWait(10));
	release.open();
	ASSERT_TRUE(queued.tryWait(5000));
	EXPECT_EQ(5, queued.data());
}

TEST_F(RunLoopTest, JobErrorsEndInTheirFutureAndTheLoopGoesOn)
{
	Future<int> failing = loop.perform<int>(job<int>([]() -> int { throw std::runtime_error("broken job"); }));
	Future<int> poco = loop.perform<int>(job<int>([]() -> int { throw Poco::IOException("gone"); }));
	Future<int> unknown = loop.perform<int>(job<int>([]() -> int { throw 3; }));
	Future<int> next = loop.perform<int>(job<int>([]() { return 8; }));
	// Queued last, so when it is done the three failing jobs have finished too, and the loop has
	// survived them.
	ASSERT_TRUE(next.tryWait(5000));
	EXPECT_EQ("broken job", failing.error());
	EXPECT_EQ("I/O error: gone", poco.error());
	EXPECT_EQ("unknown exception", unknown.error());
	EXPECT_EQ(8, next.data());
}

TEST_F(RunLoopTest, RequestStopCancelsQueuedEntriesAndLoopCanRestart)
{
	Gate release;
	Future<void> blocker = blockLoop(release);
	std::vector<Future<void> > queued;
	// Delays of 0, 1000 and 2000 ms. The first is due at once but cannot run while the loop is
	// held, so it has to be cancelled like the others.
	for (int i = 0; i < 3; ++i)
		queued.push_back(loop.performAfterDelay<void>(recorder("never"), static_cast<unsigned int>(i * 1000)));

	std::atomic<bool> stopped(false);
	// On a thread of its own, because a waiting stop returns only after the running job has ended,
	// and this test still has to let that job go.
	std::thread stopper([&]() {
		loop.requestStop(true);
		stopped = true;
	});
	// The stop waits for the running job to end.
	for (Future<void>& future: queued)
		ASSERT_TRUE(future.tryWait(5000));
	// Only now may the running job end. The waits above have shown that queued futures are
	// completed without waiting for it.
	release.open();
	stopper.join();
	EXPECT_TRUE(stopped.load());
	EXPECT_TRUE(blocker.available());
	EXPECT_FALSE(blocker.failed());
	for (Future<void>& future: queued)
		EXPECT_TRUE(future.cancelled());
	EXPECT_TRUE(log().empty());

	// The loop ended; TearDown joins its thread. Run it again on another.
	std::thread again([this]() { loop.start(); });
	// May be queued before the new thread has entered start(), and has to run all the same.
	Future<void> later = loop.perform<void>(recorder("again"));
	EXPECT_TRUE(later.tryWait(5000));
	loop.requestStop(true);
	again.join();
	EXPECT_EQ((std::vector<std::string>{"again"}), log());
}

TEST_F(RunLoopTest, CallbackOfDyingObjectIsSkippedAndItsFutureCancelled)
{
	// Kept outside the dying object, which deletes itself. The initial values are the ones that
	// fail, so the checks pass only if deleteInstance() has filled them in.
	struct Outcome
	{
		bool completed = false;
		bool pinged = true;
		int releasesWhileDying = -1;
	};

	struct Dying: Target
	{
		void deleteInstance() override
		{
			// The count holds the dying mark now; let the loop reach the entry
			// and wait for it, as an owner would that cancels its work.
			gate->open();
			// The open gate lets the blocking job end, and the loop comes to this entry while the
			// object still exists but can no longer be retained. It has to skip the call and
			// complete the future as cancelled, or this wait would run out.
			outcome->completed = future->tryWait(5000);
			outcome->pinged = pinged;
			outcome->releasesWhileDying = dyingReleases.load();
			// Comes last, since the members are gone afterwards.
			delete this;
		}

		void release() const override
		{
			// The loop must not give back a reference it failed to take.
			if (isDying())
				++dyingReleases;
			RefCountedObject::release();
		}

		// Mutable because release() is const, and atomic because the loop's thread might call it.
		mutable std::atomic<int> dyingReleases{0};

		Gate* gate = nullptr;
		Future<void>* future = nullptr;
		Outcome* outcome = nullptr;
	};

	Gate release;
	Future<void> blocker = blockLoop(release);
	Outcome outcome;
	Dying* dying = new Dying;
	// Made without the ownership policy that job() uses, so the queued entry does not keep the
	// object alive and the release() below is the last one.
	Future<void> future = loop.perform<void>(Callback<void, NullType>(dying, &Dying::ping));
	dying->gate = &release;
	dying->future = &future;
	dying->outcome = &outcome;
	// Runs deleteInstance() on this thread, so outcome is complete when the call returns.
	dying->release();
	EXPECT_TRUE(outcome.completed);
	EXPECT_FALSE(outcome.pinged);
	EXPECT_EQ(0, outcome.releasesWhileDying);
	EXPECT_TRUE(future.available());
	EXPECT_TRUE(future.cancelled());
}

TEST_F(RunLoopTest, JobHoldingTheLastReferenceMayUseTheLoopWhenDestroyed)
{
	struct UsesLoopWhenDestroyed
	{
		// The loop has to drop a finished job without holding its own lock, or a call back into it
		// from this destructor would leave it stuck.
		~UsesLoopWhenDestroyed()
		{
			// Owners commonly cancel their pending work from a destructor.
			loop->cancelPerform(999999);
		}

		RunLoop* loop;
	};

	Gate release;
	Future<void> blocker = blockLoop(release);
	std::shared_ptr<UsesLoopWhenDestroyed> owner(new UsesLoopWhenDestroyed{&loop});
	Future<void> job1 = loop.perform<void>(job<void>([owner]() {}));
	owner.reset(); // the queued job now holds the last reference
	release.open();
	ASSERT_TRUE(job1.tryWait(5000));
	// The future of job1 may complete before its callback is destroyed. Only a job that runs after
	// it shows that the loop got past the destructor.
	Future<int> next = loop.perform<int>(job<int>([]() { return 1; }));
	ASSERT_TRUE(next.tryWait(5000)) << "the loop is stuck";
	EXPECT_EQ(1, next.data());
}

TEST(DefaultRunLoopTest, LifecycleOfTheDefaultLoop)
{
	// Needs a process without a default loop, so a test that creates one has to remove it again.
	try
	{
		RunLoop::defaultRunLoop();
		FAIL() << "no default loop yet";
	}
	catch (const Poco::IllegalStateException& e)
	{
		EXPECT_EQ("Runloop not initialized", e.message());
	}

	RunLoop::initDefaultRunLoop();
	try
	{
		RunLoop::initDefaultRunLoop();
		FAIL() << "second initialisation must throw";
	}
	catch (const Poco::IllegalStateException& e)
	{
		EXPECT_EQ("Runloop already initialized", e.message());
	}

	Future<bool> onExecutor = RunLoop::defaultRunLoop()->perform<bool>(job<bool>([]() {
		// Null on threads that Poco did not start, so it is checked before the name is compared.
		// "async executor" has 14 characters, and whatever follows them in the name is ignored.
		Poco::Thread* thread = Poco::Thread::current();
		return thread && thread->name().compare(0, 14, "async executor") == 0;
	}));
	ASSERT_TRUE(onExecutor.tryWait(5000));
	EXPECT_TRUE(onExecutor.data());
	// Not due for a minute, so it is still queued when the default loop is taken down, which has
	// to cancel it.
	Future<void> pending = RunLoop::defaultRunLoop()->performAfterDelay<void>(job<void>([]() {}), 60000);

	RunLoop::deinitDefaultRunLoop();
	EXPECT_TRUE(pending.cancelled());
	EXPECT_THROW(RunLoop::defaultRunLoop(), Poco::IllegalStateException);
	RunLoop::deinitDefaultRunLoop(); // nothing to do
}

TEST(DefaultRunLoopTest, StopBeforeTheLoopStartedIsHonoured)
{
	// The start job may not have run yet: the waiting stop must still return.
	for (int i = 0; i < 20; ++i)
	{
		RunLoop::initDefaultRunLoop();
		RunLoop::deinitDefaultRunLoop();
	}

	RunLoop loop;
	// A stop that comes before start() is remembered, so start() returns instead of waiting for
	// work.
	loop.requestStop(false);
	std::thread thread([&loop]() { loop.start(); }); // ends at once
	thread.join();
	loop.requestStop(true); // the loop is not running: returns at once
}

TEST(DefaultRunLoopTest, AtExitTimersAreLetGoAndRunningJobsEndBeforeTheStaticsGo)
{
	// A process that never stops the default loop and executor: at its exit
	// a pending timer lets its object go and a running job ends (using one
	// of Poco's statics), both before the statics are destroyed.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The block runs in a child process, which the threadsafe style starts afresh so that it
	// inherits no threads. The pattern also fixes the order on stderr: the timer's object has to
	// go before the running job ends. Once marker is reset, the queued timer holds the last
	// reference to it.
	EXPECT_EXIT(
		{
			struct Marker
			{
				~Marker()
				{
					std::fputs("timer let go\n", stderr);
				}
			};
			RunLoop::initDefaultRunLoop();
			auto marker = std::make_shared<Marker>();
			RunLoop::defaultRunLoop()->performAfterDelay<void>(job<void>([marker]() {
				std::fputs("timer ran\n", stderr);
			}), 60000);
			marker.reset();
			Gate started;
			AsyncExecutor::defaultExecutor()->run<void>(job<void>([&started]() {
				// The gate lies on the child's stack, which std::exit() does not unwind, so the
				// reference stays valid while the job runs on.
				started.open();
				// Keeps the job busy beyond the call of std::exit(), so the exit has to wait for
				// it. Only then does it use the logger, which must still exist at that point.
				Poco::Thread::sleep(300);
				Poco::Logger::get("exit").information("still running");
				std::fputs("job ended\n", stderr);
			}));
			started.waitOpen();
			std::exit(0);
		},
		::testing::ExitedWithCode(0), "timer let go.*job ended");
}
