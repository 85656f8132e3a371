#include "Vornex/Tindral/Network/LiveTranscodingSessions.h"

#include "Vornex/Tindral/Model/ManagerState.h"

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ManagerState;

const String LiveTranscodingSessions::_className("LiveTranscodingSessions");

LiveTranscodingSessions::Session::Session(): active(false)
{
}

LiveTranscodingSessions::Session::Session(const String& path, const String& userName, const String& deviceName, const String& address,
	bool active):
	path(path),
	userName(userName),
	deviceName(deviceName),
	address(address),
	active(active)
{
}

bool LiveTranscodingSessions::Session::operator==(const Session& other) const
{
	return path == other.path && userName == other.userName && deviceName == other.deviceName &&
		address == other.address && active == other.active;
}

LiveTranscodingSessions::LiveTranscodingSessions()
{
}

LiveTranscodingSessions::~LiveTranscodingSessions()
{
}

const String& LiveTranscodingSessions::getClassNameStatic()
{
	return _className;
}

String LiveTranscodingSessions::getClassName() const
{
	return _className;
}

void LiveTranscodingSessions::serialize(Json::Value& target) const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_entries->empty())
	{
		target["sessions"] = Json::Value();
		return;
	}
	Json::Value list(Json::arrayValue);
	for (const auto& entry: *_entries)
	{
		Json::Value element(Json::objectValue);
		element["sessionId"] = entry.first;
		element["path"] = entry.second.path;
		element["userName"] = entry.second.userName;
		element["deviceName"] = entry.second.deviceName;
		element["address"] = entry.second.address;
		element["active"] = entry.second.active;
		list.append(element);
	}
	target["sessions"] = list;
}

void LiveTranscodingSessions::deserialize(const Json::Value& source)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_entries->clear();
	for (const Json::Value& element: source["sessions"])
	{
		Session entry(element["path"].asString(), element["userName"].asString(), element["deviceName"].asString(),
			element["address"].asString(), element["active"].asBool());
		(*_entries)[element["sessionId"].asString()] = entry;
	}
}

void LiveTranscodingSessions::addSession(const String& id, const Session& entry)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	(*_entries)[id] = entry;
	publish();
}

void LiveTranscodingSessions::removeSession(const String& id)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_entries->erase(id);
	publish();
}

void LiveTranscodingSessions::setActive(const String& id, bool active)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	auto it = _entries->find(id);
	if (it == _entries->end() || it->second.active == active)
		return;
	it->second.active = active;
	publish();
}

LiveTranscodingSessions::Sessions LiveTranscodingSessions::activeSessions() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	Sessions result;
	for (const auto& entry: *_entries)
	{
		if (entry.second.active)
			result->insert(entry);
	}
	return result;
}

LiveTranscodingSessions::Sessions LiveTranscodingSessions::sessions() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _entries;
}

void LiveTranscodingSessions::sessionsChanged()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	publish();
}

void LiveTranscodingSessions::publish()
{
	// Called with the item's lock held, so the store always ends with the
	// latest publication (lock order: item, then store).
	ManagerState::instance().setValue(getClassName(), toJson(), true);
}

} } } // namespace Vornex::Tindral::Network
