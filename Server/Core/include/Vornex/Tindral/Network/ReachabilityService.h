#ifndef Vornex_Tindral_Network_ReachabilityService_INCLUDED
#define Vornex_Tindral_Network_ReachabilityService_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"

#include <Poco/Net/SocketAddress.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class ReachabilityService
	/// What the public server asks of the reachability subsystem: the
	/// connection checker, the DNS-SD announcement, the port mapping on the
	/// router, the external-address look-up and the tracker registration.
	///
	/// The reachability subsystem registers its implementation with
	/// setInstance(); until it does, instance() is null and the public server
	/// serves the local network only, logging that these steps are not
	/// available.
{
public:
	typedef Vornex::Foundation::List<Poco::Net::SocketAddress> AddressList;

	static ReachabilityService* instance();
		/// The registered service, or null.

	static void setInstance(ReachabilityService* service);
		/// Registers the service (null unregisters). The caller keeps it
		/// alive while it is registered.

	virtual ~ReachabilityService();

	// Connection checker

	virtual void startConnectionChecking() = 0;
		/// Replaces any running checker by a new one that restarts the public
		/// server when the internet connection comes back.
	virtual void stopConnectionChecking() = 0;
		/// Ends the checker, if any, and waits for its threads.

	// DNS-SD

	virtual bool registerService(const Vornex::Foundation::String& name, const Vornex::Foundation::String& type,
		const Vornex::Foundation::String& certificateHash, const Vornex::Foundation::String& serviceName,
		unsigned short port) = 0;
		/// Replaces any earlier registration; true when it was accepted.
	virtual void unregisterService() = 0;

	// Port mapping

	virtual void configurePortMapping(int localPort) = 0;
		/// Maps the local TCP port on the router; interrupted by stopPortMapping().
	virtual void stopPortMapping() = 0;
		/// Interrupts a set-up, removes the mapping, forgets the resolved
		/// external address.
	virtual bool isPortMappingAvailable() = 0;
		/// A gateway that works was found.
	virtual bool isPortMapped() = 0;
	virtual Poco::Net::SocketAddress portMappingExternalAddress() = 0;
		/// The router's external address and mapped port; the wildcard with
		/// port 0 when there is none.
	virtual void setResolvedExternalAddress(const Poco::Net::SocketAddress& address) = 0;
		/// Compares the looked-up address with the mapped one (double NAT).
	virtual Vornex::Foundation::String realExternalAddress() = 0;
		/// The host of the address given to setResolvedExternalAddress().

	// External address

	virtual bool resolveExternalAddress(Poco::Net::SocketAddress& address) = 0;
		/// Asks the service host for this server's public address.

	// Tracker

	virtual bool isTrackerConfigured() = 0;
		/// Whether the tracker service is on at all: without a configuration
		/// host it is off, said once at start and quiet afterwards.
	virtual bool registerServer(const AddressList& addresses) = 0;
		/// Queues the registration with the tracker and returns at once:
		/// true when it was queued, false when the tracker service is
		/// remotely disabled. The service logs the registration's outcome
		/// when it has run.
	virtual bool unregisterServer() = 0;
		/// The same for the withdrawal.

protected:
	ReachabilityService();

private:
	ReachabilityService(const ReachabilityService&) = delete;
	ReachabilityService& operator=(const ReachabilityService&) = delete;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ReachabilityService_INCLUDED
