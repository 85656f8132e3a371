#include "Vornex/Tindral/Apple/PropertyListParseException.h"

#include <typeinfo>

namespace Vornex {
namespace Tindral {
namespace Apple {

POCO_IMPLEMENT_EXCEPTION(PropertyListParseException, Poco::RuntimeException, "Error occured while parsing property list")

} } } // namespace Vornex::Tindral::Apple
