/*
 * Turns a path type, with an optional relative part, into a native path. A path set by
 * setCustomPath() goes before the platform's own from getPathInternal(). With create, the folders
 * are made before the path is returned; a file itself is not.
 */
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/PathManagerLinux.h"

#include "Vornex/Foundation/SingletonHolder.h"

#include <Poco/File.h>
#include <Poco/Path.h>

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {

namespace {

void createPath(const String& path)
	// Creates the folders of a path; a path ending in a file name gets only
	// its folder.
{
	Poco::Path p(path, Poco::Path::PATH_NATIVE);
	if (p.isFile())
		p.setFileName("");
	Poco::File(p).createDirectories();
}

Vornex::Foundation::SingletonHolder<PathManagerLinux> singleton;

} // namespace

PathManager* PathManager::instance()
{
	return singleton.get();
}

PathManager::PathManager()
{
}

PathManager::~PathManager()
{
}

String PathManager::getPath(PathType type, bool create) const
{
	String result = _customPaths->count(type) ? _customPaths.at(type) : getPathInternal(type);
	if (create)
		createPath(result);
	return result;
}

String PathManager::getPath(PathType type, const String& relative, bool create) const
{
	// Asked for without create, because createPath() below makes the whole chain at once.
	Poco::Path base(getPath(type, false), Poco::Path::PATH_NATIVE);
	Poco::Path rel(relative, Poco::Path::PATH_UNIX);
	Poco::Path joined(base, rel);
	String result = joined.toString(Poco::Path::PATH_NATIVE);
	if (create)
		createPath(result);
	return result;
}

String PathManager::getPath(PathType type, const char* relative, bool create) const
{
	return getPath(type, String(relative ? relative : ""), create);
}

void PathManager::setCustomPath(PathType type, const String& path)
{
	Poco::Path p(path, Poco::Path::PATH_NATIVE);
	// Marks the last name as a folder: taken for a file name, "logs" in /data/logs would be
	// replaced when a relative path is joined on.
	p.makeDirectory();
	// Fixes a relative path to the current directory now, so a later change of directory does not
	// move it.
	p.makeAbsolute();
	_customPaths[type] = p.toString(Poco::Path::PATH_NATIVE);
}

} } // namespace Vornex::Tindral
