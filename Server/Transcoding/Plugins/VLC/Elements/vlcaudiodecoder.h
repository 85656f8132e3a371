#ifndef VLC_vlcaudiodecoder_INCLUDED
#define VLC_vlcaudiodecoder_INCLUDED

#include <gst/gst.h>

namespace VLC {

void audio_decoders_register(GstPlugin* plugin);
	/// "vlcaudiodecoder_" + short name for every audio entry of the decoder
	/// map, rank 255.

} // namespace VLC

#endif // VLC_vlcaudiodecoder_INCLUDED
