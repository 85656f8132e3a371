#ifndef Vornex_Platform_AtomicFile_INCLUDED
#define Vornex_Platform_AtomicFile_INCLUDED

#include <string>

namespace Vornex {
namespace Platform {

class AtomicFile
	/// Whole-file writes that a reader never sees half done.
{
public:
	static bool write(const std::string& path, const std::string& content);
		/// Writes a temporary file beside path with mode 0600, flushes it and
		/// renames it over path; creates the folder (0700) first. False on
		/// any failure, and path is then unchanged.

private:
	AtomicFile() = delete;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_AtomicFile_INCLUDED
