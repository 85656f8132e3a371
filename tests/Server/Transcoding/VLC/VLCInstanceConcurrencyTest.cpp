// Elements created at once on several threads share one libvlc instance:
// the second acquisition waits for the first and finds it.

#include "VLC/Library/Instance.h"
#include "VLC/Library/SharedLibraryManager.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Starts several threads that acquire the shared instance together, compares the pointers they
// got, then releases from as many threads and expects both use counts to reach zero.
TEST(VLCInstanceConcurrency, OneInstanceForSimultaneousAcquisitions)
{
	gst_init(nullptr, nullptr);
	const int threads = 6;
	std::vector<VLC::Instance*> seen(threads, nullptr);
	std::atomic<int> ready(0);
	std::vector<std::thread> workers;
	for (int i = 0; i < threads; ++i)
		workers.emplace_back([&, i]
		{
			++ready;
			// Each thread spins until all have started, so that the acquisitions overlap as far as
			// possible.
			while (ready.load() < threads)
				std::this_thread::yield();
			seen[i] = VLC::Instance::getInstance();
		});
	for (std::thread& worker : workers)
		worker.join();
	ASSERT_NE(nullptr, seen[0]);
	for (VLC::Instance* instance : seen)
		EXPECT_EQ(seen[0], instance);
	// Each call counts as a use of its own, so six releases must follow.
	EXPECT_EQ(threads, VLC::Instance::Manager::get().useCount());

	workers.clear();
	for (int i = 0; i < threads; ++i)
		workers.emplace_back([] { VLC::Instance::_release(nullptr); });
	for (std::thread& worker : workers)
		worker.join();
	EXPECT_EQ(0, VLC::Instance::Manager::get().useCount());
	EXPECT_EQ(0, VLC::SharedLibraryManager::instance().usageCount());
}

} // namespace
