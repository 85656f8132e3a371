#include "Vornex/Tindral/Model/HasPluginVLCCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

int HasPluginVLCCall::operator()()
{
	const Json::Value reply = callProcedure("HasPluginVLC", Json::Value());
	if (!reply.isObject())
		return 0;
	const Json::Value& result = reply["result"];
	if (!result.isConvertibleTo(Json::intValue) || result.isNull())
		return 0;
	return result.asInt();
}

} } } // namespace Vornex::Tindral::Model
