#ifndef Vornex_Platform_SystemVersion_INCLUDED
#define Vornex_Platform_SystemVersion_INCLUDED

#include <string>

namespace Vornex {
namespace Platform {
namespace SystemVersion {

// The entries of the system version information, read from os-release
// ("/etc/os-release", else "/usr/lib/os-release") on every call:
//   "ProductName"         NAME        (e.g. "Debian GNU/Linux")
//   "ProductVersion"      VERSION_ID  (e.g. "12")
//   "ProductBuildVersion" BUILD_ID

bool value(const std::string& key, std::string& result);
	/// The entry for key; false when the file cannot be read or has none.

bool valueFromFile(const std::string& path, const std::string& key, std::string& result);
	/// The same from the os-release file at path.

} } } // namespace Vornex::Platform::SystemVersion

#endif // Vornex_Platform_SystemVersion_INCLUDED
