#ifndef Vornex_Tindral_Transcoding_VideoOrientation_INCLUDED
#define Vornex_Tindral_Transcoding_VideoOrientation_INCLUDED

#include <gst/gst.h>
#include <gst/video/video.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class StraightPipelineSegment;

class VideoOrientation
	/// The turn (or mirror) a stream's "image-orientation" tag asks for, as
	/// demuxers read it from an MP4/MOV display matrix, and the stage that
	/// applies it to decoded pictures so that everything made from them is
	/// upright and needs no such tag any more.
	///
	///     GstVideoOrientationMethod method = VideoOrientation::addStage(segment, decodedPad);
	///     GstCaps* upright = VideoOrientation::turnedCaps(decodedCaps, method);
{
public:
	static GstVideoOrientationMethod fromTags(const GstTagList* tags);
		/// Identity for a list without the tag or with one GStreamer does
		/// not name.

	static GstVideoOrientationMethod above(GstPad* pad);
		/// The tag of the last stream tags the pad, or an element upstream of
		/// it, has seen: sink pads keep them once data has passed, so a
		/// decoder's input knows it by the time its pictures have caps.

	static bool swapsSides(GstVideoOrientationMethod method);
		/// Quarter turns and the diagonal mirrors exchange width and height.

	static int clockwiseDegrees(GstVideoOrientationMethod method);
		/// 0, 90, 180 or 270; mirrors count as their turn.

	static GstCaps* turnedCaps(const GstCaps* caps, GstVideoOrientationMethod method);
		/// A copy with width and height (and the pixel aspect ratio)
		/// exchanged where the method swaps sides; null for null caps.

	static GstVideoOrientationMethod addStage(StraightPipelineSegment& segment, GstPad* srcPad);
		/// Appends a "videoflip" for the orientation above srcPad to the
		/// segment, and marks the stream tags behind it "rotate-0" so that
		/// no muxer or later stage turns the pictures a second time. Adds
		/// nothing for upright pictures. Returns the method applied.

private:
	static GstPadProbeReturn _stripTag(GstPad* pad, GstPadProbeInfo* info, gpointer data);
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoOrientation_INCLUDED
