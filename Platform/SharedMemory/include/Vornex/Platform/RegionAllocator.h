#ifndef Vornex_Platform_RegionAllocator_INCLUDED
#define Vornex_Platform_RegionAllocator_INCLUDED

#include <cstddef>
#include <map>

namespace Vornex {
namespace Platform {

class RegionAllocator
	/// Hands out blocks of a region of a given size by offset, first fit,
	/// with its bookkeeping outside the region (a peer that maps the region
	/// sees only payloads). Never places a block outside the region and
	/// reports a request that does not fit. Not thread-safe.
	///
	///     RegionAllocator allocator(8 << 20);
	///     std::size_t offset;
	///     if (allocator.allocate(4096, offset)) ... allocator.release(offset);
{
public:
	static const std::size_t ALIGNMENT = 64;

	explicit RegionAllocator(std::size_t regionSize);

	bool allocate(std::size_t size, std::size_t& offset);
		/// A block of at least size bytes at an offset aligned to ALIGNMENT;
		/// false when no free range holds it.

	bool release(std::size_t offset);
		/// Gives a block back; false when no block starts there.

	std::size_t regionSize() const { return _regionSize; }
	std::size_t usedBlocks() const { return _used.size(); }

private:
	std::size_t _regionSize;
	std::map<std::size_t, std::size_t> _free; /// offset -> length
	std::map<std::size_t, std::size_t> _used; /// offset -> length
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_RegionAllocator_INCLUDED
