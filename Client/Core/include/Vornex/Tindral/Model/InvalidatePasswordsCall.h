#ifndef Vornex_Tindral_Model_InvalidatePasswordsCall_INCLUDED
#define Vornex_Tindral_Model_InvalidatePasswordsCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class InvalidatePasswordsCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	bool operator()();
		/// Replaces the server's password salt, so that every client's stored password stops matching. True when a reply object arrived, also one that carries an error code.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_InvalidatePasswordsCall_INCLUDED
