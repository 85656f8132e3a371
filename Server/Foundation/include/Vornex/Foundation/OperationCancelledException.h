#ifndef Vornex_Foundation_OperationCancelledException_INCLUDED
#define Vornex_Foundation_OperationCancelledException_INCLUDED

#include <Poco/Exception.h>

namespace Vornex {
namespace Foundation {

POCO_DECLARE_EXCEPTION(, OperationCancelledException, Poco::RuntimeException)
	/// The error of a future whose job was cancelled before it ran.

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_OperationCancelledException_INCLUDED
