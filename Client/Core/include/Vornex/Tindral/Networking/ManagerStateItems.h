#ifndef Vornex_Tindral_Networking_ManagerStateItems_INCLUDED
#define Vornex_Tindral_Networking_ManagerStateItems_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Model/ManagerStateItem.h"
#include "Vornex/Tindral/Network/ManagerStateClassRegistration.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Networking {

template <class T>
Vornex::Foundation::AutoPtr<T> getManagerStateItem(const Json::Value& state)
	/// The item of class T in a shared state (or a copy of one), freshly
	/// made; empty when the state holds none. The entry may be an array of
	/// item objects: the last one counts.
{
	Network::ManagerStateClassRegistration::registerClasses();
	PortMapping::PortMappingState::registerStateClass();
	Vornex::Tindral::Model::ManagerStateItem* item = nullptr;
	try
	{
		item = Vornex::Tindral::Model::ManagerStateItem::fromJson(state, T::getClassNameStatic());
	}
	catch (...)
	{
		// A member of the wrong JSON type: no item rather than a crash.
		return Vornex::Foundation::AutoPtr<T>();
	}
	T* typed = dynamic_cast<T*>(item);
	if (!typed && item)
		item->release();
	return Vornex::Foundation::AutoPtr<T>(typed);
}

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_ManagerStateItems_INCLUDED
