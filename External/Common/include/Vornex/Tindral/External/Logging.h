#ifndef Vornex_Tindral_External_Logging_INCLUDED
#define Vornex_Tindral_External_Logging_INCLUDED

#include <Poco/Logger.h>

#include <string>

namespace Vornex {
namespace Tindral {
namespace External {

class Logging
	/// The atom protocol's own log: a rotating file behind the Poco logger
	/// "rpc", whose children "rpc.<name>" the protocol classes use.
	///
	///     Logging::init(".../encoding-client.log");
	///     Logging::getLogger("encoder-process").information("Starting");
{
public:
	static void init(const std::string& path, bool openNow = false);
		/// Rotation "10 M", numbered archives, compressed, three kept. With
		/// openNow the file is opened at once (throws when it cannot be).

	static Poco::Logger& getLogger(const std::string& name);
};

} } } // namespace Vornex::Tindral::External

#endif
