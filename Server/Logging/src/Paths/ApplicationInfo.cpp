/*
 * Names the application's folder below the XDG data and state folders, and the prefix for log file
 * names.
 */
#include "Vornex/Tindral/Core/ApplicationInfo.h"

namespace Vornex {
namespace Tindral {
namespace Core {

Vornex::Foundation::String ApplicationInfo::applicationFolderName()
{
	return "Quillon";
}

Vornex::Foundation::String ApplicationInfo::logFilePrefix()
{
	return Vornex::Foundation::String();
}

} } } // namespace Vornex::Tindral::Core
