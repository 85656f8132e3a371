#include "Vornex/Tindral/Model/ServerControlCall.h"

#include "Vornex/Foundation/EnumString.h"

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::String;

bool ServerControlCall::startServer()
{
	return command("StartServer");
}

bool ServerControlCall::stopServer()
{
	return command("StopServer");
}

bool ServerControlCall::restartServer()
{
	return command("RestartServer");
}

bool ServerControlCall::startPortMapping()
{
	return command("StartPortMapping");
}

bool ServerControlCall::stopPortMapping()
{
	return command("StopPortMapping");
}

bool ServerControlCall::startExternalAccess()
{
	return command("StartExternalAccess");
}

bool ServerControlCall::stopExternalAccess()
{
	return command("StopExternalAccess");
}

bool ServerControlCall::invalidatePasswords()
{
	return command("InvalidatePasswords");
}

bool ServerControlCall::reloadSharingConfiguration()
{
	return command("ReloadSharingConfiguration");
}

Network::ServerState ServerControlCall::serverState()
{
	const Json::Value name = result("GetServerState", Json::stringValue);
	Network::ServerState state = Network::eServerUndefined;
	if (name.isString() && Vornex::Foundation::EnumString<Network::ServerState>::to(state, name.asString()))
		return state;
	return Network::eServerUndefined;
}

int ServerControlCall::customInitialPort()
{
	return result("GetCustomInitialPort", Json::intValue).asInt();
}

bool ServerControlCall::useCustomInitialPort()
{
	return result("GetUseCustomInitialPort", Json::booleanValue).asBool();
}

int ServerControlCall::hasPluginVLC()
{
	return result("HasPluginVLC", Json::intValue).asInt();
}

void ServerControlCall::setCustomInitialPort(int port)
{
	callProcedure("SetCustomInitialPort", Json::Value(port));
}

void ServerControlCall::setUseCustomInitialPort(bool use)
{
	callProcedure("SetUseCustomInitialPort", Json::Value(use));
}

void ServerControlCall::clearMissingCodecReport(bool disable)
{
	callProcedure("ClearMissingCodecReport", Json::Value(disable));
}

bool ServerControlCall::command(const String& method)
{
	return callProcedure(method, Json::Value()).isObject();
}

Json::Value ServerControlCall::result(const String& method, Json::ValueType type)
{
	const Json::Value reply = callProcedure(method, Json::Value());
	if (!reply.isObject())
		return Json::Value();
	const Json::Value& value = reply["result"];
	if (value.isNull() || !value.isConvertibleTo(type))
		return Json::Value();
	return value;
}

} } } // namespace Vornex::Tindral::Model
