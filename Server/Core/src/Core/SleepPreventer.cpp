#include "Vornex/Tindral/Core/SleepPreventer.h"

#include "Vornex/Tindral/Core/SleepPreventerImpl.h"

namespace Vornex {
namespace Tindral {
namespace Core {

SleepPreventer* SleepPreventer::instance()
{
	// Never destroyed: activities may end during process exit.
	static SleepPreventer* preventer = new SleepPreventerImpl;
	return preventer;
}

SleepPreventer::~SleepPreventer()
{
}

} } } // namespace Vornex::Tindral::Core
