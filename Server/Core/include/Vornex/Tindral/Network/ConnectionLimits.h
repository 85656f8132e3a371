#ifndef Vornex_Tindral_Network_ConnectionLimits_INCLUDED
#define Vornex_Tindral_Network_ConnectionLimits_INCLUDED

#include <Poco/Net/Context.h>
#include <Poco/Timespan.h>

#include <cstddef>

namespace Vornex {
namespace Tindral {
namespace Network {

struct ConnectionLimits
	/// What bounds one server's outside connections. A connection waits in
	/// the accept loop, without a worker, until it has sent a whole request
	/// (head and body); the first byte decides between TLS (a handshake
	/// record, 0x16) and plain HTTP.
{
	ConnectionLimits();

	void setMaxBodySize(std::size_t size);
		/// maxBodySize, with the buffered-byte budgets that follow from it:
		/// four such bodies in all, one (and a little) per address.

	Poco::Net::Context::Ptr tlsContext;
		/// The server context for TLS connections; null: every connection is plain.
	Poco::Timespan firstByteTimeout;
		/// From accept to the first byte, and for the whole TLS handshake.
	Poco::Timespan headTimeout;
		/// For the whole request line and headers of each request.
	Poco::Timespan bodyTimeout;
		/// For a request's body, counted from the end of its head.
	int maxConnectionsPerAddress;
		/// Requests of one client address served at once; 0: no limit.
		/// Further complete requests of that address wait without a worker.
	int maxWaitingConnections;
		/// Open connections in all, waiting or served.
	int maxWaitingPerAddress;
		/// The same for one client address.
	std::size_t maxHeadSize;
		/// Bytes of a request line and its headers.
	std::size_t maxBodySize;
		/// Bytes of a body read ahead of its handler; a longer one is left
		/// unread (its handler refuses it) and the connection ends after it.
	std::size_t bufferedBytes;
		/// Bytes of bodies held for all connections at once, beyond the
		/// first bufferedBytesFree of each.
	std::size_t bufferedBytesPerAddress;
		/// The same for the connections of one client address.
	std::size_t bufferedBytesFree;
		/// What any one connection may hold without counting.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ConnectionLimits_INCLUDED
