// The deadline timer from many threads: an action runs once when its
// deadline passes, never after disarm() has returned.

#include "Vornex/Tindral/Network/DeadlineTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Vornex::Tindral::Network::DeadlineTimer;

TEST(DeadlineTimerConcurrencyTest, ActionsRunOnceOrNotAtAllAndNeverAfterDisarm)
{
	DeadlineTimer& timer = DeadlineTimer::instance();
	std::atomic<int> ran{0};
	std::atomic<int> disarmedBeforeRunning{0};
	std::atomic<int> lateRuns{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; ++t)
	{
		threads.emplace_back([&, t]()
		{
			for (int i = 0; i < 200; ++i)
			{
				std::atomic<bool> disarmed{false};
				const DeadlineTimer::Id id = timer.arm(Poco::Timespan(0, (i + t) % 3 * 500), [&]()
				{
					if (disarmed)
						++lateRuns;
					++ran;
				});
				if ((i + t) % 2 == 0)
					std::this_thread::sleep_for(std::chrono::microseconds(200));
				if (timer.disarm(id))
					++disarmedBeforeRunning;
				disarmed = true;
			}
		});
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(0, lateRuns.load());
	EXPECT_EQ(8 * 200, ran.load() + disarmedBeforeRunning.load());

	// One that is left armed runs by itself.
	std::atomic<bool> fired{false};
	timer.arm(Poco::Timespan(0, 1000), [&]() { fired = true; });
	for (int i = 0; i < 1000 && !fired; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_TRUE(fired.load());
}
