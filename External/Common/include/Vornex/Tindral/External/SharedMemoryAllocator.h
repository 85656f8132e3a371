#ifndef Vornex_Tindral_External_SharedMemoryAllocator_INCLUDED
#define Vornex_Tindral_External_SharedMemoryAllocator_INCLUDED

#include "Vornex/Tindral/External/SharedMemoryHandle.h"

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace External {

class SharedMemoryAllocator
	/// A GStreamer allocator whose memory lies in the process's own
	/// shared-memory buffers (SharedMemoryManager). An element that writes
	/// a frame into such memory hands it to the peer without a copy: the
	/// data atom sends the memory's handle. A block goes back to the
	/// manager when its memory is freed.
	///
	///     GstAllocator* allocator = SharedMemoryAllocator::get();
	///     GstMemory* memory = gst_allocator_alloc(allocator, size, nullptr);
	///     SharedMemoryHandle handle;
	///     if (SharedMemoryAllocator::handleOf(memory, handle)) ...
	///     gst_object_unref(allocator);
{
public:
	static GstAllocator* get();
		/// The process-wide allocator, with a reference for the caller.

	static bool handleOf(GstBuffer* buffer, SharedMemoryHandle& handle);
		/// The handle of the buffer's bytes when they are one piece of this
		/// allocator's memory; false otherwise (the bytes must be copied).
};

} } } // namespace Vornex::Tindral::External

#endif
