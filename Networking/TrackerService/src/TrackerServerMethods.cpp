#include "Vornex/Tindral/Networking/TrackerService/TrackerServerMethods.h"

#include "Vornex/Tindral/Networking/TrackerService/CryptoHelper.h"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

using Vornex::Foundation::String;

TrackerError GenerateServerPin::operator()(String& pin)
{
	pin.clear();
	Json::Value result;
	const TrackerError error = callMethod(true, "generateServerPin", Json::Value(Json::objectValue), result);
	if (error.code != 0)
	{
		VXF_LOG_ERROR("generateServerPin() call failed");
		return error;
	}
	const Json::Value& value = result["serverPin"];
	// Only a text or a number is a PIN.
	if (value.isNull() || value.isArray() || value.isObject() || value.isBool() || value.asString().empty())
	{
		VXF_LOG_ERROR("Server pin generation failed!");
		return TrackerError(103, "No server PIN in the reply");
	}
	pin = value.asString();
	VXF_LOG_DEBUG("generated server pin");
	return error;
}

TrackerError ResubmitServerState::operator()(const ServerState::Ptr& state)
{
	Json::Value serialized(Json::objectValue);
	if (!state || !state->serialize(serialized))
	{
		VXF_LOG_ERROR("Failed to serialize server state");
		return TrackerError(1, "Failed to serialize server state!");
	}
	Json::Value params(Json::objectValue);
	params["state"] = serialized;
	Json::Value result;
	const TrackerError error = callMethod(true, "resubmitServerState", params, result);
	if (error.code != 0)
		VXF_LOG_ERROR("resubmitServerState() call failed");
	else
		VXF_LOG_DEBUG("resubmitServerState() succeeded");
	return error;
}

TrackerError UpdateServerState::operator()(const ServerState::Ptr& state)
{
	Json::Value serialized(Json::objectValue);
	if (!state || !state->serialize(serialized))
	{
		VXF_LOG_ERROR("Failed to serialize server state");
		return TrackerError(1, "Failed to serialize server state!");
	}
	Json::Value params(Json::objectValue);
	params["serverId"] = state->serverId;
	params["encryptedState"] = CryptoHelper::encryptJson(serialized, state->remoteId);
	Json::Value result;
	const TrackerError error = callMethod(false, "updateServerState", params, result);
	if (error.code != 0)
		VXF_LOG_ERROR("updateServerState() call failed");
	else
		VXF_LOG_DEBUG("updateServerState() succeeded");
	return error;
}

} } } } // namespace Vornex::Tindral::Networking::TrackerService
