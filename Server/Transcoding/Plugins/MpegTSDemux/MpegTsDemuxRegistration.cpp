/*
 * Sets up the GStreamer MPEG-TS library first, then registers the demuxer as a static plug-in.
 */
#include "tsdemux.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/mpegts/mpegts.h>

void mpegts_demux_register()
{
	gst_mpegts_initialize();
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("mpegtsdemux2", "MPEG-TS demuxer",
		vx_mpegtsdemux_plugin_init, "LGPL");
}
