#include "Vornex/Tindral/Logging/Sink.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

Sink::~Sink()
{
}

} } } // namespace Vornex::Tindral::Logging
