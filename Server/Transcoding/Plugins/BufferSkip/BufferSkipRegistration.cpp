#include "bufferskip.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void gst_buffer_skip_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("bufferskip", "Skips n buffers",
		gst_buffer_skip_plugin_init);
}
