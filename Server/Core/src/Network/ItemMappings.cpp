#include "Vornex/Tindral/Network/ItemMappings.h"

#include "Vornex/Tindral/Model/ManagerState.h"

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ManagerState;

const String ItemMappings::_className("ItemMappings");

ItemMappings::Mapping::Mapping(): active(false)
{
}

ItemMappings::Mapping::Mapping(const String& path, const String& userName, const String& deviceName, const String& address,
	bool active):
	path(path),
	userName(userName),
	deviceName(deviceName),
	address(address),
	active(active)
{
}

bool ItemMappings::Mapping::operator==(const Mapping& other) const
{
	return path == other.path && userName == other.userName && deviceName == other.deviceName &&
		address == other.address && active == other.active;
}

ItemMappings::ItemMappings()
{
}

ItemMappings::~ItemMappings()
{
}

const String& ItemMappings::getClassNameStatic()
{
	return _className;
}

String ItemMappings::getClassName() const
{
	return _className;
}

void ItemMappings::serialize(Json::Value& target) const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_entries->empty())
	{
		target["mappings"] = Json::Value();
		return;
	}
	Json::Value list(Json::arrayValue);
	for (const auto& entry: *_entries)
	{
		Json::Value element(Json::objectValue);
		element["mappingId"] = entry.first;
		element["path"] = entry.second.path;
		element["userName"] = entry.second.userName;
		element["deviceName"] = entry.second.deviceName;
		element["address"] = entry.second.address;
		element["active"] = entry.second.active;
		list.append(element);
	}
	target["mappings"] = list;
}

void ItemMappings::deserialize(const Json::Value& source)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_entries->clear();
	for (const Json::Value& element: source["mappings"])
	{
		Mapping entry(element["path"].asString(), element["userName"].asString(), element["deviceName"].asString(),
			element["address"].asString(), element["active"].asBool());
		(*_entries)[element["mappingId"].asString()] = entry;
	}
}

void ItemMappings::addMapping(const String& id, const Mapping& entry)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	(*_entries)[id] = entry;
	publish();
}

void ItemMappings::removeMapping(const String& id)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_entries->erase(id);
	publish();
}

void ItemMappings::setActive(const String& id, bool active)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	auto it = _entries->find(id);
	if (it == _entries->end() || it->second.active == active)
		return;
	it->second.active = active;
	publish();
}

ItemMappings::Mappings ItemMappings::activeMappings() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	Mappings result;
	for (const auto& entry: *_entries)
	{
		if (entry.second.active)
			result->insert(entry);
	}
	return result;
}

ItemMappings::Mappings ItemMappings::mappings() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _entries;
}

void ItemMappings::mappingsChanged()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	publish();
}

void ItemMappings::publish()
{
	// Called with the item's lock held, so the store always ends with the
	// latest publication (lock order: item, then store).
	ManagerState::instance().setValue(getClassName(), toJson(), true);
}

} } } // namespace Vornex::Tindral::Network
