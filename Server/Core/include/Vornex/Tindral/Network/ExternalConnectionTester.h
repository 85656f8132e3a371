#ifndef Vornex_Tindral_Network_ExternalConnectionTester_INCLUDED
#define Vornex_Tindral_Network_ExternalConnectionTester_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class ExternalConnectionTester
	/// Asks the service host ("/verify" on port 1112, plain HTTP) to reach
	/// this server from outside on a port.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	static bool testConnection(const Vornex::Foundation::String& serverId, const int& port, bool& reachable);
		/// True when the service gave a readable verdict, then in reachable;
		/// reachable is false unless the verdict is positive.

	static std::string requestBody(const Vornex::Foundation::String& serverId, int port);
		/// {"port":N,"serverId":"<sha1 of serverId>"} and a line feed.

	static bool parseVerdict(const std::string& body, bool& reachable);
		/// Reads the reply's "result"; false for a body that is not an object
		/// (or null) or a "result" that is text, an array or an object.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ExternalConnectionTester_INCLUDED
