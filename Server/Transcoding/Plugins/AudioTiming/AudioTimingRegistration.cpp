#include "audiotimestampcorrector.h"
#include "buffermerge.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void audio_timestamp_corrector_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("audiotimestampcorrector",
		"Corrects jumpy audio timestamps", audio_timestamp_corrector_plugin_init);
}

void buffer_merge_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("buffermerge", "Merges subsequent buffers",
		buffer_merge_plugin_init);
}
