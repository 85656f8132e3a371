#ifndef VLC_vlcvideodecoder_INCLUDED
#define VLC_vlcvideodecoder_INCLUDED

#include <gst/gst.h>

namespace VLC {

void video_decoders_register(GstPlugin* plugin);
	/// "vlcvideodecoder_" + short name for every video entry of the decoder
	/// map, rank 255.

} // namespace VLC

#endif // VLC_vlcvideodecoder_INCLUDED
