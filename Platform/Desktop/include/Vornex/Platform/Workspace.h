#ifndef Vornex_Platform_Workspace_INCLUDED
#define Vornex_Platform_Workspace_INCLUDED

#include <string>

namespace Vornex {
namespace Platform {

class Workspace
	/// Opens web pages, files and folders with the desktop's applications:
	/// "xdg-open" (found on PATH) with the target as its one argument,
	/// never through a shell.
{
public:
	static bool open(const std::string& target);
		/// Starts xdg-open and does not wait for it; false when it could
		/// not be started.

	static std::string fileURL(const std::string& path);
		/// "file://" and the path, escaped.

private:
	Workspace() = delete;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_Workspace_INCLUDED
