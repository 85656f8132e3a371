#ifndef Vornex_Tindral_Model_StopPortMappingCall_INCLUDED
#define Vornex_Tindral_Model_StopPortMappingCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class StopPortMappingCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	bool operator()();
		/// Switches port mapping off. True when a reply object arrived, also one that carries an error code.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_StopPortMappingCall_INCLUDED
