/*
 * Passes three plug-in init functions to PluginRegistration, each with a name and a description,
 * from separate functions that do not call one another, so a caller picks a plug-in by calling its
 * function.
 */
#include "mpeg4postprocessor.h"
#include "mpeg4timestampparser.h"
#include "mpegtimestampparser.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

using Vornex::Tindral::Transcoding::PluginRegistration;

void mpeg4_postprocessor_register()
{
	PluginRegistration::registerStaticPlugin("mpeg4postprocessor", "Process MPEG4 video for passthrough",
		mpeg4_postprocessor_plugin_init);
}

void mpeg4_timestamp_parser_register()
{
	PluginRegistration::registerStaticPlugin("mpeg4timestampparser", "Fixes PTS in MPEG4 video stream",
		mpeg4_timestamp_parser_plugin_init);
}

void mpeg_timestamp_parser_register()
{
	PluginRegistration::registerStaticPlugin("mpegtimestampparser", "Corrects timestamps for MPEG stream",
		mpeg_timestamp_parser_plugin_init);
}
