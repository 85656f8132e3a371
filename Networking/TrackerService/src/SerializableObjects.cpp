#include "Vornex/Tindral/Networking/TrackerService/SerializableObjects.h"

#include <Poco/Exception.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

using Vornex::Foundation::AutoPtr;

TrackerSerializableObject::~TrackerSerializableObject()
{
}

// AddressAndPort

AddressAndPort::AddressAndPort(): address("0.0.0.0", 0), remote(false)
{
}

AddressAndPort::AddressAndPort(const Poco::Net::SocketAddress& address, const bool& remote): address(address), remote(remote)
{
}

bool AddressAndPort::serialize(Json::Value& out) const
{
	out["address"] = address.host().toString();
	out["port"] = static_cast<int>(address.port());
	out["remote"] = remote;
	return true;
}

bool AddressAndPort::deserialize(const Json::Value& in)
{
	if (in["address"].isNull() || in["port"].isNull() || in["remote"].isNull())
		return false;
	try
	{
		const Poco::Net::SocketAddress parsed(in["address"].asString(), static_cast<Poco::UInt16>(in["port"].asInt()));
		address = parsed;
	}
	catch (Poco::Exception&)
	{
		return false;
	}
	remote = in["remote"].asBool();
	return true;
}

// Properties

ServerStateProperty::ServerStateProperty(const std::string& name): name(name)
{
}

ServerStateProperty::~ServerStateProperty()
{
}

bool ServerStatePropertySerializer::toJson(const ServerStateProperty* property, Json::Value& value)
{
	if (auto p = dynamic_cast<const CustomServerStateProperty<bool>*>(property))
		value = p->value;
	else if (auto p = dynamic_cast<const CustomServerStateProperty<double>*>(property))
		value = p->value;
	else if (auto p = dynamic_cast<const CustomServerStateProperty<std::string>*>(property))
		value = p->value;
	else if (dynamic_cast<const CustomServerStateProperty<ServerStatePropertyMap>*>(property))
	{
		Json::Value holder(Json::objectValue);
		serializeMap("v", property, holder);
		value = holder["v"];
	}
	else if (dynamic_cast<const CustomServerStateProperty<ServerStatePropertyVector>*>(property))
	{
		Json::Value holder(Json::objectValue);
		serializeArray("v", property, holder);
		value = holder["v"];
	}
	else
		return false;
	return true;
}

bool ServerStatePropertySerializer::serialize(const std::string& name, const ServerStateProperty* property, Json::Value& target)
{
	if (!property)
		return true;
	Json::Value value;
	if (!toJson(property, value))
		return false;
	target[name] = value;
	return true;
}

bool ServerStatePropertySerializer::serializeMap(const std::string& name, const ServerStateProperty* property, Json::Value& target)
{
	const auto& map = static_cast<const CustomServerStateProperty<ServerStatePropertyMap>*>(property)->value;
	Json::Value object(Json::objectValue);
	for (const auto& entry: map)
		serialize(entry.first, entry.second.get(), object);
	target[name] = object;
	return true;
}

bool ServerStatePropertySerializer::serializeArray(const std::string& name, const ServerStateProperty* property, Json::Value& target)
{
	const auto& vector = static_cast<const CustomServerStateProperty<ServerStatePropertyVector>*>(property)->value;
	Json::Value array(Json::arrayValue);
	for (const ServerStatePropertyPtr& element: vector)
	{
		// An empty element keeps its place as null.
		Json::Value value;
		if (element)
			toJson(element.get(), value);
		array.append(value);
	}
	target[name] = array;
	return true;
}

ServerStatePropertyPtr ServerStatePropertyDeserializer::deserialize(const std::string& name, const Json::Value& value)
{
	if (value.isNull())
		return ServerStatePropertyPtr();
	if (value.isArray())
		return handleArray(name, value);
	if (value.isObject())
		return handleObject(name, value);
	return handlePrimitive(name, value);
}

ServerStatePropertyPtr ServerStatePropertyDeserializer::handlePrimitive(const std::string& name, const Json::Value& value)
{
	if (value.isBool())
		return ServerStatePropertyPtr(new CustomServerStateProperty<bool>(name, value.asBool()));
	if (value.isString())
		return ServerStatePropertyPtr(new CustomServerStateProperty<std::string>(name, value.asString()));
	return ServerStatePropertyPtr(new CustomServerStateProperty<double>(name, value.asDouble()));
}

ServerStatePropertyPtr ServerStatePropertyDeserializer::handleArray(const std::string& name, const Json::Value& value)
{
	ServerStatePropertyVector elements;
	for (const Json::Value& element: value)
		elements.push_back(deserialize(std::string(), element));
	return ServerStatePropertyPtr(new CustomServerStateProperty<ServerStatePropertyVector>(name, elements));
}

ServerStatePropertyPtr ServerStatePropertyDeserializer::handleObject(const std::string& name, const Json::Value& value)
{
	ServerStatePropertyMap members;
	for (const std::string& member: value.getMemberNames())
		members[member] = deserialize(member, value[member]);
	return ServerStatePropertyPtr(new CustomServerStateProperty<ServerStatePropertyMap>(name, members));
}

// ServerState

ServerState::ServerState()
{
	clear();
}

void ServerState::clear()
{
	serverPin.clear();
	serverId.clear();
	remoteId.clear();
	certificateHash.clear();
	addressesHash.clear();
	addresses.clear();
}

bool ServerState::serialize(Json::Value& out) const
{
	out["serverPin"] = serverPin;
	out["serverId"] = serverId;
	out["remoteId"] = remoteId;
	out["certificateHash"] = certificateHash;
	Json::Value array(Json::arrayValue);
	for (const AutoPtr<TrackerSerializableObject>& address: addresses)
	{
		Json::Value value(Json::objectValue);
		if (!address || !address->serialize(value))
		{
			VXF_LOG_ERROR("Failed to serialize address!");
			return false;
		}
		array.append(value);
	}
	out["addresses"] = array;
	out["addressesHash"] = addressesHash;
	serializeProperties(publicProperties, out);
	serializeProperties(additionalProperties, out);
	return true;
}

bool ServerState::serializeProperties(const ServerStatePropertyPtr& property, Json::Value& out) const
{
	if (property)
		ServerStatePropertySerializer::serialize(property->name, property.get(), out);
	return true;
}

bool ServerState::deserializeProperties(ServerStatePropertyPtr& property, const Json::Value& in, const std::string& name)
{
	property = ServerStatePropertyDeserializer::deserialize(name, in.isObject() ? in[name] : Json::Value());
	return true;
}

bool ServerState::deserialize(const Json::Value& in)
{
	if (!in.isObject())
		return false;
	for (const char* member: {"serverPin", "serverId", "remoteId", "certificateHash", "addresses"})
	{
		if (in[member].isNull())
			return false;
	}
	serverPin = in["serverPin"].asString();
	serverId = in["serverId"].asString();
	remoteId = in["remoteId"].asString();
	certificateHash = in["certificateHash"].asString();
	deserializeProperties(publicProperties, in, "publicProperties");
	const Json::Value& list = in["addresses"];
	if (!list.isArray())
		return false;
	for (const Json::Value& element: list)
	{
		AutoPtr<AddressAndPort> address(new AddressAndPort);
		if (!element.isObject() || !address->deserialize(element))
		{
			VXF_LOG_ERROR("Failed to deserialize address object");
			return false;
		}
		addresses.push_back(AutoPtr<TrackerSerializableObject>(address));
	}
	addressesHash = in.isMember("addressesHash") ? in["addressesHash"].asString() : std::string();
	return true;
}

} } } } // namespace Vornex::Tindral::Networking::TrackerService
