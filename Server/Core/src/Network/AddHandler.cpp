#include "Vornex/Tindral/Network/AddHandler.h"

#include <Poco/Types.h>

#include <cstdio>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;

AddHandler::AddHandler()
{
}

AddHandler::~AddHandler()
{
}

Json::Value AddHandler::handleMethod(const String&, const Json::Value& params, String&, const RequestContext& context)
{
	std::fprintf(stderr, "Client Id: %s, Client version: %f\n", context.clientId.c_str(), context.clientVersion);
	Poco::UInt32 left = static_cast<Poco::UInt32>(params["left"].asInt());
	Poco::UInt32 right = static_cast<Poco::UInt32>(params["right"].asInt());
	Json::Value result(Json::objectValue);
	result["res"] = static_cast<Json::Int>(static_cast<Poco::Int32>(left + right));
	return result;
}

bool AddHandler::needsAuthentication()
{
	return false;
}

bool AddHandler::localhostOnly()
{
	return false;
}

} } } // namespace Vornex::Tindral::Network
