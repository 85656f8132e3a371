#ifndef Vornex_Tindral_Model_GetServerStateCall_INCLUDED
#define Vornex_Tindral_Model_GetServerStateCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"
#include "Vornex/Tindral/Network/ServerState.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class GetServerStateCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	Vornex::Tindral::Network::ServerState operator()();
		/// The public server's state; eServerUndefined when no reply came, the result is null or no state name.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_GetServerStateCall_INCLUDED
