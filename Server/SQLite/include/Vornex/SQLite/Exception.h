#ifndef Vornex_SQLite_Exception_INCLUDED
#define Vornex_SQLite_Exception_INCLUDED

#include <Poco/Exception.h>

namespace Vornex {
namespace SQLite {

POCO_DECLARE_EXCEPTION(, Exception, Poco::RuntimeException)
	/// A failure of SQLite or of this layer. The message is SQLite's own
	/// error text or one of the layer's; the code is always 0.

} } // namespace Vornex::SQLite

#endif // Vornex_SQLite_Exception_INCLUDED
