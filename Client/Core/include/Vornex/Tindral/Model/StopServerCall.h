#ifndef Vornex_Tindral_Model_StopServerCall_INCLUDED
#define Vornex_Tindral_Model_StopServerCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class StopServerCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	bool operator()();
		/// Asks the local server to stop the public server; returns when it has stopped. True when a reply object arrived, also one that carries an error code.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_StopServerCall_INCLUDED
