#ifndef Vornex_Tindral_Networking_PortMapping_UPnPDiscovery_INCLUDED
#define Vornex_Tindral_Networking_PortMapping_UPnPDiscovery_INCLUDED

// Gateway discovery and connection for the UPnP client library that another
// thread can cut short. The discovery records its UDP socket, the library's
// connection routine (ours, linked into the program in place of the
// library's own) the socket being connected; the interrupt functions shut the
// recorded socket down, which ends a blocked wait at once. A socket is closed
// only by the routine that made it, after it has taken it out of its slot, so
// an interrupt never touches a descriptor that has been closed or reused.

#include <miniupnpc/upnpdev.h>

#include <cstddef>
#include <string>

extern "C" {

int upnpDiscoverInterrupt(void);
	/// Ends the discovery in progress: 1, or 0 when none waits.

int upnpConnectInterrupt(void);
	/// Ends the connection attempt in progress: 1, or 0 when none is pending.

int connecthostport(const char* host, unsigned short port, unsigned int scopeId);
	/// The library's connection routine (same signature and result): a
	/// connected socket or -1. Send and receive time-outs are 3 s.

} // extern "C"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

struct UPNPDev* upnpDiscoverInterruptible(int delayMilliseconds, int* error);
	/// SSDP search for an Internet gateway device, as the library's
	/// upnpDiscover does it (IPv4, any interface, the library's search targets
	/// in order): a device list for freeUPNPDevlist, or null; error 0 on
	/// success, -101 on a socket error or an interrupt, -102 out of memory.

struct SsdpReply
	/// The headers of one SSDP answer that the discovery keeps.
{
	std::string location;
	std::string st;
	std::string usn;
};

bool parseSsdpReply(const char* data, std::size_t size, SsdpReply& reply);
	/// Reads an SSDP answer (HTTP/1.1 200 or NOTIFY form); true when it names
	/// a location. Never reads past size.

} } } } // namespace Vornex::Tindral::Networking::PortMapping

#endif // Vornex_Tindral_Networking_PortMapping_UPnPDiscovery_INCLUDED
