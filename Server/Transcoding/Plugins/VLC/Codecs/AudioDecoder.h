#ifndef VLC_AudioDecoder_INCLUDED
#define VLC_AudioDecoder_INCLUDED

#include <gst/audio/audio.h>

namespace VLC {

class AudioDecoder
	/// A VLC audio decoding module as the audio decoder elements see it.
{
public:
	virtual bool getAudioInfo(GstAudioInfo& info) = 0;
	virtual GByteArray* decodeBuffer(GstBuffer* buffer) = 0;
		/// Interleaved PCM the caller unrefs, or null. A null buffer drains.
	virtual void flush() = 0;
	virtual bool matchesCaps(const GstCaps* caps) = 0;
	virtual bool isValid() = 0;
	virtual ~AudioDecoder() {}
};

} // namespace VLC

#endif // VLC_AudioDecoder_INCLUDED
