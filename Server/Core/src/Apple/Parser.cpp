#include "Vornex/Tindral/Apple/Parser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

Parser::~Parser()
{
}

} } } // namespace Vornex::Tindral::Apple
