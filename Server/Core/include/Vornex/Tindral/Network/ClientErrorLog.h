#ifndef Vornex_Tindral_Network_ClientErrorLog_INCLUDED
#define Vornex_Tindral_Network_ClientErrorLog_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/RateLimit.h"

#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class ClientErrorLog
	/// What a client did wrong (a malformed request, a broken connection, a
	/// failed handshake) is its own affair: it is logged at INFO, and at most
	/// MAX_PER_WINDOW lines per window, so that a hostile client cannot fill
	/// the log. The log escapes control characters of client text.
{
	VXF_LOGGING_CATEGORY("core.server.client")

public:
	static void report(const std::string& text);

	enum
	{
		MAX_PER_WINDOW = 20,
		WINDOW_S = 10
	};

private:
	ClientErrorLog();
	void write(const std::string& text);

	RateLimit _limit;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ClientErrorLog_INCLUDED
