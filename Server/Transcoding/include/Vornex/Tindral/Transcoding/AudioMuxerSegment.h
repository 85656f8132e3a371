#ifndef Vornex_Tindral_Transcoding_AudioMuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_AudioMuxerSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/LiveMuxerSegment.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class AudioMuxerSegment: public LiveMuxerSegment
	/// Packed audio for audio-only renditions: the bare frames of one
	/// stream (AAC in ADTS framing, AC-3, MP3) without a container. The
	/// first chunk of every segment starts with an ID3v2.4 tag whose
	/// private frame holds the segment's first time on the 90 kHz clock of
	/// the transport streams.
{
public:
	class AudioData: public LiveMuxerSegment::SampleData
	{
	public:
		AudioData(AudioMuxerSegment* segment, GstSample* sample);

		Vornex::Foundation::Pick<Vornex::Foundation::Vector<unsigned char> > segmentData(bool firstInSegment) const override;
			/// With firstInSegment the timestamp tag, then the frame.
	};

	enum
	{
		TAG_SIZE = 74
	};

	AudioMuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<LiveTopology::LiveMuxer> muxer,
		Vornex::Foundation::WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime);
		/// Throws Poco::IllegalStateException unless one branch feeds the muxer.

	GstPad* requestMuxerSinkPad(GstCaps* caps) override;
		/// The caps filter's sink pad for "aac", else the appsink's.

	GstFlowReturn newSample(GstAppSink* sink) override;

	static Vornex::Foundation::Vector<unsigned char> timestampTag(unsigned long streamTime);
		/// The 74-byte tag for a segment whose first frame has this stream
		/// time (ns): an ID3v2.4 tag of 64 bytes with one "PRIV" frame of
		/// "com.apple.streaming.transportStreamTimestamp" and the 90 kHz
		/// time plus one hour, big-endian in eight bytes.

	GstElement* capsFilter;

protected:
	~AudioMuxerSegment() override;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_AudioMuxerSegment_INCLUDED
