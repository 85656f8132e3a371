#ifndef Vornex_Tindral_Networking_XMPPServiceEventHandler_INCLUDED
#define Vornex_Tindral_Networking_XMPPServiceEventHandler_INCLUDED

#include "Vornex/Tindral/Networking/AccountManagement/XMPPEventHandler.h"

#include <functional>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Networking {

class XMPPServiceEventHandler: public AccountManagement::XMPPEventHandler
	/// The base of the rendezvous services: passes the loss of the
	/// signed-in account on to the handler their controller sets.
	///
	///     service.setConnectionLostHandler([&] { controller.restart(); });
	///
	/// The handler is called on the account's thread, without a lock held.
{
public:
	bool onConnectionLost() override;

	void setConnectionLostHandler(const std::function<void()>& handler);
		/// Told when the signed-in account is lost for good; safe from any
		/// thread.

protected:
	~XMPPServiceEventHandler() = default;

private:
	std::mutex _connectionLostMutex;
	std::function<void()> _connectionLost;
};

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_XMPPServiceEventHandler_INCLUDED
