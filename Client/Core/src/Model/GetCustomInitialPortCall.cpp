#include "Vornex/Tindral/Model/GetCustomInitialPortCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

int GetCustomInitialPortCall::operator()()
{
	const Json::Value reply = callProcedure("GetCustomInitialPort", Json::Value());
	if (!reply.isObject())
		return 0;
	const Json::Value& result = reply["result"];
	if (!result.isConvertibleTo(Json::intValue) || result.isNull())
		return 0;
	return result.asInt();
}

} } } // namespace Vornex::Tindral::Model
