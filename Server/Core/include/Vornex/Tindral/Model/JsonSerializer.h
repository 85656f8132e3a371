#ifndef Vornex_Tindral_Model_JsonSerializer_INCLUDED
#define Vornex_Tindral_Model_JsonSerializer_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/Value.h"

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class Item;
class ItemId;
class MediaInfo;
class PropertyContainer;

class JsonSerializer
	/// The JSON forms of values, value maps, property containers and item
	/// identifiers. Stateless; each operation replaces the JSON value it is
	/// given.
	///
	/// Values: empty as null, a string as a JSON string (up to its first
	/// zero byte), a number as a real number, a boolean as true or false;
	/// bytes, fractions and times as objects marked by TYPE_PROPERTY:
	/// {"__type__":"buffer","value":<Base64>,"mimeType":...},
	/// {"__type__":"fraction","num":<int32>,"den":<int32>},
	/// {"__type__":"timestamp","value":"Thu, 5 Mar 2015 14:07:59 GMT"}.
{
public:
	static const Vornex::Foundation::String TYPE_PROPERTY;
		/// "__type__"

	static void serializeValue(const Value& value, Json::Value& json);

	static void serializeValueMap(const Vornex::Foundation::Map<Vornex::Foundation::String, Value>& map, Json::Value& json);
		/// An object with one member per entry; null for an empty map.

	static void serializePropertyContainer(const PropertyContainer& container, Json::Value& json);
		/// The map form over the container's names and values.

	static void serializeItemId(const ItemId& itemId, Json::Value& json);
		/// {"loaderId":...,"properties":<map form>,"serverId":...}

	// Media information and items (JsonSerializerItem.cpp).

	static void serializeMediaInfo(const Vornex::Foundation::AutoPtr<MediaInfo>& mediaInfo, Json::Value& json);
		/// {"streams":[{"name","type","properties"}...] or null,
		/// "errors":[...] (only when there are errors), "properties":<map
		/// form with the eight "IDX_" index texts added>, "mediaInfoType",
		/// "resourceHash"}; null for a null pointer. The do-not-store flag
		/// is not written.

	static void serializeItem(const Vornex::Foundation::AutoPtr<Item>& item, Json::Value& json);
		/// {"itemId":<text form>, "originalItemId":<text form, only when
		/// not empty>, "originalResourceHash" (only when not empty),
		/// "itemClass", "properties":<map form>, "mediaInfo"}; null for a
		/// null pointer.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_JsonSerializer_INCLUDED
