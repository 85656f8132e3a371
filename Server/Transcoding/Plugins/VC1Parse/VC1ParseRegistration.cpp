/*
 * Registers the VC-1 parser as the static plug-in "vc1parse2".
 */
#include "vc1parse.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void vc1_parse_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("vc1parse2", "Parses VC1 Stream",
		vc1_parse_plugin_init, "LGPL");
}
