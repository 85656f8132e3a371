/*
 * Chooses the profile type: a file name starting with "memory." gives a MemoryLoggingProfile,
 * anything else a PocoLoggingProfile.
 */
#include "Vornex/Tindral/Logging/PocoLoggingProfilesSink.h"

#include "Vornex/Tindral/Logging/MemoryLoggingProfile.h"
#include "Vornex/Tindral/Logging/PocoLoggingProfile.h"

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Logging {

PocoLoggingProfilesSink::PocoLoggingProfilesSink()
{
}

PocoLoggingProfilesSink::~PocoLoggingProfilesSink()
{
}

LoggingProfile* PocoLoggingProfilesSink::newLoggingProfile(const String& profileName, const String& fileName)
{
	// The file name serves just this choice; PocoLoggingProfile derives its target from the
	// profile name.
	if (fileName.compare(0, 7, "memory.") == 0)
		return new MemoryLoggingProfile(profileName, 1000);
	return new PocoLoggingProfile(profileName);
}

} } } // namespace Vornex::Tindral::Logging
