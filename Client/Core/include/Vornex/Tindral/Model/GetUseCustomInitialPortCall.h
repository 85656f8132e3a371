#ifndef Vornex_Tindral_Model_GetUseCustomInitialPortCall_INCLUDED
#define Vornex_Tindral_Model_GetUseCustomInitialPortCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class GetUseCustomInitialPortCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	bool operator()();
		/// Whether the custom initial port is in use; false when no reply came or the result is null.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_GetUseCustomInitialPortCall_INCLUDED
