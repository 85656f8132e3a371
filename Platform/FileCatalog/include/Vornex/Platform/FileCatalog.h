#ifndef Vornex_Platform_FileCatalog_INCLUDED
#define Vornex_Platform_FileCatalog_INCLUDED

#include <cstdint>
#include <string>
#include <vector>

namespace Vornex {
namespace Platform {
namespace FileCatalog {

// Catalog information of file-system objects and persistent references to
// them, in the form the base library's file information expects. On Linux
// the creation date is the birth time where the file system records one
// and the modification time elsewhere, there are no Finder flags, and
// bookmark data is the path-only form: the byte "p" followed by the path.

enum Result
	/// Results of the catalog calls.
{
	RESULT_OK = 0,
	RESULT_NO_MORE_ITEMS = -1417, /// the iterator has returned every entry
	RESULT_FILE_NOT_FOUND = -43,  /// no object at the path (or a part is no folder)
	RESULT_ERRNO_BASE = -1000     /// other failures: RESULT_ERRNO_BASE - errno
};

struct CatalogInfo
	/// One object's catalog information. Times are nanoseconds since
	/// 1970-01-01 00:00 UTC.
{
	std::uint64_t nodeID = 0;               /// the inode number
	std::uint32_t mode = 0;                 /// file type and permission bits
	std::uint32_t userID = 0;               /// owner
	std::uint32_t groupID = 0;              /// group
	std::int64_t creationTime = 0;          /// birth time, else modification time
	std::int64_t contentModificationTime = 0;
	std::int64_t attributeModificationTime = 0;
	std::int64_t accessTime = 0;
	std::uint16_t finderFlags = 0;          /// always 0 here
	std::uint64_t dataLogicalSize = 0;      /// size in bytes
};

struct CatalogEntry
	/// One entry of a folder: its name (the directory entry's bytes) and
	/// its catalog information.
{
	std::string name;
	CatalogInfo info;
};

int getCatalogInfo(const std::string& path, CatalogInfo& info);
	/// The catalog information of the object at path itself (a symbolic
	/// link is not followed).

class Iterator
	/// Flat iteration over the entries of one folder, without "." and "..".
{
public:
	Iterator();
	~Iterator();

	int open(const std::string& folderPath);
		/// Opens the folder; RESULT_OK or a failure.

	int bulkRead(std::size_t maxEntries, std::vector<CatalogEntry>& entries);
		/// Appends up to maxEntries further entries. RESULT_OK while more may
		/// follow, RESULT_NO_MORE_ITEMS with the last ones (possibly none),
		/// or a failure. An entry that vanishes while it is read is skipped.

	void close();

private:
	Iterator(const Iterator&) = delete;
	Iterator& operator=(const Iterator&) = delete;

	void* _dir;
};

int readLink(const std::string& path, std::string& target);
	/// The text of a symbolic link (at most 4095 bytes).

std::string bookmarkDataForPath(const std::string& path);
	/// The bookmark data of an existing object; empty when nothing exists
	/// at path.

std::string bookmarkDataForURL(const std::string& url);
	/// The bookmark data of a "file:" URL's path; empty for any other text.

std::string resolveBookmarkData(const std::string& data, bool allowMounting);
	/// The path that bookmark data names; empty for data of another form.

} } } // namespace Vornex::Platform::FileCatalog

#endif // Vornex_Platform_FileCatalog_INCLUDED
