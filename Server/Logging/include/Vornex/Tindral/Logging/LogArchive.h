#ifndef Vornex_Tindral_Logging_LogArchive_INCLUDED
#define Vornex_Tindral_Logging_LogArchive_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

class LogArchive
	/// Packs the whole logs folder into one ZIP file on the desktop.
{
	VXF_LOGGING_CATEGORY("core.logArchive")

public:
	static Vornex::Foundation::String createLogArchive();
		/// Writes <desktop>/QuillonLogs-YYYY-MM-DD-hh-mm-ss.zip with every
		/// file below the logs folder, named relative to it, and returns
		/// its path; an archive of the same name is replaced. Returns the
		/// empty text when anything fails (logged at ERROR); a partly
		/// written archive stays.

private:
	LogArchive() = delete;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_LogArchive_INCLUDED
