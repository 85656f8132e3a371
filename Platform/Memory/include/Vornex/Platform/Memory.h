#ifndef Vornex_Platform_Memory_INCLUDED
#define Vornex_Platform_Memory_INCLUDED

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Vornex {
namespace Platform {

class Memory
	/// The process's heap as the system sees it.
{
public:
	static void releaseFreeMemory()
		/// Gives the free memory the allocator keeps (in every thread's
		/// arena) back to the system, so that work that has ended also
		/// leaves the resident size. Nothing where the allocator cannot.
	{
#if defined(__GLIBC__)
		::malloc_trim(0);
#endif
	}

private:
	Memory() = delete;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_Memory_INCLUDED
