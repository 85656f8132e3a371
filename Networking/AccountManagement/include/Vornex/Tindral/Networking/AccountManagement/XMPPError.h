#ifndef Vornex_Tindral_Networking_AccountManagement_XMPPError_INCLUDED
#define Vornex_Tindral_Networking_AccountManagement_XMPPError_INCLUDED

#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

enum XMPPError
	/// The outcome of an operation of the XMPP client.
{
	xmppOk = 0,
	xmppSignedIn = 1,
	xmppRegistered = 2,
	xmppInterrupted = 3,
	xmppInitFailed = 4,
	xmppNotAuthorized = 5,
	xmppRegistrationFailed = 6,
	xmppServerUnreachable = 7,
	xmppTimeout = 8,
	xmppGeneralError = 9
};

enum XMPPOperationError
	/// The outcome of one rendezvous operation; its wire texts are the
	/// "errorCode" values of error replies.
{
	unsupported = 0,
	failed = 1,
	wrongVersion = 2,
	noError = 3
};

enum XMPPRole
{
	xmppRoleServer = 0,
	xmppRoleClient = 1,
	xmppRoleUndefined = 2
};

enum XMPPEntityType
{
	xmppEntityServer = 0,
	xmppEntityClient = 1,
	xmppEntityUnknown = 2
};

const char* operationErrorToWire(int error);
	/// "unsupported", "failed", "wrongVersion"; any other value "noError".
XMPPOperationError operationErrorFromWire(const Vornex::Foundation::String& text);
	/// The error of a wire text; an unknown text reads as failed.

} } } } // namespace Vornex::Tindral::Networking::AccountManagement

#endif // Vornex_Tindral_Networking_AccountManagement_XMPPError_INCLUDED
