#include "Vornex/Tindral/Model/StopPortMappingCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool StopPortMappingCall::operator()()
{
	return callProcedure("StopPortMapping", Json::Value()).isObject();
}

} } } // namespace Vornex::Tindral::Model
