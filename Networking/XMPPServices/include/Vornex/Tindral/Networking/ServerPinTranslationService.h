#ifndef Vornex_Tindral_Networking_ServerPinTranslationService_INCLUDED
#define Vornex_Tindral_Networking_ServerPinTranslationService_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPClient.h"
#include "Vornex/Tindral/Networking/XMPPServiceEventHandler.h"

#include <atomic>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Networking {

class ServerPinTranslationService: public XMPPServiceEventHandler
	/// The account named by the nine-digit server PIN: answers
	/// "getServerId" with the public id, remote id and certificate hash.
{
public:
	ServerPinTranslationService();
	~ServerPinTranslationService();

	bool configure(const Vornex::Foundation::String& pin, const Vornex::Foundation::String& publicId,
		const Vornex::Foundation::String& remoteId, const Vornex::Foundation::String& certificateHash,
		const Vornex::Foundation::String& password);
	AccountManagement::XMPPError verifyAndSignIn();
		/// Sign-in without registration.
	AccountManagement::XMPPError signIn(const bool& autoRegister);
	bool signOut();

	bool onGetServerId(Vornex::Foundation::String& publicId, Vornex::Foundation::String& remoteId,
		Vornex::Foundation::String& certificateHash) override;

	AccountManagement::XMPPClient& client() { return xmppClient; }

	VXF_LOGGING_CATEGORY("core.xmppservices")

private:
	AccountManagement::XMPPError walk(bool autoRegister, int timeout, bool stopOnNotAuthorized);

	AccountManagement::XMPPClient xmppClient;
	std::atomic<bool> signedOut;
	std::mutex _mutex;
	Vornex::Foundation::String serverPin;
	Vornex::Foundation::String publicId;
	Vornex::Foundation::String remoteId;
	Vornex::Foundation::String certificateHash;
	Vornex::Foundation::String accountPassword;
};

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_ServerPinTranslationService_INCLUDED
