#ifndef VLC_VLCDebug_INCLUDED
#define VLC_VLCDebug_INCLUDED

#include <gst/gst.h>

namespace VLC {

GstDebugCategory* debugCategory();
	/// The GStreamer debug category "vlc" ("VLC based components"), made on
	/// first use: the status query may log before the plug-in initialises.

} // namespace VLC

#define VLC_CAT (::VLC::debugCategory())

#endif // VLC_VLCDebug_INCLUDED
