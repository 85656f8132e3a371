#include "Vornex/Foundation/FileInfoProvider.h"

#include "Vornex/Foundation/FileInfoProviderLinux.h"
#include "Vornex/Foundation/FolderState.h"
#include "Vornex/Foundation/Map.h"

#include <Poco/Thread.h>
#include <Poco/ThreadLocal.h>

#include <utility>

namespace Vornex {
namespace Foundation {

namespace {

struct CachedListing
	/// A folder's listing with the folder's state when it was read.
{
	FolderState folder;
	List<FileInfo> items;
};

typedef Map<std::pair<String, int>, CachedListing> ListingCache;

Poco::ThreadLocal<ListingCache>& listingCache()
{
	static Poco::ThreadLocal<ListingCache> cache;
	return cache;
}

} // namespace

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
	// Poco's thread-local storage is shared by all threads that are not Poco
	// threads, so only those have a cache.
	if (!useCache || !Poco::Thread::current())
		return List<FileInfo>(fileInfoForDirectoryItemsInternal(path, options));

	ListingCache& cache = *listingCache();
	const std::pair<String, int> key(path, options);

	// The folder's state is taken before it is read, so that a change made
	// while reading shows up as a difference next time.
	const FolderState folder = FolderState::of(path);

	ListingCache::iterator it = cache->find(key);
	if (it != cache->end())
	{
		if (it->second.folder.stillHolds(folder))
			return it->second.items;
		cache->erase(it);
	}

	CachedListing listing{folder, List<FileInfo>(fileInfoForDirectoryItemsInternal(path, options))};
	if (folder.known())
		cache->insert({key, listing});
	return listing.items;
}

} } // namespace Vornex::Foundation
