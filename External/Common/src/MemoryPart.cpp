/*
 * Sets up a GstMemory as a read-only window on another one's bytes, always with the root as
 * parent.
 */
#include "Vornex/Tindral/External/MemoryPart.h"

namespace Vornex {
namespace Tindral {
namespace External {

GstMemory* MemoryPart::root(GstMemory* memory)
{
	return memory->parent ? memory->parent : memory;
}

GstMemory* MemoryPart::init(GstMemory* part, GstMemory* memory, gssize offset, gssize size)
{
	GstMemory* owner = root(memory);
	if (size == -1)
		size = static_cast<gssize>(memory->size) - offset;
	// Offsets add up: a part at 100, cut again at 20, starts at 120.
	gst_memory_init(part, static_cast<GstMemoryFlags>(GST_MINI_OBJECT_FLAGS(owner) | GST_MINI_OBJECT_FLAG_LOCK_READONLY),
		memory->allocator, owner, memory->maxsize, memory->align, memory->offset + offset, static_cast<gsize>(size));
	return part;
}

} } } // namespace Vornex::Tindral::External
