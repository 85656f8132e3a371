#ifndef Vornex_Tindral_Transcoding_RecyclingAllocator_INCLUDED
#define Vornex_Tindral_Transcoding_RecyclingAllocator_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class RecyclingAllocator
	/// A GStreamer allocator of plain memory that keeps the blocks of freed
	/// memories for the next ones of the same size.
	///
	/// A decoder's buffer pool takes back a picture only while its memory is
	/// its own. An element that holds on to the last picture and sends a
	/// copy of it on (videorate does so with every frame) leaves the memory
	/// shared when the decoder lets go, so the pool drops the picture and
	/// makes a new one, and the memory of the old goes when the copy does.
	/// Pictures are large blocks, mapped and unmapped with each, so every
	/// frame cost fresh pages the kernel had to fault in and zero. Blocks
	/// from this allocator go back to it instead and serve again.
	///
	///     RecyclingAllocator::serve(decoder); // before it negotiates
{
public:
	static const int MAX_KEPT = 4;
		/// Free blocks an allocator keeps at most; the rest are freed.

	static GstAllocator* create();
		/// A new allocator, with the caller's reference. Its free blocks go
		/// when the allocator does, after its last memory.

	static bool isRecycling(GstAllocator* allocator);
		/// Whether the allocator is one of these.

	static guint64 blocksMade(GstAllocator* allocator);
		/// Blocks the allocator had to take from the system (0 for any other
		/// allocator).

	static guint64 blocksReused(GstAllocator* allocator);
		/// Memories the allocator served from a block it kept.

	static bool offer(GstQuery* query, GstAllocator* allocator);
		/// Puts the allocator first in an answered allocation query that
		/// names plain memory or no allocator at all, keeping the answer's
		/// allocation parameters. False, with the query unchanged, when the
		/// answer prefers memory of another kind (shared memory an encoder
		/// reads without a copy, say).

	static void serve(GstElement* decoder);
		/// Offers one allocator of its own to every allocation query the
		/// element's "src" pad sends, for the life of the element. Once per
		/// element; nothing for an element without such a pad.

private:
	RecyclingAllocator() = delete;

	static GstPadProbeReturn _queried(GstPad* pad, GstPadProbeInfo* info, gpointer allocator);
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_RecyclingAllocator_INCLUDED
