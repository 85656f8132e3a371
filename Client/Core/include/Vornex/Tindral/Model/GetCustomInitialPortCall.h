#ifndef Vornex_Tindral_Model_GetCustomInitialPortCall_INCLUDED
#define Vornex_Tindral_Model_GetCustomInitialPortCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class GetCustomInitialPortCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	int operator()();
		/// The custom initial port of the settings; 0 when no reply came or the result is null.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_GetCustomInitialPortCall_INCLUDED
