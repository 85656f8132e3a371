#ifndef Vornex_Tindral_Transcoding_PluginRegistration_INCLUDED
#define Vornex_Tindral_Transcoding_PluginRegistration_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class PluginRegistration
	/// The one way our elements reach GStreamer: each registration function
	/// registers one static plug-in in-process.
	///
	///     gboolean buffer_skip_plugin_init(GstPlugin* plugin);
	///     void gst_buffer_skip_register()
	///     {
	///         PluginRegistration::registerStaticPlugin("bufferskip", "Skips buffers",
	///             buffer_skip_plugin_init);
	///     }
	///
	/// An element registered here under a factory name a stock plug-in also
	/// uses ("tsdemux") replaces the stock entry in the registry, with a cold
	/// or a warm registry cache alike, because registration runs after
	/// GStreamer has read its cache.
{
public:
	static bool registerStaticPlugin(const char* name, const char* description, GstPluginInitFunc init,
		const char* license = "Proprietary");
		/// Version 1.5 of the plug-in interface, plug-in version "1", source
		/// "Vornex", package "Quillon". True when GStreamer accepted it; a
		/// plug-in of ours already registered under that name is kept.

	static bool registeredByUs(const char* factoryName);
		/// Whether the registry's element factory of that name belongs to a
		/// plug-in registered through this class.

	static const char* const SOURCE;  /// "Vornex"
	static const char* const PACKAGE; /// "Quillon"
	static const char* const ORIGIN;  /// a build setting
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_PluginRegistration_INCLUDED
