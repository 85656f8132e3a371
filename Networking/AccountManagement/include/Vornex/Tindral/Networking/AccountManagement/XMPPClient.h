#ifndef Vornex_Tindral_Networking_AccountManagement_XMPPClient_INCLUDED
#define Vornex_Tindral_Networking_AccountManagement_XMPPClient_INCLUDED

#include "Vornex/Tindral/Networking/AccountManagement/XMPPBaseClient.h"

#include <map>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

class XMPPClient: public XMPPBaseClient
	/// The client of a rendezvous account: answers the three requests in
	/// the server role and can send them in the client role.
{
public:
	explicit XMPPClient(XMPPEventHandler& eventHandler);
	~XMPPClient() override;

	XMPPOperationError askForServerId();
	XMPPOperationError askForDirectConnectionData();
	XMPPOperationError askForRemoteCandidates(const Vornex::Foundation::String& localCandidates);
		/// Send one request to the account's own bare JID; noError when sent.

	XMPPError requestServerId(Vornex::Foundation::String& publicId, Vornex::Foundation::String& remoteId,
		Vornex::Foundation::String& certificateHash, const int& timeout);
	XMPPError requestDirectConnectionData(Vornex::Foundation::List<Poco::Net::SocketAddress>& addresses, const int& timeout);
	XMPPError createTunnel(const Vornex::Foundation::String& localCandidates, Vornex::Foundation::String& remoteCandidates,
		const int& timeout);
		/// Send a request and wait; outputs change only on xmppOk.

private:
	XMPPOperationError ask(const char* logText, const char* type, const Vornex::Foundation::String* text);
};

} } } } // namespace Vornex::Tindral::Networking::AccountManagement

#endif // Vornex_Tindral_Networking_AccountManagement_XMPPClient_INCLUDED
