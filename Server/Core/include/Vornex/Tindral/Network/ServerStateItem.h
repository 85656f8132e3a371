#ifndef Vornex_Tindral_Network_ServerStateItem_INCLUDED
#define Vornex_Tindral_Network_ServerStateItem_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Model/ManagerStateItem.h"
#include "Vornex/Tindral/Network/ServerState.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class ServerStateItem: public Vornex::Tindral::Model::ManagerStateItem
	/// The public server's state, port, PIN, reachability switches and
	/// addresses, published under "ServerStateItem" to every stream client.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	typedef Vornex::Foundation::Vector<Vornex::Foundation::String> Interfaces;

	ServerStateItem();
		/// Undefined state, port -1, no PIN, switches off, no interfaces.

	~ServerStateItem() override;

	static const Vornex::Foundation::String& getClassNameStatic();
		/// "ServerStateItem".

	Vornex::Foundation::String getClassName() const override;

	void serialize(Json::Value& target) const override;
		/// "State" (the state's name), "LocalPort", "Pin", "PortMapping",
		/// "ExternalAccess", "LocalInterfaces" ([] when empty), "RemoteInterface".

	void deserialize(const Json::Value& source) override;
		/// Reads the members back; without "State" it logs and changes nothing.

	void updateState(const ServerState& state, const int& port, const Vornex::Foundation::String& pin,
		const bool& portMapping, const bool& externalAccess);
		/// Sets the five values and publishes.

	void updateLocalInterfaces(Interfaces interfaces);
		/// Replaces the local interfaces and publishes.

	void updateRemoteInterface(const Vornex::Foundation::String& remoteInterface);
		/// Replaces the remote interface and publishes.

	ServerState state() const;
	int localPort() const;
	Vornex::Foundation::String pin() const;
	bool portMapping() const;
	bool externalAccess() const;
	Interfaces localInterfaces() const;
	Vornex::Foundation::String remoteInterface() const;

private:
	void publish();

	static const Vornex::Foundation::String _className;

	ServerState _state;
	int _localPort;
	Interfaces _localInterfaces;
	Vornex::Foundation::String _remoteInterface;
	Vornex::Foundation::String _pin;
	bool _portMapping;
	bool _externalAccess;
	mutable Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServerStateItem_INCLUDED
