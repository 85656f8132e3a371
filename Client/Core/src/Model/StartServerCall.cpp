#include "Vornex/Tindral/Model/StartServerCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool StartServerCall::operator()()
{
	return callProcedure("StartServer", Json::Value()).isObject();
}

} } } // namespace Vornex::Tindral::Model
