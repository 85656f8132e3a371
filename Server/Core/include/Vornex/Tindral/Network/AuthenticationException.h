#ifndef Vornex_Tindral_Network_AuthenticationException_INCLUDED
#define Vornex_Tindral_Network_AuthenticationException_INCLUDED

#include <Poco/Exception.h>

namespace Vornex {
namespace Tindral {
namespace Network {

POCO_DECLARE_EXCEPTION(, AuthenticationException, Poco::RuntimeException)
	/// Thrown by a JSON method when a call that is not authenticated asks
	/// for something that needs credentials; the envelope answers -666.

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_AuthenticationException_INCLUDED
