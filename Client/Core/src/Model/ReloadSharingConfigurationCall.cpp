#include "Vornex/Tindral/Model/ReloadSharingConfigurationCall.h"

namespace Vornex {
namespace Tindral {
namespace Model {

bool ReloadSharingConfigurationCall::operator()()
{
	return callProcedure("ReloadSharingConfiguration", Json::Value()).isObject();
}

} } } // namespace Vornex::Tindral::Model
