#ifndef Vornex_Tindral_Networking_PortMapping_PortMappingState_INCLUDED
#define Vornex_Tindral_Networking_PortMapping_PortMappingState_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/EnumString.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/ManagerStateItem.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

enum IPortMapperStatus
	/// Where a port mapping stands; the numbers are part of the state item.
{
	UNINITIALIZED = 0,
	SETTING_UP = 1,
	LOOKING_FOR_GATEWAY = 2,
	GATEWAY_LOCATED = 3,
	MAPPING_VERIFICATION = 4,
	MAPPING_CONFIGURATION = 5,
	MAPPING_DEREGISTRATION = 6,
	MAPPING_SUCCEEDED = 7,
	MAPPING_SUCCEEDED_DOUBLE_NAT = 8,
	MAPPING_FAILED = 9,
	MAPPING_STOPPED = 10
};

class PortMappingState: public Vornex::Tindral::Model::ManagerStateItem
	/// The shared-state item "PortMappingState": status, a sentence for the
	/// user, the external port and the external addresses. Every update
	/// publishes the whole item; updates are serialised by the item's lock.
{
	VXF_LOGGING_CATEGORY("portmapper")

public:
	typedef Vornex::Foundation::AutoPtr<PortMappingState> Ptr;
	typedef Vornex::Foundation::Vector<Vornex::Foundation::String> Interfaces;

	PortMappingState();
		/// Initial values; publishes nothing.

	~PortMappingState() override;

	static const Vornex::Foundation::String& getClassNameStatic();

	static void registerStateClass();
		/// Adds the item to the shared state's class factory, once per
		/// process; later calls do nothing. The server's composition root
		/// and the state client call it before they read any state.

	Vornex::Foundation::String getClassName() const override;

	void serialize(Json::Value& target) const override;

	void deserialize(const Json::Value& source) override;
		/// Needs "Status" and "Description"; an unknown status name keeps
		/// the current status.

	void updateState(const IPortMapperStatus& status, const Vornex::Foundation::String& description);
		/// Stores both, then publishes.

	void updateRemotePortAndInterfaces(const int& port, const Interfaces& interfaces);
		/// Stores the port and a copy of the list, then publishes.

	Vornex::Foundation::String statusAsText() const;

	IPortMapperStatus status() const;
	Vornex::Foundation::String description() const;
	int remotePort() const;
	Interfaces interfaces() const;

private:
	void publish();

	static const Vornex::Foundation::String _className;

	IPortMapperStatus _status;
	Vornex::Foundation::String _description;
	int _remotePort;
	Interfaces _interfaces;
	mutable Poco::Mutex _mutex;
};

} } } } // namespace Vornex::Tindral::Networking::PortMapping

namespace Vornex {
namespace Foundation {

template <>
void EnumString<Vornex::Tindral::Networking::PortMapping::IPortMapperStatus>::registerEnumerators();

} } // namespace Vornex::Foundation

#endif // Vornex_Tindral_Networking_PortMapping_PortMappingState_INCLUDED
