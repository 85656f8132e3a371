/*
 * Implements an exception type derived from Poco::RuntimeException that reports its own class
 * name.
 */
#include "Vornex/Tindral/Network/AuthenticationException.h"

#include <typeinfo>

namespace Vornex {
namespace Tindral {
namespace Network {

POCO_IMPLEMENT_EXCEPTION(AuthenticationException, Poco::RuntimeException, "AuthenticationException")

} } } // namespace Vornex::Tindral::Network
