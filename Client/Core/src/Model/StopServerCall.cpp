#include "Vornex/Tindral/Model/StopServerCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool StopServerCall::operator()()
{
	return callProcedure("StopServer", Json::Value()).isObject();
}

} } } // namespace Vornex::Tindral::Model
