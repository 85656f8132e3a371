#ifndef Vornex_Foundation_FileUtil_INCLUDED
#define Vornex_Foundation_FileUtil_INCLUDED

#include "Vornex/Foundation/String.h"

#include <Poco/Types.h>

#include <cstdio>

namespace Vornex {
namespace Foundation {

class FileUtil
	/// The C library's file functions with 64-bit offsets.
{
public:
	static FILE* fopen(const String& path, const char* mode);
		/// fopen on the path's bytes; null on failure (errno set).

	static int fseek(FILE* file, Poco::Int64 offset, int whence);
		/// As fseeko.

	static Poco::Int64 ftell(FILE* file);
		/// As ftello.

private:
	FileUtil() = delete;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FileUtil_INCLUDED
