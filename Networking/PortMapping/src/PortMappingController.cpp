#include "Vornex/Tindral/Networking/PortMapping/PortMappingController.h"

#include "Vornex/Tindral/Networking/PortMapping/NatPMPPortMapper.h"
#include "Vornex/Tindral/Networking/PortMapping/UPnPPortMapper.h"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

using Vornex::Foundation::String;

namespace {

Poco::Net::SocketAddress wildcard()
{
	return Poco::Net::SocketAddress(Poco::Net::IPAddress(Poco::Net::IPAddress::IPv4), 0);
}

} // namespace

PortMappingController::PortMappingController():
	PortMappingController([](PortMappingState::Ptr state) { return new NatPMPPortMapper(state); },
		[](PortMappingState::Ptr state) { return new UPnPPortMapper(state); })
{
}

PortMappingController::PortMappingController(const MapperFactory& natPmp, const MapperFactory& upnp):
	_state(new PortMappingState),
	_finished(Poco::Event::EVENT_AUTORESET),
	_realExternalAddress(wildcard()),
	_stopRequested(false),
	_running(false),
	_natPmp(natPmp),
	_upnp(upnp)
{
	_state->updateState(UNINITIALIZED, "");
	_finished.reset();
}

PortMappingController::~PortMappingController()
{
	stop();
}

PortMappingState::Ptr PortMappingController::state() const
{
	return _state;
}

bool PortMappingController::checkpoint()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!_stopRequested)
		return true;
	_finished.set();
	_running = false;
	_state->updateState(MAPPING_FAILED, "Port mapping has been interrupted");
	return false;
}

void PortMappingController::install(IPortMapper* mapper)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_mapper.reset(mapper);
}

bool PortMappingController::finishMapped(const char* description, const char* logFormat)
{
	Poco::Net::SocketAddress external;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		external = _mapper ? _mapper->getExternalAddress() : wildcard();
	}
	_state->updateState(MAPPING_SUCCEEDED, description);
	PortMappingState::Interfaces interfaces;
	interfaces->push_back(external.host().toString());
	_state->updateRemotePortAndInterfaces(external.port(), interfaces);
	VXF_LOG_INFO(logFormat, external.host().toString().c_str(), static_cast<int>(external.port()));
	return true;
}

bool PortMappingController::configure(const int& localPort)
{
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		// One attempt at a time; none while a stop is under way.
		if (_stopRequested || _running)
			return false;
		_running = true;
	}
	bool interrupted = false;
	const bool result = attempt(localPort, interrupted);
	if (interrupted)
		return false;
	Poco::Mutex::ScopedLock lock(_mutex);
	_running = false;
	// A stop that came after the last checkpoint still waits for us.
	if (_stopRequested)
		_finished.set();
	return result;
}

bool PortMappingController::attempt(const int& localPort, bool& interrupted)
{
	interrupted = true;
	if (!checkpoint())
		return false;
	VXF_LOG_INFO("Setting up port mapping");
	VXF_LOG_INFO("Configuring NAT-PMP port forwarding.");
	_state->updateRemotePortAndInterfaces(0, PortMappingState::Interfaces());
	_state->updateState(SETTING_UP, "Configuring NAT-PMP port forwarding");

	std::unique_ptr<IPortMapper> natPmp(_natPmp(_state));
	if (!checkpoint())
		return false;
	IPortMapper* mapper = natPmp.get();
	install(natPmp.release());

	const bool found = mapper->init();
	if (!checkpoint())
		return false;
	interrupted = false;
	if (found)
	{
		if (mapper->mapPort(localPort))
		{
			finishMapped("NAT-PMP port mapping succeeded. Server should be accessible from the internet.",
				"NAT-PMP port mapping succeeded. External address pair: %s:%d");
			interrupted = !checkpoint();
			return !interrupted;
		}
		_state->updateState(MAPPING_FAILED, "NAT-PMP not authorized. Please enable NAT-PMP in Airport Utility.");
		VXF_LOG_INFO("NAT-PMP port mapping not possible (not authorized). The server is not reachable directly from the internet!");
		interrupted = !checkpoint();
		return false;
	}

	interrupted = true;
	VXF_LOG_INFO("NAT-PMP port mapping not possible, trying UPnP port mapping:");
	install(nullptr);
	if (!checkpoint())
		return false;
	_state->updateState(MAPPING_FAILED, "NAT-PMP port mapping not possible");
	_state->updateState(SETTING_UP, "Configuring UPnP port forwarding");
	std::unique_ptr<IPortMapper> upnp(_upnp(_state));
	if (!checkpoint())
		return false;
	mapper = upnp.get();
	install(upnp.release());
	const bool gateway = mapper->init();
	if (!checkpoint())
		return false;
	interrupted = false;
	if (mapper->mapPort(localPort))
	{
		finishMapped("UPnP port mapping succeeded. Server should be accessible from the internet.",
			"UPnP port mapping succeeded. External address pair: %s:%d");
		interrupted = !checkpoint();
		return !interrupted;
	}
	_state->updateState(MAPPING_FAILED, "UPnP port mapping not possible. The server is not reachable directly from the internet.");
	// No router that maps ports is normal (many networks have none): one
	// warning, not an error.
	if (gateway)
		VXF_LOG_INFO("UPnP port mapping not possible. The server is not reachable directly from the internet!");
	else
		VXF_LOG_WARN("No router that maps ports answers (NAT-PMP or UPnP): the server is not reachable directly from the internet");
	interrupted = !checkpoint();
	return false;
}

void PortMappingController::stop()
{
	bool wasRunning = false;
	IPortMapper* unmapFirst = nullptr;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		wasRunning = _running;
		_running = false;
		_stopRequested = true;
		_realExternalAddress = wildcard();
		// "Port mapping disabled" must be true on the router too: with no
		// attempt running the mapping is removed before the mapper goes.
		if (!wasRunning && _mapper && _mapper->isMapped())
			unmapFirst = _mapper.get();
		else if (_mapper)
			_mapper->close();
		if (wasRunning)
			VXF_LOG_INFO("Stopping port mapping");
	}
	if (unmapFirst)
	{
		// No attempt can replace the mapper while the stop is pending.
		unmapFirst->unmapPort();
		Poco::Mutex::ScopedLock lock(_mutex);
		unmapFirst->close();
	}
	if (wasRunning)
		_finished.wait();
	Poco::Mutex::ScopedLock lock(_mutex);
	_stopRequested = false;
	_finished.reset();
	if (_mapper)
	{
		_mapper.reset();
		_state->updateRemotePortAndInterfaces(0, PortMappingState::Interfaces());
		_state->updateState(MAPPING_STOPPED, "Port mapping disabled");
	}
}

bool PortMappingController::isAvailable()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _mapper && _mapper->isAvailable();
}

bool PortMappingController::isMapped()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _mapper && _mapper->isMapped();
}

Poco::Net::SocketAddress PortMappingController::getExternalAddress()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _mapper ? _mapper->getExternalAddress() : wildcard();
}

Poco::Net::IPAddress PortMappingController::getRealExternalAdress()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _realExternalAddress.host();
}

void PortMappingController::setResolvedExternalAddress(const Poco::Net::SocketAddress& address)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	const Poco::Net::SocketAddress router = getExternalAddress();
	PortMappingState::Interfaces interfaces;
	if (address.host() == router.host())
	{
		VXF_LOG_INFO("External address and port mapped address appear to be equal. Probability of double NAT is low.");
		_realExternalAddress = router;
		interfaces->push_back(router.host().toString());
	}
	else
	{
		VXF_LOG_INFO("Double NAT detected! External address and port mapped address are different.");
		_realExternalAddress = Poco::Net::SocketAddress(address.host(), address.port() != 0 ? address.port() : router.port());
		_state->updateState(MAPPING_SUCCEEDED_DOUBLE_NAT, "Double NAT detected! Actual external address and router address are different.");
		interfaces->push_back(address.host().toString());
		interfaces->push_back(router.host().toString());
	}
	_state->updateRemotePortAndInterfaces(_realExternalAddress.port(), interfaces);
}

} } } } // namespace Vornex::Tindral::Networking::PortMapping
