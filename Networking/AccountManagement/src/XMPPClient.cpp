#include "Vornex/Tindral/Networking/AccountManagement/XMPPClient.h"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

using Vornex::Foundation::List;
using Vornex::Foundation::String;

XMPPClient::XMPPClient(XMPPEventHandler& handler):
	XMPPBaseClient(handler)
{
	requestHandlers.push_back(new GetServerCandidatesRequestHandler(handler));
	requestHandlers.push_back(new GetServerIdRequestHandler(handler));
	requestHandlers.push_back(new GetDirectConnectionDataRequestHandler(handler));
	responseHandlers.push_back(new GetDirectConnectionDataResponseHandler);
	responseHandlers.push_back(new GetServerIdResponseHandler);
	responseHandlers.push_back(new GetServerCandidatesResponseHandler);
}

XMPPClient::~XMPPClient()
{
	signOut();
}

XMPPOperationError XMPPClient::ask(const char* logText, const char* type, const String* text)
{
	Lock lock(mutex);
	VXF_LOG_INFO("%s", logText);
	if (!thread || !conn || boundJid.empty())
		return failed;
	const String to = getOnlineServerJid();
	if (to.empty())
		return failed;
	const String from = boundJid;
	const String typeText(type);
	const bool hasText = text != nullptr;
	const String body = hasText ? *text : String();
	const bool queued = postToLoop([this, from, to, typeText, hasText, body](Strophe::Connection& connection) {
		xmpp_ctx_t* ctx = thread->context();
		xmpp_stanza_t* message = XMPPBaseRequestHandler::newMessage(ctx, typeText.c_str(), to.c_str());
		xmpp_stanza_set_attribute(message, "xmlns", "jabber:client");
		xmpp_stanza_set_attribute(message, "from", from.c_str());
		XMPPBaseRequestHandler::addBody(ctx, message, hasText && !body.empty() ? &body : nullptr);
		connection.send(message);
		xmpp_stanza_release(message);
	});
	return queued ? noError : failed;
}

XMPPOperationError XMPPClient::askForServerId()
{
	return ask("asking for server Id", "getServerId", nullptr);
}

XMPPOperationError XMPPClient::askForDirectConnectionData()
{
	return ask("asking for direct connection data", "getDirectConnectionData", nullptr);
}

XMPPOperationError XMPPClient::askForRemoteCandidates(const String& localCandidates)
{
	return ask("asking for remote candidates", "getServerCandidates", &localCandidates);
}

XMPPError XMPPClient::requestServerId(String& publicId, String& remoteId, String& certificateHash, const int& timeout)
{
	XMPPResult<XMPPError, std::map<String, String>> result =
		xmppRequest<std::map<String, String>>([this] { return askForServerId(); }, "getServerId", timeout);
	if (result.error == xmppOk && result.data)
	{
		publicId = (*result.data)["publicId"];
		remoteId = (*result.data)["remoteId"];
		certificateHash = (*result.data)["certHash"];
	}
	return result.error;
}

XMPPError XMPPClient::requestDirectConnectionData(List<Poco::Net::SocketAddress>& addresses, const int& timeout)
{
	XMPPResult<XMPPError, List<Poco::Net::SocketAddress>> result =
		xmppRequest<List<Poco::Net::SocketAddress>>([this] { return askForDirectConnectionData(); }, "getDirectConnectionData", timeout);
	if (result.error == xmppOk && result.data)
		addresses = *result.data;
	return result.error;
}

XMPPError XMPPClient::createTunnel(const String& localCandidates, String& remoteCandidates, const int& timeout)
{
	XMPPResult<XMPPError, String> result =
		xmppRequest<String>([this, localCandidates] { return askForRemoteCandidates(localCandidates); }, "getServerCandidates", timeout);
	if (result.error == xmppOk && result.data)
		remoteCandidates = *result.data;
	return result.error;
}

} } } } // namespace Vornex::Tindral::Networking::AccountManagement
