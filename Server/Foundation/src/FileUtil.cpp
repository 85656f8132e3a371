#include "Vornex/Foundation/FileUtil.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int refuse(int fd, int error)
{
	if (fd >= 0)
		::close(fd);
	errno = error;
	return -1;
}

int notRegularError(mode_t mode)
{
	return S_ISDIR(mode) ? EISDIR : ENXIO;
}

int openRegular(const char* path, struct stat& status)
{
	if (!path)
		return refuse(-1, EINVAL);
	// stat first, so that a device is not even opened; the fstat below
	// closes the gap in which the name may have been replaced.
	if (::stat(path, &status) != 0)
		return -1;
	if (!S_ISREG(status.st_mode))
		return refuse(-1, notRegularError(status.st_mode));
	// Non-blocking: a FIFO put in place meanwhile would wait for a writer.
	const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
	if (fd < 0)
		return -1;
	if (::fstat(fd, &status) != 0)
		return refuse(fd, errno);
	if (!S_ISREG(status.st_mode))
		return refuse(fd, notRegularError(status.st_mode));
	// Of the status flags only O_NONBLOCK was set, so none is left.
	if (::fcntl(fd, F_SETFL, 0) != 0)
		return refuse(fd, errno);
	return fd;
}

} // namespace

extern "C" int vxf_open_regular_file(const char* path)
{
	struct stat status;
	return openRegular(path, status);
}

namespace Vornex {
namespace Foundation {

FILE* FileUtil::fopen(const String& path, const char* mode)
{
	return ::fopen(path.c_str(), mode);
}

int FileUtil::fseek(FILE* file, Poco::Int64 offset, int whence)
{
	return ::fseeko(file, static_cast<off_t>(offset), whence);
}

Poco::Int64 FileUtil::ftell(FILE* file)
{
	return static_cast<Poco::Int64>(::ftello(file));
}

int FileUtil::openRegularFile(const String& path)
{
	struct stat status;
	return openRegularFile(path, status);
}

int FileUtil::openRegularFile(const String& path, struct stat& status)
{
	// The system reads a path up to its first zero byte: it would name
	// another file than the text says.
	if (path.find('\0') != String::npos)
	{
		errno = EINVAL;
		return -1;
	}
	return openRegular(path.c_str(), status);
}

bool FileUtil::isRegularFile(const String& path)
{
	struct stat status;
	return path.find('\0') == String::npos && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool FileUtil::readRegularFile(const String& path, std::size_t maxBytes, std::string& bytes)
{
	bytes.clear();
	const int fd = openRegularFile(path);
	if (fd < 0)
		return false;
	// Read straight into the text, a chunk at a time: the size fstat tells
	// may change while the file is read.
	const std::size_t CHUNK = 65536;
	std::size_t size = 0;
	while (size < maxBytes)
	{
		const std::size_t want = std::min(CHUNK, maxBytes - size);
		bytes.resize(size + want);
		const ssize_t got = ::read(fd, &bytes[size], want);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		size += static_cast<std::size_t>(got);
	}
	bytes.resize(size);
	::close(fd);
	return true;
}

} } // namespace Vornex::Foundation
