/*
 * Registers the AAC to ADTS transform as a static plugin, passing its init function.
 */
#include "aactransform.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void aac_transform_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("aactransform",
		"Transforms RAW AAC to ADTS", aac_transform_plugin_init);
}
