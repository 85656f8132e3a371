#ifndef VLC_AudioEncoder_INCLUDED
#define VLC_AudioEncoder_INCLUDED

#include "VLC/Codecs/CodecMaps.h"

#include <gst/audio/audio.h>

#include <vector>

namespace VLC {

class AudioEncoder
	/// A VLC audio encoder module as the encoder elements see it.
{
public:
	struct Config
	{
		GstAudioInfo info;
		const EncoderMap::Entry* entry;
		int bitrate;
	};

	struct Output
	{
		GstBuffer* buffer; /// owned by the receiver
		int samples;       /// input samples per channel it accounts for
	};

	virtual GstAudioFormat getInputFormat() = 0;
	virtual GstCaps* getOutputFormat() = 0;
		/// New caps the caller owns.
	virtual std::vector<Output> encodeFrame(GstBuffer* buffer) = 0;
		/// Every coded frame this input gave, in order; null input drains
		/// what the encoder still holds.
	virtual ~AudioEncoder() {}
};

} // namespace VLC

#endif // VLC_AudioEncoder_INCLUDED
