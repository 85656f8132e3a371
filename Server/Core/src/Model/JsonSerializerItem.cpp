/*
 * Writes media information and whole items as JSON, the form that JsonDeserializer reads back. An
 * item nests its media information through serializeMediaInfo, and properties go through
 * serializePropertyContainer. A null pointer becomes JSON null in both methods, and the result is
 * swapped into the output when complete.
 */
#include "Vornex/Tindral/Model/JsonSerializer.h"

#include "Vornex/Tindral/Model/Item.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

void JsonSerializer::serializeMediaInfo(const AutoPtr<MediaInfo>& mediaInfo, Json::Value& json)
{
	if (!mediaInfo)
	{
		json = Json::Value();
		return;
	}

	Json::Value object(Json::objectValue);

	// The look-up creates the member as null, and the first append turns it into an array. Without
	// streams it stays null, which the reader accepts as an empty list.
	Json::Value& streams = object["streams"];
	for (MediaInfo::StreamList::const_iterator it = mediaInfo->streams.begin(); it != mediaInfo->streams.end(); ++it)
	{
		// Null entries are left out, so positions in the JSON can differ from those in the stream
		// list.
		if (!*it)
			continue;
		Json::Value stream(Json::objectValue);
		stream["name"] = (*it)->name;
		stream["type"] = static_cast<int>((*it)->type);
		serializePropertyContainer(**it, stream["properties"]);
		streams.append(stream);
	}

	if (!mediaInfo->errors.empty())
	{
		Json::Value& errors = object["errors"];
		for (Set<String>::const_iterator it = mediaInfo->errors.begin(); it != mediaInfo->errors.end(); ++it)
			errors.append(Json::Value(*it));
	}

	Json::Value& properties = object["properties"];
	serializePropertyContainer(*mediaInfo, properties);
	// Must follow serializePropertyContainer, which replaces the whole object. Indexed values so
	// win over ordinary properties of the same name, and if there were none, the first assignment
	// turns the null into an object. The reader removes these names again.
	const Set<String>& indexNames = MediaInfo::indexedPropertyNames();
	for (Set<String>::const_iterator it = indexNames.begin(); it != indexNames.end(); ++it)
		properties[*it] = mediaInfo->indexedProperty(*it);

	object["mediaInfoType"] = static_cast<int>(mediaInfo->type);
	object["resourceHash"] = mediaInfo->resourceHash;

	json.swap(object);
}

void JsonSerializer::serializeItem(const AutoPtr<Item>& item, Json::Value& json)
{
	if (!item)
	{
		json = Json::Value();
		return;
	}

	Json::Value object(Json::objectValue);
	object["itemId"] = item->itemId.serialize();
	// Optional members are left out when empty; the reader then keeps its default or an empty
	// text.
	if (!item->originalItemId.isEmpty())
		object["originalItemId"] = item->originalItemId.serialize();
	if (!item->originalResourceHash.empty())
		object["originalResourceHash"] = item->originalResourceHash;
	object["itemClass"] = item->itemClass;
	serializePropertyContainer(*item, object["properties"]);
	serializeMediaInfo(item->mediaInfo, object["mediaInfo"]);
	json.swap(object);
}

} } } // namespace Vornex::Tindral::Model
