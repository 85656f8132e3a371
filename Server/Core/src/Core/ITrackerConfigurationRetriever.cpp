#include "Vornex/Tindral/Core/ITrackerConfigurationRetriever.h"

namespace Vornex {
namespace Tindral {
namespace Core {

ITrackerConfigurationRetriever::~ITrackerConfigurationRetriever()
{
}

} } } // namespace Vornex::Tindral::Core
