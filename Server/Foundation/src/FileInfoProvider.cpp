#include "Vornex/Foundation/FileInfoProvider.h"

#include "Vornex/Foundation/FileInfoProviderLinux.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Platform/FileCatalog.h"

#include <Poco/Thread.h>
#include <Poco/ThreadLocal.h>

#include <utility>

namespace Vornex {
namespace Foundation {

namespace {

struct CachedListing
	/// A folder's listing with the folder's own catalog information at the
	/// time it was read: a folder whose entries change gets a new
	/// modification and change time.
{
	Platform::FileCatalog::CatalogInfo folder;
	List<FileInfo> items;
};

typedef Map<std::pair<String, int>, CachedListing> ListingCache;

Poco::ThreadLocal<ListingCache>& listingCache()
{
	static Poco::ThreadLocal<ListingCache> cache;
	return cache;
}

bool sameFolderState(const Platform::FileCatalog::CatalogInfo& a, const Platform::FileCatalog::CatalogInfo& b)
{
	return a.nodeID == b.nodeID
		&& a.contentModificationTime == b.contentModificationTime
		&& a.attributeModificationTime == b.attributeModificationTime;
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
	Platform::FileCatalog::CatalogInfo folder;
	const bool folderKnown = Platform::FileCatalog::getCatalogInfo(path, folder) == Platform::FileCatalog::RESULT_OK;

	ListingCache::iterator it = cache->find(key);
	if (it != cache->end())
	{
		if (folderKnown && sameFolderState(it->second.folder, folder))
			return it->second.items;
		cache->erase(it);
	}

	CachedListing listing;
	listing.items = List<FileInfo>(fileInfoForDirectoryItemsInternal(path, options));
	if (folderKnown)
	{
		listing.folder = folder;
		cache[key] = listing;
	}
	return listing.items;
}

} } // namespace Vornex::Foundation
