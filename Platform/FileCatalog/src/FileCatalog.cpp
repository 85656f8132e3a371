#include "Vornex/Platform/FileCatalog.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vornex {
namespace Platform {
namespace FileCatalog {

namespace {

const char PATH_BOOKMARK_MARK = 'p';

int resultForErrno(int error)
{
	if (error == ENOENT || error == ENOTDIR)
		return RESULT_FILE_NOT_FOUND;
	return RESULT_ERRNO_BASE - error;
}

std::int64_t nanoseconds(const struct statx_timestamp& time)
{
	return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

int statAt(int dirFd, const char* path, CatalogInfo& info)
{
	struct statx sx;
	if (::statx(dirFd, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
		return resultForErrno(errno);

	info = CatalogInfo();
	info.nodeID = sx.stx_ino;
	info.mode = sx.stx_mode;
	info.userID = sx.stx_uid;
	info.groupID = sx.stx_gid;
	info.contentModificationTime = nanoseconds(sx.stx_mtime);
	info.attributeModificationTime = nanoseconds(sx.stx_ctime);
	info.accessTime = nanoseconds(sx.stx_atime);
	info.creationTime = (sx.stx_mask & STATX_BTIME) ? nanoseconds(sx.stx_btime) : info.contentModificationTime;
	info.finderFlags = 0;
	info.dataLogicalSize = sx.stx_size;
	return RESULT_OK;
}

} // namespace

int getCatalogInfo(const std::string& path, CatalogInfo& info)
{
	if (path.empty())
		return RESULT_FILE_NOT_FOUND;
	return statAt(AT_FDCWD, path.c_str(), info);
}

Iterator::Iterator(): _dir(nullptr)
{
}

Iterator::~Iterator()
{
	close();
}

int Iterator::open(const std::string& folderPath)
{
	close();
	DIR* dir = ::opendir(folderPath.c_str());
	if (!dir)
		return resultForErrno(errno);
	_dir = dir;
	return RESULT_OK;
}

int Iterator::bulkRead(std::size_t maxEntries, std::vector<CatalogEntry>& entries)
{
	DIR* dir = static_cast<DIR*>(_dir);
	if (!dir)
		return RESULT_ERRNO_BASE - EBADF;

	std::size_t count = 0;
	while (count < maxEntries)
	{
		errno = 0;
		struct dirent* entry = ::readdir(dir);
		if (!entry)
		{
			if (errno != 0)
				return resultForErrno(errno);
			return RESULT_NO_MORE_ITEMS;
		}
		const std::string name(entry->d_name);
		if (name == "." || name == "..")
			continue;

		CatalogEntry item;
		item.name = name;
		const int result = statAt(::dirfd(dir), entry->d_name, item.info);
		if (result == RESULT_FILE_NOT_FOUND)
			continue;
		if (result != RESULT_OK)
			return result;
		entries.push_back(item);
		++count;
	}
	return RESULT_OK;
}

void Iterator::close()
{
	if (_dir)
	{
		::closedir(static_cast<DIR*>(_dir));
		_dir = nullptr;
	}
}

int readLink(const std::string& path, std::string& target)
{
	char buffer[4096];
	const ssize_t length = ::readlink(path.c_str(), buffer, sizeof(buffer) - 1);
	if (length < 0)
	{
		target.clear();
		return resultForErrno(errno);
	}
	target.assign(buffer, static_cast<std::size_t>(length));
	return RESULT_OK;
}

std::string bookmarkDataForPath(const std::string& path)
{
	CatalogInfo info;
	if (getCatalogInfo(path, info) != RESULT_OK)
		return std::string();
	return PATH_BOOKMARK_MARK + path;
}

std::string bookmarkDataForURL(const std::string& url)
{
	try
	{
		Poco::URI uri(url);
		if (uri.getScheme() != "file" || uri.getPath().empty())
			return std::string();
		return PATH_BOOKMARK_MARK + uri.getPath();
	}
	catch (const Poco::Exception&)
	{
		return std::string();
	}
}

std::string resolveBookmarkData(const std::string& data, bool allowMounting)
{
	if (data.size() > 1 && data[0] == PATH_BOOKMARK_MARK)
		return data.substr(1);
	return std::string();
}

} } } // namespace Vornex::Platform::FileCatalog
