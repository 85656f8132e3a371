#ifndef Vornex_Tindral_Networking_AccountManagement_XMPPResult_INCLUDED
#define Vornex_Tindral_Networking_AccountManagement_XMPPResult_INCLUDED

#include "Vornex/Tindral/Networking/AccountManagement/XMPPError.h"

#include <Poco/SharedPtr.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

template <class E, class T>
struct XMPPResult
	/// An outcome and an optional payload; copies share the payload.
{
	XMPPResult(E e): error(e) {}
	XMPPResult(E e, const Poco::SharedPtr<T>& d): error(e), data(d) {}

	E error;
	Poco::SharedPtr<T> data;
};

} } } } // namespace Vornex::Tindral::Networking::AccountManagement

#endif // Vornex_Tindral_Networking_AccountManagement_XMPPResult_INCLUDED
