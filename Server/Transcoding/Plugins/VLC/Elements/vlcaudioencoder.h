#ifndef VLC_vlcaudioencoder_INCLUDED
#define VLC_vlcaudioencoder_INCLUDED

#include "VLC/Library/Instance.h"

#include <gst/gst.h>

namespace VLC {

void audio_encoders_register(GstPlugin* plugin, Instance* instance);
	/// "vlcaudioencoder_mp4" and "vlcaudioencoder_ac3", rank 100256, each
	/// only when a probe shows that its encoder module opens; the probe
	/// also learns the sample format the module wants.

} // namespace VLC

#endif // VLC_vlcaudioencoder_INCLUDED
