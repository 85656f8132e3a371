/*
 * Registers the static plug-in "mpegtsmux2", with mpegtsmux_plugin_init as its init function.
 */
#include "mpegtsmux.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void mpegts_mux_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("mpegtsmux2", "MPEG-TS muxer",
		mpegtsmux_plugin_init);
}
