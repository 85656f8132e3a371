#ifndef Vornex_Platform_UserDefaults_INCLUDED
#define Vornex_Platform_UserDefaults_INCLUDED

#include <string>

namespace Vornex {
namespace Platform {

class UserDefaults
	/// The menu-bar application's own small settings: a GLib key file
	/// "$XDG_CONFIG_HOME/Quillon/UserDefaults.ini" (group "Quillon"),
	/// read and written whole on each call (atomically, mode 0600).
{
public:
	static bool boolForKey(const std::string& key);
		/// False when the file, the key or a readable value is missing.

	static bool setBool(const std::string& key, bool value);
		/// False when the file could not be written.

	static std::string path();

private:
	UserDefaults() = delete;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_UserDefaults_INCLUDED
