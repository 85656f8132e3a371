#ifndef Vornex_Tindral_Networking_AccountManagement_XMPPEventHandler_INCLUDED
#define Vornex_Tindral_Networking_AccountManagement_XMPPEventHandler_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPError.h"

#include <Poco/Net/SocketAddress.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

class XMPPEventHandler
	/// How an account's connection and its request handlers reach the
	/// service that owns the account. A callback returns true when it gave
	/// an answer or handled the event; false makes a request's handler send
	/// the error reply "unsupported".
{
public:
	virtual bool onConnectionRequest(const Vornex::Foundation::String& jid, const Vornex::Foundation::String& candidates,
		Vornex::Foundation::String& answer);
		/// Default: answers the candidates unchanged.
	virtual bool onGetServerId(Vornex::Foundation::String& publicId, Vornex::Foundation::String& remoteId,
		Vornex::Foundation::String& certificateHash);
		/// Default: declines.
	virtual bool onGetDirectConnectionData(Vornex::Foundation::List<Poco::Net::SocketAddress>& addresses);
		/// Default: declines.
	virtual bool onConnectionEstablished();
	virtual bool onUserRegistered();
	virtual bool onConnectionLost();
	virtual bool onPresenceNotificationReceived(const Vornex::Foundation::String& jid, const XMPPEntityType& entityType,
		const bool& available);

	VXF_LOGGING_CATEGORY("xmpp")

protected:
	~XMPPEventHandler() = default;
};

} } } } // namespace Vornex::Tindral::Networking::AccountManagement

#endif // Vornex_Tindral_Networking_AccountManagement_XMPPEventHandler_INCLUDED
