#ifndef Vornex_Tindral_Apple_Paths_INCLUDED
#define Vornex_Tindral_Apple_Paths_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class Paths
	/// The recently used iTunes and iPhoto library files, as the system's
	/// "Library/Preferences/com.apple.iApps.plist" in the home folder lists
	/// them (XML or binary). No state; usable from any thread.
{
public:
	enum App
	{
		APP_ITUNES = 0,
		APP_IPHOTO = 1
	};

	static Paths* instance();

	Vornex::Foundation::List<Vornex::Foundation::String> recentDatabasePaths(App app) const;
		/// The paths of the application's recent library files in the
		/// list's order; a URL naming no existing file gives an empty path.
		/// Empty when the list file or its key is missing or not an array.

	static Vornex::Foundation::String pathForURL(const Vornex::Foundation::String& url);
		/// The path of the existing file or folder a file URL names, without
		/// a trailing "/"; empty when the URL names nothing that exists.
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_Paths_INCLUDED
