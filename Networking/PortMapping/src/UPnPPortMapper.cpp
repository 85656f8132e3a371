#include "Vornex/Tindral/Networking/PortMapping/UPnPPortMapper.h"

#include "Vornex/Foundation/Set.h"
#include "Vornex/Tindral/Networking/PortMapping/UPnPDiscovery.h"

#include <Poco/Exception.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/URI.h>

#include <miniupnpc/upnpcommands.h>

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

using Vornex::Foundation::String;

namespace {

const char PROTOCOL[] = "TCP";
const char NAME[] = "Quillon";
const int NO_ANSWER = -3;

int toPort(const char* text)
{
	return static_cast<int>(std::strtol(text, nullptr, 10));
}

Poco::UInt32 toNumber(const Poco::Net::IPAddress& address)
{
	Poco::UInt32 value = 0;
	if (address.family() == Poco::Net::IPAddress::IPv4)
	{
		std::memcpy(&value, address.addr(), sizeof(value));
		value = ntohl(value);
	}
	return value;
}

} // namespace

UPnPPortMapper::UPnPPortMapper(PortMappingState::Ptr state, int discoveryDelayMilliseconds):
	_available(false),
	_mappedPort(0),
	_interrupted(false),
	_state(state),
	_discoveryDelay(discoveryDelayMilliseconds),
	_hasControlUrl(false),
	_operations(0),
	_releasePending(false)
{
	std::memset(&_urls, 0, sizeof(_urls));
	std::memset(&_data, 0, sizeof(_data));
	std::memset(_lanAddress, 0, sizeof(_lanAddress));
	std::memset(_externalAddress, 0, sizeof(_externalAddress));
}

UPnPPortMapper::~UPnPPortMapper()
{
	close();
	Poco::Mutex::ScopedLock lock(_mutex);
	releaseGatewayData();
}

String UPnPPortMapper::errorCodeToString(const UPnPErrorCodes& code)
{
	switch (code)
	{
	case 0: return "success";
	case 402: return "invalid arguments";
	case 501: return "action failed";
	case 714: return "no such entry in array";
	case 715: return "The source IP address cannot be wild-carded";
	case 716: return "The external port cannot be wild-carded";
	case 718: return "The port mapping entry specified conflicts with a mapping assigned previously to another client";
	case 724: return "Internal and External port values must be the same";
	case 725: return "The NAT implementation only supports permanent lease times on port mappings";
	case 726: return "RemoteHost must be a wildcard and cannot be a specific IP address or DNS name";
	case 727: return "ExternalPort must be a wildcard and cannot be a specific port value";
	default: return "unknown error";
	}
}

int UPnPPortMapper::compareAddresses(Poco::UInt32 first, Poco::UInt32 second)
{
	int bits = 0;
	for (int bit = 31; bit >= 0; --bit)
	{
		if (((first >> bit) & 1u) != ((second >> bit) & 1u))
			break;
		++bits;
	}
	return bits;
}

bool UPnPPortMapper::descriptionMatches(const String& description, const String& prefix)
{
	return description.find(prefix + ":") != String::npos;
}

bool UPnPPortMapper::interrupted() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _interrupted;
}

void UPnPPortMapper::releaseGatewayData()
{
	if (_hasControlUrl || _urls.controlURL || _urls.ipcondescURL || _urls.controlURL_CIF || _urls.controlURL_6FC ||
		_urls.rootdescURL)
	{
		FreeUPNPUrls(&_urls);
	}
	std::memset(&_urls, 0, sizeof(_urls));
	std::memset(&_data, 0, sizeof(_data));
	std::memset(_lanAddress, 0, sizeof(_lanAddress));
	std::memset(_externalAddress, 0, sizeof(_externalAddress));
	_hasControlUrl = false;
	_releasePending = false;
}

void UPnPPortMapper::beginOperation()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	++_operations;
}

void UPnPPortMapper::endOperation()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (--_operations == 0 && _releasePending)
		releaseGatewayData();
}

struct UPNPDev* UPnPPortMapper::discover(int delayMilliseconds)
{
	int error = 0;
	struct UPNPDev* devices = upnpDiscoverInterruptible(delayMilliseconds, &error);
	// No answer is usual (no UPnP router): the controller says it once.
	if (error != 0)
		VXF_LOG_DEBUG("upnpDiscover failed\n");
	return devices;
}

bool UPnPPortMapper::init()
{
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		_interrupted = false;
		if (_operations == 0)
			releaseGatewayData();
		++_operations;
	}
	struct Guard
	{
		UPnPPortMapper& mapper;
		~Guard()
		{
			mapper.endOperation();
		}
	} guard{*this};

	_state->updateState(LOOKING_FOR_GATEWAY, "Looking for UPnP gateway");
	struct UPNPDev* devices = discover(_discoveryDelay);
	if (!devices)
	{
		VXF_LOG_DEBUG("UPnPPortMapper initialization failed, no gateway detected!\n");
		return false;
	}
	if (interrupted())
	{
		VXF_LOG_DEBUG("UPNP_GetValidIGD failed\n");
		VXF_LOG_DEBUG("Operation has been interrupted\n");
		_available = false;
		freeUPNPDevlist(devices);
		return false;
	}
	const int found = UPNP_GetValidIGD(devices, &_urls, &_data, _lanAddress, sizeof(_lanAddress));
	_hasControlUrl = _urls.controlURL != nullptr && _urls.controlURL[0] != 0;
	if (found != 1)
	{
		VXF_LOG_DEBUG("UPNP_GetValidIGD failed\n");
		VXF_LOG_DEBUG("If your router supports UPnP, please make sure UPnP is enabled!\n");
		_available = false;
		freeUPNPDevlist(devices);
		return false;
	}
	_state->updateState(GATEWAY_LOCATED, "Internet Gateway Device found.");
	VXF_LOG_INFO("Found Internet Gateway Device \"%s\"\n", _urls.controlURL);
	VXF_LOG_INFO("Local Address is \"%s\"\n", _lanAddress);
	replaceLoopbackAddress();

	_available = true;
	if (interrupted())
	{
		VXF_LOG_DEBUG("Operation has been interrupted\n");
		_available = false;
		freeUPNPDevlist(devices);
		return false;
	}
	char external[40] = {0};
	UPNP_GetExternalIPAddress(_urls.controlURL, _data.first.servicetype, external);
	external[sizeof(external) - 1] = 0;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		std::memcpy(_externalAddress, external, sizeof(_externalAddress));
	}
	freeUPNPDevlist(devices);
	return true;
}

void UPnPPortMapper::replaceLoopbackAddress()
{
	try
	{
		Poco::Net::IPAddress local(_lanAddress);
		if (!local.isLoopback())
			return;
		VXF_LOG_INFO("Local address is a loopback address. We will use one of local interfaces instead of it.");
		String gatewayText;
		if (!resolveDomain(Poco::URI(_urls.controlURL).getHost(), gatewayText))
			gatewayText.clear();
		const Poco::Net::IPAddress gateway = gatewayText.empty() ? Poco::Net::IPAddress(Poco::Net::IPAddress::IPv4)
			: Poco::Net::IPAddress(gatewayText);
		String best = "0.0.0.0";
		int bestScore = -1;
		for (const Poco::Net::NetworkInterface& candidate: Poco::Net::NetworkInterface::list(true, true))
		{
			if (!candidate.supportsIPv4())
				continue;
			const Poco::Net::IPAddress address = candidate.firstAddress(Poco::Net::IPAddress::IPv4);
			if (address.isLoopback() || !address.isSiteLocal())
				continue;
			const int score = compareAddresses(toNumber(gateway), toNumber(address));
			if (score > bestScore)
			{
				bestScore = score;
				best = address.toString();
			}
		}
		std::strncpy(_lanAddress, best.c_str(), sizeof(_lanAddress) - 1);
		VXF_LOG_INFO("A new local IP address candidate found: %s.", _lanAddress);
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Exception while parsing localIp: %s", e.displayText().c_str());
	}
}

bool UPnPPortMapper::resolveDomain(const String& hostName, String& address)
{
	try
	{
		const Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(hostName);
		if (entry.addresses().empty())
			return false;
		address = entry.addresses().front().toString();
		return true;
	}
	catch (Poco::Exception&)
	{
		VXF_LOG_ERROR("resolveDomain(): exception while resolving host name");
		return false;
	}
}

void UPnPPortMapper::close()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_interrupted = true;
	upnpDiscoverInterrupt();
	upnpConnectInterrupt();
	_mappedPort = 0;
	_available = false;
	// The URLs and addresses stay while an operation reads them; the last
	// one to finish releases them.
	if (_operations > 0)
		_releasePending = true;
	else
		releaseGatewayData();
}

bool UPnPPortMapper::isAvailable() const
{
	return _available && _hasControlUrl;
}

bool UPnPPortMapper::isMapped() const
{
	return _mappedPort != 0;
}

Poco::Net::SocketAddress UPnPPortMapper::getExternalAddress()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	const Poco::UInt16 port = static_cast<Poco::UInt16>(_mappedPort.load());
	// A gateway that never told its address gives the wildcard, so callers
	// can go on with the mapped port.
	Poco::Net::IPAddress host(Poco::Net::IPAddress::IPv4);
	if (_externalAddress[0] && !Poco::Net::IPAddress::tryParse(_externalAddress, host))
		host = Poco::Net::IPAddress(Poco::Net::IPAddress::IPv4);
	return Poco::Net::SocketAddress(host, port);
}

bool UPnPPortMapper::isMapped(const String& protocol, const String& name, const String& localAddress, int& localPort,
	int& remotePort)
{
	const int wanted = localPort;
	remotePort = 0;
	bool found = false;
	Vornex::Foundation::Set<int> used;
	const String exactPrefix = name + " at " + localAddress;
	for (int index = 0;; ++index)
	{
		char externalPort[6] = {0};
		char client[40] = {0};
		char internalPort[6] = {0};
		char entryProtocol[4] = {0};
		char description[80] = {0};
		char enabled[6] = {0};
		char remoteHost[64] = {0};
		char duration[16] = {0};
		const String indexText = String::number(index);
		const int result = interrupted() ? NO_ANSWER : UPNP_GetGenericPortMappingEntry(_urls.controlURL,
			_data.first.servicetype, indexText.c_str(), externalPort, client, internalPort, entryProtocol, description,
			enabled, remoteHost, duration);
		if (result != 0)
		{
			VXF_LOG_DEBUG("GetGenericPortMappingEntry() returned %d (%s)\n", result, errorCodeToString(result).c_str());
			break;
		}
		VXF_LOG_INFO("UPNP entry %2d: %s, %5s->%s:%-5s, desc = '%s', remote host = '%s', duration = %s", index,
			entryProtocol, externalPort, client, internalPort, description, remoteHost, duration);
		const int entryInternal = toPort(internalPort);
		const int entryExternal = toPort(externalPort);
		const String entryDescription(description);
		bool endScan = false;
		if (protocol.icompare(entryProtocol) == 0 && (client[0] == 0 || localAddress.icompare(client) == 0))
		{
			const String exact = exactPrefix + ":" + String::number(entryInternal);
			if (exact.icompare(entryDescription.c_str()) == 0 && (entryInternal == 0 || entryInternal == wanted))
			{
				VXF_LOG_INFO("UPNP_GetGenericPortMappingEntry(): port %d is already mapped", entryInternal);
				localPort = entryInternal;
				remotePort = entryExternal;
				found = true;
				if (remotePort != 0)
					break;
				deletePortMapping("TCP", 0);
				continue;
			}
			if (descriptionMatches(entryDescription, exactPrefix) && entryInternal > 0)
			{
				VXF_LOG_INFO("UPNP_GetGenericPortMappingEntry(): port %d is already mapped", entryInternal);
				localPort = entryInternal;
				remotePort = entryExternal;
				found = true;
				endScan = true;
			}
		}
		if (endScan)
			break;
		used->insert(entryExternal);
	}
	if (found && remotePort != 0)
		return true;
	localPort = wanted;
	remotePort = wanted;
	while (used->count(remotePort))
		++remotePort;
	return false;
}

int UPnPPortMapper::addPortMapping(const String& protocol, const String& name, const int& localPort,
	const int& remotePort)
{
	const String description = name + " at " + _lanAddress + ":" + String::number(localPort);
	const String external = String::number(remotePort);
	const String internal = String::number(localPort);
	const int result = interrupted() ? NO_ANSWER : UPNP_AddPortMapping(_urls.controlURL, _data.first.servicetype,
		external.c_str(), internal.c_str(), _lanAddress, description.c_str(), protocol.c_str(), nullptr, nullptr);
	if (result == 0)
		return remotePort;
	VXF_LOG_ERROR("%s Port forwarding failed with error %d (%s)\n", protocol.c_str(), result,
		errorCodeToString(result).c_str());
	return -1;
}

bool UPnPPortMapper::deletePortMapping(const String& protocol, const int& remotePort)
{
	if (!_hasControlUrl)
		return false;
	VXF_LOG_INFO("Stopping UPnP port mapping on: %s with service type %s", _urls.controlURL, _data.first.servicetype);
	const String external = String::number(remotePort);
	const int result = interrupted() ? NO_ANSWER : UPNP_DeletePortMapping(_urls.controlURL, _data.first.servicetype,
		external.c_str(), protocol.c_str(), nullptr);
	if (result == 0)
		return true;
	VXF_LOG_ERROR("%s Port forwarding deletion failed with error %d (%s)\n", protocol.c_str(), result,
		errorCodeToString(result).c_str());
	return false;
}

bool UPnPPortMapper::getSpecificPortMappingEntry(const String& protocol, const int& remotePort, String& client,
	int& localPort)
{
	localPort = 0;
	client.clear();
	if (!isAvailable())
	{
		VXF_LOG_ERROR("getSpecificPortMappingEntry() failed, gateway has not been detected!\n");
		return false;
	}
	char internalClient[40] = {0};
	char internalPort[16] = {0};
	const String external = String::number(remotePort);
	const int result = interrupted() ? NO_ANSWER : UPNP_GetSpecificPortMappingEntry(_urls.controlURL,
		_data.first.servicetype, external.c_str(), protocol.c_str(), nullptr, internalClient, internalPort, nullptr,
		nullptr, nullptr);
	if (result != 0)
		return false;
	internalClient[sizeof(internalClient) - 1] = 0;
	internalPort[sizeof(internalPort) - 1] = 0;
	localPort = toPort(internalPort);
	client = internalClient;
	VXF_LOG_DEBUG("getSpecificPortMappingEntry(): remote %s:%d mapped to local %s:%d\n", _externalAddress, remotePort,
		client.c_str(), localPort);
	return true;
}

bool UPnPPortMapper::mapPort(const int& localPort)
{
	if (!isAvailable())
	{
		_mappedPort = 0;
		VXF_LOG_DEBUG("Port forwarding failed! Gateway has not been detected\n");
		return false;
	}
	beginOperation();
	struct Guard
	{
		UPnPPortMapper& mapper;
		~Guard()
		{
			mapper.endOperation();
		}
	} guard{*this};

	if (_mappedPort != 0)
		unmapPort();
	int internal = localPort;
	int external = localPort;
	_state->updateState(MAPPING_VERIFICATION, "Verification of current port mapping configuration.");
	if (isMapped(PROTOCOL, NAME, _lanAddress, internal, external))
	{
		if (internal == localPort)
		{
			_mappedPort = external;
			VXF_LOG_INFO("Port forwarding not needed, there is already mapped local port %d to remote port %d",
				localPort, _mappedPort.load());
			return true;
		}
		VXF_LOG_INFO("Deleting old port mapping (remote port: %d, local port: %d)", external, internal);
		deletePortMapping(PROTOCOL, external);
	}
	_state->updateState(MAPPING_CONFIGURATION, "Setting up port mapping on UPnP gateway.");
	VXF_LOG_INFO("Setting up port forwarding through gateway \"%s\", service \"%s\". Local address is: %s:%d)",
		_urls.controlURL, _data.first.servicetype, _lanAddress, localPort);
	const int added = addPortMapping(PROTOCOL, NAME, localPort, external);
	_mappedPort = added > 0 ? added : 0;
	if (added < 1)
	{
		VXF_LOG_ERROR("Port forwarding failed. Make sure UPnP is enabled on your router!\n");
		_mappedPort = 0;
		return false;
	}
	String client;
	int checkedPort = 0;
	if (getSpecificPortMappingEntry(PROTOCOL, _mappedPort, client, checkedPort))
	{
		if (checkedPort == localPort)
		{
			VXF_LOG_INFO("Port forwarding successful! External address %s:%d is now forwarded to %s:%d\n",
				_externalAddress, _mappedPort.load(), _lanAddress, checkedPort);
			return true;
		}
		VXF_LOG_ERROR("Port forwarding failed! Gateway returned invalid local port (%d instead of %d) via reverse check!\n",
			checkedPort, localPort);
		_mappedPort = 0;
		return false;
	}
	int rescanInternal = localPort;
	int rescanExternal = 0;
	if (isMapped(PROTOCOL, NAME, _lanAddress, rescanInternal, rescanExternal) && rescanExternal == _mappedPort)
		return true;
	VXF_LOG_ERROR("Port forwarding failed! Gateway returned invalid local port!\n");
	_mappedPort = 0;
	return false;
}

bool UPnPPortMapper::unmapPort()
{
	if (!isAvailable())
	{
		VXF_LOG_ERROR("Port unmapping failed, gateway has not been detected!\n");
		return false;
	}
	if (_mappedPort <= 0)
	{
		VXF_LOG_ERROR("Port unmapping failed, remote port is invalid!\n");
		return false;
	}
	beginOperation();
	_state->updateState(MAPPING_DEREGISTRATION, "Stopping port mapping on UPnP gateway.");
	deletePortMapping(PROTOCOL, _mappedPort);
	VXF_LOG_DEBUG("Stopping port forwarding through gateway \"%s\", service \"%s\"\n", _urls.controlURL,
		_data.first.servicetype);
	_mappedPort = 0;
	endOperation();
	return true;
}

} } } } // namespace Vornex::Tindral::Networking::PortMapping
