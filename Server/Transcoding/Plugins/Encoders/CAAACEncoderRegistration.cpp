/*
 * Hands the caaac plug-in's init function to PluginRegistration, under its name and description.
 */
#include "caaacencoder.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void gst_ca_aac_encoder_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("caaac", "Core Audio AAC Encoder",
		gst_ca_aac_encoder_plugin_init);
}
