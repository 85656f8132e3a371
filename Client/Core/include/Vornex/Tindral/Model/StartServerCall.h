#ifndef Vornex_Tindral_Model_StartServerCall_INCLUDED
#define Vornex_Tindral_Model_StartServerCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class StartServerCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	bool operator()();
		/// Asks the local server to start the public server (the start runs on the server's executor). True when a reply object arrived, also one that carries an error code.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_StartServerCall_INCLUDED
