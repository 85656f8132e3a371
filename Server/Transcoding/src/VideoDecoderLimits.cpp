/*
 * Chooses a thread count for video decoders that were left at 0, so that several at once do not
 * each claim the whole machine. A decoder that starts alone may use all usable processors and one
 * that joins others half, within MAX_THREADS. A weak reference lowers the shared count when a
 * decoder is destroyed.
 */
#include "Vornex/Tindral/Transcoding/VideoDecoderLimits.h"

#include "Vornex/Tindral/Transcoding/RecyclingAllocator.h"

#include "Vornex/Platform/Processors.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

const char* const THREADS_PROPERTY = "max-threads";
const char* const DIRECT_RENDERING_PROPERTY = "direct-rendering";

bool writable(GstElement* element, const char* name, GType type)
{
	GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
	return spec && spec->value_type == type && (spec->flags & G_PARAM_READWRITE) == G_PARAM_READWRITE;
}

std::atomic<int> aliveDecoders(0);

void decoderGone(gpointer, GObject*)
{
	aliveDecoders.fetch_sub(1);
}

} // namespace

const int VideoDecoderLimits::MAX_THREADS;

int VideoDecoderLimits::threadsFor(int cpus, bool alone)
{
	// For 8 processors this is 8 alone and 4 otherwise, before the cap; for 1 shared processor the
	// half is 0 and is raised to 1.
	return std::max(1, std::min(MAX_THREADS, alone ? cpus : cpus / 2));
}

int VideoDecoderLimits::alive()
{
	return aliveDecoders.load();
}

int VideoDecoderLimits::cpus()
{
	return Vornex::Platform::Processors::usable();
}

bool VideoDecoderLimits::apply(GstElement* element, int threads)
{
	if (!element || !GST_IS_VIDEO_DECODER(element) || !writable(element, THREADS_PROPERTY, G_TYPE_INT))
		return false;
	gint given = -1;
	g_object_get(element, THREADS_PROPERTY, &given, nullptr);
	// A count already chosen is kept. This also stops a second call on the same element, so it is
	// counted once.
	if (given != 0)
		return false;
	if (threads <= 0)
	{
		// fetch_add returns the count from before, so of two decoders starting together only one
		// can be alone. An explicit thread count skips this counting.
		const bool alone = aliveDecoders.fetch_add(1) == 0;
		g_object_weak_ref(G_OBJECT(element), decoderGone, nullptr);
		threads = threadsFor(cpus(), alone);
	}
	g_object_set(element, THREADS_PROPERTY, threads, nullptr);
	// The pipeline's picture stays the decoder's reference, so the frame it
	// hands on would be a fresh copy each time; from pictures of its own
	// the copy goes into a picture the pipeline's pool gives back.
	if (writable(element, DIRECT_RENDERING_PROPERTY, G_TYPE_BOOLEAN))
		g_object_set(element, DIRECT_RENDERING_PROPERTY, FALSE, nullptr);
	RecyclingAllocator::serve(element);
	return true;
}

void VideoDecoderLimits::_elementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
{
	// A non-null data must point to an int that outlives the signal connection.
	apply(element, data ? *static_cast<const int*>(data) : 0);
}

} } } // namespace Vornex::Tindral::Transcoding
