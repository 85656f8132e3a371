#include "Vornex/Tindral/Model/ClearMissingCodecReportCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

void ClearMissingCodecReportCall::operator()(bool disable)
{
	callProcedure("ClearMissingCodecReport", Json::Value(disable));
}

} } } // namespace Vornex::Tindral::Model
