#ifndef Vornex_Tindral_Apple_PropertyListParseException_INCLUDED
#define Vornex_Tindral_Apple_PropertyListParseException_INCLUDED

#include <Poco/Exception.h>

namespace Vornex {
namespace Tindral {
namespace Apple {

POCO_DECLARE_EXCEPTION(, PropertyListParseException, Poco::RuntimeException)
	/// A property list that does not have the expected form.

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_PropertyListParseException_INCLUDED
