#include "Vornex/Tindral/Model/ServerControlService.h"

#include "Vornex/Foundation/EnumString.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/Server.h"
#include "Vornex/Tindral/Transcoding/CodecUtil.h"

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Network::Server;

const String ServerControlService::START_SERVER("StartServer");
const String ServerControlService::STOP_SERVER("StopServer");
const String ServerControlService::RESTART_SERVER("RestartServer");
const String ServerControlService::GET_SERVER_STATE("GetServerState");
const String ServerControlService::GET_CUSTOM_INITIAL_PORT("GetCustomInitialPort");
const String ServerControlService::SET_CUSTOM_INITIAL_PORT("SetCustomInitialPort");
const String ServerControlService::GET_USE_CUSTOM_INITIAL_PORT("GetUseCustomInitialPort");
const String ServerControlService::SET_USE_CUSTOM_INITIAL_PORT("SetUseCustomInitialPort");
const String ServerControlService::START_PORT_MAPPING("StartPortMapping");
const String ServerControlService::STOP_PORT_MAPPING("StopPortMapping");
const String ServerControlService::START_EXTERNAL_ACCESS("StartExternalAccess");
const String ServerControlService::STOP_EXTERNAL_ACCESS("StopExternalAccess");
const String ServerControlService::INVALIDATE_PASSWORDS("InvalidatePasswords");
const String ServerControlService::HAS_PLUGIN_VLC("HasPluginVLC");
const String ServerControlService::RELOAD_SHARING_CONFIGURATION("ReloadSharingConfiguration");
const String ServerControlService::CLEAR_MISSING_CODEC_REPORT("ClearMissingCodecReport");

const char* const ServerControlService::CODEC_MISSING_KEY = "codecMissing";

ServerControlService::ServerControlService()
{
}

ServerControlService& ServerControlService::instance()
{
	static ServerControlService service;
	return service;
}

ServerControlService::JsonHandler::JsonHandler()
{
}

ServerControlService::JsonHandler::~JsonHandler()
{
}

void ServerControlService::JsonHandler::registerHandlers(Network::JsonRequestHandlerFactory& factory)
{
	Vornex::Foundation::AutoPtr<Network::JsonHandler> handler(new JsonHandler);
	const String* names[] = {&START_SERVER, &STOP_SERVER, &RESTART_SERVER, &GET_SERVER_STATE,
		&GET_CUSTOM_INITIAL_PORT, &SET_CUSTOM_INITIAL_PORT, &GET_USE_CUSTOM_INITIAL_PORT,
		&SET_USE_CUSTOM_INITIAL_PORT, &START_PORT_MAPPING, &STOP_PORT_MAPPING, &START_EXTERNAL_ACCESS,
		&STOP_EXTERNAL_ACCESS, &INVALIDATE_PASSWORDS, &HAS_PLUGIN_VLC, &RELOAD_SHARING_CONFIGURATION,
		&CLEAR_MISSING_CODEC_REPORT};
	for (const String* name : names)
		factory.registerHandlerForMethod(*name, handler);
}

Json::Value ServerControlService::JsonHandler::handleMethod(const String& method, const Json::Value& params,
	String& error, const RequestContext& context)
{
	if (method == START_SERVER)
	{
		VXF_LOG_LOG("START_SERVER request received");
		doStartServer();
	}
	else if (method == STOP_SERVER)
	{
		VXF_LOG_LOG("STOP_SERVER request received");
		doStopServer();
	}
	else if (method == RESTART_SERVER)
	{
		VXF_LOG_LOG("RESTART_SERVER request received");
		doRestartServer();
	}
	else if (method == GET_SERVER_STATE)
	{
		VXF_LOG_LOG("GET_SERVER_STATE request received");
		return Json::Value(Vornex::Foundation::EnumString<Network::ServerState>::from(Server::instance().state()));
	}
	else if (method == GET_CUSTOM_INITIAL_PORT)
	{
		VXF_LOG_LOG("GET_CUSTOM_INITIAL_PORT request received");
		return Json::Value(InfoUtil::instance()->getCustomInitialPort());
	}
	else if (method == SET_CUSTOM_INITIAL_PORT)
	{
		VXF_LOG_LOG("SET_CUSTOM_INITIAL_PORT request received");
		doSetCustomInitialPort(params.asInt());
	}
	else if (method == GET_USE_CUSTOM_INITIAL_PORT)
	{
		VXF_LOG_LOG("GET_USE_CUSTOM_INITIAL_PORT request received");
		return Json::Value(InfoUtil::instance()->useCustomInitialPort());
	}
	else if (method == SET_USE_CUSTOM_INITIAL_PORT)
	{
		VXF_LOG_LOG("SET_USE_CUSTOM_INITIAL_PORT request received");
		doSetUseCustomInitialPort(params.asBool());
	}
	else if (method == START_PORT_MAPPING)
	{
		VXF_LOG_LOG("START_PORT_MAPPING request received");
		doStartPortMapping();
	}
	else if (method == STOP_PORT_MAPPING)
	{
		VXF_LOG_LOG("STOP_PORT_MAPPING request received");
		doStopPortMapping();
	}
	else if (method == START_EXTERNAL_ACCESS)
	{
		VXF_LOG_LOG("START_EXTERNAL_ACCESS request received");
		doStartExternalAccess();
	}
	else if (method == STOP_EXTERNAL_ACCESS)
	{
		VXF_LOG_LOG("STOP_EXTERNAL_ACCESS request received");
		doStopExternalAccess();
	}
	else if (method == INVALIDATE_PASSWORDS)
	{
		VXF_LOG_LOG("INVALIDATE_PASSWORDS request received");
		InfoUtil::instance()->regenerateServerPasswordSalt();
	}
	else if (method == HAS_PLUGIN_VLC)
	{
		VXF_LOG_LOG("HAS_PLUGIN_VLC request received");
		return Json::Value(hasPluginVLC());
	}
	else if (method == RELOAD_SHARING_CONFIGURATION)
	{
		VXF_LOG_LOG("RELOAD_SHARING_CONFIGURATION request received");
		reloadSharingConfiguration();
	}
	else if (method == CLEAR_MISSING_CODEC_REPORT)
	{
		clearMissingCodecReport(params.asBool());
	}
	return Json::Value();
}

bool ServerControlService::JsonHandler::needsAuthentication()
{
	return false;
}

bool ServerControlService::JsonHandler::localhostOnly()
{
	return true;
}

void ServerControlService::JsonHandler::doStartServer()
{
	Server::instance().startServer();
}

void ServerControlService::JsonHandler::doStopServer()
{
	Server::instance().stopServer();
}

void ServerControlService::JsonHandler::doRestartServer()
{
	Server::instance().restartServer();
}

void ServerControlService::JsonHandler::doSetCustomInitialPort(int port)
{
	InfoUtil* info = InfoUtil::instance();
	const int before = info->getInitialPort();
	info->setCustomInitialPort(port);
	if (info->getInitialPort() != before)
		Server::instance().restartServer();
}

void ServerControlService::JsonHandler::doSetUseCustomInitialPort(bool use)
{
	InfoUtil* info = InfoUtil::instance();
	const int before = info->getInitialPort();
	info->setUseCustomInitialPort(use);
	if (info->getInitialPort() != before)
		Server::instance().restartServer();
}

void ServerControlService::JsonHandler::doStartPortMapping()
{
	Server::instance().startPortMapping();
}

void ServerControlService::JsonHandler::doStopPortMapping()
{
	Server::instance().stopPortMapping();
}

void ServerControlService::JsonHandler::doStartExternalAccess()
{
	Server::instance().startExternalAccess();
}

void ServerControlService::JsonHandler::doStopExternalAccess()
{
	Server::instance().stopExternalAccess();
}

int ServerControlService::JsonHandler::hasPluginVLC()
{
	return Transcoding::CodecUtil::instance()->getVLCStatus();
}

void ServerControlService::JsonHandler::reloadSharingConfiguration()
{
	SharingConfiguration configuration;
	configuration.load();
	configuration.apply();
}

void ServerControlService::JsonHandler::clearMissingCodecReport(bool disable)
{
	Transcoding::CodecUtil::instance()->clearMissingCodecReport(disable);
}

} } } // namespace Vornex::Tindral::Model
