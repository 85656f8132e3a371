#include "Vornex/Tindral/Model/GetServerStateCall.h"

#include "Vornex/Foundation/EnumString.h"

namespace Vornex {
namespace Tindral {
namespace Model {

Network::ServerState GetServerStateCall::operator()()
{
	const Json::Value reply = callProcedure("GetServerState", Json::Value());
	if (!reply.isObject())
		return Network::eServerUndefined;
	const Json::Value& result = reply["result"];
	Network::ServerState state = Network::eServerUndefined;
	if (result.isString() && Vornex::Foundation::EnumString<Network::ServerState>::to(state, result.asString()))
		return state;
	return Network::eServerUndefined;
}

} } } // namespace Vornex::Tindral::Model
