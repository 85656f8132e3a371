#ifndef Vornex_Tindral_Model_ClearMissingCodecReportCall_INCLUDED
#define Vornex_Tindral_Model_ClearMissingCodecReportCall_INCLUDED

#include "Vornex/Tindral/Networking/ServerProcedureCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

class ClearMissingCodecReportCall: public Vornex::Tindral::Networking::ServerProcedureCall
	/// A control call to the local server; blocks until the reply.
{
public:
	void operator()(bool disable);
		/// Clears the missing-codec report; with true no further reports are made. The reply is dropped.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ClearMissingCodecReportCall_INCLUDED
