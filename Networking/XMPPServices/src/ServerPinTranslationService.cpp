#include "Vornex/Tindral/Networking/ServerPinTranslationService.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

namespace Vornex {
namespace Tindral {
namespace Networking {

using namespace AccountManagement;
using Vornex::Foundation::List;
using Vornex::Foundation::String;

ServerPinTranslationService::ServerPinTranslationService():
	xmppClient(*this),
	signedOut(false)
{
}

ServerPinTranslationService::~ServerPinTranslationService()
{
	xmppClient.signOut();
}

bool ServerPinTranslationService::configure(const String& pin, const String& publicIdentifier, const String& remoteIdentifier,
	const String& hash, const String& password)
{
	if (publicIdentifier.empty() || remoteIdentifier.empty())
	{
		VXF_LOG_ERROR("Can't setup server pid translation service: public or remote id is empty");
		return false;
	}
	std::lock_guard<std::mutex> lock(_mutex);
	serverPin = pin;
	publicId = publicIdentifier;
	remoteId = remoteIdentifier;
	certificateHash = hash;
	accountPassword = password;
	return true;
}

XMPPError ServerPinTranslationService::walk(bool autoRegister, int timeout, bool stopOnNotAuthorized)
{
	signedOut = false;
	String pin;
	String password;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		pin = serverPin;
		password = accountPassword;
	}
	if (pin.empty())
	{
		VXF_LOG_ERROR("Can't sign to the XMPP server, jid is invalid");
		return xmppGeneralError;
	}
	XMPPError result = xmppGeneralError;
	const List<String> hosts = Core::InfoUtil::instance()->xmppServerAddresses(pin);
	for (const String& host: hosts)
	{
		if (signedOut)
			return xmppInterrupted;
		result = xmppClient.signIn(pin + "@" + host, password, 5222, xmppRoleServer, autoRegister, timeout);
		if (result == xmppSignedIn || result == xmppRegistered || (stopOnNotAuthorized && result == xmppNotAuthorized))
			return result;
	}
	VXF_LOG_INFO("Unable to connect to any server from the list");
	return result;
}

XMPPError ServerPinTranslationService::verifyAndSignIn()
{
	return walk(false, 20000, true);
}

XMPPError ServerPinTranslationService::signIn(const bool& autoRegister)
{
	return walk(autoRegister, autoRegister ? 15000 : 20000, false);
}

bool ServerPinTranslationService::signOut()
{
	signedOut = true;
	return xmppClient.signOut();
}

bool ServerPinTranslationService::onGetServerId(String& publicIdentifier, String& remoteIdentifier, String& hash)
{
	std::lock_guard<std::mutex> lock(_mutex);
	publicIdentifier = publicId;
	remoteIdentifier = remoteId;
	hash = certificateHash;
	return true;
}

} } } // namespace Vornex::Tindral::Networking
