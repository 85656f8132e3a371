#include "Vornex/Tindral/Model/RestartServerCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool RestartServerCall::operator()()
{
	return callProcedure("RestartServer", Json::Value()).isObject();
}

} } } // namespace Vornex::Tindral::Model
