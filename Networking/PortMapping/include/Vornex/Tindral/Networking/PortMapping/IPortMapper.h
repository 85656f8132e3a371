#ifndef Vornex_Tindral_Networking_PortMapping_IPortMapper_INCLUDED
#define Vornex_Tindral_Networking_PortMapping_IPortMapper_INCLUDED

#include <Poco/Net/SocketAddress.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

class IPortMapper
	/// A way of asking the router to forward an external TCP port to this
	/// host. close() may be called from another thread while init(),
	/// mapPort() or unmapPort() run: they then give up soon and return false.
	/// Neither close() nor the destructor removes the mapping on the router.
{
public:
	virtual bool init() = 0;
		/// Looks for the gateway and its external address.
	virtual void close() = 0;
	virtual bool isAvailable() const = 0;
	virtual bool isMapped() const = 0;
	virtual bool mapPort(const int& localPort) = 0;
	virtual bool unmapPort() = 0;
	virtual Poco::Net::SocketAddress getExternalAddress() = 0;
		/// External address with the mapped port (0 while nothing is mapped).
	virtual ~IPortMapper()
	{
	}
};

} } } } // namespace Vornex::Tindral::Networking::PortMapping

#endif // Vornex_Tindral_Networking_PortMapping_IPortMapper_INCLUDED
