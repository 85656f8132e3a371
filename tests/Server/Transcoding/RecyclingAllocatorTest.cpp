/*
 * Tests an allocator that keeps freed memory blocks and hands them out again, first on its own,
 * then in allocation queries, then in a running decoder pipeline. The fixture makes a new
 * allocator for each test, so its counts of made and reused blocks start from zero. Reuse is shown
 * in two ways: by the same data address coming back, and by those counts. The pipeline test finds
 * the allocator through the memory of passing buffers and reads its counts once the pipeline has
 * stopped.
 */
#include "Vornex/Tindral/Transcoding/RecyclingAllocator.h"
#include "Vornex/Tindral/Transcoding/VideoDecoderLimits.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using Vornex::Tindral::Transcoding::RecyclingAllocator;
using Vornex::Tindral::Transcoding::VideoDecoderLimits;

namespace {

class RecyclingAllocatorTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override { allocator = RecyclingAllocator::create(); }
	void TearDown() override { gst_object_unref(allocator); }

	// GStreamer's align is a mask, one less than the alignment: 63 asks for addresses that are
	// multiples of 64.
	GstMemory* alloc(gsize size, gsize align = 0)
	{
		GstAllocationParams params;
		gst_allocation_params_init(&params);
		params.align = align;
		return gst_allocator_alloc(allocator, size, &params);
	}

	// The address is used after the unmap, which is fine for comparing blocks but not for reading
	// them.
	static guint8* dataOf(GstMemory* memory)
	{
		GstMapInfo map;
		EXPECT_TRUE(gst_memory_map(memory, &map, GST_MAP_READ));
		guint8* data = map.data;
		gst_memory_unmap(memory, &map);
		return data;
	}

	GstAllocator* allocator = nullptr;
};

// Returns null both when the query has no allocation parameter and when its first one names no
// allocator. The reference that parsing hands over is dropped, so the result serves for comparison
// and lives only as long as the caller's own reference.
GstAllocator* firstAllocator(GstQuery* query, GstAllocationParams* params = nullptr)
{
	GstAllocator* named = nullptr;
	GstAllocationParams ignored;
	if (gst_query_get_n_allocation_params(query) > 0)
		gst_query_parse_nth_allocation_param(query, 0, &named, params ? params : &ignored);
	if (named)
		gst_object_unref(named);
	return named;
}

} // namespace


TEST_F(RecyclingAllocatorTest, AFreedBlockServesTheNextMemoryOfItsSizeAndOnlyABoundedFewAreKept)
{
	const gsize picture = 1920 * 1080 * 3 / 2;
	GstMemory* first = alloc(picture, 63);
	ASSERT_NE(nullptr, first);
	guint8* data = dataOf(first);
	EXPECT_EQ(0u, reinterpret_cast<guintptr>(data) % 64);
	gst_memory_unref(first);
	GstMemory* again = alloc(picture, 63);
	EXPECT_EQ(data, dataOf(again));
	EXPECT_EQ(1u, RecyclingAllocator::blocksMade(allocator));
	EXPECT_EQ(1u, RecyclingAllocator::blocksReused(allocator));

	// A part shares the block: it comes back once both are gone.
	GstMemory* part = gst_memory_share(again, 16, 1024);
	EXPECT_EQ(data + 16, dataOf(part));
	gst_memory_unref(again);
	// The part still holds the first block, so this request needs a second one.
	GstMemory* meanwhile = alloc(picture, 63);
	EXPECT_NE(data, dataOf(meanwhile));
	gst_memory_unref(part);
	gst_memory_unref(meanwhile);
	EXPECT_EQ(2u, RecyclingAllocator::blocksMade(allocator));

	// Of many freed at once only MAX_KEPT stay; a new size lets the old go.
	std::vector<GstMemory*> many;
	// The first two requests take the two free blocks, the others make new ones. Freeing them all
	// then offers more than the allocator keeps.
	for (int i = 0; i < RecyclingAllocator::MAX_KEPT + 3; ++i)
		many.push_back(alloc(picture, 63));
	for (GstMemory* memory : many)
		gst_memory_unref(memory);
	const guint64 made = RecyclingAllocator::blocksMade(allocator);
	many.clear();
	// One more than can have been kept: MAX_KEPT come from the store and exactly one is made.
	for (int i = 0; i < RecyclingAllocator::MAX_KEPT + 1; ++i)
		many.push_back(alloc(picture, 63));
	EXPECT_EQ(made + 1, RecyclingAllocator::blocksMade(allocator));
	for (GstMemory* memory : many)
		gst_memory_unref(memory);
	GstMemory* other = alloc(picture / 4, 63);
	gst_memory_unref(other);
	// The smaller size above was the second block made since the count was read. This one is the
	// third, as the kept large blocks went when the size changed.
	GstMemory* old = alloc(picture, 63);
	EXPECT_EQ(made + 3, RecyclingAllocator::blocksMade(allocator));
	gst_memory_unref(old);

	// Zeroed prefix and padding where asked, as plain memory does.
	GstAllocationParams params;
	gst_allocation_params_init(&params);
	params.prefix = 8;
	params.padding = 8;
	params.flags = static_cast<GstMemoryFlags>(GST_MEMORY_FLAG_ZERO_PREFIXED | GST_MEMORY_FLAG_ZERO_PADDED);
	GstMemory* framed = gst_allocator_alloc(allocator, 100, &params);
	GstMapInfo map;
	ASSERT_TRUE(gst_memory_map(framed, &map, GST_MAP_WRITE));
	EXPECT_EQ(100u, map.size);
	// Looks at the 8 bytes on both sides of the 100 mapped ones: data[-8] to data[-1] and
	// data[100] to data[107].
	for (int i = 1; i <= 8; ++i)
		EXPECT_EQ(0, map.data[-i] | map.data[99 + i]);
	gst_memory_unmap(framed, &map);
	gst_memory_unref(framed);
	EXPECT_FALSE(RecyclingAllocator::isRecycling(nullptr));
	EXPECT_EQ(0u, RecyclingAllocator::blocksMade(nullptr));
}

TEST_F(RecyclingAllocatorTest, ItTakesThePlaceOfPlainMemoryOnlyInAnAnsweredAllocationQuery)
{
	GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420,width=64,height=64");
	GstAllocator* plain = gst_allocator_find(GST_ALLOCATOR_SYSMEM);
	// A second recycling allocator plays the foreign kind, so even one of the same class is left
	// in place if it is already named.
	GstAllocator* another = RecyclingAllocator::create();
	struct Case
	{
		const char* what;
		GstAllocator* answered; // first allocation parameter of the answer; none when null and !named
		// Tells an answer that names a null allocator from one without any parameter, as answered
		// is null in both.
		bool named;
		bool taken;
	} cases[] = {
		{"no allocator named", nullptr, false, true},
		{"null allocator", nullptr, true, true},
		{"plain memory", plain, true, true},
		{"memory of another kind", another, true, false},
	};
	for (const Case& c : cases)
	{
		GstQuery* query = gst_query_new_allocation(caps, TRUE);
		GstAllocationParams params;
		gst_allocation_params_init(&params);
		// Unusual values, so that the check below notices if offer() replaces the parameters along
		// with the allocator.
		params.align = 31;
		params.padding = 7;
		if (c.named)
			gst_query_add_allocation_param(query, c.answered, &params);
		EXPECT_EQ(c.taken, RecyclingAllocator::offer(query, allocator)) << c.what;
		GstAllocationParams after;
		gst_allocation_params_init(&after);
		EXPECT_EQ(c.taken ? allocator : c.answered, firstAllocator(query, &after)) << c.what;
		if (c.named)
		{
			EXPECT_EQ(31u, after.align) << c.what;
			EXPECT_EQ(7u, after.padding) << c.what;
		}
		// An offer replaces the first parameter or adds one where there was none; it never leaves
		// two.
		EXPECT_EQ(1u, gst_query_get_n_allocation_params(query)) << c.what;
		gst_query_unref(query);
	}
	GstQuery* latency = gst_query_new_latency();
	EXPECT_FALSE(RecyclingAllocator::offer(latency, allocator));
	gst_query_unref(latency);
	gst_object_unref(another);
	gst_object_unref(plain);
	gst_caps_unref(caps);
}

TEST_F(RecyclingAllocatorTest, ADecoderAheadOfVideorateGetsItsPicturesMemoryBack)
{
	// videorate keeps the last picture and sends a copy of it on, so the
	// decoder's pool finds the memory still shared and makes a new picture
	// for nearly every frame.
	const int frames = 96;
	GError* error = nullptr;
	GstElement* pipeline = gst_parse_launch(
		"videotestsrc num-buffers=96 ! video/x-raw,format=I420,width=640,height=360,framerate=24/1 ! "
		"x264enc speed-preset=veryfast bframes=3 ref=3 key-int-max=24 ! h264parse ! avdec_h264 name=decoder ! videorate ! "
		"queue name=queue max-size-buffers=4 ! videoscale ! video/x-raw,width=160,height=120 ! fakesink", &error);
	// Without the needed elements, such as x264enc, there is nothing to test, so the test is
	// skipped, not failed.
	if (!pipeline)
	{
		const std::string message = error ? error->message : "no pipeline";
		g_clear_error(&error);
		GTEST_SKIP() << message;
	}
	GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), "decoder");
	// As our pipelines have it; then one thread, its share when many decode.
	ASSERT_TRUE(VideoDecoderLimits::apply(decoder));
	// Set after apply(), so that this value is the one that holds.
	g_object_set(decoder, "max-threads", 1, nullptr);
	struct Seen
	{
		// Atomic because the probe counts on the queue's streaming thread while the test reads
		// from its own.
		std::atomic<int> pictures{0};
		std::atomic<int> recycled{0};
		GstAllocator* allocator = nullptr;
	} seen;
	// The scaler answers the decoder's allocation query, as in our pipelines.
	GstElement* queue = gst_bin_get_by_name(GST_BIN(pipeline), "queue");
	GstPad* pad = gst_element_get_static_pad(queue, "src");
	gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn
	{
		Seen& seen = *static_cast<Seen*>(data);
		GstMemory* memory = gst_buffer_peek_memory(GST_PAD_PROBE_INFO_BUFFER(info), 0);
		++seen.pictures;
		if (RecyclingAllocator::isRecycling(memory->allocator))
		{
			++seen.recycled;
			// The reference keeps the allocator, and with it the counts, alive after the pipeline
			// has let go of its buffers.
			if (!seen.allocator)
				seen.allocator = GST_ALLOCATOR_CAST(gst_object_ref(memory->allocator));
		}
		return GST_PAD_PROBE_OK;
	}, &seen, nullptr);
	gst_object_unref(pad);
	gst_object_unref(queue);

	gst_element_set_state(pipeline, GST_STATE_PLAYING);
	GstBus* bus = gst_element_get_bus(pipeline);
	GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
		static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
	ASSERT_NE(nullptr, end);
	EXPECT_EQ(GST_MESSAGE_EOS, GST_MESSAGE_TYPE(end));
	gst_message_unref(end);
	gst_object_unref(bus);
	// Stops the streaming threads, so that the probe no longer runs when its results are read.
	gst_element_set_state(pipeline, GST_STATE_NULL);

	// videorate gets and sends 24 pictures a second, so it neither drops nor repeats any and all
	// 96 reach the probe.
	EXPECT_EQ(frames, seen.pictures.load());
	EXPECT_EQ(frames, seen.recycled.load());
	ASSERT_NE(nullptr, seen.allocator);
	// The pool's pictures and those in flight, not one per frame: the
	// memory of each dropped picture served again.
	EXPECT_LE(RecyclingAllocator::blocksMade(seen.allocator), 24u);
	EXPECT_GT(RecyclingAllocator::blocksReused(seen.allocator), 0u);
	gst_object_unref(seen.allocator);
	gst_object_unref(decoder);
	gst_object_unref(pipeline);
}
