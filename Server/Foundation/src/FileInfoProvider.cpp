#include "Vornex/Foundation/FileInfoProvider.h"

#include "Vornex/Foundation/FileInfoProviderLinux.h"
#include "Vornex/Foundation/FolderCache.h"

#include <Poco/Thread.h>

#include <utility>

namespace Vornex {
namespace Foundation {

FileInfoProvider::FileInfoProvider()
{
}

FileInfoProvider::~FileInfoProvider()
{
}

FileInfoProvider& FileInfoProvider::instance()
{
	static FileInfoProviderLinux provider;
	return provider;
}

List<FileInfo> FileInfoProvider::fileInfoForDirectoryItems(const String& path, int options, bool useCache)
{
	// Only Poco threads have a cache, as the interface says.
	if (!useCache || !Poco::Thread::current())
		return List<FileInfo>(fileInfoForDirectoryItemsInternal(path, options));

	thread_local FolderCache<std::pair<String, int>, List<FileInfo> > cache(KEPT_LISTINGS);
	const std::pair<String, int> key(path, options);
	// The folder's state is taken before it is read, so that a change made
	// while reading shows up as a difference next time.
	const FolderState folder = FolderState::of(path);
	if (const List<FileInfo>* kept = cache.find(key, folder))
		return *kept;
	List<FileInfo> items(fileInfoForDirectoryItemsInternal(path, options));
	cache.keep(key, folder, items);
	return items;
}

} } // namespace Vornex::Foundation
