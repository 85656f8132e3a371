#ifndef Vornex_Foundation_FileUtil_INCLUDED
#define Vornex_Foundation_FileUtil_INCLUDED

#include "Vornex/Foundation/RegularFile.h"
#include "Vornex/Foundation/String.h"

#include <Poco/Types.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace Vornex {
namespace Foundation {

class FileUtil
	/// The C library's file functions with 64-bit offsets, and the one way
	/// in which files that others name (clients, shared folders) are
	/// opened: only regular files, and never waiting in open().
{
public:
	static FILE* fopen(const String& path, const char* mode);
		/// fopen on the path's bytes; null on failure (errno set).

	static int fseek(FILE* file, Poco::Int64 offset, int whence);
		/// As fseeko.

	static Poco::Int64 ftell(FILE* file);
		/// As ftello.

	static int openRegularFile(const String& path);
		/// A descriptor (blocking, close-on-exec) reading the regular file
		/// at path, links followed; -1 with errno set otherwise: EISDIR for
		/// a folder, ENXIO for a FIFO, device or socket, EINVAL for a path
		/// holding a zero byte, else the error of stat() or open(). A FIFO
		/// without writer or a device never holds the caller.

	static int openRegularFile(const String& path, struct stat& status);
		/// As above; status is the opened file's (fstat), for a size or
		/// time without another call.

	static bool isRegularFile(const String& path);
		/// True when the path, links followed, names a regular file. A
		/// quick check only: what is read is opened by openRegularFile.

	static bool readRegularFile(const String& path, std::size_t maxBytes, std::string& bytes);
		/// The first maxBytes bytes of the regular file at path, opened by
		/// openRegularFile. False, with bytes empty, when it cannot be
		/// opened; a read error ends the bytes early.

private:
	FileUtil() = delete;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FileUtil_INCLUDED
