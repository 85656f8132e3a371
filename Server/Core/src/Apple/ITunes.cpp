#include "Vornex/Tindral/Apple/ITunes.h"

#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Tindral/Apple/Paths.h"
#include "Vornex/Tindral/Apple/PropertyListParser.h"
#include "Vornex/Tindral/Apple/SimpleDictionaryParser.h"
#include "Vornex/Tindral/Apple/SimpleStringParser.h"

#include <Poco/SingletonHolder.h>

namespace Vornex {
namespace Tindral {
namespace Apple {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace {

String firstLibrary()
{
	const Vornex::Foundation::List<String> paths = Paths::instance()->recentDatabasePaths(Paths::APP_ITUNES);
	return paths->empty() ? String() : paths->front();
}

} // namespace

ITunes::ITunes(): _libraryPath(firstLibrary()), _librarySize(-1)
{
}

ITunes* ITunes::instance()
{
	static Poco::SingletonHolder<ITunes> holder;
	return holder.get();
}

void ITunes::checkReload()
{
	if (_libraryPath.empty())
		return;
	Poco::Mutex::ScopedLock lock(_mutex);
	// Follow a link, resolve an alias.
	const Vornex::Foundation::FileInfo info =
		Vornex::Foundation::FileInfoProvider::instance().fileInfoForPath(_libraryPath, 3);
	if (static_cast<Poco::Int64>(info.size) != _librarySize || info.modificationDate != _libraryModified)
		reload();
	_librarySize = static_cast<Poco::Int64>(info.size);
	_libraryModified = info.modificationDate;
}

void ITunes::reload()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	AutoPtr<SimpleStringParser> folder(new SimpleStringParser);
	AutoPtr<SimpleDictionaryParser> library(new SimpleDictionaryParser);
	library->setParser("Music Folder", folder);
	// Only the one key is registered: the tracks and playlists are skipped
	// without being built, however many there are.
	PropertyListParser::parse(_libraryPath, library);
	if (folder->hasValue())
		_musicFolder = Paths::pathForURL(folder->value());
}

String ITunes::musicFolder() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _musicFolder;
}

const String& ITunes::libraryPath() const
{
	return _libraryPath;
}

} } } // namespace Vornex::Tindral::Apple
