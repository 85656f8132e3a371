#include "Vornex/Platform/Memory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Vornex {
namespace Platform {

namespace {

// The first is also the mark of a process that has started itself again.
const char* const TUNABLES[][2] = {
	{"glibc.pthread.stack_cache_size", "0"},
	{"glibc.malloc.tcache_count", "2"},
};

// Under a sanitizer the heap is the sanitizer's; glibc's trim would set up
// glibc's unused heap from whichever thread comes first and miscount the
// threads attached to it, which aborts at a thread's end.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QUILLON_GLIBC_HEAP 1
#endif

#if defined(QUILLON_GLIBC_HEAP)
void dropHugePageAdvice()
{
	// x264 advises huge pages for its pictures, which often come from the
	// heap's free space. Once they are freed, the first touch of a page in
	// such a range (a small block, a free block's links) brings in 2 MiB at
	// once, which later trims did not give back.
#if defined(MADV_NOHUGEPAGE)
	std::FILE* maps = std::fopen("/proc/self/maps", "re");
	if (!maps)
		return;
	char line[512];
	bool seen = false;
	while (std::fgets(line, sizeof(line), maps))
	{
		unsigned long begin = 0;
		unsigned long end = 0;
		const bool heap = std::strstr(line, "[heap]") != nullptr;
		// The heap's mappings come one after the other, early in the map.
		if (!heap && seen)
			break;
		if (heap && std::sscanf(line, "%lx-%lx", &begin, &end) == 2 && end > begin)
			::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NOHUGEPAGE);
		seen = seen || heap;
	}
	std::fclose(maps);
#endif
}
#endif

void trim()
{
#if defined(QUILLON_GLIBC_HEAP)
	dropHugePageAdvice();
	::malloc_trim(0);
#endif
}

class Settler
	/// The thread that hands the heap back once more after the last call
	/// has settled. Never destroyed: work may end during the exit.
{
public:
	static Settler& instance()
	{
		static Settler* settler = new Settler;
		return *settler;
	}

	void later()
	{
		const std::int64_t due = now() + std::int64_t(Memory::SETTLE_MS) * 1000000;
		// While a hand-back waits, its thread finds the new time by itself,
		// and a time moved on lately need not move again: calls after every
		// request mostly only read.
		if (_pending.load(std::memory_order_relaxed) && due - _due.load(std::memory_order_relaxed) < MOVE_NS)
			return;
		_due.store(due, std::memory_order_relaxed);
		if (_pending.exchange(true))
			return;
		std::lock_guard<std::mutex> lock(_mutex);
		if (_thread.joinable())
		{
			_wake.notify_one();
			return;
		}
		// Called from destructors: without a thread there is no second trim.
		try
		{
			_thread = std::thread(&Settler::run, this);
		}
		catch (const std::system_error&)
		{
			_pending = false;
		}
	}

	unsigned long done()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _done;
	}

private:
	static std::int64_t now()
	{
		return std::chrono::duration_cast<std::chrono::nanoseconds>(
			std::chrono::steady_clock::now().time_since_epoch()).count();
	}

	void run()
	{
		::pthread_setname_np(::pthread_self(), "heap settle");
		std::unique_lock<std::mutex> lock(_mutex);
		for (;;)
		{
			_wake.wait(lock, [this] { return _pending.load(); });
			// A later call moves the time on while this waits.
			for (std::int64_t left = _due.load(std::memory_order_relaxed) - now(); left > 0;
				left = _due.load(std::memory_order_relaxed) - now())
				_wake.wait_for(lock, std::chrono::nanoseconds(left));
			_pending = false;
			lock.unlock();
			trim();
			lock.lock();
			++_done;
		}
	}

	std::mutex _mutex;
	std::condition_variable _wake;
	static const std::int64_t MOVE_NS = 100000000;

	alignas(64) std::atomic<std::int64_t> _due{0};
	std::atomic<bool> _pending{false};
	unsigned long _done = 0;
	std::thread _thread;
};

} // namespace

void Memory::releaseFreeMemory()
{
	++releases();
	trim();
	Settler::instance().later();
}

void Memory::releaseFreeMemoryLater()
{
	Settler::instance().later();
}

unsigned long Memory::settledReleases()
{
	return Settler::instance().done();
}

std::string Memory::threadMemoryTunables(const char* tunables)
{
	if (tunables && std::strstr(tunables, TUNABLES[0][0]))
		return std::string();
	std::string value = tunables ? std::string(tunables) : std::string();
	for (const auto& tunable : TUNABLES)
	{
		if (tunables && std::strstr(tunables, tunable[0]))
			continue;
		if (!value.empty())
			value += ':';
		value += std::string(tunable[0]) + "=" + tunable[1];
	}
	return value;
}

void Memory::returnThreadMemory(char** argv)
{
	::setenv("G_SLICE", "always-malloc", 0);
#if defined(__GLIBC__)
	const std::string tunables = threadMemoryTunables(std::getenv("GLIBC_TUNABLES"));
	if (!argv || !argv[0] || tunables.empty())
		return;
	char executable[4096];
	const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof(executable) - 1);
	if (length <= 0)
		return;
	executable[length] = '\0';
	::setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
	// The real path keeps the process's name; on failure it runs on as it is.
	::execv(executable, argv);
#else
	(void) argv;
#endif
}

} } // namespace Vornex::Platform
