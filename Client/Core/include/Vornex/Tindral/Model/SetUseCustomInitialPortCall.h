#ifndef Vornex_Tindral_Model_SetUseCustomInitialPortCall_INCLUDED
#define Vornex_Tindral_Model_SetUseCustomInitialPortCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class SetUseCustomInitialPortCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	void operator()(bool use);
		/// Switches the custom initial port on or off; the server restarts the public server when its first port changes. The reply is dropped.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_SetUseCustomInitialPortCall_INCLUDED
