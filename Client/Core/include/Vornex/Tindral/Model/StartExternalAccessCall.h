#ifndef Vornex_Tindral_Model_StartExternalAccessCall_INCLUDED
#define Vornex_Tindral_Model_StartExternalAccessCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class StartExternalAccessCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	bool operator()();
		/// Allows access from outside the local network. True when a reply object arrived, also one that carries an error code.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_StartExternalAccessCall_INCLUDED
