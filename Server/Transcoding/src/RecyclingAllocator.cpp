/*
 * Serves GStreamer memory from heap blocks that are kept when freed and handed out again for the
 * next request of the same size and alignment. Freed blocks go into a mutex-guarded store on the
 * allocator, and an allocation takes from it before turning to posix_memalign. The allocator
 * reaches a decoder through a probe on its src pad, which writes it into the answered allocation
 * query unless the peer named a special allocator of its own.
 */
#include "Vornex/Tindral/Transcoding/RecyclingAllocator.h"

#include "Vornex/Tindral/External/MemoryPart.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

const char* const MEMORY_TYPE = "QuillonRecycledMemory";

struct Piece
{
	// Must stay the first member, as GstMemory pointers are cast straight to Piece and back.
	GstMemory memory;
	guint8* data; /// the first of the block's maxsize bytes
};

struct Block
{
	guint8* data;
	gsize bytes;
	gsize alignment;
};

// The blocks in the list share one size and alignment. The counters are atomic because they are
// read, and made is raised, without the mutex.
struct Kept
{
	std::mutex mutex;
	std::vector<Block> blocks;
	std::atomic<guint64> made{0};
	std::atomic<guint64> reused{0};
};

Piece* rootOf(GstMemory* memory)
{
	return reinterpret_cast<Piece*>(Vornex::Tindral::External::MemoryPart::root(memory));
}

} // namespace

struct QuillonRecyclingAllocator
{
	GstAllocator parent;
	Kept* kept;
};

struct QuillonRecyclingAllocatorClass
{
	GstAllocatorClass parent_class;
};

G_DEFINE_TYPE(QuillonRecyclingAllocator, quillon_recycling_allocator, GST_TYPE_ALLOCATOR)

static Kept& keptOf(GstAllocator* allocator)
{
	return *reinterpret_cast<QuillonRecyclingAllocator*>(allocator)->kept;
}

static GstMemory* recycling_alloc(GstAllocator* allocator, gsize size, GstAllocationParams* params)
{
	const gsize maxsize = size + params->prefix + params->padding;
	// Catches wrap-around of either addition: a wrapped total is below size, a wrapped prefix plus
	// padding is below prefix.
	if (maxsize < size || maxsize - size < params->prefix)
		return nullptr;
	// GStreamer gives alignments as masks: 31 combined with 15 stays 31 and yields 32 bytes.
	const gsize mask = params->align | gst_memory_alignment;
	gsize alignment = mask + 1;
	// posix_memalign wants a power of two no smaller than a pointer.
	if (alignment & mask || alignment < sizeof(void*))
		alignment = alignment < sizeof(void*) ? sizeof(void*) : 64;
	Kept& kept = keptOf(allocator);
	guint8* data = nullptr;
	{
		std::lock_guard<std::mutex> lock(kept.mutex);
		// Looking at the last block is enough, since the list is uniform. A reused block still
		// holds its old bytes.
		if (!kept.blocks.empty() && kept.blocks.back().bytes == maxsize && kept.blocks.back().alignment == alignment)
		{
			data = kept.blocks.back().data;
			kept.blocks.pop_back();
			++kept.reused;
		}
	}
	if (!data)
	{
		void* fresh = nullptr;
		if (posix_memalign(&fresh, alignment, maxsize ? maxsize : 1) != 0)
			return nullptr;
		data = static_cast<guint8*>(fresh);
		++kept.made;
	}
	Piece* piece = new Piece;
	piece->data = data;
	// The alignment really used is stored as a mask, so that recycling_free can rebuild the same
	// key. The memory also takes a reference on the allocator.
	gst_memory_init(GST_MEMORY_CAST(piece), params->flags, allocator, nullptr, maxsize, alignment - 1, params->prefix,
		size);
	if (params->prefix && (params->flags & GST_MEMORY_FLAG_ZERO_PREFIXED))
		std::memset(data, 0, params->prefix);
	if (params->padding && (params->flags & GST_MEMORY_FLAG_ZERO_PADDED))
		std::memset(data + params->prefix + size, 0, params->padding);
	return GST_MEMORY_CAST(piece);
}

static void recycling_free(GstAllocator* allocator, GstMemory* memory)
{
	Piece* piece = reinterpret_cast<Piece*>(memory);
	// A shared part has a parent and only its header goes; the block belongs to the root.
	if (!memory->parent)
	{
		const Block block = {piece->data, memory->maxsize, memory->align + 1};
		// Collects what is to be released, so that std::free runs after the lock is let go.
		std::vector<Block> dropped;
		Kept& kept = keptOf(allocator);
		{
			std::lock_guard<std::mutex> lock(kept.mutex);
			// Sizes change with the caps: blocks of the old size serve no more.
			if (!kept.blocks.empty() && (kept.blocks.front().bytes != block.bytes
				|| kept.blocks.front().alignment != block.alignment))
				dropped.swap(kept.blocks);
			if (kept.blocks.size() < static_cast<std::size_t>(Vornex::Tindral::Transcoding::RecyclingAllocator::MAX_KEPT))
				kept.blocks.push_back(block);
			else
				dropped.push_back(block);
		}
		for (const Block& old : dropped)
			std::free(old.data);
	}
	delete piece;
}

static gpointer recycling_map(GstMemory* memory, gsize, GstMapFlags)
{
	// Gives the start of the block, prefix included, because gst_memory_map adds the memory's
	// offset itself.
	return rootOf(memory)->data;
}

static void recycling_unmap(GstMemory*)
{
}

static GstMemory* recycling_share(GstMemory* memory, gssize offset, gssize size)
{
	Piece* part = new Piece;
	part->data = rootOf(memory)->data;
	return Vornex::Tindral::External::MemoryPart::init(GST_MEMORY_CAST(part), memory, offset, size);
}

// Live memories hold references on the allocator, so by now the blocks left to release are those
// in the list.
static void recycling_finalize(GObject* object)
{
	QuillonRecyclingAllocator* self = reinterpret_cast<QuillonRecyclingAllocator*>(object);
	for (const Block& block : self->kept->blocks)
		std::free(block.data);
	delete self->kept;
	self->kept = nullptr;
	G_OBJECT_CLASS(quillon_recycling_allocator_parent_class)->finalize(object);
}

static void quillon_recycling_allocator_class_init(QuillonRecyclingAllocatorClass* klass)
{
	GstAllocatorClass* allocator_class = GST_ALLOCATOR_CLASS(klass);
	allocator_class->alloc = recycling_alloc;
	allocator_class->free = recycling_free;
	G_OBJECT_CLASS(klass)->finalize = recycling_finalize;
}

static void quillon_recycling_allocator_init(QuillonRecyclingAllocator* self)
{
	GstAllocator* allocator = GST_ALLOCATOR_CAST(self);
	allocator->mem_type = MEMORY_TYPE;
	allocator->mem_map = recycling_map;
	allocator->mem_unmap = recycling_unmap;
	allocator->mem_share = recycling_share;
	// GObject zero-fills instances without running C++ constructors, so the mutex and vector live
	// in a separately constructed object.
	self->kept = new Kept;
}

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

GQuark servedQuark()
{
	static const GQuark quark = g_quark_from_static_string("quillon-recycling-allocator-served");
	return quark;
}

} // namespace

const int RecyclingAllocator::MAX_KEPT;

GstAllocator* RecyclingAllocator::create()
{
	GstAllocator* allocator = GST_ALLOCATOR_CAST(g_object_new(quillon_recycling_allocator_get_type(), nullptr));
	// Turns the floating reference into one the caller owns and has to unref.
	gst_object_ref_sink(allocator);
	return allocator;
}

bool RecyclingAllocator::isRecycling(GstAllocator* allocator)
{
	return allocator && G_TYPE_CHECK_INSTANCE_TYPE(allocator, quillon_recycling_allocator_get_type());
}

guint64 RecyclingAllocator::blocksMade(GstAllocator* allocator)
{
	return isRecycling(allocator) ? keptOf(allocator).made.load() : 0;
}

guint64 RecyclingAllocator::blocksReused(GstAllocator* allocator)
{
	return isRecycling(allocator) ? keptOf(allocator).reused.load() : 0;
}

// Returns true only if the query now names this allocator first. The peer's alignment, prefix and
// padding are kept.
bool RecyclingAllocator::offer(GstQuery* query, GstAllocator* allocator)
{
	if (!query || GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION || !allocator || !gst_query_is_writable(query))
		return false;
	GstAllocationParams params;
	gst_allocation_params_init(&params);
	if (gst_query_get_n_allocation_params(query) == 0)
	{
		gst_query_add_allocation_param(query, allocator, &params);
		return true;
	}
	GstAllocator* named = nullptr;
	gst_query_parse_nth_allocation_param(query, 0, &named, &params);
	// Needs the reference from the parse call, so it comes before the unref.
	const bool plain = !named || g_strcmp0(named->mem_type, GST_ALLOCATOR_SYSMEM) == 0;
	if (named)
		gst_object_unref(named);
	if (!plain)
		return false;
	gst_query_set_nth_allocation_param(query, 0, allocator, &params);
	return true;
}

void RecyclingAllocator::serve(GstElement* decoder)
{
	if (!decoder || g_object_get_qdata(G_OBJECT(decoder), servedQuark()))
		return;
	GstPad* src = gst_element_get_static_pad(decoder, "src");
	if (!src)
		return;
	// Marked only once a src pad was found, so a call made too early can be repeated; later calls
	// then add no second probe.
	g_object_set_qdata(G_OBJECT(decoder), servedQuark(), GINT_TO_POINTER(1));
	// The probe owns the reference from create() and drops it when it is removed.
	gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, _queried, create(), gst_object_unref);
	gst_object_unref(src);
}

// GStreamer runs a query probe with PUSH before the peer answers and with PULL afterwards.
GstPadProbeReturn RecyclingAllocator::_queried(GstPad*, GstPadProbeInfo* info, gpointer allocator)
{
	// Once answered: what the peer asked for decides.
	if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_PULL)
		offer(GST_PAD_PROBE_INFO_QUERY(info), GST_ALLOCATOR_CAST(allocator));
	return GST_PAD_PROBE_OK;
}

} } } // namespace Vornex::Tindral::Transcoding
