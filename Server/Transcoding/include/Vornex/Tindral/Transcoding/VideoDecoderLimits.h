#ifndef Vornex_Tindral_Transcoding_VideoDecoderLimits_INCLUDED
#define Vornex_Tindral_Transcoding_VideoDecoderLimits_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoDecoderLimits
	/// What the video decoders our pipelines plug may hold. Left to choose,
	/// a decoder takes one frame thread per configured CPU, and each holds
	/// pictures of its own (some 12 MiB a thread at 1080p): the decoders
	/// that run at once share the CPUs this process may use instead, each
	/// with at least one and at most MAX_THREADS. And they decode into
	/// pictures of their own, not into the pipeline's: a picture the decoder
	/// still refers to would be copied anew for every frame it hands on.
	///
	///     g_signal_connect(decodeBin, "deep-element-added", G_CALLBACK(VideoDecoderLimits::_elementAdded), nullptr);
{
public:
	static const int MAX_THREADS = 4;

	static int threadsFor(int cpus, int running);
		/// Threads for a decoder that opens while `running` others run.

	static int cpus();
		/// The CPUs this process may run on (its affinity), at least one.

	static int running();
		/// Decoders given threads here that have not been destroyed yet.

	static bool apply(GstElement* element);
		/// Gives a video decoder whose "max-threads" is automatic its share
		/// and counts it until it is destroyed, turns its direct rendering
		/// off and has its pictures' memory used again (RecyclingAllocator).
		/// False, with nothing changed, for any other element and for a
		/// decoder given a number of threads before.

	static void _elementAdded(GstBin* bin, GstBin* subBin, GstElement* element, gpointer data);
		/// For "deep-element-added": apply() to the added element.

private:
	VideoDecoderLimits() = delete;

	static void _decoderGone(gpointer data, GObject* decoder);
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoDecoderLimits_INCLUDED
