/*
 * Defines the exception's members through Poco's macro; name() returns "SQLiteException".
 */
#include "Vornex/SQLite/Exception.h"

#include <typeinfo>

namespace Vornex {
namespace SQLite {

POCO_IMPLEMENT_EXCEPTION(Exception, Poco::RuntimeException, "SQLiteException")

} } // namespace Vornex::SQLite
