#include "Vornex/Tindral/Model/SetCustomInitialPortCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

void SetCustomInitialPortCall::operator()(int port)
{
	callProcedure("SetCustomInitialPort", Json::Value(port));
}

} } } // namespace Vornex::Tindral::Model
