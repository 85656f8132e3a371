/*
 * Reads file attributes from the platform's file catalog into FileInfo records, for one path or
 * for the entries of a folder. Both ways end in fillRecord, after one catalog query for a path and
 * once per entry for a folder read in batches. When links are to be followed, fillRecord calls
 * back into fileInfoForPath for the target, and a counter per thread limits how deep that goes. A
 * failed query for the requested path or a failed traversal throws a Poco exception.
 */
#include "Vornex/Foundation/FileInfoProviderLinux.h"

#include "Vornex/Platform/FileCatalog.h"

#include <Poco/Exception.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Vornex {
namespace Foundation {

namespace FC = Vornex::Platform::FileCatalog;

namespace {

const int RESULT_NO_SUCH_VOLUME = -35;

thread_local int linkDepth = 0;

class LinkDepthGuard
	/// Counts the links being followed on this thread, so that a loop of
	/// links ends instead of recursing without bound.
{
public:
	LinkDepthGuard()
	{
		++linkDepth;
	}
	// Runs when an exception passes too, so a missing target does not leave the depth raised for
	// later lookups.
	~LinkDepthGuard()
	{
		--linkDepth;
	}
};

// A slash inside a name would read as a folder boundary once joined to a path, so "a/b" becomes
// "a:b".
String convertName(const std::string& name)
{
	String converted(name);
	for (std::string::iterator it = converted.begin(); it != converted.end(); ++it)
	{
		if (*it == '/')
			*it = ':';
	}
	return converted;
}

// Closing slashes do not count: "/usr/lib/" gives "lib". Slashes alone give "/", and an empty path
// stays empty.
String lastComponent(const String& path)
{
	std::string::size_type end = path.find_last_not_of('/');
	if (end == std::string::npos)
		return path.empty() ? String() : String("/");
	std::string::size_type begin = path.rfind('/', end);
	begin = begin == std::string::npos ? 0 : begin + 1;
	return String(path.substr(begin, end + 1 - begin));
}

// Keeps the slash so that a relative link target can be appended directly: "/a/link" gives "/a/",
// and a bare name gives nothing.
String folderOf(const String& path)
{
	std::string::size_type slash = path.rfind('/');
	if (slash == std::string::npos)
		return String();
	return String(path.substr(0, slash + 1));
}

// Poco timestamps count microseconds; the division drops the rest, so 1500999 becomes 1500.
Poco::Timestamp timestampFromNanoseconds(Poco::Int64 nanoseconds)
{
	return Poco::Timestamp(nanoseconds / 1000);
}

// Only the first class that matches decides. With mode 0077 an owner other than root gets no
// rights, although group and others have them all.
void setAccessRights(FileInfo& info, const FC::CatalogInfo& catalog, uid_t userID, gid_t groupID)
{
	const std::uint32_t mode = catalog.mode;
	if (userID == 0)
	{
		info.isReadable = true;
		info.isWritable = true;
		info.isExecutable = (mode & S_IXUSR) != 0;
	}
	else if (userID == catalog.userID)
	{
		info.isReadable = (mode & S_IRUSR) != 0;
		info.isWritable = (mode & S_IWUSR) != 0;
		info.isExecutable = (mode & S_IXUSR) != 0;
	}
	else if (groupID == catalog.groupID)
	{
		info.isReadable = (mode & S_IRGRP) != 0;
		info.isWritable = (mode & S_IWGRP) != 0;
		info.isExecutable = (mode & S_IXGRP) != 0;
	}
	else
	{
		info.isReadable = (mode & S_IROTH) != 0;
		info.isWritable = (mode & S_IWOTH) != 0;
		info.isExecutable = (mode & S_IXOTH) != 0;
	}
}

void fillRecord(FileInfoProvider& provider, const String& name, const String& path, FileInfo& info,
	const FC::CatalogInfo& catalog, uid_t userID, gid_t groupID, int options)
{
	info.name = name;
	info.path = path;
	info.isLink = S_ISLNK(catalog.mode);

	if ((options & FileInfoProvider::OPTION_FOLLOW_LINKS) && info.isLink)
	{
		std::string target;
		FC::readLink(path, target);
		info.linkTarget = target;
		// A link that names its own path is not followed. At MAX_LINK_DEPTH the innermost link
		// keeps its own attributes, which ends loops over several links too.
		if (!info.linkTarget.empty() && info.linkTarget != path && linkDepth < FileInfoProviderLinux::MAX_LINK_DEPTH)
		{
			const String targetPath = info.linkTarget[0] == '/' ? info.linkTarget : String(folderOf(path) + info.linkTarget);
			try
			{
				LinkDepthGuard guard;
				FileInfo targetInfo = provider.fileInfoForPath(targetPath, options);
				// The target's record is taken over, but what identifies the link is put back, so
				// the caller still sees the entry it asked for.
				targetInfo.name = info.name;
				targetInfo.path = info.path;
				targetInfo.isLink = info.isLink;
				targetInfo.linkTarget = info.linkTarget;
				info = targetInfo;
				return;
			}
			catch (const Poco::Exception&)
			{
				// The link keeps its own attributes.
			}
		}
	}

	info.creationDate = timestampFromNanoseconds(catalog.creationTime);
	info.accessDate = timestampFromNanoseconds(catalog.accessTime);
	info.modificationDate = timestampFromNanoseconds(catalog.contentModificationTime);

	// The mask covers both device types: character (0x2000) and block (0x6000) each leave 0x2000,
	// while a socket (0xC000) leaves 0x8000.
	info.isDevice = (catalog.mode & 0xB000) == 0x2000;
	info.isSocket = S_ISSOCK(catalog.mode);

	setAccessRights(info, catalog, userID, groupID);

	info.isHidden = !info.name.empty() && info.name[0] == '.';
	info.isDirectory = S_ISDIR(catalog.mode);

	// Node 0 counts as a directory whatever its mode says, and its path must end in a slash.
	if (catalog.nodeID == 0)
	{
		info.isDirectory = true;
		if (info.path.empty() || info.path[info.path.size() - 1] != '/')
			info.path += '/';
	}

	if (catalog.finderFlags & 0x4000)
		info.isHidden = true;
	if (catalog.nodeID != 0)
		info.isAlias = (catalog.finderFlags & 0x8000) != 0;
	info.isPackage = (catalog.finderFlags & 0x2000) != 0;
	// This platform has no alias files, so there is never an alias to resolve.

	info.size = catalog.dataLogicalSize;
}

} // namespace

FileInfoProviderLinux::FileInfoProviderLinux()
{
}

FileInfoProviderLinux::~FileInfoProviderLinux()
{
}

FileInfo FileInfoProviderLinux::fileInfoForPath(const String& path, int options)
{
	FileInfo info;
	FC::CatalogInfo catalog;
	const int result = FC::getCatalogInfo(path, catalog);
	if (result != FC::RESULT_OK)
		handleLastError(result);
	// handleLastError throws on every branch, so only a catalog record that was read successfully
	// gets here.
	fillRecord(*this, convertName(lastComponent(path)), path, info, catalog, ::geteuid(), ::getegid(), options);
	return info;
}

Pick<List<FileInfo> > FileInfoProviderLinux::fileInfoForDirectoryItemsInternal(const String& path, int options)
{
	String folder(path);
	if (folder.empty() || folder[folder.size() - 1] != '/')
		folder += '/';

	const uid_t userID = ::geteuid();
	const gid_t groupID = ::getegid();
	List<FileInfo> items;
	FC::Iterator iterator;
	if (iterator.open(folder) != FC::RESULT_OK)
		throw Poco::IOException("Error traversing " + folder);

	std::vector<FC::CatalogEntry> entries;
	entries.reserve(ENTRIES_PER_READ);
	for (;;)
	{
		entries.clear();
		const int result = iterator.bulkRead(ENTRIES_PER_READ, entries);
		if (result != FC::RESULT_OK && result != FC::RESULT_NO_MORE_ITEMS)
			throw Poco::IOException("Error traversing " + folder);
		// Entries are taken over before the result is tested for the end, so those arriving
		// together with RESULT_NO_MORE_ITEMS are not lost.
		for (std::vector<FC::CatalogEntry>::const_iterator it = entries.begin(); it != entries.end(); ++it)
		{
			const String name = convertName(it->name);
			FileInfo info;
			fillRecord(*this, name, String(folder + name), info, it->info, userID, groupID, options);
			items->push_back(info);
		}
		if (result == FC::RESULT_NO_MORE_ITEMS)
			break;
	}
	return Pick<List<FileInfo> >(items);
}

// Never returns. FileNotFoundException derives from FileException, so one handler for the latter
// catches all three cases.
void FileInfoProviderLinux::handleLastError(int code)
{
	if (code == FC::RESULT_FILE_NOT_FOUND)
		throw Poco::FileNotFoundException(code);
	if (code == RESULT_NO_SUCH_VOLUME)
		throw Poco::FileNotFoundException("No such volume", code);
	throw Poco::FileException("Error while getting file info", code);
}

} } // namespace Vornex::Foundation
