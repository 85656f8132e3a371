/*
 * Checks that one notify() wakes all the threads waiting on copies of a future, and that each then
 * reads its value.
 */
#include "Vornex/Foundation/Future.h"
#include "Vornex/Foundation/FutureHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Vornex::Foundation;

TEST(FutureConcurrencyTest, NotifyWakesEveryWaiter)
{
	Future<int> future(new FutureHolder<int>);
	std::atomic<int> woken(0);
	std::atomic<int> sum(0);
	std::vector<std::thread> waiters;
	for (int i = 0; i < 4; ++i)
	{
		// Each waiter holds its own copy of the future.
		waiters.emplace_back([future, &woken, &sum]() mutable {
			if (future.tryWait(5000))
			{
				sum += future.data();
				++woken;
			}
		});
	}
	// Set before notify(), because a woken waiter reads data() at once.
	future.holder()->setData(new int(6));
	future.notify();
	for (std::thread& t: waiters)
		t.join();
	EXPECT_EQ(4, woken.load());
	// Four waiters add 6 each: 4 * 6 = 24.
	EXPECT_EQ(24, sum.load());
}
