#include "Vornex/Tindral/Model/SetUseCustomInitialPortCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

void SetUseCustomInitialPortCall::operator()(bool use)
{
	callProcedure("SetUseCustomInitialPort", Json::Value(use));
}

} } } // namespace Vornex::Tindral::Model
