#include "Vornex/Tindral/Model/StopExternalAccessCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool StopExternalAccessCall::operator()()
{
	return callProcedure("StopExternalAccess", Json::Value()).isObject();
}

} } } // namespace Vornex::Tindral::Model
