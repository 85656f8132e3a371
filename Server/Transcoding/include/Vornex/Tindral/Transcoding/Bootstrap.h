#ifndef Vornex_Tindral_Transcoding_Bootstrap_INCLUDED
#define Vornex_Tindral_Transcoding_Bootstrap_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

namespace Vornex {
namespace Tindral {

namespace Logging {
class LoggingProfilesSink;
}

namespace Transcoding {

class Bootstrap
	/// Prepares GStreamer for the server process, once, before any pipeline:
	///
	///     Bootstrap::preInit(sink, argc, argv);   // registry cache, environment, gst_init, log bridge
	///     ...                                      // profiles, TLS contexts
	///     Bootstrap::init(argc, argv);            // our elements, transcoding preferences
	///     ...
	///     Bootstrap::deinit();                    // at shut-down
	///
	/// The registry cache "Cache/GStreamerCache64.bin" of the
	/// application-support folder is kept while "Cache/cacheVersion" holds
	/// the executable's resource hash, and deleted (with the encoder
	/// program's caches) when the build changes.
{
	VXF_LOGGING_CATEGORY("transcoding.bootstrap")

public:
	struct Step
		/// One step of the registration sequence.
	{
		const char* function; /// the registration function's name
		const char* plugin;   /// the plug-in and its elements, for the log
		void (*registerFunction)(); /// null while the elements are not built
	};

	static void prepareEnvironment();
		/// Environment our elements' libraries read (VLC's plug-in folder):
		/// set once on the main thread, before other threads run.

	static void preInit(Logging::LoggingProfilesSink* sink, int argc, char** argv);
	static void init(int argc, char** argv);
	static void deinit();
	static void registerComponents();
	static void unregisterComponents();

	static const Step* registrationSteps();
		/// The 23 steps in their fixed order, ended by an entry without name.

	static const char* const STOCK_ELEMENTS[];
		/// The stock factories the pipelines create by name or pick as
		/// codecs; logged as found or missing at start-up. Null-ended.

	static bool checkRegistryCache();
		/// Deletes the registry caches when "Cache/cacheVersion" does not hold
		/// the executable's hash, and then stores the hash. True when the
		/// caches were deleted.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_Bootstrap_INCLUDED
