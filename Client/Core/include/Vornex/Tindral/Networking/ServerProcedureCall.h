#ifndef Vornex_Tindral_Networking_ServerProcedureCall_INCLUDED
#define Vornex_Tindral_Networking_ServerProcedureCall_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <json/value.h>

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Networking {

class ServerConnectionConfiguration;

class ServerProcedureCall
	/// One JSON call to the local server's "/json-1.0", made the way a
	/// remote client makes it, over loopback. The base of the control calls:
	///
	///     ServerConnectionConfiguration configuration(...);      // kept alive
	///     ServerProcedureCall::setDefaultConnection(&configuration);
	///
	///     class GetServerStateCall: public ServerProcedureCall
	///     {
	///     public:
	///         ServerState operator()()
	///         {
	///             Json::Value reply = callProcedure("GetServerState", Json::Value());
	///             ...reply["result"]...
	///         }
	///     };
	///
	/// Each call copies the default configuration and uses one connection
	/// of its own; calls may run on several threads at once. The call blocks.
{
	VXF_LOGGING_CATEGORY("client.serverProcedureCall")

public:
	ServerProcedureCall();
	virtual ~ServerProcedureCall();

	static void setDefaultConnection(ServerConnectionConfiguration* configuration);
		/// The configuration that every call copies (not owned; null: none).
		/// Set it before the first call; the caller keeps it alive.

	static ServerConnectionConfiguration* defaultConnection();

	Json::Value callProcedure(const Vornex::Foundation::String& method, const Json::Value& params);
		/// Sends {"method", "params", "clientInfo": {"password", "clientId",
		/// "version", "verification"}} and returns the whole reply object,
		/// error replies included. Null when there is no default connection,
		/// when the request fails, or when the reply is not a JSON object.

	static bool parseServerInfo(const Json::Value& serverInfo, Vornex::Foundation::String& version,
		Vornex::Foundation::String& id, Vornex::Foundation::String& name, Vornex::Foundation::String& passwordSalt);
		/// Fills each argument whose member ("version", "id", "name",
		/// "serverPasswordSalt") is present, as text; leaves the others.
		/// Always true.

	static Vornex::Foundation::String requestBody(const Vornex::Foundation::String& method, const Json::Value& params,
		const ServerConnectionConfiguration& configuration);
		/// The request envelope as compact JSON text and a line feed.

private:
	static std::atomic<ServerConnectionConfiguration*> _defaultConnection;
};

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_ServerProcedureCall_INCLUDED
