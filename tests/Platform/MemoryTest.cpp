#include "Vornex/Platform/Memory.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Vornex::Platform::Memory;

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QUILLON_GLIBC_HEAP 1

std::size_t mappedBlocks()
{
	return ::mallinfo2().hblks;
}

void* touched(std::size_t bytes)
{
	void* block = std::malloc(bytes);
	if (block)
		std::memset(block, 1, bytes);
	return block;
}

std::size_t residentPages(const std::vector<void*>& blocks, std::size_t bytes)
	/// The whole pages of the blocks that are in memory.
{
	const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
	std::size_t resident = 0;
	for (void* block : blocks)
	{
		const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
		const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
		std::vector<unsigned char> pages((end - begin) / page);
		if (::mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()) != 0)
			continue;
		for (unsigned char state : pages)
			resident += state & 1;
	}
	return resident;
}

long residentAnonymousKb()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line))
		if (line.compare(0, 8, "RssAnon:") == 0)
			return std::stol(line.substr(8));
	return -1;
}

long keptAfterThreadsFreeSmallBlocks(int arenas)
	/// What stays resident (KiB) after four threads, side by side, made and
	/// freed 4 MiB of small blocks each and the heap was handed back. Small
	/// blocks wait unmerged until the trim merges them into the end of
	/// their arena.
{
	Memory::limitArenas(arenas);
	const long before = residentAnonymousKb();
	const int threads = 4;
	std::mutex mutex;
	std::condition_variable allMade;
	int made = 0;
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; ++t)
		workers.emplace_back([&] {
			std::vector<void*> blocks;
			for (int i = 0; i < 65536; ++i)
				blocks.push_back(touched(48));
			std::unique_lock<std::mutex> lock(mutex);
			// All live at once, so each thread has an arena of its own where
			// there are enough.
			++made;
			allMade.notify_all();
			allMade.wait(lock, [&] { return made == threads; });
			lock.unlock();
			for (void* block : blocks)
				std::free(block);
		});
	for (std::thread& worker : workers)
		worker.join();
	Memory::releaseFreeMemory();
	return residentAnonymousKb() - before;
}

int heapMappingsAdvisedHuge()
	/// How many mappings of the heap have the huge-page advice (-1: none
	/// of the heap is mapped).
{
	std::ifstream smaps("/proc/self/smaps");
	std::string line;
	bool heap = false;
	int mappings = 0;
	int advised = 0;
	unsigned long begin = 0;
	unsigned long end = 0;
	while (std::getline(smaps, line))
	{
		if (line.find("VmFlags:") == 0)
		{
			if (heap && (line + " ").find(" hg ") != std::string::npos)
				++advised;
		}
		else if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2)
		{
			heap = line.find("[heap]") != std::string::npos;
			mappings += heap ? 1 : 0;
		}
	}
	return mappings ? advised : -1;
}

bool inTheHeap(const void* block)
{
	std::ifstream maps("/proc/self/maps");
	std::string line;
	const unsigned long address = reinterpret_cast<unsigned long>(block);
	while (std::getline(maps, line))
	{
		unsigned long begin = 0;
		unsigned long end = 0;
		if (line.find("[heap]") != std::string::npos && std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2
			&& address >= begin && address < end)
			return true;
	}
	return false;
}
#endif

} // namespace


TEST(MemoryTest, PicturesGetMappingsOfTheirOwnAfterALargerOneWasFreed)
{
#ifndef QUILLON_GLIBC_HEAP
	GTEST_SKIP() << "not glibc's heap";
#else
	Memory::mapLargeBlocks();
	// By default freeing this raised the limit above the pictures below, and
	// they went into the arenas.
	std::free(touched(16u << 20));
	const std::size_t before = mappedBlocks();
	struct Case
	{
		std::size_t bytes;
		std::size_t mapped;
	} cases[] = {{Memory::LARGE_BLOCK / 4, 0}, {Memory::LARGE_BLOCK - 4096, 0}, {Memory::LARGE_BLOCK, 1},
		{1920 * 1088 * 3 / 2, 1}, {8u << 20, 1}};
	for (const Case& c : cases)
	{
		void* block = touched(c.bytes);
		ASSERT_TRUE(block);
		EXPECT_EQ(before + c.mapped, mappedBlocks()) << c.bytes << " bytes";
		std::free(block);
		EXPECT_EQ(before, mappedBlocks()) << c.bytes << " bytes, freed";
	}
#endif
}

TEST(MemoryTest, TheHeapIsGivenBackWhenTheLastWorkEnds)
{
	const unsigned long releases = Memory::releases();
	const int running = Memory::Work::count();
	{
		Memory::Work pipeline;
		{
			Memory::Work encoder(pipeline);
			EXPECT_EQ(running + 2, Memory::Work::count());
		}
		EXPECT_EQ(running + 1, Memory::Work::count());
		EXPECT_EQ(releases, Memory::releases()) << "other work still runs";
	}
	EXPECT_EQ(running, Memory::Work::count());
	if (running == 0)
	{
		EXPECT_EQ(releases + 1, Memory::releases());
	}
}

TEST(MemoryTest, WhatIsFreedJustAfterAHandBackGoesBackOnceItHasSettled)
{
#ifndef QUILLON_GLIBC_HEAP
	GTEST_SKIP() << "not glibc's heap";
#else
	// Blocks below any mapping limit, each kept apart from the next and from
	// the arena's end by a small one that stays.
	const std::size_t bytes = 64u << 10;
	std::vector<void*> blocks, fences;
	for (int i = 0; i < 16; ++i)
	{
		blocks.push_back(touched(bytes));
		fences.push_back(std::malloc(64));
	}
	const unsigned long settled = Memory::settledReleases();
	Memory::releaseFreeMemory();
	// As the last pieces of ended work free theirs after its hand-back.
	for (void* block : blocks)
		std::free(block);
	const std::size_t kept = residentPages(blocks, bytes);
	EXPECT_GT(kept, 16u * 8) << "freed blocks keep their pages until a trim";
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * Memory::SETTLE_MS);
	while (Memory::settledReleases() == settled && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	ASSERT_GT(Memory::settledReleases(), settled) << "no hand-back after the call had settled";
	EXPECT_LT(residentPages(blocks, bytes), kept / 4) << "of " << kept << " pages";
	for (void* fence : fences)
		std::free(fence);
#endif
}

TEST(MemoryTest, WhatThreadsFreeGoesBackWithOneArena)
{
#ifndef QUILLON_GLIBC_HEAP
	GTEST_SKIP() << "not glibc's heap";
#else
	// A fresh process: arenas made before the limit would stay in use.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			const long kept = keptAfterThreadsFreeSmallBlocks(1);
			std::fprintf(stderr, "kept %ld KiB\n", kept);
			// exit, not _Exit: the process removes its own test HOME on the way.
			std::exit(kept < 2048 ? 0 : 1);
		},
		::testing::ExitedWithCode(0), "kept");
#endif
}

TEST(MemoryTest, AHandBackDropsTheHugePageAdviceThatFreedBlocksLeftOnTheHeap)
{
#ifndef QUILLON_GLIBC_HEAP
	GTEST_SKIP() << "not glibc's heap";
#else
	// Free room on the heap, kept from its end by a block that stays, so
	// that a large aligned block comes from there and not a mapping.
	const std::size_t huge = 2u << 20;
	std::vector<void*> room;
	for (int i = 0; i < 2048; ++i)
		room.push_back(touched(4096));
	void* fence = room.back();
	room.pop_back();
	for (void* block : room)
		std::free(block);
	// As x264 allocates its pictures.
	void* picture = ::memalign(huge, huge);
	ASSERT_TRUE(picture);
	if (!inTheHeap(picture))
	{
		std::free(picture);
		std::free(fence);
		GTEST_SKIP() << "the block did not come from the heap";
	}
	if (::madvise(picture, huge, MADV_HUGEPAGE) != 0)
	{
		std::free(picture);
		std::free(fence);
		GTEST_SKIP() << "no transparent huge pages";
	}
	std::memset(picture, 1, huge);
	EXPECT_GT(heapMappingsAdvisedHuge(), 0);
	std::free(picture);
	Memory::releaseFreeMemory();
	EXPECT_EQ(0, heapMappingsAdvisedHuge()) << "a later touch there brings in 2 MiB at once";
	std::free(fence);
#endif
}

TEST(MemoryTest, TheLoaderSettingsKeepTheEnvironmentsOwn)
{
	struct Case
	{
		const char* environment;
		const char* expected;
	} cases[] = {
		{nullptr, "glibc.pthread.stack_cache_size=0:glibc.malloc.tcache_count=2"},
		{"", "glibc.pthread.stack_cache_size=0:glibc.malloc.tcache_count=2"},
		{"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.pthread.stack_cache_size=0:glibc.malloc.tcache_count=2"},
		// A setting the environment has is not given twice (the last would win).
		{"glibc.malloc.tcache_count=7", "glibc.malloc.tcache_count=7:glibc.pthread.stack_cache_size=0"},
		// The program started itself again with them, or the user set them.
		{"glibc.pthread.stack_cache_size=0:glibc.malloc.tcache_count=2", ""},
		{"glibc.pthread.stack_cache_size=16777216", ""},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.expected, Memory::threadMemoryTunables(c.environment)) << (c.environment ? c.environment : "(none)");
}
