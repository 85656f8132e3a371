/*
 * Holds a table of sessions by id and publishes it as JSON to a ManagerState. Adding or removing a
 * session changes the table and publishes under one lock, while deserialize() replaces the table
 * without publishing. The same lock guards reading, so serialize() writes a consistent table.
 */
#include "Vornex/Tindral/Network/ManagerStateSessions.h"

#include "Vornex/Tindral/Model/ManagerState.h"

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ManagerState;

const String ManagerStateSessions::_className("ManagerStateSessions");

ManagerStateSessions::Session::Session()
{
}

ManagerStateSessions::Session::Session(const String& userName, const String& deviceName, const String& address):
	userName(userName),
	deviceName(deviceName),
	address(address)
{
}

bool ManagerStateSessions::Session::operator==(const Session& other) const
{
	return userName == other.userName && deviceName == other.deviceName && address == other.address;
}

ManagerStateSessions::ManagerStateSessions(): _store(nullptr)
{
}

// The store is not owned and has to outlive this item; null means that publish() uses the shared
// ManagerState.
ManagerStateSessions::ManagerStateSessions(ManagerState* store): _store(store)
{
}

ManagerStateSessions::~ManagerStateSessions()
{
}

const String& ManagerStateSessions::getClassNameStatic()
{
	return _className;
}

String ManagerStateSessions::getClassName() const
{
	return _className;
}

void ManagerStateSessions::serialize(Json::Value& target) const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	// An empty table is written as JSON null, not as an empty array. deserialize() reads it back
	// as no sessions, since looping over null yields nothing.
	if (_sessions->empty())
	{
		target["sessions"] = Json::Value();
		return;
	}
	Json::Value list(Json::arrayValue);
	for (const auto& entry: *_sessions)
	{
		Json::Value session(Json::objectValue);
		session["sessionId"] = entry.first;
		session["userName"] = entry.second.userName;
		session["deviceName"] = entry.second.deviceName;
		session["address"] = entry.second.address;
		list.append(session);
	}
	target["sessions"] = list;
}

void ManagerStateSessions::deserialize(const Json::Value& source)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_sessions->clear();
	const Json::Value& list = source["sessions"];
	// If a sessionId occurs twice, the later element replaces the earlier one.
	for (const Json::Value& element: list)
	{
		Session session(element["userName"].asString(), element["deviceName"].asString(), element["address"].asString());
		(*_sessions)[element["sessionId"].asInt()] = session;
	}
}

void ManagerStateSessions::addSession(int id, const Session& session)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	(*_sessions)[id] = session;
	publish();
}

// An unknown id leaves the table as it was, but the state is still published.
void ManagerStateSessions::removeSession(int id)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_sessions->erase(id);
	publish();
}

void ManagerStateSessions::sessionsChanged()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	publish();
}

ManagerStateSessions::Sessions ManagerStateSessions::sessions() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _sessions;
}

void ManagerStateSessions::publish()
{
	// Called with the item's lock held, so the store always ends with the
	// latest publication (lock order: item, then store).
	ManagerState& store = _store ? *_store : ManagerState::instance();
	// The class name is the key in the store, so each publication replaces the whole table.
	// Poco::Mutex is recursive, so the same thread may lock this item again while the JSON is
	// built.
	store.setValue(getClassName(), toJson(), true);
}

} } } // namespace Vornex::Tindral::Network
