/*
 * Hands the cachedfilesrc plug-in's init function to PluginRegistration, under its name and
 * description.
 */
#include "cachedfilesrc.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void cached_file_src_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("cachedfilesrc", "Cached FileSRC",
		cached_file_src_plugin_init);
}
