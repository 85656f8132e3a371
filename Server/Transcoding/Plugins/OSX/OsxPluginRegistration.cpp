#include "coreaudiodecoder.h"

#include "Vornex/Platform/SystemVersion.h"
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

extern "C" gboolean osx_system_version_below(const gchar* const* prefixes)
	/// Whether the system version begins with one of the prefixes; an
	/// unreadable version counts as new enough.
{
	std::string version;
	if (!Vornex::Platform::SystemVersion::value("ProductVersion", version))
		return FALSE;
	for (const gchar* const* prefix = prefixes; *prefix; ++prefix)
		if (version.compare(0, std::char_traits<char>::length(*prefix), *prefix) == 0)
			return TRUE;
	return FALSE;
}

void osx_plugins_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("pluginosx",
		"OS X System Decoders and Ecoders", osx_plugins_init);
}
