#include "Vornex/Tindral/Model/StartExternalAccessCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool StartExternalAccessCall::operator()()
{
	return callProcedure("StartExternalAccess", Json::Value()).isObject();
}

} } } // namespace Vornex::Tindral::Model
