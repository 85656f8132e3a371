/*
 * Turns shared folders and the video files in them into Item objects for clients. An item id holds
 * a share id and a path relative to that share; load() checks access, resolves the share to a base
 * path, joins the two with getItemPath() and builds the item, with its children on request. Items
 * that the conversion service reports as being converted are left out, and converted items are
 * linked to their originals. The loader's mutex covers only share lookups and must not be held
 * while items are made, because that calls into the conversion service.
 */
#include "Vornex/Tindral/Model/FileSystemLoader.h"

#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Tindral/Core/FileUtil.h"
#include "Vornex/Tindral/Model/ConversionService.h"
#include "Vornex/Tindral/Model/MediaInfoService.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "Vornex/Tindral/Model/ThumbnailScaler.h"

#include <Poco/Exception.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::FileInfoProvider;
using Vornex::Foundation::List;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;

namespace Vornex {
namespace Tindral {
namespace Model {

// LOADER_ID, FOLDER_ID and RELATIVE_PATH are part of every id made here. Changing their text would
// stop ids that clients already hold from resolving.
const String FileSystemLoader::LOADER_ID("FileSystemLoader");
const String FileSystemLoader::FOLDER_ID("Share");
const String FileSystemLoader::RELATIVE_PATH("RelativePath");
const String FileSystemLoader::CLASS_FOLDER("FileSystemLoader:Folder");
const String FileSystemLoader::CLASS_VIDEO_FILE("FileSystemLoader:VideoFile");
const String FileSystemLoader::PROP_NAME("Name");
const String FileSystemLoader::PROP_NAME_SORT("NameSort");
const String FileSystemLoader::PROP_SIZE("Size");
const String FileSystemLoader::PROP_LAST_MODIFIED("LastModified");

namespace {

const String JPEG_MEDIA_TYPE("image/jpeg");

const int FILE_INFO_OPTIONS = FileInfoProvider::OPTION_FOLLOW_LINKS | FileInfoProvider::OPTION_RESOLVE_ALIASES;
// Equals one second; load() stops asking for media details of further children once this much time
// has passed.
const Poco::Timestamp::TimeDiff DETAILS_BUDGET = 1000000; // microseconds
const double DECOMPOSED_NAMES_BEFORE_VERSION = 100.02;

// "/media" becomes "/media/" and "/media/" stays as it is. An empty path stays empty, so a failed
// lookup does not turn into the root folder.
String asFolder(const String& path)
{
	if (!path.empty() && path[path.size() - 1] != '/')
		return path + "/";
	return path;
}

// A path ending in a slash gives an empty name.
String lastComponent(const String& path)
{
	const std::string::size_type slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isExistingFolder(const String& path)
{
	struct stat status;
	return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The dot is not included: "a.tar.gz" gives "gz". A name without a dot, or ending in one, gives an
// empty string.
String extensionOf(const String& name)
{
	const std::string::size_type dot = name.rfind('.');
	return dot == std::string::npos ? String() : name.substr(dot + 1);
}

// A width of -1 removes the snapshot, 0 or any other negative width keeps it as it is, and a
// positive width scales it.
void shrinkSnapshot(const MediaInfo::Ptr& mediaInfo, int maxImageWidth, int imageQuality)
{
	if (!mediaInfo->hasProperty(MediaInfo::PROP_SNAPSHOT))
		return;
	if (maxImageWidth == -1)
	{
		mediaInfo->removeProperty(MediaInfo::PROP_SNAPSHOT);
		return;
	}
	if (maxImageWidth <= 0)
		return;
	const Value snapshot = mediaInfo->property(MediaInfo::PROP_SNAPSHOT);
	// Only JPEG data can be handed to the scaler; a snapshot in another form is left unscaled.
	if (snapshot.type() != Value::TYPE_BUFFER || snapshot.mimeType() != JPEG_MEDIA_TYPE)
		return;
	ThumbnailScaler* scaler = ThumbnailScaler::instance();
	Buffer scaled;
	// If there is no scaler or scaling fails, the original snapshot stays in place.
	if (scaler && scaler->scaleJPEG(snapshot.bufferValue(), maxImageWidth, imageQuality, scaled))
		mediaInfo->setProperty(MediaInfo::PROP_SNAPSHOT, Value(scaled, JPEG_MEDIA_TYPE));
}

void setOriginalItemInfo(const Item::Ptr& item, const ConversionService::OriginalItemInfo& info)
{
	item->originalItemId = info.itemId;
	item->originalResourceHash = info.resourceHash;
}

// Splits accented letters into base letter and combining mark, so a single "é" (U+00E9) becomes
// "e" followed by U+0301. The sort name is not touched.
void decomposeName(const Item::Ptr& item)
{
	const Value& name = item->property(FileSystemLoader::PROP_NAME);
	if (name.type() == Value::TYPE_STRING)
		item->setProperty(FileSystemLoader::PROP_NAME, Value(name.stringValue().normalizeUnicode(String::NormalizationFormD)));
}

} // namespace

FileSystemLoader::FileSystemLoader():
	_clock([] { return Poco::Timestamp(); })
{
}

FileSystemLoader::~FileSystemLoader()
{
}

// load() measures its time budget with this clock, so a replacement controls when details are cut
// off.
void FileSystemLoader::setClock(const Clock& clock)
{
	_clock = clock;
}

bool FileSystemLoader::canHandle(const ItemId& itemId)
{
	return itemId.loaderId() == LOADER_ID;
}

bool FileSystemLoader::checkAccess(const ItemId& itemId, const String& userId)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	Share::Ptr share = ShareManager::instance()->shareForId(itemId.property(FOLDER_ID).stringValue());
	// An unknown share is not treated as a refusal here; load() then finds no base path for it and
	// reports that the shared folder was not found.
	if (!share)
		return true;
	return share->checkAccess(userId);
}

bool FileSystemLoader::checkAccess(const ItemId& itemId, const LoadSettings& settings)
{
	if (settings.accessGranted)
		return true;
	return checkAccess(itemId, settings.userId);
}

// The lock is released before the bookmark is resolved, and the local pointer is used from there
// on. The result ends in a slash, which the prefix handling in itemForFileInfo() relies on, or is
// empty if the share is unknown.
String FileSystemLoader::pathForFolderId(const String& folderId)
{
	Share::Ptr share;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		share = ShareManager::instance()->shareForId(folderId);
	}
	if (!share)
		return String();
	return asFolder(share->bookmark().resolvePath(true));
}

String FileSystemLoader::shareNameForFolderId(const String& folderId)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	Share::Ptr share = ShareManager::instance()->shareForId(folderId);
	return share ? share->name() : String();
}

String FileSystemLoader::getItemPath(const ItemId& itemId)
{
	return getItemPath(pathForFolderId(itemId.property(FOLDER_ID).stringValue()), itemId);
}

// Rebuilds the path one component at a time and returns an empty string for any id it refuses.
// With the base "/media", "a//./b" gives "/media/a/b", an empty relative path gives "/media/", and
// "a/../b" is refused even though it would stay inside the share.
String FileSystemLoader::getItemPath(const String& basePath, const ItemId& itemId)
{
	if (basePath.empty())
		return String();

	const String relativePath = itemId.property(RELATIVE_PATH).stringValue();
	if (!relativePath.empty() && relativePath[0] == '/')
		return String();
	// A path is handed to the system up to its first zero byte: an id with
	// one inside would name another file than it says.
	if (relativePath.find('\0') != String::npos || itemId.property(FOLDER_ID).stringValue().find('\0') != String::npos)
		return String();
	// Refuses a leading "~" only when it stands alone or is followed by a slash; a file named "~x"
	// is accepted.
	if (relativePath == "~" || relativePath.compare(0, 2, "~/") == 0)
		return String();

	String path = asFolder(basePath);
	bool first = true;
	std::string::size_type start = 0;
	// The comparison includes the size, so a trailing slash or an empty path gives one last empty
	// component, which is skipped. For "a", end is 1 and start becomes 2, which ends the loop.
	while (start <= relativePath.size())
	{
		std::string::size_type end = relativePath.find('/', start);
		if (end == std::string::npos)
			end = relativePath.size();
		const std::string component = relativePath.substr(start, end - start);
		start = end + 1;
		if (component.empty() || component == ".")
			continue;
		if (component == "..")
			return String();
		// The base already ends in a slash, so a separator is added only from the second component
		// on.
		if (!first)
			path += "/";
		path += component;
		first = false;
	}
	return path;
}

ItemId FileSystemLoader::createItemId(const String& folderId, const String& relativePath)
{
	ItemId itemId(LOADER_ID);
	itemId.setProperty(RELATIVE_PATH, Value(relativePath));
	itemId.setProperty(FOLDER_ID, Value(folderId));
	return itemId;
}

// Built once, on first use. Entries have to be in lower case, because itemForFileInfo() lowers a
// file's extension before searching.
const Vector<String>& FileSystemLoader::supportedVideoExtensions()
{
	static const Vector<String> extensions([] {
		Vector<String> list;
		for (const char* extension: {"avi", "mkv", "mp4", "m4v", "mov", "ts", "mts", "m2ts", "m2t", "mpg", "mpeg",
				"wmv", "asf", "vob", "rm", "rmvb", "flv", "f4v", "wtv", "dvr-ms", "3gp", "3gpp", "divx", "webm", "ogg",
				"ogm"})
			list->push_back(extension);
		return list;
	}());
	return extensions;
}

// Returns null for anything that should not be shown: paths outside the base, hidden entries
// unless asked for, items being converted, and files that are not regular files with a known video
// extension.
Item::Ptr FileSystemLoader::itemForFileInfo(const String& basePath, const String& folderId, const String& shareName,
	const FileInfo& fileInfo, DetailsLoadPolicy policy, int maxImageWidth, int imageQuality, bool includeHidden)
{
	if (fileInfo.path.compare(0, basePath.size(), basePath) != 0)
		return Item::Ptr();
	if (!includeHidden && fileInfo.isHidden)
		return Item::Ptr();

	// With the base "/media/", the file "/media/a/x.mkv" gets the relative path "a/x.mkv". An
	// empty result stands for the share itself.
	const String relativePath = fileInfo.path.substr(basePath.size());
	ItemId itemId = createItemId(folderId, relativePath);
	ConversionService* conversion = ConversionService::current();
	if (conversion && conversion->isBeingConverted(itemId))
		return Item::Ptr();

	Item::Ptr item(new Item);
	item->itemId = itemId;

	// An empty relative path is classed as a folder whatever isDirectory says. topLevelItems()
	// needs this, since it skips reading the file info.
	if (!fileInfo.isDirectory && !relativePath.empty())
	{
		const Vector<String>& extensions = supportedVideoExtensions();
		const String extension = extensionOf(fileInfo.name).toLowerCase();
		if (extension.empty() || std::find(extensions->begin(), extensions->end(), extension) == extensions->end())
			return Item::Ptr();
		// FIFOs, devices and sockets have no contents to serve.
		if (!Vornex::Foundation::FileUtil::isRegularFile(fileInfo.path))
			return Item::Ptr();
		item->itemClass = CLASS_VIDEO_FILE;
	}
	else
	{
		item->itemClass = CLASS_FOLDER;
	}

	// The share's root shows the name given to the share, not the name of the folder on disk.
	const String name = relativePath.empty() ? shareName : fileInfo.name;
	item->setProperty(PROP_NAME, Value(name));
	item->setProperty(PROP_NAME_SORT, Value(Core::FileUtil::sortify(name, true)));
	item->setProperty(PROP_SIZE, Value(static_cast<double>(fileInfo.size)));
	item->setProperty(PROP_LAST_MODIFIED, Value(fileInfo.modificationDate));

	MediaInfoService* service = MediaInfoService::instance();
	// Policy 2 skips media details altogether, while 0 and 1 both ask for them and differ only in
	// the flag passed on.
	if (policy != 2 && !fileInfo.isDirectory && service)
		item->mediaInfo = service->getMediaInfo(fileInfo, policy == 1, false);

	if (item->mediaInfo)
	{
		shrinkSnapshot(item->mediaInfo, maxImageWidth, imageQuality);
		item->mediaInfo->removeProperty(MediaInfo::PROP_ARTWORK);
		item->mediaInfo->removeProperty(MediaInfo::PROP_ARTWORK_HASH);
	}
	return item;
}

Item::Ptr FileSystemLoader::itemForPath(const String& basePath, const String& shareName, const String& folderId,
	const String& path, DetailsLoadPolicy policy, int maxImageWidth, int imageQuality, bool skipFileInfo,
	bool includeHidden)
{
	FileInfo fileInfo;
	// An empty path leaves the file info blank. If the base is empty too, as for a share that does
	// not resolve, the result is still a folder item under the share's name.
	if (!path.empty())
	{
		// Only name and path are filled in here, without asking the file info provider, so size
		// and date keep their defaults.
		if (skipFileInfo)
		{
			fileInfo.name = lastComponent(path);
			fileInfo.path = path;
		}
		else
		{
			try
			{
				fileInfo = FileInfoProvider::instance().fileInfoForPath(path, FILE_INFO_OPTIONS);
				// The options follow links, so the name is taken from the requested path and the
				// entry keeps the name it has in its folder.
				fileInfo.name = lastComponent(path);
			}
			catch (const Poco::IOException& e)
			{
				VXF_LOG_WARN_STATIC("Exception while loading file info for %s - %s", path.c_str(), e.displayText().c_str());
				return Item::Ptr();
			}
		}
		if (fileInfo.path.empty())
			return Item::Ptr();
	}
	return itemForFileInfo(basePath, folderId, shareName, fileInfo, policy, maxImageWidth, imageQuality, includeHidden);
}

ItemLoader::ItemList FileSystemLoader::topLevelItems(const LoadSettings& settings)
{
	// No lock of this loader while items are made: making one asks the
	// conversion service, which looks up paths here while it holds its own.
	ItemList items;
	const Share::List shares = ShareManager::instance()->allShares();
	for (const Share::Ptr& share: *shares)
	{
		if (!share->browsable())
			continue;
		const String path = share->bookmark().resolvePath(false);
		// Base and path are the same, which makes the relative path empty and the item a share
		// root. The width of -1 drops any snapshot.
		Item::Ptr item = itemForPath(path, share->name(), share->shareId(), path, 0, -1, 90, true, true);
		if (item && checkAccess(item->itemId, settings))
			items->push_back(item);
	}
	return items;
}

// Failures are reported as a message among the result's properties, and the item is then left
// unset.
ItemLoader::LoadResult FileSystemLoader::load(const ItemId& itemId, const LoadSettings& settings)
{
	LoadResult result;
	if (!checkAccess(itemId, settings))
	{
		result.properties->insert({PROP_LOAD_RESULT_ERROR_MESSAGE, Value("Not authorized.")});
		return result;
	}

	const String folderId = itemId.property(FOLDER_ID).stringValue();
	const String basePath = pathForFolderId(folderId);
	if (basePath.empty() || !isExistingFolder(basePath))
	{
		result.properties->insert({PROP_LOAD_RESULT_ERROR_MESSAGE, Value("Shared folder not found.")});
		return result;
	}

	const String itemPath = getItemPath(basePath, itemId);
	const String shareName = shareNameForFolderId(folderId);

	const ValueMap& options = settings.options;
	// Gives the fallback when the client did not send the option.
	auto option = [&options](const String& key, int fallback) {
		auto it = options->find(key);
		return it == options->end() ? fallback : it->second.intValue();
	};
	// A client that names no width gets no snapshots, because -1 makes shrinkSnapshot() remove
	// them.
	const int maxImageWidth = option(PROP_MAX_IMAGE_WIDTH, -1);
	const int imageQuality = option(PROP_IMAGE_COMPRESSION_QUALITY, 80);
	const DetailsLoadPolicy itemPolicy = option(PROP_ITEM_DETAILS_LOAD_POLICY, 0);

	// A refused relative path gives an empty item path, which names no entry.
	Item::Ptr item;
	if (!itemPath.empty())
		item = itemForPath(basePath, shareName, folderId, itemPath, itemPolicy, maxImageWidth, imageQuality, false, true);
	if (!item)
	{
		result.properties->insert({PROP_LOAD_RESULT_ERROR_MESSAGE, Value("File or folder not found.")});
		return result;
	}

	ConversionService* conversion = ConversionService::current();
	if (conversion)
		setOriginalItemInfo(item, conversion->getOriginalItemInfo(item->itemId));

	if (settings.hasFlag(PROP_LOAD_CHILDREN))
	{
		const List<FileInfo> entries = FileInfoProvider::instance().fileInfoForDirectoryItems(itemPath, FILE_INFO_OPTIONS, true);

		MediaInfoService* service = MediaInfoService::instance();
		// Held until the end of this block, so the session spans the detail lookups of all
		// children.
		std::shared_ptr<void> storeSession;
		if (service)
			storeSession = service->beginStoreSession();

		const DetailsLoadPolicy childrenPolicy = option(PROP_CHILDREN_DETAILS_LOAD_POLICY, 0);
		const Poco::Timestamp start = _clock();
		Set<ItemId> childIds;
		for (const FileInfo& entry: *entries)
		{
			DetailsLoadPolicy policy = childrenPolicy;
			// Only the default policy 0 gives way to the budget: at 1000001 microseconds the
			// remaining children are listed without media details, at exactly 1000000 not yet.
			// Policy 1 loads details however long it takes.
			if (policy == 0 && _clock() - start > DETAILS_BUDGET)
				policy = 2;
			// Hidden entries are left out of listings, although the requested item itself may be
			// hidden.
			Item::Ptr child = itemForFileInfo(basePath, folderId, shareName, entry, policy, maxImageWidth, imageQuality, false);
			if (!child)
				continue;
			result.children->push_back(child);
			// Ids are gathered first, so the originals of all children come from one lookup after
			// the loop.
			childIds->insert(child->itemId);
		}

		if (conversion && !childIds->empty())
		{
			const ConversionService::OriginalItemInfoMap originals = conversion->getOriginalItemInfo(childIds);
			for (const Item::Ptr& child: *result.children)
			{
				auto found = originals->find(child->itemId);
				if (found != originals->end())
					setOriginalItemInfo(child, found->second);
			}
		}

		// The folder listing comes in no particular order on this platform.
		result.children->sort([](const Item::Ptr& a, const Item::Ptr& b) {
			return a->property(PROP_NAME_SORT).stringValue() < b->property(PROP_NAME_SORT).stringValue();
		});
	}

	// Runs after the sort, which uses the separate sort name, so older clients get the same order.
	// Version 100.02 itself gets the names unchanged.
	if (settings.clientVersion < DECOMPOSED_NAMES_BEFORE_VERSION)
	{
		decomposeName(item);
		for (const Item::Ptr& child: *result.children)
			decomposeName(child);
	}

	result.item = item;
	return result;
}

// Does nothing if the id has no path or there is no media info service.
void FileSystemLoader::cancelLoad(const ItemId& itemId)
{
	const String path = ItemLoader::pathForId(itemId);
	MediaInfoService* service = MediaInfoService::instance();
	if (service && !path.empty())
		service->cancelCreate(path);
}

} } } // namespace Vornex::Tindral::Model
