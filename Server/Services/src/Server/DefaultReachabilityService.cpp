/*
 * Puts one reachability interface in front of separate helpers for Bonjour announcements, port
 * mapping, tracker registration and connection checks. The first three are created with the object
 * and live until its destructor; the connection checker exists only between a start and a stop,
 * and is guarded by its own mutex. Resolving the external address and asking whether a tracker is
 * configured are static calls that use no member.
 */
#include "Vornex/Tindral/Network/DefaultReachabilityService.h"

#include "Vornex/Tindral/Network/ConnectionAvailabilityChecker.h"
#include "Vornex/Tindral/Networking/Bonjour/Bonjour.h"
#include "Vornex/Tindral/Network/ExternalAddressResolver.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingController.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerServices.h"

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;
using Vornex::Tindral::Networking::Bonjour::Bonjour;
using Vornex::Tindral::Networking::PortMapping::PortMappingController;
using Vornex::Tindral::Networking::TrackerService::TrackerServices;

DefaultReachabilityService::DefaultReachabilityService():
	_bonjour(Bonjour::createBonjour()),
	_portMapping(new PortMappingController),
	_tracker(new TrackerServices)
{
}

DefaultReachabilityService::~DefaultReachabilityService()
{
	// The checker is let go under its mutex while the other helpers still exist.
	stopConnectionChecking();
	_bonjour.reset();
	_portMapping.reset();
	_tracker.reset();
}

void DefaultReachabilityService::startConnectionChecking()
{
	Poco::Mutex::ScopedLock lock(_checkerMutex);
	// Emptying the pointer first lets go of the old checker before the new one is constructed;
	// reset(new ...) alone would build the new one while the old one was still held.
	_checker.reset();
	_checker.reset(new ConnectionAvailabilityChecker);
	_checker->startChecking();
}

void DefaultReachabilityService::stopConnectionChecking()
{
	Poco::Mutex::ScopedLock lock(_checkerMutex);
	// Resetting an empty pointer does nothing, so a stop without a start, or a second stop, is
	// harmless.
	_checker.reset();
}

bool DefaultReachabilityService::registerService(const String& name, const String& type, const String& certificateHash,
	const String& serviceName, unsigned short port)
{
	return _bonjour->registerService(name, type, certificateHash, serviceName, port);
}

void DefaultReachabilityService::unregisterService()
{
	_bonjour->unregisterService();
}

void DefaultReachabilityService::configurePortMapping(int localPort)
{
	_portMapping->configure(localPort);
}

void DefaultReachabilityService::stopPortMapping()
{
	_portMapping->stop();
}

bool DefaultReachabilityService::isPortMappingAvailable()
{
	return _portMapping->isAvailable();
}

bool DefaultReachabilityService::isPortMapped()
{
	return _portMapping->isMapped();
}

Poco::Net::SocketAddress DefaultReachabilityService::portMappingExternalAddress()
{
	return _portMapping->getExternalAddress();
}

void DefaultReachabilityService::setResolvedExternalAddress(const Poco::Net::SocketAddress& address)
{
	_portMapping->setResolvedExternalAddress(address);
}

String DefaultReachabilityService::realExternalAddress()
{
	return _portMapping->getRealExternalAdress().toString();
}

// The address comes back through the parameter and is not passed on to the port mapping; that
// takes a separate setResolvedExternalAddress() call.
bool DefaultReachabilityService::resolveExternalAddress(Poco::Net::SocketAddress& address)
{
	return ExternalAddressResolver::resolveExternalAddress(address);
}

bool DefaultReachabilityService::isTrackerConfigured()
{
	return TrackerServices::isConfigured();
}

bool DefaultReachabilityService::registerServer(const AddressList& addresses)
{
	return _tracker->registerServer(addresses);
}

bool DefaultReachabilityService::unregisterServer()
{
	return _tracker->unregisterServer();
}

} } } // namespace Vornex::Tindral::Network
