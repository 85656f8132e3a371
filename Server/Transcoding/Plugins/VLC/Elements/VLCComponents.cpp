/*
 * Starts the VLC plug-in: console filters first, then a check of the VLC library, then the element
 * families. Registration hands plugin_init to GStreamer, which calls it with the plug-in to fill.
 * Each path that obtained an instance ends by scheduling its release.
 */
#include "VLC/Elements/VLCComponents.h"

#include "VLC/Elements/ConsoleFilters.h"
#include "VLC/Library/Instance.h"
#include "VLC/Library/LibraryLocator.h"
#include "VLC/Library/VLCDebug.h"
#include "VLC/Elements/vlcaudiodecoder.h"
#include "VLC/Elements/vlcaudioencoder.h"
#include "VLC/Elements/vlcvideodecoder.h"

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include "Vornex/Tindral/Logging/Logging.h"

#include <mutex>

namespace VLC {

namespace {

class StatusLog
	/// The server log's lines about the VLC found at start-up.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.vlc")

public:
	static void found(const std::string& version)
	{
		VXF_LOG_INFO_STATIC("VLC %s found: registering the VLC decoders and encoders", version.c_str());
	}

	static void unusable(const std::string& why)
	{
		VXF_LOG_WARN_STATIC("No usable VLC (%s): no VLC element is registered", why.c_str());
	}
};

} // namespace

gboolean plugin_init(GstPlugin* plugin)
{
	debugCategory();
	static std::once_flag filters;
	// Guards against adding the filters twice should plugin_init run again.
	std::call_once(filters, []
	{
		registerAudioEncoderConsolePostprocessCallback();
		registerVLCConsolePostprocessCallback();
	});

	bool wrongArchitecture = false;
	Instance* instance = Instance::getInstance(&wrongArchitecture);
	if (!instance)
	{
		// The flag is read just when no instance came back, to choose the reason for the log.
		StatusLog::unusable(wrongArchitecture ? "its libraries are built for another processor"
											  : "libvlc could not be found, loaded or started");
		// TRUE although nothing was registered: FALSE would tell GStreamer that the plug-in itself
		// failed to initialise.
		return TRUE;
	}
	const std::string version = instance->versionText();
	// Version 0 marks a library that loaded but is not supported. An instance is held here, so
	// this path has to release it too.
	if (instance->getVersion() == 0)
	{
		StatusLog::unusable("version " + version + " is not supported");
		Instance::scheduleRelease();
		return TRUE;
	}
	StatusLog::found(version);
	audio_decoders_register(plugin);
	video_decoders_register(plugin);
	audio_encoders_register(plugin, instance);
	// Comes after the encoder registration, which still works with the instance.
	Instance::scheduleRelease();
	return TRUE;
}

} // namespace VLC

extern "C" bool vlc_components_register()
{
	return Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("vlccomponents",
		"VLC based decoders and encoders", VLC::plugin_init);
}

extern "C" void vlc_components_prepare_environment()
{
	VLC::preparePluginPath();
}
