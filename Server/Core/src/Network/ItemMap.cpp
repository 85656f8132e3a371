/*
 * Hands out random ids that stand for items, so that an item can be looked up without its real id.
 * The singleton keeps the id table, a per-user list in order of creation and the published
 * ItemMappings, and its mapping, unmapping and lookup methods change or read them under one mutex
 * to keep them in step. The JSON handler exposes mapping and unmapping to authenticated users.
 */
#include "Vornex/Tindral/Network/ItemMap.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/UUIDGenerator.h>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ItemLoader;

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

Vornex::Foundation::SingletonHolder<ItemMap> holder;

// The object test comes first because Json::Value does not allow member access on other types such
// as arrays. A missing or null member gives an empty string.
String memberText(const Json::Value& params, const char* name)
{
	if (!params.isObject() || !params.isMember(name) || params[name].isNull())
		return String();
	return params[name].asString();
}

} // namespace

ItemMap& ItemMap::instance()
{
	return *holder.get();
}

ItemMap::ItemMap()
{
}

ItemMap::~ItemMap()
{
}

// Mapping the same item twice gives two independent ids, since no existing entry is looked for.
String ItemMap::mapItemId(const ItemId& itemId, const String& userId, const JsonHandler::RequestContext& context)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	// Mapped ids are capabilities: random, never derived from time or host.
	const String mappedId = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
	MapEntry entry;
	entry.itemId = itemId;
	entry.userId = userId;
	(*_entries)[mappedId] = entry;
	std::list<String>& order = _userOrder[userId];
	order.push_back(mappedId);
	// Mappings never expire: without a bound, a client that maps in a loop
	// would grow the map and every publication of it without end.
	String oldest;
	// The new id is already in the list, so a user at the limit goes one over and loses the oldest
	// id, which returns the count to the limit. Below the limit oldest stays empty.
	if (order.size() > MAX_MAPPINGS_PER_USER)
	{
		oldest = order.front();
		order.pop_front();
		_entries->erase(oldest);
	}
	ItemMappings::Mapping mapping(ItemLoader::pathForId(itemId), context.userName, context.deviceName,
		context.request.clientAddress().host().toString(), false);
	// The new mapping and the evicted id are passed in one call, so the published set follows the
	// table in a single step.
	_mappings.addMapping(mappedId, mapping, oldest);
	return mappedId;
}

// False means that the id belongs to another user, and nothing is changed. An unknown id gives
// true, so unmapping twice succeeds both times.
bool ItemMap::unmapItemId(const String& mappedId, const String& userId)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	auto it = _entries->find(mappedId);
	if (it != _entries->end() && it->second.userId != userId)
		return false;
	removeEntry(mappedId);
	_mappings.removeMapping(mappedId);
	return true;
}

// Must be called with _mutex held, as unmapItemId() does. An unknown id is ignored. The user's
// list is dropped once empty, and the entry is erased last because its userId is needed to find
// that list.
void ItemMap::removeEntry(const String& mappedId)
{
	auto it = _entries->find(mappedId);
	if (it == _entries->end())
		return;
	auto order = _userOrder.find(it->second.userId);
	if (order != _userOrder.end())
	{
		order->second.remove(mappedId);
		if (order->second.empty())
			_userOrder.erase(order);
	}
	_entries->erase(it);
}

// A lookup also marks the mapping active, and does so before knowing whether the id exists. For an
// unknown id both the result and userId come back empty.
ItemId ItemMap::getItemId(const String& mappedId, String& userId)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_mappings.setActive(mappedId, true);
	auto it = _entries->find(mappedId);
	if (it == _entries->end())
	{
		userId = String();
		return ItemId();
	}
	userId = it->second.userId;
	return it->second.itemId;
}

ItemMappings& ItemMap::mappings()
{
	return _mappings;
}

ItemMapRequestHandler::ItemMapRequestHandler()
{
}

ItemMapRequestHandler::~ItemMapRequestHandler()
{
}

void ItemMapRequestHandler::registerHandlers(JsonRequestHandlerFactory& factory)
{
	// One handler object is registered under both names, which is why handleMethod() has to branch
	// on the method.
	Vornex::Foundation::AutoPtr<JsonHandler> handler(new ItemMapRequestHandler);
	factory.registerHandlerForMethod("mapItem", handler);
	factory.registerHandlerForMethod("unmapItem", handler);
}

// mapItem returns the new id as a string, while a successful unmapItem returns a null value. The
// owner is taken from the request context, not from the parameters, so a caller cannot name
// another user.
Json::Value ItemMapRequestHandler::handleMethod(const String& method, const Json::Value& params, String&,
	const RequestContext& context)
{
	if (method == "mapItem")
	{
		const ItemId itemId = ItemId::deserialize(memberText(params, "itemId"));
		return Json::Value(ItemMap::instance().mapItemId(itemId, context.userId, context));
	}
	// Only the account that made a mapping may end it.
	if (method == "unmapItem" && !ItemMap::instance().unmapItemId(memberText(params, "mappedId"), context.userId))
		throw AuthenticationException(0);
	return Json::Value();
}

// Both methods rely on context.userId for ownership, so the caller has to be logged in.
bool ItemMapRequestHandler::needsAuthentication()
{
	return true;
}

bool ItemMapRequestHandler::localhostOnly()
{
	return false;
}

} } } // namespace Vornex::Tindral::Network
