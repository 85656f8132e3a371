#ifndef Vornex_Tindral_Networking_TrackerService_SerializableObjects_INCLUDED
#define Vornex_Tindral_Networking_TrackerService_SerializableObjects_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/RefCountedObject.h>

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

class TrackerSerializableObject: public Poco::RefCountedObject
	/// An object the tracker protocol carries as JSON.
{
public:
	virtual ~TrackerSerializableObject();
	virtual bool serialize(Json::Value& out) const = 0;
	virtual bool deserialize(const Json::Value& in) = 0;
};

class AddressAndPort: public TrackerSerializableObject
	/// One address under which the server can be reached.
{
public:
	AddressAndPort();
	AddressAndPort(const Poco::Net::SocketAddress& address, const bool& remote);

	bool serialize(Json::Value& out) const override;
		/// "address", "port", "remote".
	bool deserialize(const Json::Value& in) override;

	Poco::Net::SocketAddress address;
	bool remote;
};

class ServerStateProperty: public Poco::RefCountedObject
	/// A named free-form property; the kinds are the instances of
	/// CustomServerStateProperty.
{
public:
	explicit ServerStateProperty(const std::string& name);
	virtual ~ServerStateProperty();

	std::string name;
};

template <class T>
class CustomServerStateProperty: public ServerStateProperty
{
public:
	CustomServerStateProperty(const std::string& name, const T& value): ServerStateProperty(name), value(value)
	{
	}

	T value;
};

typedef Vornex::Foundation::AutoPtr<ServerStateProperty> ServerStatePropertyPtr;
typedef std::vector<ServerStatePropertyPtr> ServerStatePropertyVector;
typedef std::map<std::string, ServerStatePropertyPtr> ServerStatePropertyMap;

class ServerStatePropertySerializer
{
public:
	static bool serialize(const std::string& name, const ServerStateProperty* property, Json::Value& target);
		/// Writes the property as member name of target; false for an
		/// unknown kind (nothing written). A null property writes nothing.
	static bool serializeMap(const std::string& name, const ServerStateProperty* property, Json::Value& target);
	static bool serializeArray(const std::string& name, const ServerStateProperty* property, Json::Value& target);

private:
	static bool toJson(const ServerStateProperty* property, Json::Value& value);
};

class ServerStatePropertyDeserializer
{
public:
	static ServerStatePropertyPtr deserialize(const std::string& name, const Json::Value& value);
		/// Empty for null.
	static ServerStatePropertyPtr handlePrimitive(const std::string& name, const Json::Value& value);
	static ServerStatePropertyPtr handleArray(const std::string& name, const Json::Value& value);
	static ServerStatePropertyPtr handleObject(const std::string& name, const Json::Value& value);
};

class ServerState: public TrackerSerializableObject
	/// The record the tracker keeps of this server.
{
	VXF_LOGGING_CATEGORY("core.trackerService")

public:
	typedef Vornex::Foundation::AutoPtr<ServerState> Ptr;

	ServerState();

	void clear();
		/// Empties the texts and the addresses; the property slots stay.
	bool serialize(Json::Value& out) const override;
	bool deserialize(const Json::Value& in) override;
	bool serializeProperties(const ServerStatePropertyPtr& property, Json::Value& out) const;
	bool deserializeProperties(ServerStatePropertyPtr& property, const Json::Value& in, const std::string& name);

	Vornex::Foundation::String serverPin;
	Vornex::Foundation::String serverId;
	Vornex::Foundation::String remoteId;
	Vornex::Foundation::String certificateHash;
	Vornex::Foundation::List<Vornex::Foundation::AutoPtr<TrackerSerializableObject>> addresses;
		/// AddressAndPort objects.
	ServerStatePropertyPtr publicProperties;
	ServerStatePropertyPtr additionalProperties;
	Vornex::Foundation::String addressesHash;
};

} } } } // namespace Vornex::Tindral::Networking::TrackerService

#endif // Vornex_Tindral_Networking_TrackerService_SerializableObjects_INCLUDED
