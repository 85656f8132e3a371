/*
 * Rebuilds media information and items from JSON, the counterpart of serializeMediaInfo and
 * serializeItem. An item reads its own members first and then hands its nested media information
 * to deserializeMediaInfo. Both return a null pointer for JSON null and throw a
 * DataFormatException for anything else that is not an object. Property maps go through
 * deserializeValueMap.
 */
#include "Vornex/Tindral/Model/JsonDeserializer.h"

#include "Vornex/Tindral/Model/Item.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

#include <Poco/Exception.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Map;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

// Has to run before the first member look-up by name on json that comes from outside.
void requireObject(const Json::Value& json, const char* what)
{
	// A member look-up on anything else would read garbage or abort.
	if (!json.isObject())
		throw Poco::DataFormatException(std::string(what) + " must be a JSON object");
}

void requireArrayOrNull(const Json::Value& json, const char* what)
{
	// Null passes because its size is 0: the loops that follow then run zero times, just as for an
	// empty array.
	if (!json.isNull() && !json.isArray())
		throw Poco::DataFormatException(std::string(what) + " must be a JSON array");
}

String memberText(const Json::Value& object, const char* name)
{
	const Json::Value& member = object[name];
	return member.isNull() ? String() : String(member.asString());
}

// A missing or null member counts as 0, so an absent "type" selects the enumerator with the value
// 0.
int memberInt(const Json::Value& object, const char* name)
{
	const Json::Value& member = object[name];
	return member.isNull() ? 0 : member.asInt();
}

} // namespace

AutoPtr<MediaInfo> JsonDeserializer::deserializeMediaInfo(const Json::Value& json)
{
	if (json.isNull())
		return AutoPtr<MediaInfo>();
	requireObject(json, "Media information");

	MediaInfo::Ptr mediaInfo(new MediaInfo);

	const Json::Value& streams = json["streams"];
	requireArrayOrNull(streams, "\"streams\"");
	for (Json::ArrayIndex i = 0; i < streams.size(); ++i)
	{
		const Json::Value& element = streams[i];
		// Each element is checked before use, so one bad stream rejects the whole media
		// information. The object built so far is released by its smart pointer when the exception
		// leaves.
		requireObject(element, "A stream");
		MediaInfo::Stream::Ptr stream(new MediaInfo::Stream(
			static_cast<MediaInfo::Stream::Type>(memberInt(element, "type")), memberText(element, "name")));
		Map<String, Value> properties(deserializeValueMap(element["properties"]));
		stream->properties() = properties;
		mediaInfo->addStream(stream);
	}

	const Json::Value& errors = json["errors"];
	requireArrayOrNull(errors, "\"errors\"");
	// The errors form a set, so a text listed twice is kept once.
	for (Json::ArrayIndex i = 0; i < errors.size(); ++i)
		mediaInfo->errors->insert(String(errors[i].asString()));

	Map<String, Value> properties(deserializeValueMap(json["properties"]));
	// serializeMediaInfo adds the indexed properties to the same "properties" object as the
	// ordinary ones. They are taken out again here, before setProperties, or they would be stored
	// as ordinary properties after a round trip.
	const Set<String>& indexNames = MediaInfo::indexedPropertyNames();
	for (Set<String>::const_iterator it = indexNames.begin(); it != indexNames.end(); ++it)
		properties->erase(*it);
	mediaInfo->setProperties(properties);

	mediaInfo->type = static_cast<MediaInfo::Type>(memberInt(json, "mediaInfoType"));
	mediaInfo->resourceHash = memberText(json, "resourceHash");
	return mediaInfo;
}

AutoPtr<Item> JsonDeserializer::deserializeItem(const Json::Value& json)
{
	if (json.isNull())
		return AutoPtr<Item>();
	requireObject(json, "An item");

	Item::Ptr item(new Item);
	const Json::Value& itemId = json["itemId"];
	// Inside an item the ids are single strings made by ItemId::serialize, not the object form
	// that deserializeItemId reads. An absent id leaves the member as the Item constructor set it.
	if (!itemId.isNull())
		item->itemId = ItemId::deserialize(String(itemId.asString()));
	const Json::Value& originalItemId = json["originalItemId"];
	if (!originalItemId.isNull())
		item->originalItemId = ItemId::deserialize(String(originalItemId.asString()));
	item->originalResourceHash = memberText(json, "originalResourceHash");
	item->itemClass = memberText(json, "itemClass");
	Map<String, Value> properties(deserializeValueMap(json["properties"]));
	item->setProperties(properties);
	const Json::Value& mediaInfo = json["mediaInfo"];
	// With no media information the item keeps the pointer it was constructed with.
	if (!mediaInfo.isNull())
		item->mediaInfo = deserializeMediaInfo(mediaInfo);
	return item;
}

} } } // namespace Vornex::Tindral::Model
