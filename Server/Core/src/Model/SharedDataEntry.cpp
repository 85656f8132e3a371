#include "Vornex/Tindral/Model/SharedDataEntry.h"

#include "Vornex/Foundation/Buffer.h"

using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;

namespace Vornex {
namespace Tindral {
namespace Model {

SharedDataEntry::SharedDataEntry():
	type(0),
	dataVersion(0)
{
}


void SharedDataEntry::serialize(Json::Value& value) const
{
	value = Json::Value(Json::objectValue);
	value["userId"] = userId;
	value["clientId"] = clientId;
	// Signed, so that a time before 1970 reads back as the same time.
	value["timestamp"] = static_cast<Json::Int64>(timestamp.epochMicroseconds());
	value["type"] = type;
	if (!itemId.isNull())
		value["itemId"] = itemId.value();
	value["dataVersion"] = dataVersion;
	if (!stringData.isNull())
		value["stringData"] = stringData.value();
	if (!binaryData.isNull())
	{
		const std::vector<unsigned char>& bytes = *binaryData.value();
		value["binaryData"] = Buffer(bytes.begin(), bytes.end()).base64();
	}
	if (!typesToRemove.empty())
	{
		Json::Value& types = value["typesToRemove"];
		types = Json::Value(Json::arrayValue);
		for (int removed: typesToRemove)
			types.append(removed);
	}
}


void SharedDataEntry::deserialize(const Json::Value& value)
{
	userId = value["userId"].asString();
	clientId = value["clientId"].asString();
	timestamp = Poco::Timestamp(value["timestamp"].asInt64());
	type = value["type"].asInt();
	dataVersion = value["dataVersion"].asInt();

	const Json::Value& item = value["itemId"];
	if (!item.isNull())
		itemId = String(item.asString());
	const Json::Value& text = value["stringData"];
	if (!text.isNull())
		stringData = String(text.asString());
	const Json::Value& binary = value["binaryData"];
	if (!binary.isNull())
	{
		Buffer decoded = Buffer::fromBase64(binary.asString());
		binaryData = Vector<unsigned char>(decoded.data()->begin(), decoded.data()->end());
	}
	const Json::Value& types = value["typesToRemove"];
	if (!types.isNull())
	{
		for (Json::ArrayIndex i = 0; i < types.size(); ++i)
			typesToRemove.push_back(types[i].asInt());
	}
}

} } } // namespace Vornex::Tindral::Model
