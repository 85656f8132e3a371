#ifndef Vornex_Tindral_Network_ManagerStateClassRegistration_INCLUDED
#define Vornex_Tindral_Network_ManagerStateClassRegistration_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ManagerStateItem.h"

#include <Poco/Instantiator.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class ManagerStateClassRegistration
	/// Fills the class factory of ManagerStateItem, so that clients of the
	/// shared state can rebuild items by class name (ManagerStateItem::fromJson).
	/// Called explicitly at start-up, before any state is read; never from
	/// a static initialiser.
	///
	///     ManagerStateClassRegistration::registerClasses();
	///     PortMappingState::registerStateClass(); // items of the rooms above
{
public:
	static void registerClasses();
		/// Registers the core's state items ("ServerStateItem",
		/// "ManagerStateSessions", "LiveTranscodingSessions", "ItemMappings")
		/// once per process; later calls do nothing. Items of the rooms
		/// above ("PortMappingState") are registered by their owners.

	template <class T>
	static void registerClass()
		/// Registers T under its raw class name. Throws Poco::ExistsException
		/// when the name is already registered.
	{
		registerClass<T>(T::getClassNameStatic());
	}

	template <class T>
	static void registerClass(const Vornex::Foundation::String& name)
		/// Registers T under name; a name with a namespace part ("::") is
		/// logged as a mistake and registered all the same.
	{
		if (name.find("::") != Vornex::Foundation::String::npos)
			Vornex::Tindral::Model::ManagerStateItem::classRegistrationFailed(name);
		Vornex::Tindral::Model::ManagerStateItem::classFactory().registerClass(name,
			new Poco::Instantiator<T, Vornex::Tindral::Model::ManagerStateItem>);
	}

private:
	ManagerStateClassRegistration() = delete;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ManagerStateClassRegistration_INCLUDED
