#ifndef VLC_VLCComponents_INCLUDED
#define VLC_VLCComponents_INCLUDED

#include <gst/gst.h>

extern "C" bool vlc_components_register();
	/// Registers the static plug-in "vlccomponents"; true on success.

extern "C" void vlc_components_prepare_environment();
	/// Points VLC at its plug-in folder ("VLC_PLUGIN_PATH"); called once on
	/// the main thread at start-up, before other threads run.

namespace VLC {

gboolean plugin_init(GstPlugin* plugin);
	/// With a usable VLC: the audio and video decoders and the encoders
	/// whose module opens. Without: no element, and the log says why.

} // namespace VLC

#endif // VLC_VLCComponents_INCLUDED
