#ifndef Vornex_Platform_VolumeInfo_INCLUDED
#define Vornex_Platform_VolumeInfo_INCLUDED

#include <string>

namespace Vornex {
namespace Platform {

bool isNetworkFileSystemType(long type);
	/// Whether a statfs f_type names NFS, SMB/CIFS (SMB2 included) or FUSE.

bool isOnNetworkFileSystem(const std::string& path);
	/// Whether the file system holding path (or, when path does not exist,
	/// its nearest existing parent) is a network one. False when nothing
	/// along the path can be examined.

} } // namespace Vornex::Platform

#endif // Vornex_Platform_VolumeInfo_INCLUDED
