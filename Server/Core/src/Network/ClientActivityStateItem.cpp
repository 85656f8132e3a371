/*
 * Keeps a map of client entries by id and publishes it as JSON to ManagerState under the item's
 * class name. Changes are made under _mutex and end in publish(). Without coalescing, the calling
 * thread writes to the store before the change returns; with it, a background thread writes, and
 * changes made in quick succession may share one publication.
 */
#include "Vornex/Tindral/Network/ClientActivityStateItem.h"

#include "Vornex/Tindral/Model/ManagerState.h"

#include <Poco/ScopedUnlock.h>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ManagerState;

ClientActivityStateItem::Entry::Entry(): active(false)
{
}

ClientActivityStateItem::Entry::Entry(const String& path, const String& userName, const String& deviceName,
	const String& address, bool active):
	path(path),
	userName(userName),
	deviceName(deviceName),
	address(address),
	active(active)
{
}

bool ClientActivityStateItem::Entry::operator==(const Entry& other) const
{
	return path == other.path && userName == other.userName && deviceName == other.deviceName &&
		address == other.address && active == other.active;
}

ClientActivityStateItem::ClientActivityStateItem(const char* listKey, const char* idKey, bool coalescePublications):
	_listKey(listKey),
	_idKey(idKey),
	_coalesce(coalescePublications),
	_pending(false),
	_stopping(false)
{
}

ClientActivityStateItem::~ClientActivityStateItem()
{
	{
		// This scope must end before the join: the publisher needs the lock to wake up and see
		// _stopping, so joining with it held would deadlock.
		Poco::Mutex::ScopedLock lock(_mutex);
		_stopping = true;
		_changed.broadcast();
	}
	// A change not yet published is dropped: at exit the store may be gone.
	if (_publisher.joinable())
		_publisher.join();
}

void ClientActivityStateItem::serialize(Json::Value& target) const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	serializeEntries(_entries, target);
}

void ClientActivityStateItem::serializeEntries(const Entries& entries, Json::Value& target) const
{
	// An empty map is written as JSON null, not as an empty array. deserialize() reads both back
	// as no entries.
	if (entries->empty())
	{
		target[_listKey] = Json::Value();
		return;
	}
	Json::Value list(Json::arrayValue);
	for (const auto& entry: *entries)
	{
		Json::Value element(Json::objectValue);
		element[_idKey] = entry.first;
		element["path"] = entry.second.path;
		element["userName"] = entry.second.userName;
		element["deviceName"] = entry.second.deviceName;
		element["address"] = entry.second.address;
		element["active"] = entry.second.active;
		list.append(element);
	}
	target[_listKey] = list;
}

// Replaces the current entries and does not publish; entriesChanged() can do that afterwards.
// Members missing from an element become empty strings or false, and of two elements with the same
// id the later one wins.
void ClientActivityStateItem::deserialize(const Json::Value& source)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_entries->clear();
	for (const Json::Value& element: source[_listKey])
	{
		Entry entry(element["path"].asString(), element["userName"].asString(), element["deviceName"].asString(),
			element["address"].asString(), element["active"].asBool());
		(*_entries)[element[_idKey].asString()] = entry;
	}
}

// Removing replacedId and storing the new entry share one publication, so the store does not see a
// state between the two. If both ids are equal, the entry is simply replaced.
void ClientActivityStateItem::addEntry(const String& id, const Entry& entry, const String& replacedId)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!replacedId.empty())
		_entries->erase(replacedId);
	(*_entries)[id] = entry;
	publish();
}

void ClientActivityStateItem::removeEntry(const String& id)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_entries->erase(id);
	publish();
}

void ClientActivityStateItem::setActive(const String& id, bool active)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	auto it = _entries->find(id);
	// An unknown id or an unchanged flag causes no publication, unlike removeEntry(), which
	// publishes even if nothing was erased.
	if (it == _entries->end() || it->second.active == active)
		return;
	it->second.active = active;
	publish();
}

ClientActivityStateItem::Entries ClientActivityStateItem::activeEntries() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	Entries result;
	for (const auto& entry: *_entries)
	{
		if (entry.second.active)
			result->insert(entry);
	}
	return result;
}

ClientActivityStateItem::Entries ClientActivityStateItem::entries() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _entries;
}

void ClientActivityStateItem::entriesChanged()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	publish();
}

// The caller holds _mutex. The class name is cached before the publisher thread starts, because
// that thread reads it without the lock.
void ClientActivityStateItem::publish()
{
	// Called from the public methods, so the object is whole here.
	if (_className.empty())
		_className = getClassName();
	if (!_coalesce)
	{
		// With the item's lock held, so the store always ends with the
		// latest publication (lock order: item, then store).
		publishEntries(_entries);
		return;
	}
	// The flag holds no count: three changes made while the publisher is writing lead to one more
	// publication, with the state after the third.
	_pending = true;
	if (!_publisher.joinable())
		_publisher = std::thread(&ClientActivityStateItem::runPublisher, this);
	_changed.signal();
}

void ClientActivityStateItem::publishEntries(const Entries& entries)
{
	Json::Value json(Json::objectValue);
	json["class"] = _className;
	serializeEntries(entries, json);
	ManagerState::instance().setValue(_className, json, true);
}

void ClientActivityStateItem::runPublisher()
{
	// The only publisher of a coalescing item, so publications reach the
	// store in order; the lock is held only to copy the entries.
	Poco::Mutex::ScopedLock lock(_mutex);
	while (true)
	{
		while (!_pending && !_stopping)
			_changed.wait(_mutex);
		if (_stopping)
			return;
		// Cleared before the lock is released, so a change made during the write sets it again and
		// is published in the next round.
		_pending = false;
		const Entries entries(_entries);
		// Takes the lock again at the end of each round, as the wait above needs it held.
		Poco::ScopedUnlock<Poco::Mutex> unlock(_mutex);
		publishEntries(entries);
	}
}

} } } // namespace Vornex::Tindral::Network
