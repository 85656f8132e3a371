#include "Vornex/Foundation/FileUtil.h"

#include <sys/types.h>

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

} } // namespace Vornex::Foundation
