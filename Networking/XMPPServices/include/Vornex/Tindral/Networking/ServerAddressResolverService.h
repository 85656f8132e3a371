#ifndef Vornex_Tindral_Networking_ServerAddressResolverService_INCLUDED
#define Vornex_Tindral_Networking_ServerAddressResolverService_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPClient.h"
#include "Vornex/Tindral/Networking/XMPPServiceEventHandler.h"

#include <atomic>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Networking {

class ServerAddressResolverService: public XMPPServiceEventHandler
	/// The account named by the remote server id: answers
	/// "getDirectConnectionData" with the server's addresses.
{
public:
	ServerAddressResolverService();
	~ServerAddressResolverService();

	bool configure(const Vornex::Foundation::String& serverId, const Vornex::Foundation::String& password,
		const Vornex::Foundation::List<Poco::Net::SocketAddress>& addresses);
	AccountManagement::XMPPError signIn();
		/// At the first candidate server that accepts the account.
	bool signOut();

	bool onGetDirectConnectionData(Vornex::Foundation::List<Poco::Net::SocketAddress>& addresses) override;

	AccountManagement::XMPPClient& client() { return xmppClient; }

	VXF_LOGGING_CATEGORY("core.xmppservices")

private:
	AccountManagement::XMPPClient xmppClient;
	std::mutex _mutex; // configure runs while the client may answer
	Vornex::Foundation::String serverId;
	Vornex::Foundation::String accountPassword;
	Vornex::Foundation::List<Poco::Net::SocketAddress> addresses;
	std::atomic<bool> signedOut;
};

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_ServerAddressResolverService_INCLUDED
