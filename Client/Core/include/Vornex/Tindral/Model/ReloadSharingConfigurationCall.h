#ifndef Vornex_Tindral_Model_ReloadSharingConfigurationCall_INCLUDED
#define Vornex_Tindral_Model_ReloadSharingConfigurationCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class ReloadSharingConfigurationCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	bool operator()();
		/// Makes the server read and apply the sharing settings again. True when a reply object arrived, also one that carries an error code.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ReloadSharingConfigurationCall_INCLUDED
