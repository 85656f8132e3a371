/*
 * Hands the parser's init function to the static plug-in registry under "mlpparse".
 */
#include "gstmlpparse.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void gst_mlp_parse_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("mlpparse", "MPL/TrueHD Audio Parser",
		gst_mlp_parse_plugin_init);
}
