#ifndef Vornex_Tindral_Network_ExternalAddressResolver_INCLUDED
#define Vornex_Tindral_Network_ExternalAddressResolver_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Net/SocketAddress.h>

#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class ExternalAddressResolver
	/// Asks the service host ("/resolve" on port 1112, plain HTTP) under
	/// which public address and port this server's requests arrive.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	enum
	{
		SERVICE_PORT = 1112
	};

	static bool resolveExternalAddress(Poco::Net::SocketAddress& address);
		/// True with the service's answer in address; false (address
		/// unchanged) on any failure, which is logged.

	static bool parseAddress(const std::string& body, Poco::Net::SocketAddress& address);
		/// Reads "host:port" ("[v6]:port" for IPv6); nothing may follow the
		/// port. False for anything else.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ExternalAddressResolver_INCLUDED
