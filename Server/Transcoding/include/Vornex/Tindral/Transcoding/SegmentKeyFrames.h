#ifndef Vornex_Tindral_Transcoding_SegmentKeyFrames_INCLUDED
#define Vornex_Tindral_Transcoding_SegmentKeyFrames_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class SegmentKeyFrames
	/// Has an encoder of a segmented live stream start every segment with a
	/// key frame. The segment state files the muxed output by stream time
	/// (index = stream time / segment duration), while the encoder's own key
	/// frames fall every "key-int-max" pictures, which seldom meets a
	/// segment's start: a player that jumps to such a segment has nothing to
	/// decode before its first key frame, and fetches the segment before it
	/// as well. A probe on the encoder's sink pad asks, at the first picture
	/// of each segment, for a key frame at that picture: an upstream
	/// force-key-unit event with its running time, out of the encoder's
	/// source pad (where "grallis" hands it on to its program).
	///
	///     SegmentKeyFrames::attach(encoder, 3 * GST_SECOND);
{
public:
	static bool attach(GstElement* encoder, GstClockTime segmentDuration);
		/// Adds the probe; false, with nothing added, without a sink and a
		/// source pad or a duration above 0.

private:
	struct State;

	static GstPadProbeReturn probe(GstPad* pad, GstPadProbeInfo* info, gpointer state);
	static void freeState(gpointer state);

	SegmentKeyFrames() = delete;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_SegmentKeyFrames_INCLUDED
