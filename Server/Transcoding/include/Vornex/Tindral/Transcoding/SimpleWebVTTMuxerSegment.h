#ifndef Vornex_Tindral_Transcoding_SimpleWebVTTMuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_SimpleWebVTTMuxerSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/LiveMuxerSegment.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class SimpleWebVTTMuxerSegment: public LiveMuxerSegment
	/// Continuous WebVTT: one cue per subtitle buffer as it comes, with the
	/// "WEBVTT" header before the first, so the playlist's one file grows
	/// into one document.
{
public:
	class SubtitleData: public Transcoder::Delegate::Data
	{
	public:
		explicit SubtitleData(const char* text);
			/// The bytes up to the terminating NUL.

		Vornex::Foundation::Pick<Vornex::Foundation::Vector<unsigned char> > segmentData(bool firstInSegment) const override;
			/// Hands the bytes over; a second call gets none.

		mutable Vornex::Foundation::Vector<unsigned char> bytes;
	};

	SimpleWebVTTMuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<LiveTopology::LiveMuxer> muxer,
		Vornex::Foundation::WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime);
		/// Throws Poco::IllegalStateException unless one branch feeds the muxer.

	GstPad* requestMuxerSinkPad(GstCaps* caps) override;

	GstFlowReturn newSample(GstAppSink* sink) override;

	GstElement* capsFilter;
	int sampleCount;

protected:
	~SimpleWebVTTMuxerSegment() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_SimpleWebVTTMuxerSegment_INCLUDED
