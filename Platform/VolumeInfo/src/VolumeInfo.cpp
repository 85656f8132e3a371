#include "Vornex/Platform/VolumeInfo.h"

#include <sys/vfs.h>

namespace Vornex {
namespace Platform {

namespace {

// Magic numbers of statfs(2); spelled out because linux/magic.h lacks some.
const unsigned long NFS_MAGIC = 0x6969;
const unsigned long SMB_MAGIC = 0x517B;
const unsigned long CIFS_MAGIC = 0xFF534D42;
const unsigned long SMB2_MAGIC = 0xFE534D42;
const unsigned long FUSE_MAGIC = 0x65735546;

} // namespace

bool isNetworkFileSystemType(long type)
{
	// f_type is signed on some ABIs: compare its low 32 bits.
	const unsigned long value = static_cast<unsigned long>(type) & 0xFFFFFFFFUL;
	return value == NFS_MAGIC || value == SMB_MAGIC || value == CIFS_MAGIC || value == SMB2_MAGIC
		|| value == FUSE_MAGIC;
}

bool isOnNetworkFileSystem(const std::string& path)
{
	std::string current = path;
	while (!current.empty())
	{
		struct statfs info;
		if (::statfs(current.c_str(), &info) == 0)
			return isNetworkFileSystemType(static_cast<long>(info.f_type));
		const std::string::size_type slash = current.find_last_of('/');
		if (slash == std::string::npos)
			return false;
		current = slash == 0 ? (current == "/" ? std::string() : std::string("/")) : current.substr(0, slash);
	}
	return false;
}

} } // namespace Vornex::Platform
