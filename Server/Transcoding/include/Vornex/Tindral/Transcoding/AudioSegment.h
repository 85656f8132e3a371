#ifndef Vornex_Tindral_Transcoding_AudioSegment_INCLUDED
#define Vornex_Tindral_Transcoding_AudioSegment_INCLUDED

#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/Profile.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class AudioSegment: public BranchPipelineSegment
	/// Decoded audio to AAC ("caaac", else "fdkaac") or AC-3 for one
	/// AudioTranscodingProfile: timestamp repair and alignment, then channel
	/// layout, volume and sample rate as the encoder wants them. Without any
	/// AAC encoder the chain ends after the timestamp stage and an error
	/// naming "caaac" goes to the bus.
{
public:
	AudioSegment(GstBin* parent, GstPad* srcPad, Vornex::Foundation::AutoPtr<Topology::Branch> branch,
		const TranscodingOptions& options);

	GstCaps* getAudioConverterFilterCaps(GstPad* srcPad, GstElement* encoder,
		Vornex::Foundation::AutoPtr<AudioTranscodingProfile> profile);
		/// The caps behind "audioconvert": the encoder's format, and up to
		/// 320 kbit/s at most two channels (or fewer when the encoder
		/// recommends it). A new reference, or null without an encoder.
	void addVolumeGain(double gain);
		/// A "volume" of 1 + 5 × gain when gain > 0.
	GstCaps* getAudioResampleFilterCaps(GstElement* encoder, int rate);
		/// The caps behind "audioresample"; a new reference.
	static int getDefaultRate(GstPad* srcPad);
		/// 48000 for 48000 or 24000 Hz sources, else 44100.

protected:
	~AudioSegment() override;

private:
	static int encoderBitrate(const Vornex::Foundation::AutoPtr<AudioTranscodingProfile>& profile);
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_AudioSegment_INCLUDED
