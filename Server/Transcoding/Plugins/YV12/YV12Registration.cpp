#include "yv12converter.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void yv12_converter_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("yv12converter", "Converts YV12 to I420",
		yv12_converter_plugin_init);
}
