#include "Vornex/Tindral/Apple/Paths.h"

#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Platform/PropertyListFile.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/File.h>
#include <Poco/SingletonHolder.h>

namespace Vornex {
namespace Tindral {
namespace Apple {

using Vornex::Foundation::Bookmark;
using Vornex::Foundation::List;
using Vornex::Foundation::String;

Paths* Paths::instance()
{
	static Poco::SingletonHolder<Paths> holder;
	return holder.get();
}

List<String> Paths::recentDatabasePaths(App app) const
{
	const String path = PathManager::instance()->getPath(PathManager::PATH_HOME,
		"Library/Preferences/com.apple.iApps.plist", false);
	const char* key = app == APP_ITUNES ? "iTunesRecentDatabases" : "iPhotoRecentDatabases";
	List<String> paths;
	for (const std::string& url: Vornex::Platform::PropertyListFile::stringArray(path, key))
		paths->push_back(pathForURL(url));
	return paths;
}

String Paths::pathForURL(const String& url)
{
	// Our bookmarks keep the path of an item that is gone; a library or
	// music folder that is not there counts as none.
	String path = Bookmark::withURL(url, "").resolvePath(true);
	while (path.size() > 1 && path.back() == '/')
		path.pop_back();
	try
	{
		if (path.empty() || !Poco::File(path).exists())
			return String();
	}
	catch (const Poco::Exception&)
	{
		return String();
	}
	return path;
}

} } } // namespace Vornex::Tindral::Apple
