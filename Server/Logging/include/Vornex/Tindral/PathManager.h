#ifndef Vornex_Tindral_PathManager_INCLUDED
#define Vornex_Tindral_PathManager_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {

class PathManager
	/// Where the well-known locations of this machine lie (the running
	/// executable, the resources, the home, the application-support, logs
	/// and desktop folders) and where a path named relative to one of them
	/// lies. Folders are returned with a trailing "/".
	///
	/// Tests may point any location elsewhere with setCustomPath(), for
	/// example PATH_RESOURCES at a folder of their own profiles, or
	/// PATH_LOGS at a temporary folder.
{
public:
	enum PathType: int
	{
		PATH_EXECUTABLE = 0,          /// the running executable file
		PATH_RESOURCES = 1,           /// the resources folder
		PATH_HOME = 2,                /// the user's home folder
		PATH_APPLICATION_SUPPORT = 3, /// the application's data folder
		PATH_LOGS = 4,                /// the application's logs folder
		PATH_DESKTOP = 5              /// the user's desktop folder
	};

	static PathManager* instance();
		/// The process-wide path manager, created on first use.

	virtual ~PathManager();

	Vornex::Foundation::String getPath(PathType type, bool create = false) const;
		/// The location of the type; a custom path when one is set. With
		/// create, its folders are created first. Throws
		/// Poco::InvalidArgumentException ("Unknown path type.") for a
		/// number outside 0 to 5, and Poco's file exceptions when a folder
		/// cannot be created.

	Vornex::Foundation::String getPath(PathType type, const Vornex::Foundation::String& relative, bool create = false) const;
		/// The location of the type joined with a relative path in Unix form
		/// ("a/b/" names a folder, "a/b" a file; "." is dropped, ".." goes
		/// up, a leading "/" replaces the base). With create, the folders of
		/// the joined path are created (not a folder of the file's name).

	Vornex::Foundation::String getPath(PathType type, const char* relative, bool create = false) const;
		/// The same with a C string.

	void setCustomPath(PathType type, const Vornex::Foundation::String& path);
		/// From now on the type resolves to the given folder, made absolute
		/// against the current folder. Not synchronised: call it before other
		/// threads use the manager.

protected:
	PathManager();

	virtual Vornex::Foundation::String getPathInternal(PathType type) const = 0;
		/// The built-in location of a type.

private:
	PathManager(const PathManager&) = delete;
	PathManager& operator=(const PathManager&) = delete;

	Vornex::Foundation::Map<PathType, Vornex::Foundation::String> _customPaths;
};

} } // namespace Vornex::Tindral

#endif // Vornex_Tindral_PathManager_INCLUDED
