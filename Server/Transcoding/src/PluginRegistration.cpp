/*
 * Registers static GStreamer plugins under a fixed source and package, and tells by these strings
 * whether a plugin or an element factory is its own. SOURCE and PACKAGE thus serve as identity
 * marks: changing them changes what is recognised.
 */
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include <cstring>

#ifndef QUILLON_PLUGIN_ORIGIN
#define QUILLON_PLUGIN_ORIGIN "https://quillon.invalid/"
#endif

namespace Vornex {
namespace Tindral {
namespace Transcoding {

const char* const PluginRegistration::SOURCE = "Vornex";
const char* const PluginRegistration::PACKAGE = "Quillon";
const char* const PluginRegistration::ORIGIN = QUILLON_PLUGIN_ORIGIN;

bool PluginRegistration::registerStaticPlugin(const char* name, const char* description, GstPluginInitFunc init,
	const char* license)
{
	// Registering again would replace the factories with new ones; decodebin,
	// which tells parsers apart by factory, would then plug ours twice in a
	// row.
	if (GstPlugin* existing = gst_registry_find_plugin(gst_registry_get(), name))
	{
		const char* source = gst_plugin_get_source(existing);
		// Compared before the unref, because the string belongs to the plugin. A plugin of that
		// name from another source does not stop the registration below.
		const bool ours = source && std::strcmp(source, SOURCE) == 0;
		gst_object_unref(existing);
		if (ours)
			return true;
	}
	return gst_plugin_register_static(1, 5, name, description, init, "1", license, SOURCE, PACKAGE, ORIGIN);
}

bool PluginRegistration::registeredByUs(const char* factoryName)
{
	GstElementFactory* factory = gst_element_factory_find(factoryName);
	if (!factory)
		return false;
	bool ours = false;
	GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
	if (plugin)
	{
		const char* source = gst_plugin_get_source(plugin);
		const char* package = gst_plugin_get_package(plugin);
		// Stricter than the test above, as source and package must both match. An unknown factory,
		// or one without a plugin, gives false.
		ours = source && package && std::strcmp(source, SOURCE) == 0 && std::strcmp(package, PACKAGE) == 0;
		gst_object_unref(plugin);
	}
	gst_object_unref(factory);
	return ours;
}

} } } // namespace Vornex::Tindral::Transcoding
