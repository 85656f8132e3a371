#ifndef Vornex_Tindral_Model_ServerControlService_INCLUDED
#define Vornex_Tindral_Model_ServerControlService_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/JsonHandler.h"

#include <json/value.h>

namespace Vornex {
namespace Tindral {

namespace Network {
class JsonRequestHandlerFactory;
}

namespace Model {

class ServerControlService
	/// The local control methods through which the menu-bar application
	/// drives the server core: start, stop and restart the public server,
	/// its initial port, the port-mapping and external-access switches,
	/// password invalidation, the VLC status, reloading the sharing settings
	/// and clearing the missing-codec report. Loopback callers only, no
	/// credentials:
	///
	///     ServerControlService::JsonHandler::registerHandlers(jsonFactory);
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	static const Vornex::Foundation::String START_SERVER;                 /// "StartServer"
	static const Vornex::Foundation::String STOP_SERVER;                  /// "StopServer"
	static const Vornex::Foundation::String RESTART_SERVER;               /// "RestartServer"
	static const Vornex::Foundation::String GET_SERVER_STATE;             /// "GetServerState"
	static const Vornex::Foundation::String GET_CUSTOM_INITIAL_PORT;      /// "GetCustomInitialPort"
	static const Vornex::Foundation::String SET_CUSTOM_INITIAL_PORT;      /// "SetCustomInitialPort"
	static const Vornex::Foundation::String GET_USE_CUSTOM_INITIAL_PORT;  /// "GetUseCustomInitialPort"
	static const Vornex::Foundation::String SET_USE_CUSTOM_INITIAL_PORT;  /// "SetUseCustomInitialPort"
	static const Vornex::Foundation::String START_PORT_MAPPING;           /// "StartPortMapping"
	static const Vornex::Foundation::String STOP_PORT_MAPPING;            /// "StopPortMapping"
	static const Vornex::Foundation::String START_EXTERNAL_ACCESS;        /// "StartExternalAccess"
	static const Vornex::Foundation::String STOP_EXTERNAL_ACCESS;         /// "StopExternalAccess"
	static const Vornex::Foundation::String INVALIDATE_PASSWORDS;         /// "InvalidatePasswords"
	static const Vornex::Foundation::String HAS_PLUGIN_VLC;               /// "HasPluginVLC"
	static const Vornex::Foundation::String RELOAD_SHARING_CONFIGURATION; /// "ReloadSharingConfiguration"
	static const Vornex::Foundation::String CLEAR_MISSING_CODEC_REPORT;   /// "ClearMissingCodecReport"

	static const char* const CODEC_MISSING_KEY;
		/// "codecMissing", the shared-state entry of the missing-codec report.

	class JsonHandler: public Vornex::Tindral::Network::JsonHandler
		/// The sixteen methods; one object serves them all.
	{
		VXF_LOGGING_CATEGORY("core.server")

	public:
		JsonHandler();
		~JsonHandler() override;

		static void registerHandlers(Vornex::Tindral::Network::JsonRequestHandlerFactory& factory);
			/// Registers one handler under the sixteen names.

		Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
			Vornex::Foundation::String& error, const RequestContext& context) override;
			/// Runs the named method; null for a name that is none of the
			/// sixteen. Exceptions of the effects pass to the envelope.

		bool needsAuthentication() override;
			/// False.
		bool localhostOnly() override;
			/// True.

		static void doStartServer();
			/// Schedules the public server's start; returns at once.
		static void doStopServer();
			/// Stops the public server; returns when it has stopped.
		static void doRestartServer();
			/// Schedules the public server's restart; returns at once.
		static void doSetCustomInitialPort(int port);
			/// Stores the custom port; restarts the public server only when
			/// its effective initial port changed.
		static void doSetUseCustomInitialPort(bool use);
			/// Stores the use flag; restarts as above.
		static void doStartPortMapping();
		static void doStopPortMapping();
		static void doStartExternalAccess();
		static void doStopExternalAccess();
		static int hasPluginVLC();
			/// 1 usable VLC libraries, -1 an unusable installation, 0 none.
		static void reloadSharingConfiguration();
		static void clearMissingCodecReport(bool disable);
			/// Stores "DisableMissingCodecReport" and sets "codecMissing" to
			/// false (loopback clients only).
	};

	static ServerControlService& instance();
		/// The process's one service object (it holds no state).

private:
	ServerControlService();
	ServerControlService(const ServerControlService&) = delete;
	ServerControlService& operator=(const ServerControlService&) = delete;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ServerControlService_INCLUDED
