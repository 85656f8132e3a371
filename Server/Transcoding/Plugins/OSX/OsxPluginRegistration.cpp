#include "coreaudiodecoder.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

void osx_plugins_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("pluginosx",
		"OS X System Decoders and Ecoders", osx_plugins_init);
}
