#ifndef Vornex_Tindral_Transcoding_VideoDecoderLimits_INCLUDED
#define Vornex_Tindral_Transcoding_VideoDecoderLimits_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoDecoderLimits
	/// What the video decoders our pipelines plug may hold. Left to choose,
	/// a decoder takes one frame thread per configured CPU, and each holds
	/// pictures of its own (some 12 MiB a thread at 1080p): a decoder that
	/// opens beside others of ours gets half the CPUs this process may use
	/// instead (the encoder of its stream takes threads of its own), at
	/// least one and at most MAX_THREADS, and every such decoder gets the
	/// same: the system shares the CPUs out by thread, so a stream whose
	/// decoder had fewer threads than the others fell behind them under
	/// load. A decoder that opens while no other of ours is alive gets every
	/// CPU, up to MAX_THREADS: at a seek it decodes on its own from the key
	/// frame before the target, while the encoder waits for its first
	/// picture, and half the CPUs left the rest idle. And they decode into
	/// pictures of their own, not into the pipeline's: a picture the decoder
	/// still refers to would be copied anew for every frame it hands on.
	///
	///     g_signal_connect(decodeBin, "deep-element-added", G_CALLBACK(VideoDecoderLimits::_elementAdded), nullptr);
{
public:
	static const int MAX_THREADS = 4;

	static int threadsFor(int cpus, bool alone);
		/// Threads for a decoder in a process that may use `cpus` CPUs,
		/// opening with no other of ours alive (`alone`) or beside others.

	static int alive();
		/// How many decoders apply() has given threads are still alive.

	static int cpus();
		/// The CPUs this process may run on (its affinity), at least one.

	static bool apply(GstElement* element, int threads = 0);
		/// Gives a video decoder whose "max-threads" is automatic its threads
		/// (counting it alive until it is finalized),
		/// turns its direct rendering off and has its pictures' memory used
		/// again (RecyclingAllocator). With threads above 0 the decoder gets
		/// that many instead and is not counted alive (a decoder of a few
		/// pictures, as an analysis's). False, with nothing changed, for any
		/// other element and for a decoder given a number of threads before.

	static void _elementAdded(GstBin* bin, GstBin* subBin, GstElement* element, gpointer data);
		/// For "deep-element-added": apply() to the added element, with the
		/// threads that data points to (an int), if any.

private:
	VideoDecoderLimits() = delete;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoDecoderLimits_INCLUDED
