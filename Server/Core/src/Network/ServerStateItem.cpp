/*
 * Holds the server's state and copies it as JSON into the ManagerState store after each update.
 * The update methods change their fields and call publish() under one lock, and the getters return
 * by value under the same lock. serialize() and deserialize() must agree on the field names.
 * deserialize() fills the item without publishing it.
 */
#include "Vornex/Tindral/Network/ServerStateItem.h"

#include "Vornex/Tindral/Model/ManagerState.h"

#include <utility>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::EnumString;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::ManagerState;

const String ServerStateItem::_className("ServerStateItem");

// Until the first update the item reads as undefined, with port -1.
ServerStateItem::ServerStateItem():
	_state(eServerUndefined),
	_localPort(-1),
	_portMapping(false),
	_externalAccess(false)
{
}

ServerStateItem::~ServerStateItem()
{
}

const String& ServerStateItem::getClassNameStatic()
{
	return _className;
}

String ServerStateItem::getClassName() const
{
	return _className;
}

void ServerStateItem::serialize(Json::Value& target) const
{
	// Poco::Mutex is recursive, so a thread that already holds the lock in an update method can
	// enter here as well.
	Poco::Mutex::ScopedLock lock(_mutex);
	target["State"] = EnumString<ServerState>::from(_state);
	target["LocalPort"] = _localPort;
	target["Pin"] = _pin;
	target["PortMapping"] = _portMapping;
	target["ExternalAccess"] = _externalAccess;
	// Made an array explicitly, so that an empty list is written as [] rather than null.
	Json::Value interfaces(Json::arrayValue);
	for (const String& address: *_localInterfaces)
		interfaces.append(address);
	target["LocalInterfaces"] = interfaces;
	target["RemoteInterface"] = _remoteInterface;
}

void ServerStateItem::deserialize(const Json::Value& source)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	const Json::Value& state = source["State"];
	// Only State is required; without it the item keeps its old values. Other missing fields read
	// as null and become 0, "" or false, so a missing LocalPort gives 0, not the initial -1.
	if (state.isNull())
	{
		VXF_LOG_ERROR("deserialize() failed, json structure doesn't contain all required fields");
		return;
	}
	EnumString<ServerState>::to(_state, state.asString());
	_localPort = source["LocalPort"].asInt();
	_pin = source["Pin"].asString();
	_portMapping = source["PortMapping"].asBool();
	_externalAccess = source["ExternalAccess"].asBool();
	_localInterfaces->clear();
	const Json::Value& interfaces = source["LocalInterfaces"];
	// Anything but an array leaves the list cleared.
	if (interfaces.isArray())
	{
		for (const Json::Value& address: interfaces)
			_localInterfaces->push_back(address.asString());
	}
	_remoteInterface = source["RemoteInterface"].asString();
}

// The five values change under one lock, so neither a getter nor the publication sees a new port
// with an old pin.
void ServerStateItem::updateState(const ServerState& state, const int& port, const String& pin, const bool& portMapping,
	const bool& externalAccess)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_state = state;
	_localPort = port;
	_pin = pin;
	_portMapping = portMapping;
	_externalAccess = externalAccess;
	publish();
}

void ServerStateItem::updateLocalInterfaces(Interfaces interfaces)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	// The list came by value; the swap takes it over and leaves the old one to the parameter.
	_localInterfaces.swap(interfaces);
	publish();
}

void ServerStateItem::updateRemoteInterface(const String& remoteInterface)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_remoteInterface = remoteInterface;
	publish();
}

ServerState ServerStateItem::state() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _state;
}

int ServerStateItem::localPort() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _localPort;
}

String ServerStateItem::pin() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _pin;
}

bool ServerStateItem::portMapping() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _portMapping;
}

bool ServerStateItem::externalAccess() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _externalAccess;
}

ServerStateItem::Interfaces ServerStateItem::localInterfaces() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _localInterfaces;
}

String ServerStateItem::remoteInterface() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _remoteInterface;
}

// Stores the whole item under its class name, whichever field changed.
void ServerStateItem::publish()
{
	// Called with the item's lock held, so the store always ends with the
	// latest publication (lock order: item, then store).
	ManagerState::instance().setValue(getClassName(), toJson(), false);
}

} } } // namespace Vornex::Tindral::Network
