#ifndef Vornex_Tindral_Model_SetCustomInitialPortCall_INCLUDED
#define Vornex_Tindral_Model_SetCustomInitialPortCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class SetCustomInitialPortCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	void operator()(int port);
		/// Stores the custom initial port (sent as the params themselves); the server restarts the public server when its first port changes. The reply is dropped.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_SetCustomInitialPortCall_INCLUDED
