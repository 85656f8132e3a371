#include "Vornex/Foundation/BookmarkConverter.h"

#include "Vornex/Platform/FileCatalog.h"

#include <Poco/SingletonHolder.h>

namespace Vornex {
namespace Foundation {

namespace {

const char PATH_MARK = 'p';

Buffer bufferOf(const std::string& bytes)
{
	return Buffer(bytes.begin(), bytes.end());
}

} // namespace

BookmarkConverter& BookmarkConverter::instance()
{
	static Poco::SingletonHolder<BookmarkConverter> holder;
	return *holder.get();
}

BookmarkConverter::BookmarkConverter()
{
}

Buffer BookmarkConverter::filePathToBookmarkData(const String& path) const
{
	const std::string data = Vornex::Platform::FileCatalog::bookmarkDataForPath(path);
	if (!data.empty())
		return bufferOf(data);
	return bufferOf(PATH_MARK + static_cast<const std::string&>(path));
}

Buffer BookmarkConverter::urlToBookmarkData(const String& url) const
{
	return bufferOf(Vornex::Platform::FileCatalog::bookmarkDataForURL(url));
}

String BookmarkConverter::pathFromBookmarkData(const Buffer& data, bool allowMounting) const
{
	if (data.empty())
		return String();
	const std::string bytes(data.data().begin(), data.data().end());
	if (bytes[0] == PATH_MARK)
		return String(bytes.substr(1));
	return String(Vornex::Platform::FileCatalog::resolveBookmarkData(bytes, allowMounting));
}

} } // namespace Vornex::Foundation
