/*
 * Implements the ReachabilityService interface on top of four helper objects, which the service
 * owns through unique_ptr. The helpers are only forward declared, so code that includes this
 * header does not pull in theirs. For that reason the destructor is declared here and has to be
 * defined where all four types are complete. Callers reach the helpers only through the
 * interface's methods.
 */
#ifndef Vornex_Tindral_Network_DefaultReachabilityService_INCLUDED
#define Vornex_Tindral_Network_DefaultReachabilityService_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/ReachabilityService.h"

#include <Poco/Mutex.h>

#include <memory>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Bonjour {
// The Bonjour, port-mapping and tracker helpers live in the namespace Networking, while this class
// and the connection checker live in Network.
class Bonjour;
}
namespace PortMapping {
class PortMappingController;
}
namespace TrackerService {
class TrackerServices;
}
} } }

namespace Vornex {
namespace Tindral {
namespace Network {

class ConnectionAvailabilityChecker;

class DefaultReachabilityService: public ReachabilityService
	/// The reachability subsystem as the public server uses it: the
	/// connection checker, the DNS-SD announcement, the port mapping, the
	/// external-address look-up and the tracker registration.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	DefaultReachabilityService();
		/// Publishes the port-mapping state item at once.
	~DefaultReachabilityService() override;

	void startConnectionChecking() override;
	void stopConnectionChecking() override;
	bool registerService(const Vornex::Foundation::String& name, const Vornex::Foundation::String& type,
		const Vornex::Foundation::String& certificateHash, const Vornex::Foundation::String& serviceName,
		unsigned short port) override;
	void unregisterService() override;
	void configurePortMapping(int localPort) override;
	void stopPortMapping() override;
	bool isPortMappingAvailable() override;
	bool isPortMapped() override;
	Poco::Net::SocketAddress portMappingExternalAddress() override;
	void setResolvedExternalAddress(const Poco::Net::SocketAddress& address) override;
	Vornex::Foundation::String realExternalAddress() override;
	bool resolveExternalAddress(Poco::Net::SocketAddress& address) override;
	bool isTrackerConfigured() override;
	bool registerServer(const AddressList& addresses) override;
	bool unregisterServer() override;

private:
	// Declared ahead of the helpers, so it is destroyed after all of them. Members go in reverse
	// order: the tracker first, then the port mapping, the Bonjour object and the checker.
	Poco::Mutex _checkerMutex;
	std::unique_ptr<ConnectionAvailabilityChecker> _checker;
	std::unique_ptr<Vornex::Tindral::Networking::Bonjour::Bonjour> _bonjour;
	std::unique_ptr<Vornex::Tindral::Networking::PortMapping::PortMappingController> _portMapping;
	std::unique_ptr<Vornex::Tindral::Networking::TrackerService::TrackerServices> _tracker;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_DefaultReachabilityService_INCLUDED
