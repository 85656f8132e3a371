#include "Vornex/Tindral/Model/InvalidatePasswordsCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool InvalidatePasswordsCall::operator()()
{
	return callProcedure("InvalidatePasswords", Json::Value()).isObject();
}

} } } // namespace Vornex::Tindral::Model
