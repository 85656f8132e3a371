#ifndef Vornex_Tindral_Transcoding_SubtitleRenderSegment_INCLUDED
#define Vornex_Tindral_Transcoding_SubtitleRenderSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class SubtitleRenderSegment: public BranchPipelineSegment
	/// Prepares a subtitle stream for burning into a video branch:
	/// "bufferskip" (subtitle offset) → "subtitletransformer" (style) → the
	/// subtitle input of the renderer ("assrenderer" for text, "dvdspu" for
	/// DVD and PGS pictures). The renderer's video input and output are
	/// left for the video branch to splice in (VideoSegment::linkSubtitleSegment).
	/// Outlives the decoder's pads: a later pad of the same stream is
	/// connected again.
{
public:
	SubtitleRenderSegment(GstBin* parent, GstPad* srcPad, Vornex::Foundation::AutoPtr<Topology::Branch> branch,
		const TranscodingOptions& options);

	void addElements(const Vornex::Foundation::String& capsName, const TranscodingOptions& options);
	void link();
	void connect(GstPad* srcPad);
		/// Links a decoder subtitle pad to the head of the segment.
	GstPad* getVideoSink();
		/// The renderer's video input ("video_sink", else "video"); a new
		/// reference or null.

	GstElement* renderer() const { return _renderer; }
	GstElement* transformer() const { return _transformer; }
	GstElement* bufferSkip() const { return _bufferSkip; }
	bool pictureSubtitles() const { return _pictureSubtitles; }

protected:
	~SubtitleRenderSegment() override;

private:
	GstElement* _renderer;
	GstElement* _transformer;
	GstElement* _bufferSkip;
	bool _pictureSubtitles;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_SubtitleRenderSegment_INCLUDED
