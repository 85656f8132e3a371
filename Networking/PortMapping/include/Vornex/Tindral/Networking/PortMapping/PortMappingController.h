#ifndef Vornex_Tindral_Networking_PortMapping_PortMappingController_INCLUDED
#define Vornex_Tindral_Networking_PortMapping_PortMappingController_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/PortMapping/IPortMapper.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"

#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/SocketAddress.h>

#include <functional>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

class PortMappingController
	/// Makes the server's TCP port reachable from outside: NAT-PMP first,
	/// UPnP only when no NAT-PMP gateway answers. Reports every step through
	/// its "PortMappingState" item; stop() interrupts a running attempt.
{
	VXF_LOGGING_CATEGORY("portmapper")

public:
	typedef std::function<IPortMapper*(PortMappingState::Ptr)> MapperFactory;

	PortMappingController();
	PortMappingController(const MapperFactory& natPmp, const MapperFactory& upnp);
		/// With other mappers (tests).
	virtual ~PortMappingController();

	bool configure(const int& localPort);
		/// The whole attempt, on the caller's thread; true when mapped. A
		/// second attempt while one runs, or one during a stop, returns false.
	void stop();
		/// Interrupts a running attempt, waits for it, drops the mapper and
		/// reports that port mapping is off.
	bool isAvailable();
	bool isMapped();
	Poco::Net::SocketAddress getExternalAddress();
	Poco::Net::IPAddress getRealExternalAdress();
	void setResolvedExternalAddress(const Poco::Net::SocketAddress& address);

	PortMappingState::Ptr state() const;

private:
	bool checkpoint();
	bool attempt(const int& localPort, bool& interrupted);
	bool finishMapped(const char* description, const char* logFormat);
	void install(IPortMapper* mapper);

	std::unique_ptr<IPortMapper> _mapper;
	PortMappingState::Ptr _state;
	Poco::Mutex _mutex;
	Poco::Event _finished;
	Poco::Net::SocketAddress _realExternalAddress;
	bool _stopRequested;
	bool _running;

	MapperFactory _natPmp;
	MapperFactory _upnp;
};

} } } } // namespace Vornex::Tindral::Networking::PortMapping

#endif // Vornex_Tindral_Networking_PortMapping_PortMappingController_INCLUDED
