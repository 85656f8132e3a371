#include "Vornex/Platform/Memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
