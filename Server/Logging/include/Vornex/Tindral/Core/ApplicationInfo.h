#ifndef Vornex_Tindral_Core_ApplicationInfo_INCLUDED
#define Vornex_Tindral_Core_ApplicationInfo_INCLUDED

#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Core {

class ApplicationInfo
	/// The fixed facts about the application that the folders and the logs
	/// need. It lives below the settings so that logging can use it;
	/// InfoUtil forwards to it.
{
public:
	static Vornex::Foundation::String applicationFolderName();
		/// The name of the application's own folders ("Quillon").

	static Vornex::Foundation::String logFilePrefix();
		/// What log file names start with (empty).

private:
	ApplicationInfo() = delete;
};

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_ApplicationInfo_INCLUDED
