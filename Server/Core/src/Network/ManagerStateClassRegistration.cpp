/*
 * Registers the four state item classes under a once flag, so registerClasses() can be called
 * repeatedly and from several threads.
 */
#include "Vornex/Tindral/Network/ManagerStateClassRegistration.h"

#include "Vornex/Tindral/Network/ItemMappings.h"
#include "Vornex/Tindral/Network/LiveTranscodingSessions.h"
#include "Vornex/Tindral/Network/ManagerStateSessions.h"
#include "Vornex/Tindral/Network/ServerStateItem.h"

#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Network {

void ManagerStateClassRegistration::registerClasses()
{
	static std::once_flag registered;
	// Concurrent callers wait until the first one has finished; if a registration throws, the flag
	// stays unset and a later call tries again.
	std::call_once(registered, []
	{
		registerClass<Vornex::Tindral::Network::ServerStateItem>();
		registerClass<Vornex::Tindral::Network::ManagerStateSessions>();
		registerClass<Vornex::Tindral::Network::LiveTranscodingSessions>();
		registerClass<Vornex::Tindral::Network::ItemMappings>();
	});
}

} } } // namespace Vornex::Tindral::Network
