#ifndef Vornex_Tindral_Networking_ManagerStateChangedHandler_INCLUDED
#define Vornex_Tindral_Networking_ManagerStateChangedHandler_INCLUDED

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Networking {

class ManagerStateClient;

class ManagerStateChangedHandler
	/// What a ManagerStateClient tells its listeners, on its connection
	/// thread with its mutex held: handlers return quickly, copy what they
	/// keep and never call back into the client.
{
public:
	virtual void onConnectionEstablished(ManagerStateClient& client) = 0;
		/// A stream has been opened; no update of it delivered yet.

	virtual void onConnectionClosed(ManagerStateClient& client, const bool& interrupted) = 0;
		/// An established stream has ended; interrupted is false only when
		/// disconnect() ended it.

	virtual void onManagerStateChanged(ManagerStateClient& client, const Json::Value& state) = 0;
		/// An update has been merged; state is the whole accumulated state,
		/// valid during the call.
};

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_ManagerStateChangedHandler_INCLUDED
