#ifndef Vornex_Platform_Memory_INCLUDED
#define Vornex_Platform_Memory_INCLUDED

#include <atomic>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Vornex {
namespace Platform {

class Memory
	/// The process's heap as the system sees it.
{
public:
	static const int MAX_ARENAS = 4;

	static void limitArenas(int arenas = MAX_ARENAS)
		/// Bounds the allocator's arenas to the given number. Each thread
		/// arena keeps the free space at its end (up to twice the largest
		/// block freed lately, video pictures) and a trim cannot give that
		/// back: it merges the small blocks freed lately into that end and
		/// shrinks only the main arena's. So the default of eight per core
		/// leaves hundreds of MiB behind a busy hour, and a program that
		/// allocates little while it works does best with one. Call before
		/// the second thread starts.
	{
#if defined(__GLIBC__)
		::mallopt(M_ARENA_MAX, arenas);
#else
		(void) arenas;
#endif
	}

	static const int LARGE_BLOCK = 512 * 1024;

	static void mapLargeBlocks()
		/// Blocks of LARGE_BLOCK bytes and more (pictures) get mappings of
		/// their own, given back as they are freed. By default the limit
		/// rises to the largest block freed so far, and pictures then fill
		/// the arenas among small blocks that outlive them, which keep the
		/// pages around them after a trim. Buffer pools keep their pictures,
		/// and where a pool must drop one whose memory is still shared, the
		/// decoders' allocator keeps the block for the next, so few such
		/// blocks are made while work runs. Call before the second thread
		/// starts.
	{
#if defined(__GLIBC__)
		::mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK);
#endif
	}

	static void returnThreadMemory(char** argv);
		/// Makes the memory of ended threads go back to the system: GLib's
		/// slice allocator hands its blocks to malloc (so a trim reaches
		/// them), and the C library keeps no stacks of ended threads (each
		/// keeps its thread-local blocks resident, a few MiB apiece for
		/// the media libraries), and each thread's cache of freed blocks
		/// keeps two per size instead of seven (a cached block keeps its
		/// page resident while the thread lives, and idle pool threads
		/// live on after the work). The last two are loader settings, so
		/// the program starts itself again once with them, keeping its
		/// process id, arguments and open files. Call first thing in main,
		/// before any thread starts; settings the environment already has
		/// win.

	static std::string threadMemoryTunables(const char* tunables);
		/// The loader settings returnThreadMemory() starts the program
		/// with, given those of the environment (null for none): those
		/// added after the environment's own, or an empty string where
		/// the environment already has them.

	static constexpr int SETTLE_MS = 3000;

	static void releaseFreeMemory();
		/// Gives the free memory the allocator keeps (in every thread's
		/// arena) back to the system, so that work that has ended also
		/// leaves the resident size: now, and once more SETTLE_MS later,
		/// for what the work's last pieces free on their way out (objects
		/// let go on other threads, threads ending). A call before that
		/// moves the second hand-back on. Nothing where the allocator
		/// cannot.

	static void releaseFreeMemoryLater();
		/// Gives the free memory back once SETTLE_MS have passed since the
		/// last call of this or releaseFreeMemory(): for work that ends
		/// often and may have used much, such as requests. A call costs
		/// next to nothing while a hand-back waits.

	static std::atomic<unsigned long>& releases()
		/// How often releaseFreeMemory() was called (also where it can do
		/// nothing): what tests look at.
	{
		static std::atomic<unsigned long> value(0);
		return value;
	}

	static unsigned long settledReleases();
		/// How many of the later hand-backs were done (also where they can
		/// do nothing).

	class Work
		/// Held by each piece of heavy work (a pipeline, an encoder): when
		/// the last one goes, the free memory goes back to the system.
	{
	public:
		Work() { ++running(); }
		~Work()
		{
			if (--running() == 0)
				releaseFreeMemory();
		}
		Work(const Work&): Work() {}
		Work& operator=(const Work&) { return *this; }

		static int count() { return running().load(); }

	private:
		static std::atomic<int>& running()
		{
			static std::atomic<int> value(0);
			return value;
		}
	};

private:
	Memory() = delete;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_Memory_INCLUDED
