#ifndef Vornex_Tindral_Model_ServerControlCall_INCLUDED
#define Vornex_Tindral_Model_ServerControlCall_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Network/ServerState.h"
#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class ServerControlCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// The control calls of the menu-bar application to the local server,
	/// one method each:
	///
	///     ServerControlCall call;
	///     if (call.serverState() == Network::eServerStopped)
	///         call.startServer();
	///
	/// Every method blocks until the reply. A reply that does not come, or
	/// whose result is null or of another type, gives the method's default:
	/// false, 0 or eServerUndefined.
{
public:
	bool startServer();
	bool stopServer();
	bool restartServer();
	bool startPortMapping();
	bool stopPortMapping();
	bool startExternalAccess();
	bool stopExternalAccess();
	bool invalidatePasswords();
	bool reloadSharingConfiguration();
		/// True when a reply object came (error replies included).

	Vornex::Tindral::Network::ServerState serverState();
		/// The public server's state.
	int customInitialPort();
		/// The custom initial port of the settings.
	bool useCustomInitialPort();
		/// Whether the custom initial port is used.
	int hasPluginVLC();
		/// 1 a supported VLC, -1 one built for another processor, 0 none.

	void setCustomInitialPort(int port);
	void setUseCustomInitialPort(bool use);
	void clearMissingCodecReport(bool disable);
		/// With true no further reports are made.
		/// The replies of the three setters are dropped.

private:
	bool command(const Vornex::Foundation::String& method);
	Json::Value result(const Vornex::Foundation::String& method, Json::ValueType type);
		/// The reply's "result" when it converts to type and is not null;
		/// else null.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ServerControlCall_INCLUDED
