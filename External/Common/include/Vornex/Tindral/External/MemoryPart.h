#ifndef Vornex_Tindral_External_MemoryPart_INCLUDED
#define Vornex_Tindral_External_MemoryPart_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace External {

class MemoryPart
	/// The shares of an allocator whose memories own one block each: a part
	/// is a memory of its own that points into the block of the memory at
	/// its root and keeps that memory alive, as plain memory's shares do.
	///
	///     Block* part = new Block;
	///     part->data = reinterpret_cast<Block*>(MemoryPart::root(memory))->data;
	///     return MemoryPart::init(GST_MEMORY_CAST(part), memory, offset, size);
{
public:
	static GstMemory* root(GstMemory* memory);
		/// The memory that owns the block: memory itself, or its parent.

	static GstMemory* init(GstMemory* part, GstMemory* memory, gssize offset, gssize size);
		/// Sets part up as the read-only bytes of memory from offset on, size
		/// of them (-1: to its end), with memory's root as its parent; part.

private:
	MemoryPart() = delete;
};

} } } // namespace Vornex::Tindral::External

#endif // Vornex_Tindral_External_MemoryPart_INCLUDED
