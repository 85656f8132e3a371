/*
 * Turns JSON back into Value objects, value maps and item ids. Plain JSON scalars map straight to
 * a Value, while an object is read by the type marker that JsonSerializer writes into it. An item
 * id reads its properties as a value map, and a value map converts its members one at a time
 * through deserializeValue.
 */
#include "Vornex/Tindral/Model/JsonDeserializer.h"

#include "Vornex/Tindral/Model/JsonSerializer.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::Map;
using Vornex::Foundation::Pick;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

// A missing member and an explicit null both give an empty String, because the const look-up
// yields a null value for an unknown name. An array or object here makes asString throw.
String memberText(const Json::Value& object, const char* name)
{
	const Json::Value& member = object[name];
	return member.isNull() ? String() : String(member.asString());
}

Value readTyped(const Json::Value& json)
{
	const Json::Value& type = json[JsonSerializer::TYPE_PROPERTY];
	if (!type.isString())
		return Value();
	const std::string name = type.asString();
	if (name == "fraction")
	{
		const Json::Value& num = json["num"];
		const Json::Value& den = json["den"];
		// asInt throws outside the 32-bit range, which the serializer's lowInt32 keeps to. An
		// absent part counts as 0.
		return Value(Fraction(num.isNull() ? 0 : num.asInt(), den.isNull() ? 0 : den.asInt()));
	}
	if (name == "timestamp")
	{
		int timeZone = 0;
		Poco::DateTime time = Poco::DateTimeParser::parse(Poco::DateTimeFormat::RFC1123_FORMAT, memberText(json, "value"), timeZone);
		// The parsed time is still local to the zone in the text. With "+0200", timeZone is 7200
		// seconds and 12:00 becomes 10:00 UTC; without this step the timestamp would be off by the
		// zone.
		time.makeUTC(timeZone);
		return Value(time.timestamp());
	}
	if (name == "buffer")
		return Value(Buffer::fromBase64(memberText(json, "value")), memberText(json, "mimeType"));
	return Value();
}

} // namespace

Pick<Value> JsonDeserializer::deserializeValue(const Json::Value& json)
{
	Value value;
	// Null, arrays and objects without a known type marker end as an empty Value instead of an
	// error. Integers become doubles, so beyond 2^53 their low digits can change.
	if (json.isNull())
		;
	else if (json.isNumeric())
		value = Value(json.asDouble());
	else if (json.isString())
		value = Value(String(json.asString()));
	else if (json.isBool())
		value = Value(json.asBool());
	else if (json.isObject())
		value = readTyped(json);
	return Pick<Value>(value);
}

Pick<Map<String, Value> > JsonDeserializer::deserializeValueMap(const Json::Value& json)
{
	Map<String, Value> map;
	// The serializer writes an empty map as null, so null or a missing member reads back as an
	// empty map.
	if (!json.isNull())
	{
		if (!json.isObject())
			throw Poco::DataFormatException("A value map must be a JSON object");
		for (Json::Value::const_iterator it = json.begin(); it != json.end(); ++it)
			map[String(it.name())] = Value(deserializeValue(*it));
	}
	return Pick<Map<String, Value> >(map);
}

Pick<ItemId> JsonDeserializer::deserializeItemId(const Json::Value& json)
{
	ItemId itemId(memberText(json, "loaderId"), memberText(json, "serverId"));
	Map<String, Value> properties(deserializeValueMap(json["properties"]));
	itemId.setProperties(properties);
	return Pick<ItemId>(itemId);
}

} } } // namespace Vornex::Tindral::Model
