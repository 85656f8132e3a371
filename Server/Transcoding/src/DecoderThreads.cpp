/*
 * Shares the usable CPUs among the video decoders counted in this process. An element that passes
 * the checks in apply is counted, gets a thread limit worked out from the CPUs and the count
 * before it, and lowers the count again through a weak reference when it is destroyed.
 */
#include "Vornex/Tindral/Transcoding/DecoderThreads.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <sched.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

std::atomic<int> decoders(0);

const char* const THREADS_PROPERTY = "max-threads";

} // namespace

const int DecoderThreads::MAX_THREADS;

int DecoderThreads::forDecoder(int cpus, int running)
{
	// With 16 CPUs and 3 others running, 16 / 4 allows 4 threads, capped by MAX_THREADS and never
	// below 1.
	return std::max(1, std::min(MAX_THREADS, std::max(cpus, 1) / (std::max(running, 0) + 1)));
}

int DecoderThreads::cpus()
{
	cpu_set_t set;
	CPU_ZERO(&set);
	if (::sched_getaffinity(0, sizeof(set), &set) == 0)
		return std::max(CPU_COUNT(&set), 1);
	return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

int DecoderThreads::running()
{
	return decoders.load();
}

bool DecoderThreads::apply(GstElement* element)
{
	if (!element || !GST_IS_VIDEO_DECODER(element))
		return false;
	GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), THREADS_PROPERTY);
	if (!spec || spec->value_type != G_TYPE_INT || (spec->flags & G_PARAM_READWRITE) != G_PARAM_READWRITE)
		return false;
	gint threads = -1;
	g_object_get(element, THREADS_PROPERTY, &threads, nullptr);
	// Only 0 is replaced: any other value leaves the element untouched and uncounted.
	if (threads != 0)
		return false;
	// Counted first: decoders that open at the same moment see each other.
	const int others = decoders.fetch_add(1);
	g_object_set(element, THREADS_PROPERTY, forDecoder(cpus(), others), nullptr);
	g_object_weak_ref(G_OBJECT(element), _decoderGone, nullptr);
	return true;
}

void DecoderThreads::_elementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
{
	apply(element);
}

void DecoderThreads::_decoderGone(gpointer, GObject*)
{
	decoders.fetch_sub(1);
}

} } } // namespace Vornex::Tindral::Transcoding
