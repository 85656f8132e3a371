#ifndef Vornex_Tindral_Model_JsonDeserializer_INCLUDED
#define Vornex_Tindral_Model_JsonDeserializer_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/Value.h"

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class Item;
class MediaInfo;

class JsonDeserializer
	/// Reads the JSON forms that JsonSerializer writes. Stateless.
	///
	/// Errors pass to the caller: the JSON library's Json::LogicError for a
	/// member of the wrong kind, Poco::SyntaxException for a time that does
	/// not parse, Poco::DataFormatException for bad Base64 and for a map
	/// that is not a JSON object.
{
public:
	static Vornex::Foundation::Pick<Value> deserializeValue(const Json::Value& json);
		/// null, any number (as a double), a string, a boolean, or an object
		/// whose "__type__" names "buffer", "fraction" or "timestamp"; any
		/// other object, and an array, give the empty value.

	static Vornex::Foundation::Pick<Vornex::Foundation::Map<Vornex::Foundation::String, Value> > deserializeValueMap(const Json::Value& json);
		/// Every member of an object; null gives an empty map.

	static Vornex::Foundation::Pick<ItemId> deserializeItemId(const Json::Value& json);
		/// An id from "loaderId" and "serverId" (absent: empty; numbers and
		/// booleans as their text) with the map of "properties" merged in.

	// Media information and items (JsonDeserializerItem.cpp).

	static Vornex::Foundation::AutoPtr<MediaInfo> deserializeMediaInfo(const Json::Value& json);
		/// A new record from the form serializeMediaInfo() writes, without
		/// the "IDX_" index texts; null for JSON null.

	static Vornex::Foundation::AutoPtr<Item> deserializeItem(const Json::Value& json);
		/// A new item from the form serializeItem() writes (identifier
		/// texts read as ItemId::deserialize() does); null for JSON null.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_JsonDeserializer_INCLUDED
