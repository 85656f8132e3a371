#ifndef Vornex_Tindral_Model_HasPluginVLCCall_INCLUDED
#define Vornex_Tindral_Model_HasPluginVLCCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class HasPluginVLCCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	int operator()();
		/// 1 usable VLC libraries, -1 an unusable installation, 0 none; 0 when no reply came or the result is null.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_HasPluginVLCCall_INCLUDED
