#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

#include "Vornex/Tindral/Networking/ServerConnectionConfiguration.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace Vornex {
namespace Tindral {
namespace Networking {

using Vornex::Foundation::String;

std::atomic<ServerConnectionConfiguration*> ServerProcedureCall::_defaultConnection(nullptr);

namespace {

std::string compact(const Json::Value& value)
{
	Json::StreamWriterBuilder builder;
	builder["indentation"] = "";
	builder["emitUTF8"] = true;
	return Json::writeString(builder, value);
}

std::string textOf(const Json::Value& value)
	/// Strings as they are, null as "", anything else as compact JSON.
{
	if (value.isString())
		return value.asString();
	if (value.isNull())
		return std::string();
	return compact(value);
}

} // namespace

ServerProcedureCall::ServerProcedureCall()
{
}

ServerProcedureCall::~ServerProcedureCall()
{
}

void ServerProcedureCall::setDefaultConnection(ServerConnectionConfiguration* configuration)
{
	_defaultConnection.store(configuration);
}

ServerConnectionConfiguration* ServerProcedureCall::defaultConnection()
{
	return _defaultConnection.load();
}

String ServerProcedureCall::requestBody(const String& method, const Json::Value& params, const ServerConnectionConfiguration& configuration)
{
	Json::Value clientInfo(Json::objectValue);
	clientInfo["password"] = std::string(configuration.password());
	clientInfo["clientId"] = std::string(configuration.clientId());
	clientInfo["version"] = Json::Value(configuration.clientVersion());
	clientInfo["verification"] = std::string(configuration.certificateHash2());

	Json::Value envelope(Json::objectValue);
	envelope["method"] = std::string(method);
	envelope["params"] = params;
	envelope["clientInfo"] = clientInfo;
	return String(compact(envelope) + "\n");
}

Json::Value ServerProcedureCall::callProcedure(const String& method, const Json::Value& params)
{
	ServerConnectionConfiguration* configuration = _defaultConnection.load();
	if (!configuration)
	{
		VXF_LOG_ERROR("no valid server connection configuration found!");
		return Json::Value();
	}

	const String body = requestBody(method, params, *configuration);
	ServerConnectionConfiguration connection(*configuration);
	String replyText;
	if (!connection.sendRequest(body, replyText))
		return Json::Value();

	Json::Value reply;
	Json::CharReaderBuilder builder;
	builder["collectComments"] = false;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	std::string errors;
	if (!reader->parse(replyText.data(), replyText.data() + replyText.size(), &reply, &errors))
		return Json::Value();
	// Only an object is a reply the callers can read members of.
	if (!reply.isObject())
		return Json::Value();

	const Json::Value& constReply = reply; // reads must not add members
	const Json::Value& errorMessage = constReply["errorMessage"];
	if (!errorMessage.isNull())
		VXF_LOG_DEBUG("%s: %s", "errorMessage", textOf(errorMessage).c_str());
	const Json::Value& errorCode = constReply["errorCode"];
	if (!errorCode.isNull())
		VXF_LOG_DEBUG("%s: %s", "errorCode", textOf(errorCode).c_str());
	if (reply.isMember("serverInfo"))
	{
		String version;
		String id;
		String name;
		String salt;
		parseServerInfo(constReply["serverInfo"], version, id, name, salt);
		VXF_LOG_DEBUG("%s: version = %s, id = %s, name = %s, pw salt = %s", "serverInfo", version.c_str(), id.c_str(),
			name.c_str(), salt.c_str());
	}
	return reply;
}

bool ServerProcedureCall::parseServerInfo(const Json::Value& serverInfo, String& version, String& id, String& name, String& passwordSalt)
{
	if (!serverInfo.isObject())
		return true;
	if (serverInfo.isMember("version"))
		version = textOf(serverInfo["version"]);
	if (serverInfo.isMember("id"))
		id = textOf(serverInfo["id"]);
	if (serverInfo.isMember("name"))
		name = textOf(serverInfo["name"]);
	if (serverInfo.isMember("serverPasswordSalt"))
		passwordSalt = textOf(serverInfo["serverPasswordSalt"]);
	return true;
}

} } } // namespace Vornex::Tindral::Networking
