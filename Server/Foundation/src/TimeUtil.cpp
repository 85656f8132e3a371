#include "Vornex/Foundation/TimeUtil.h"

#include <ctime>

namespace Vornex {
namespace Foundation {

int TimeUtil::localTimeDifferenceFromGMT()
{
	std::time_t now = std::time(nullptr);
	struct tm local;
	if (!localtime_r(&now, &local))
		return 0;
	return static_cast<int>(local.tm_gmtoff);
}

} } // namespace Vornex::Foundation
