#include "Vornex/Foundation/FileInfo.h"

namespace Vornex {
namespace Foundation {

FileInfo::FileInfo():
	isDirectory(false),
	isPackage(false),
	isLink(false),
	isHidden(false),
	isWritable(false),
	isReadable(false),
	isExecutable(false),
	size(0),
	isDevice(false),
	isSocket(false),
	isAlias(false)
{
	// The three dates take the moment of construction from Poco::Timestamp.
}

} } // namespace Vornex::Foundation
