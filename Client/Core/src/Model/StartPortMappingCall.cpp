#include "Vornex/Tindral/Model/StartPortMappingCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool StartPortMappingCall::operator()()
{
	return callProcedure("StartPortMapping", Json::Value()).isObject();
}

} } } // namespace Vornex::Tindral::Model
