/*
 * Places GStreamer memory in shared memory, so that a frame can be described by a handle instead
 * of by its bytes. Allocation reserves a range from the SharedMemoryManager and records it in a
 * Block; mapping and sharing go back to the root Block, whose data pointer and handle stand for
 * the whole range. handleOf turns a buffer made this way into a handle that starts at the buffer's
 * own first byte. The range returns to the manager when the root Block is freed.
 */
#include "Vornex/Tindral/External/SharedMemoryAllocator.h"

#include "Vornex/Tindral/External/MemoryPart.h"
#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include <cstdint>
#include <cstring>
#include <mutex>

using Vornex::Tindral::External::MemoryPart;
using Vornex::Tindral::External::SharedMemoryHandle;
using Vornex::Tindral::External::SharedMemoryManager;

namespace {

const char* const MEMORY_TYPE = "QuillonSharedMemory";

// memory must stay the first member: GStreamer passes GstMemory pointers around, and the casts
// back to Block rely on both having the same address.
struct Block
{
	GstMemory memory;
	char* data;                  /// the first of the block's maxsize bytes
	SharedMemoryHandle handle;   /// of data
	SharedMemoryHandle reserved; /// what the manager handed out; empty for a shared part
};

Block* rootOf(GstMemory* memory)
{
	return reinterpret_cast<Block*>(MemoryPart::root(memory));
}

} // namespace

struct QuillonSharedMemoryAllocator
{
	GstAllocator parent;
};

struct QuillonSharedMemoryAllocatorClass
{
	GstAllocatorClass parent_class;
};

G_DEFINE_TYPE(QuillonSharedMemoryAllocator, quillon_shared_memory_allocator, GST_TYPE_ALLOCATOR)

static GstMemory* shared_memory_alloc(GstAllocator* allocator, gsize size, GstAllocationParams* params)
{
	const gsize maxsize = size + params->prefix + params->padding;
	// Blocks start 64-byte aligned; a stricter wish is met inside the block.
	const gsize extra = params->align > 63 ? params->align : 0;
	// Keeps the total within 32 bits, so the cast below loses nothing, and refuses a sum that
	// wrapped below size.
	if (maxsize < size || maxsize + extra > 0xFFFF0000u)
		return nullptr;
	SharedMemoryManager& manager = SharedMemoryManager::instance();
	SharedMemoryHandle reserved;
	try
	{
		reserved = manager.allocateBuffer(static_cast<Poco::UInt32>(maxsize + extra));
	}
	catch (const std::exception&)
	{
		return nullptr;
	}
	char* base = manager.getData(reserved);
	const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(base);
	// align is a mask, one less than the alignment. With align 127 and address 0x1040, (0x1040 +
	// 0x7F) & ~0x7F gives 0x1080, a shift of 0x40. The shift is at most align, which extra has
	// reserved.
	const gsize shift = extra ? ((address + params->align) & ~static_cast<std::uintptr_t>(params->align)) - address : 0;
	Block* block = new Block;
	block->data = base + shift;
	block->handle = SharedMemoryHandle(reserved.offset() + static_cast<Poco::UInt32>(shift), reserved.name(),
		reserved.segmentSize());
	// The manager knows the range by the offset it gave out, so freeing needs this handle and not
	// the shifted one.
	block->reserved = reserved;
	gst_memory_init(GST_MEMORY_CAST(block), params->flags, allocator, nullptr, maxsize, params->align, params->prefix,
		size);
	if (params->prefix && (params->flags & GST_MEMORY_FLAG_ZERO_PREFIXED))
		std::memset(block->data, 0, params->prefix);
	if (params->padding && (params->flags & GST_MEMORY_FLAG_ZERO_PADDED))
		std::memset(block->data + params->prefix + size, 0, params->padding);
	return GST_MEMORY_CAST(block);
}

static void shared_memory_free(GstAllocator*, GstMemory* memory)
{
	Block* block = reinterpret_cast<Block*>(memory);
	// A shared part has no reservation of its own; only its header is deleted, and the root gives
	// the range back.
	if (!block->reserved.isEmpty())
		SharedMemoryManager::instance().releaseBuffer(block->reserved);
	delete block;
}

// Returns the root's first byte even for a part, because gst_memory_map adds the memory's own
// offset to the result.
static gpointer shared_memory_map(GstMemory* memory, gsize, GstMapFlags)
{
	return rootOf(memory)->data;
}

static void shared_memory_unmap(GstMemory*)
{
}

static GstMemory* shared_memory_share(GstMemory* memory, gssize offset, gssize size)
{
	Block* root = rootOf(memory);
	Block* part = new Block;
	part->data = root->data;
	part->handle = root->handle;
	return MemoryPart::init(GST_MEMORY_CAST(part), memory, offset, size);
}

static void quillon_shared_memory_allocator_class_init(QuillonSharedMemoryAllocatorClass* klass)
{
	GstAllocatorClass* allocator_class = GST_ALLOCATOR_CLASS(klass);
	allocator_class->alloc = shared_memory_alloc;
	allocator_class->free = shared_memory_free;
}

static void quillon_shared_memory_allocator_init(QuillonSharedMemoryAllocator* self)
{
	GstAllocator* allocator = GST_ALLOCATOR_CAST(self);
	allocator->mem_type = MEMORY_TYPE;
	allocator->mem_map = shared_memory_map;
	allocator->mem_unmap = shared_memory_unmap;
	allocator->mem_share = shared_memory_share;
}

namespace Vornex {
namespace Tindral {
namespace External {

GstAllocator* SharedMemoryAllocator::get()
{
	// Kept for the life of the process, like the manager behind it.
	static GstAllocator* allocator = nullptr;
	static std::once_flag made;
	std::call_once(made, []
	{
		allocator = GST_ALLOCATOR_CAST(g_object_new(quillon_shared_memory_allocator_get_type(), nullptr));
		gst_object_ref_sink(allocator);
	});
	return GST_ALLOCATOR_CAST(gst_object_ref(allocator));
}

bool SharedMemoryAllocator::handleOf(GstBuffer* buffer, SharedMemoryHandle& handle)
{
	// A handle names one contiguous range, so a buffer spread over several memories is turned
	// down.
	if (!buffer || gst_buffer_n_memory(buffer) != 1)
		return false;
	GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
	if (!memory->allocator || !gst_memory_is_type(memory, MEMORY_TYPE))
		return false;
	const Block* root = rootOf(memory);
	// A root handle at 4096 and a memory offset of 16, such as a 16-byte prefix, give 4112. The
	// sum is taken in 64 bits so that it cannot wrap before the check against the segment size.
	const Poco::UInt64 offset = static_cast<Poco::UInt64>(root->handle.offset()) + memory->offset;
	if (offset + memory->size > root->handle.segmentSize())
		return false;
	handle = SharedMemoryHandle(static_cast<Poco::UInt32>(offset), root->handle.name(), root->handle.segmentSize());
	return true;
}

} } } // namespace Vornex::Tindral::External
