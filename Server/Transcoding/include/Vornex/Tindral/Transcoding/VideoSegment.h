#ifndef Vornex_Tindral_Transcoding_VideoSegment_INCLUDED
#define Vornex_Tindral_Transcoding_VideoSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/SubtitleRenderSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"
#include "Vornex/Tindral/Transcoding/VideoSettings.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoSegment: public BranchPipelineSegment
	/// Decoded video to H.264 for one VideoTranscodingProfile: colour
	/// format fix-up, optional deinterlacing or inverse telecine, frame-rate
	/// limit, rescaling, and the encoder ("vtenc_h264_hw" when hardware
	/// encoding is enabled and it opens, else "grallis"). A subtitle
	/// renderer can be spliced in to burn subtitles into the picture.
{
public:
	VideoSegment(GstBin* parent, GstPad* srcPad, Vornex::Foundation::AutoPtr<Topology::Branch> branch,
		const TranscodingOptions& options);

	void createVideoEncoder(bool& hardwareEncoder);
		/// Creates the encoder into encoder() without adding it.
	void addAndConfigureEncoder(VideoSettings& settings, const GstCaps* sourceCaps, double segmentDuration);
		/// A segmented live stream's encoder program gives its first
		/// segment's pictures back without delay ("fast-start-duration").
	static GstPadProbeReturn setDropOnlyProbeWhenFrameRateIsBelow30(GstPad* pad, GstPadProbeInfo* info, void* videorate);
		/// On the "videorate" source pad: above 30 frames per second the
		/// element only drops pictures, never duplicates them.
	void linkSubtitleSegment(Vornex::Foundation::AutoPtr<SubtitleRenderSegment> renderSegment);
		/// Splices the renderer in front of the encoder (text), or in front
		/// of the scaler (pictures, when there is one). A second call for
		/// the same renderer changes nothing.

	GstElement* encoder() const { return _encoder; }
	GstElement* scaler() const { return _scaler; }

protected:
	~VideoSegment() override;

private:
	GstElement* _encoder;
	GstElement* _scaler;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoSegment_INCLUDED
