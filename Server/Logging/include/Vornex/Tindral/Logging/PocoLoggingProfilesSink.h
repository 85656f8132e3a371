#ifndef Vornex_Tindral_Logging_PocoLoggingProfilesSink_INCLUDED
#define Vornex_Tindral_Logging_PocoLoggingProfilesSink_INCLUDED

#include "Vornex/Tindral/Logging/LoggingProfilesSink.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

class PocoLoggingProfilesSink: public LoggingProfilesSink
	/// The system's sink: profile files named "memory.*" become memory
	/// logs of 1000 messages, all others file or console profiles
	/// (PocoLoggingProfile, chosen by the profile's name).
{
public:
	PocoLoggingProfilesSink();
	~PocoLoggingProfilesSink();

	LoggingProfile* newLoggingProfile(const Vornex::Foundation::String& profileName,
		const Vornex::Foundation::String& fileName) override;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_PocoLoggingProfilesSink_INCLUDED
