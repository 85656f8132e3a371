#include "Vornex/Foundation/Bookmark.h"

#include "Vornex/Foundation/BookmarkConverter.h"

namespace Vornex {
namespace Foundation {

Bookmark::Bookmark()
{
}

Bookmark::Bookmark(const Buffer& data, const String& fallbackPath):
	data(data),
	fallbackPath(fallbackPath)
{
}

Bookmark Bookmark::withPath(const String& path, const String& fallbackPath)
{
	return Bookmark(BookmarkConverter::instance().filePathToBookmarkData(path), fallbackPath);
}

Bookmark Bookmark::withURL(const String& url, const String& fallbackPath)
{
	return Bookmark(BookmarkConverter::instance().urlToBookmarkData(url), fallbackPath);
}

String Bookmark::resolvePath(bool allowMounting) const
{
	String path;
	try
	{
		path = BookmarkConverter::instance().pathFromBookmarkData(data, allowMounting);
	}
	catch (...)
	{
		// Data that cannot be resolved falls back like data that resolves to nothing.
	}
	return path.empty() ? fallbackPath : path;
}

} } // namespace Vornex::Foundation
