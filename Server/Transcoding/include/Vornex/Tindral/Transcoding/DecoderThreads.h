#ifndef Vornex_Tindral_Transcoding_DecoderThreads_INCLUDED
#define Vornex_Tindral_Transcoding_DecoderThreads_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class DecoderThreads
	/// The worker threads of the video decoders our pipelines plug. A
	/// decoder left to choose takes one frame thread per configured CPU, and
	/// each holds pictures of its own (some 12 MiB a thread at 1080p); the
	/// decoders that run at once share the CPUs this process may use instead,
	/// each with at least one and at most MAX_THREADS.
	///
	///     g_signal_connect(decodeBin, "deep-element-added", G_CALLBACK(DecoderThreads::_elementAdded), nullptr);
{
public:
	static const int MAX_THREADS = 4;

	static int forDecoder(int cpus, int running);
		/// Threads for a decoder that opens while `running` others run.

	static int cpus();
		/// The CPUs this process may run on (its affinity), at least one.

	static int running();
		/// Decoders given threads here that have not been destroyed yet.

	static bool apply(GstElement* element);
		/// Gives a video decoder whose "max-threads" is automatic its share
		/// and counts it until it is destroyed; false for any other element
		/// (a decoder with a number of its own keeps it).

	static void _elementAdded(GstBin* bin, GstBin* subBin, GstElement* element, gpointer data);
		/// For "deep-element-added": apply() to the added element.

private:
	DecoderThreads() = delete;

	static void _decoderGone(gpointer data, GObject* decoder);
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_DecoderThreads_INCLUDED
