#ifndef Vornex_Tindral_Transcoding_UnreferencedPictures_INCLUDED
#define Vornex_Tindral_Transcoding_UnreferencedPictures_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class UnreferencedPictures
	/// Keeps an H.264 decoder from decoding pictures that no one would see.
	/// An accurate seek starts the stream at the key frame before its
	/// target, and the decoder drops every picture that ends before the
	/// segment's start once it has decoded it. Those of them that no other
	/// picture refers to (nal_ref_idc 0) need not be decoded at all: a probe
	/// on the decoder's sink pad drops them there, so the first picture at
	/// the target comes sooner and is the same picture. A picture that
	/// carries a parameter set, a discontinuity or anything but plain slices
	/// and their companions goes on, as does every picture of a stream whose
	/// timing or form the probe cannot tell.
	///
	///     g_signal_connect(decodeBin, "deep-element-added", G_CALLBACK(UnreferencedPictures::_elementAdded), nullptr);
{
public:
	static bool attach(GstElement* decoder);
		/// Adds the probe to a video decoder's sink pad; false, with nothing
		/// added, for any other element.

	static bool isUnreferenced(const guint8* data, gsize size, guint lengthSize);
		/// Whether an H.264 access unit holds slices only that no picture
		/// refers to, with nothing beside them but supplemental information,
		/// delimiters and fillers. Its NAL units are preceded by big-endian
		/// lengths of lengthSize bytes (1 to 4), or by start codes when
		/// lengthSize is 0. False for anything malformed.

	static guint lengthSizeOf(const GstCaps* caps);
		/// For caps of H.264 in whole access units: the size of the NAL
		/// units' lengths ("avc", "avc3": from the codec data), 0 for start
		/// codes ("byte-stream"); G_MAXUINT for anything else.

	static void _elementAdded(GstBin* bin, GstBin* subBin, GstElement* element, gpointer data);
		/// For "deep-element-added": attach() to the added element.

private:
	struct State;

	static GstPadProbeReturn probe(GstPad* pad, GstPadProbeInfo* info, gpointer state);
	static void freeState(gpointer state);

	UnreferencedPictures() = delete;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_UnreferencedPictures_INCLUDED
