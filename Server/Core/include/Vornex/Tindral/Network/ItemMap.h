#ifndef Vornex_Tindral_Network_ItemMap_INCLUDED
#define Vornex_Tindral_Network_ItemMap_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Network/ItemMappings.h"
#include "Vornex/Tindral/Network/JsonHandler.h"

#include <Poco/Mutex.h>

#include <list>
#include <map>

namespace Vornex {
namespace Tindral {
namespace Network {

class JsonRequestHandlerFactory;

class ItemMap
	/// Mapped ids: random identifiers that stand for one item and the
	/// account that asked for it, so that the item's file can be fetched
	/// from "/itemDirectStream" without credentials, also over plain HTTP.
	/// In memory only; every mapping is mirrored in the "ItemMappings" state
	/// item. Lock order: the map, then the state item, then the shared state.
{
public:
	struct MapEntry
	{
		Model::ItemId itemId;
		Vornex::Foundation::String userId;
	};

	enum
	{
		MAX_MAPPINGS_PER_USER = 100 /// beyond it a user's oldest mapping goes
	};

	static ItemMap& instance();
		/// The process's map, created on first use.

	ItemMap();
	~ItemMap();

	Vornex::Foundation::String mapItemId(const Model::ItemId& itemId, const Vornex::Foundation::String& userId,
		const JsonHandler::RequestContext& context);
		/// A new mapped id (a random UUID) for the item and account; the
		/// mapping is published inactive with the item's path and the
		/// caller's user name, device name and address. Access is checked
		/// whenever the id is used, not here. A user holds at most
		/// MAX_MAPPINGS_PER_USER mappings: the oldest one is dropped.

	bool unmapItemId(const Vornex::Foundation::String& mappedId, const Vornex::Foundation::String& userId);
		/// Forgets the mapping when it belongs to userId and republishes,
		/// also for an unknown id. False (nothing changed) when the mapping
		/// is another user's.

	Model::ItemId getItemId(const Vornex::Foundation::String& mappedId, Vornex::Foundation::String& userId);
		/// The mapped item and (in userId) its account; marks the mapping
		/// active. An unknown id gives the empty item id and an empty user.

	ItemMappings& mappings();
		/// The mirroring state item.

private:
	ItemMap(const ItemMap&) = delete;
	ItemMap& operator=(const ItemMap&) = delete;

	Poco::Mutex _mutex;
	void removeEntry(const Vornex::Foundation::String& mappedId);

	Vornex::Foundation::Map<Vornex::Foundation::String, MapEntry> _entries;
	std::map<Vornex::Foundation::String, std::list<Vornex::Foundation::String> > _userOrder; /// oldest first
	ItemMappings _mappings;
};

class ItemMapRequestHandler: public JsonHandler
	/// The JSON methods "mapItem" {"itemId"} -> mapped id and "unmapItem"
	/// {"mappedId"} -> null. Both need authentication.
{
public:
	ItemMapRequestHandler();

	static void registerHandlers(JsonRequestHandlerFactory& factory);
		/// One handler under "mapItem" and "unmapItem".

	Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
		Vornex::Foundation::String& error, const RequestContext& context) override;

	bool needsAuthentication() override;
		/// True.
	bool localhostOnly() override;
		/// False.

protected:
	~ItemMapRequestHandler() override;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ItemMap_INCLUDED
