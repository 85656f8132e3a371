/*
 * Wants everything: wants() ignores both its arguments and returns true.
 */
#include "Vornex/Tindral/Logging/Sink.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

Sink::~Sink()
{
}

bool Sink::wants(const Category&, int) const
{
	return true;
}

} } } // namespace Vornex::Tindral::Logging
