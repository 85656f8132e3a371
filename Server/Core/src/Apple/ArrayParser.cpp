#include "Vornex/Tindral/Apple/ArrayParser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

void ArrayParser::beginArray()
{
}


void ArrayParser::endArray()
{
}

} } } // namespace Vornex::Tindral::Apple
