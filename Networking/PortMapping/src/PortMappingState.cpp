#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"

#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Network/ManagerStateClassRegistration.h"

#include <mutex>

namespace Vornex {
namespace Foundation {

using namespace Vornex::Tindral::Networking::PortMapping;

template <>
void EnumString<IPortMapperStatus>::registerEnumerators()
{
	registerEnumerator(UNINITIALIZED, "UNINITIALIZED");
	registerEnumerator(SETTING_UP, "SETTING_UP");
	registerEnumerator(LOOKING_FOR_GATEWAY, "LOOKING_FOR_GATEWAY");
	registerEnumerator(GATEWAY_LOCATED, "GATEWAY_LOCATED");
	registerEnumerator(MAPPING_VERIFICATION, "MAPPING_VERIFICATION");
	registerEnumerator(MAPPING_CONFIGURATION, "MAPPING_CONFIGURATION");
	registerEnumerator(MAPPING_DEREGISTRATION, "MAPPING_DEREGISTRATION");
	registerEnumerator(MAPPING_SUCCEEDED, "MAPPING_SUCCEEDED");
	registerEnumerator(MAPPING_SUCCEEDED_DOUBLE_NAT, "MAPPING_SUCCEEDED_DOUBLE_NAT");
	registerEnumerator(MAPPING_FAILED, "MAPPING_FAILED");
	registerEnumerator(MAPPING_STOPPED, "MAPPING_STOPPED");
}

} } // namespace Vornex::Foundation

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

using Vornex::Foundation::EnumString;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::ManagerState;

const String PortMappingState::_className("PortMappingState");

PortMappingState::PortMappingState(): _status(UNINITIALIZED), _remotePort(0)
{
}

PortMappingState::~PortMappingState()
{
}

const String& PortMappingState::getClassNameStatic()
{
	return _className;
}

void PortMappingState::registerStateClass()
{
	static std::once_flag registered;
	std::call_once(registered, []
	{
		Network::ManagerStateClassRegistration::registerClass<PortMappingState>();
	});
}

String PortMappingState::getClassName() const
{
	return _className;
}

void PortMappingState::serialize(Json::Value& target) const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	target["Status"] = EnumString<IPortMapperStatus>::from(_status);
	target["RemotePort"] = _remotePort;
	target["Description"] = _description;
	Json::Value interfaces(Json::arrayValue);
	for (const String& address: *_interfaces)
		interfaces.append(address);
	target["Interfaces"] = interfaces;
}

void PortMappingState::deserialize(const Json::Value& source)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!source.isObject() || source["Status"].isNull() || source["Description"].isNull())
	{
		VXF_LOG_ERROR("deserialize() failed, json structure doesn't contain all required fields");
		return;
	}
	if (source["Status"].isString())
		EnumString<IPortMapperStatus>::to(_status, source["Status"].asString());
	const Json::Value& port = source["RemotePort"];
	_remotePort = port.isInt() ? port.asInt() : 0;
	_description = source["Description"].isString() ? String(source["Description"].asString()) : String();
	_interfaces->clear();
	const Json::Value& interfaces = source["Interfaces"];
	if (interfaces.isArray())
	{
		for (const Json::Value& address: interfaces)
			_interfaces->push_back(address.isString() ? String(address.asString()) : String());
	}
}

void PortMappingState::updateState(const IPortMapperStatus& status, const String& description)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_status = status;
	_description = description;
	publish();
}

void PortMappingState::updateRemotePortAndInterfaces(const int& port, const Interfaces& interfaces)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_remotePort = port;
	_interfaces = interfaces;
	publish();
}

String PortMappingState::statusAsText() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return EnumString<IPortMapperStatus>::from(_status);
}

IPortMapperStatus PortMappingState::status() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _status;
}

String PortMappingState::description() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _description;
}

int PortMappingState::remotePort() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _remotePort;
}

PortMappingState::Interfaces PortMappingState::interfaces() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _interfaces;
}

void PortMappingState::publish()
{
	// With the item's lock held: the store always ends with the latest
	// publication (lock order: item, then store).
	ManagerState::instance().setValue(getClassName(), toJson(), false);
}

} } } } // namespace Vornex::Tindral::Networking::PortMapping
