#ifndef Vornex_Tindral_Model_FileSystemLoader_INCLUDED
#define Vornex_Tindral_Model_FileSystemLoader_INCLUDED

#include "Vornex/Foundation/FileInfo.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/ItemLoader.h"

#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>

#include <functional>

namespace Vornex {
namespace Tindral {
namespace Model {

class FileSystemLoader: public ItemLoader
	/// The loader of the shared folders. Every browsable share is a
	/// top-level folder item; below it each sub-folder and each video file
	/// is an item whose id names the share ("Share") and the path inside it
	/// ("RelativePath", "/" between components, no leading "/", empty for
	/// the share's root). Other files are not shown.
	///
	/// Details policies: 0 media information only when the metadata store
	/// holds it, 1 from the store or from an analysis run at once, 2 none.
	///
	/// A relative path never leaves its share: a leading "/", "~" or "~/"
	/// and any ".." component are refused. Symbolic links inside a share are
	/// followed.
	///
	/// Holds only its recursive mutex, taken before the share manager's;
	/// loads do not hold it while they read the disk.
{
	VXF_LOGGING_CATEGORY("core.fileSystemLoader")

public:
	static const Vornex::Foundation::String LOADER_ID;
		/// "FileSystemLoader"
	static const Vornex::Foundation::String FOLDER_ID;
		/// "Share"
	static const Vornex::Foundation::String RELATIVE_PATH;
		/// "RelativePath"
	static const Vornex::Foundation::String CLASS_FOLDER;
		/// "FileSystemLoader:Folder"
	static const Vornex::Foundation::String CLASS_VIDEO_FILE;
		/// "FileSystemLoader:VideoFile"
	static const Vornex::Foundation::String PROP_NAME;
		/// "Name"
	static const Vornex::Foundation::String PROP_NAME_SORT;
		/// "NameSort"
	static const Vornex::Foundation::String PROP_SIZE;
		/// "Size"
	static const Vornex::Foundation::String PROP_LAST_MODIFIED;
		/// "LastModified"

	typedef std::function<Poco::Timestamp()> Clock;

	FileSystemLoader();
	~FileSystemLoader() override;

	bool canHandle(const ItemId& itemId) override;
		/// True exactly for the loader id "FileSystemLoader".

	LoadResult load(const ItemId& itemId, const LoadSettings& settings) override;
		/// The item (read from the disk, returned even when hidden) and,
		/// with the flag "LoadChildren", its visible children sorted by
		/// "NameSort". Errors: "Not authorized.", "Shared folder not found.",
		/// "File or folder not found.". A folder that cannot be listed
		/// raises the listing's I/O exception.

	bool checkAccess(const ItemId& itemId, const Vornex::Foundation::String& userId) override;
		/// The share's access check; true when the share is unknown (its
		/// load then fails).

	ItemList topLevelItems(const LoadSettings& settings) override;
		/// One folder item per browsable share the user may access, built
		/// from the share's bookmark alone (nothing is read from the disk).

	Vornex::Foundation::String getItemPath(const ItemId& itemId) override;
		/// The item's file path inside its share's folder; empty when the
		/// share is unknown or the relative path is refused.

	void cancelLoad(const ItemId& itemId) override;
		/// Withdraws interest in the analysis of the item's file.

	bool checkAccess(const ItemId& itemId, const LoadSettings& settings);
		/// True at once when the settings grant access, else the check above
		/// with the settings' user id.

	Vornex::Foundation::String pathForFolderId(const Vornex::Foundation::String& folderId);
		/// The share's folder, ending in "/"; empty for an unknown share.

	Vornex::Foundation::String shareNameForFolderId(const Vornex::Foundation::String& folderId);
		/// The share's name; empty for an unknown share.

	void setClock(const Clock& clock);
		/// Replaces the clock that times a listing's budget for details.

	static ItemId createItemId(const Vornex::Foundation::String& folderId, const Vornex::Foundation::String& relativePath);
		/// The id of an entry of this loader.

	static Vornex::Foundation::String getItemPath(const Vornex::Foundation::String& basePath, const ItemId& itemId);
		/// basePath (as a folder) with the item's relative path appended;
		/// empty when basePath is empty or the relative path is refused.

	static Item::Ptr itemForPath(const Vornex::Foundation::String& basePath, const Vornex::Foundation::String& shareName,
		const Vornex::Foundation::String& folderId, const Vornex::Foundation::String& path, DetailsLoadPolicy policy,
		int maxImageWidth, int imageQuality, bool skipFileInfo, bool includeHidden);
		/// The item of the entry at path (read from the disk unless
		/// skipFileInfo), or null when it cannot be read or shows no item.

	static Item::Ptr itemForFileInfo(const Vornex::Foundation::String& basePath, const Vornex::Foundation::String& folderId,
		const Vornex::Foundation::String& shareName, const Vornex::Foundation::FileInfo& fileInfo,
		DetailsLoadPolicy policy, int maxImageWidth, int imageQuality, bool includeHidden);
		/// The item of an entry below basePath, or null for an entry outside
		/// it, a hidden one (unless includeHidden), a file that is no video
		/// file or a file that a conversion is writing.

	static const Vornex::Foundation::Vector<Vornex::Foundation::String>& supportedVideoExtensions();
		/// The 26 video extensions, lower case, without the dot.

private:
	FileSystemLoader(const FileSystemLoader&) = delete;
	FileSystemLoader& operator=(const FileSystemLoader&) = delete;

	Poco::Mutex _mutex;
	Clock _clock;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_FileSystemLoader_INCLUDED
