#ifndef Vornex_Tindral_Network_ConnectionLimits_INCLUDED
#define Vornex_Tindral_Network_ConnectionLimits_INCLUDED

#include <Poco/Net/Context.h>
#include <Poco/Timespan.h>

namespace Vornex {
namespace Tindral {
namespace Network {

struct ConnectionLimits
	/// What bounds one server's outside connections. A connection that has
	/// sent nothing waits in the accept loop, not on a worker; the first
	/// byte decides between TLS (a handshake record, 0x16) and plain HTTP.
{
	ConnectionLimits();

	Poco::Net::Context::Ptr tlsContext;
		/// The server context for TLS connections; null: every connection is plain.
	Poco::Timespan firstByteTimeout;
		/// From accept to the first byte, and for the whole TLS handshake.
	Poco::Timespan headTimeout;
		/// For the whole request line and headers of each request.
	Poco::Timespan bodyTimeout;
		/// For a request's body, counted from the end of its head.
	int maxConnectionsPerAddress;
		/// Connections of one client address served or queued at once; 0: no limit.
	int maxWaitingConnections;
		/// Connections that have not sent their first byte yet, in all.
	int maxWaitingPerAddress;
		/// The same for one client address.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ConnectionLimits_INCLUDED
