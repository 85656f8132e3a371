/*
 * Writes Value objects, property containers and item ids as JSON. Types that JSON lacks (buffer,
 * fraction and timestamp) become objects with a type marker, by which JsonDeserializer recognizes
 * them. The container methods call serializeValue for each member, build their result aside and
 * swap it into the output at the end.
 */
#include "Vornex/Tindral/Model/JsonSerializer.h"

#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/PropertyContainer.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>

#include <cstdint>
#include <cstring>

using Vornex::Foundation::Map;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

// The marker is an ordinary member name shared with the reader, so changing it would make texts
// already written read back as empty values.
const String JsonSerializer::TYPE_PROPERTY("__type__");

namespace {

// Keeps the low 32 bits, read as signed: 5 stays 5, 4294967295 becomes -1 and 4294967297 becomes
// 1. The result therefore fits the asInt call in the reader.
Json::Value lowInt32(Poco::Int64 value)
{
	return Json::Value(static_cast<Json::Int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))));
}

} // namespace

void JsonSerializer::serializeValue(const Value& value, Json::Value& json)
{
	switch (value.type())
	{
	case Value::TYPE_EMPTY:
		json = Json::Value();
		break;
	case Value::TYPE_STRING:
		json = Json::Value(value.stringValue().c_str());
		break;
	case Value::TYPE_NUMBER:
		json = Json::Value(value.numberValue());
		break;
	case Value::TYPE_BOOLEAN:
		json = Json::Value(value.boolValue());
		break;
	case Value::TYPE_BUFFER:
		json = Json::Value(Json::objectValue);
		json[TYPE_PROPERTY] = "buffer";
		json["value"] = value.bufferValue().base64();
		json["mimeType"] = value.mimeType();
		break;
	case Value::TYPE_FRACTION:
		json = Json::Value(Json::objectValue);
		json[TYPE_PROPERTY] = "fraction";
		json["num"] = lowInt32(value.fractionValue().numerator);
		json["den"] = lowInt32(value.fractionValue().denominator);
		break;
	case Value::TYPE_TIMESTAMP:
		json = Json::Value(Json::objectValue);
		json[TYPE_PROPERTY] = "timestamp";
		// The RFC 1123 format has whole seconds, so a fraction of a second is not carried over.
		json["value"] = Poco::DateTimeFormatter::format(value.timestampValue(), Poco::DateTimeFormat::RFC1123_FORMAT);
		break;
	}
}

void JsonSerializer::serializeValueMap(const Map<String, Value>& map, Json::Value& json)
{
	// No entries give null rather than an empty object; deserializeValueMap turns that back into
	// an empty map.
	if (map.empty())
	{
		json = Json::Value();
		return;
	}
	Json::Value object(Json::objectValue);
	for (Map<String, Value>::const_iterator it = map.begin(); it != map.end(); ++it)
		serializeValue(it->second, object[it->first]);
	// Swapping last means json keeps its former content if an exception leaves the loop.
	json.swap(object);
}

void JsonSerializer::serializePropertyContainer(const PropertyContainer& container, Json::Value& json)
{
	const Set<String> names = container.propertyNames();
	if (names.empty())
	{
		json = Json::Value();
		return;
	}
	Json::Value object(Json::objectValue);
	// The empty value is the fallback passed to property. The look-up in object creates the
	// member, and serializeValue then fills it in place.
	for (Set<String>::const_iterator it = names.begin(); it != names.end(); ++it)
		serializeValue(container.property(*it, Value::emptyValue()), object[*it]);
	json.swap(object);
}

void JsonSerializer::serializeItemId(const ItemId& itemId, Json::Value& json)
{
	Json::Value object(Json::objectValue);
	object["loaderId"] = itemId.loaderId();
	object["serverId"] = itemId.serverId();
	// The "properties" member is there even without properties, holding null.
	serializePropertyContainer(itemId, object["properties"]);
	json.swap(object);
}

} } } // namespace Vornex::Tindral::Model
