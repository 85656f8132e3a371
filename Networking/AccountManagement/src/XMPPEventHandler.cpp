#include "Vornex/Tindral/Networking/AccountManagement/XMPPEventHandler.h"

#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

using Vornex::Foundation::String;

bool XMPPEventHandler::onConnectionRequest(const String& jid, const String& candidates, String& answer)
{
	answer = candidates;
	return true;
}

bool XMPPEventHandler::onGetServerId(String& publicId, String& remoteId, String& certificateHash)
{
	VXF_LOG_ERROR("Unsupported XMPP method onGetServerId() called");
	return false;
}

bool XMPPEventHandler::onGetDirectConnectionData(Vornex::Foundation::List<Poco::Net::SocketAddress>& addresses)
{
	VXF_LOG_ERROR("Unsupported XMPP method onGetDirectConnectionData() called");
	return false;
}

bool XMPPEventHandler::onConnectionEstablished()
{
	VXF_LOG_DEBUG("onConnectionEstablished()");
	return true;
}

bool XMPPEventHandler::onUserRegistered()
{
	VXF_LOG_DEBUG("onUserRegistered()");
	return true;
}

bool XMPPEventHandler::onConnectionLost()
{
	VXF_LOG_DEBUG("onConnectionLost()");
	return true;
}

bool XMPPEventHandler::onPresenceNotificationReceived(const String& jid, const XMPPEntityType& entityType, const bool& available)
{
	VXF_LOG_DEBUG("onPresenceNotificationReceived() from %s, resource is %s", XMPPLogger::maskIdentifier(jid).c_str(), available ? "available" : "unavailable");
	return true;
}

} } } } // namespace Vornex::Tindral::Networking::AccountManagement
