#include "Vornex/Tindral/Model/GetUseCustomInitialPortCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool GetUseCustomInitialPortCall::operator()()
{
	const Json::Value reply = callProcedure("GetUseCustomInitialPort", Json::Value());
	if (!reply.isObject())
		return false;
	const Json::Value& result = reply["result"];
	if (!result.isConvertibleTo(Json::booleanValue) || result.isNull())
		return false;
	return result.asBool();
}

} } } // namespace Vornex::Tindral::Model
