// Picture memory is taken on the decoder's thread and let go on others: by
// the VLC decoder's threads and by whatever thread drops the last GStreamer
// buffer showing it. A block must come back only after its last user.

#include "VLC/Codecs/PictureMemoryPool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Block = VLC::PictureMemoryPool::Block;

TEST(VLCPictureMemoryConcurrency, BlocksComeBackOnlyAfterTheirLastUser)
{
	const int releasers = 4;
	const int blocks = 4000;
	const std::size_t size = 64 * 1024;
	VLC::PictureMemoryPool pool(8);
	std::mutex mutex;
	std::condition_variable changed;
	std::deque<Block*> handed;
	std::map<Block*, int> users; // users not yet done, as the test counts them
	bool done = false;
	std::vector<std::thread> threads;
	for (int i = 0; i < releasers; ++i)
		threads.emplace_back([&]
		{
			for (;;)
			{
				Block* block = nullptr;
				{
					std::unique_lock<std::mutex> lock(mutex);
					changed.wait(lock, [&] { return done || !handed.empty(); });
					if (handed.empty())
						return;
					block = handed.front();
					handed.pop_front();
					--users[block];
					changed.notify_all();
				}
				// Users read; a block handed out again while read races with
				// the new owner's write below.
				const volatile std::uint8_t seen = block->data()[size - 1];
				(void)seen;
				block->release();
			}
		});
	int reused = 0;
	for (int i = 0; i < blocks; ++i)
	{
		Block* block = pool.acquire(size);
		ASSERT_NE(nullptr, block);
		block->data()[size - 1] = 1;
		block->retain();
		std::unique_lock<std::mutex> lock(mutex);
		reused += users.count(block);
		EXPECT_EQ(0, users[block]) << "block handed out while in use";
		users[block] = 2;
		handed.push_back(block);
		handed.push_back(block);
		changed.notify_all();
		// A bounded backlog: the releasers keep up.
		changed.wait(lock, [&] { return handed.size() < 16; });
	}
	{
		std::lock_guard<std::mutex> lock(mutex);
		done = true;
		changed.notify_all();
	}
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_GT(reused, 0);
	EXPECT_LE(pool.idleCount(), 8u);
}

} // namespace
