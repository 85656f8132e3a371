#ifndef Vornex_Platform_PropertyListFile_INCLUDED
#define Vornex_Platform_PropertyListFile_INCLUDED

#include <string>
#include <vector>

namespace Vornex {
namespace Platform {

class PropertyListFile
	/// Reads values of a property list file in XML or binary form.
{
public:
	static std::vector<std::string> stringArray(const std::string& path, const std::string& key);
		/// The strings of the array under key in the file's top-level
		/// dictionary, in order; elements that are not strings are
		/// skipped. Empty when the file is missing, unreadable or not a
		/// property list, when the top level is not a dictionary, or when
		/// the value is missing or not an array.

	static const std::size_t MAX_FILE_SIZE = 16 * 1024 * 1024;
		/// Larger files are not read.
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_PropertyListFile_INCLUDED
