/*
 * Drives an XMPPClient's dispatcher from XML text: DispatchClient parses the text with libstrophe,
 * calls dispatch under the client's lock and collects each stanza passed to the send callback.
 * RecordingHandler stands behind it with fixed answers, or the base class's when a switch is off.
 * All of this happens inside feed, so a test can check the outcome as soon as it returns.
 */
#ifndef QuillonTest_XMPP_DispatchTestSupport_INCLUDED
#define QuillonTest_XMPP_DispatchTestSupport_INCLUDED

// Feeds stanzas to a client's dispatcher without a connection and keeps
// what it would have sent, rendered as text.

#include "Vornex/Tindral/Networking/AccountManagement/XMPPClient.h"

#include <strophe.h>

#include <string>
#include <vector>

namespace XMPPTest {

using namespace Vornex::Tindral::Networking::AccountManagement;

class RecordingHandler: public XMPPEventHandler
{
public:
	bool onGetServerId(Vornex::Foundation::String& publicId, Vornex::Foundation::String& remoteId,
		Vornex::Foundation::String& certificateHash) override
	{
		if (!answerServerId)
			return XMPPEventHandler::onGetServerId(publicId, remoteId, certificateHash);
		publicId = "pub";
		remoteId = "rem";
		certificateHash = "hash";
		return true;
	}

	bool onGetDirectConnectionData(Vornex::Foundation::List<Poco::Net::SocketAddress>& list) override
	{
		if (!answerAddresses)
			return XMPPEventHandler::onGetDirectConnectionData(list);
		// Appends without clearing the list. With no addresses set the result is still true, which
		// is an answer with nothing in it and not a refusal.
		for (const Poco::Net::SocketAddress& address: addresses)
			list.push_back(address);
		return true;
	}

	bool onPresenceNotificationReceived(const Vornex::Foundation::String& jid, const XMPPEntityType& type, const bool& available) override
	{
		++presences;
		return true;
	}

	bool answerServerId = true;
	bool answerAddresses = true;
	std::vector<Poco::Net::SocketAddress> addresses;
	int presences = 0;
};

class DispatchClient: public XMPPClient
{
public:
	explicit DispatchClient(XMPPEventHandler& handler, XMPPRole clientRole = xmppRoleServer):
		XMPPClient(handler),
		ctx(xmpp_ctx_new(nullptr, nullptr))
	{
		role = clientRole;
		// The starting point for the presence tests: a server announcing 10 as well makes this
		// client go to 11.
		priority = 10;
	}

	~DispatchClient() override
	{
		xmpp_ctx_free(ctx);
	}

	void feed(const std::string& xml, const std::string& ownJid = "acct@localhost/server-1")
	{
		// Parsing stops at the first NUL byte. Malformed text gives a null stanza, which is
		// dispatched all the same, so that path is exercised too.
		xmpp_stanza_t* stanza = xmpp_stanza_new_from_string(ctx, xml.c_str());
		Lock lock(mutex);
		dispatch(ctx, stanza, ownJid, [this](xmpp_stanza_t* out) {
			char* text = nullptr;
			size_t length = 0;
			// Zero means success; the text then belongs to the caller and goes back through
			// xmpp_free with the same context.
			if (xmpp_stanza_to_text(out, &text, &length) == 0)
			{
				sent.push_back(std::string(text, length));
				xmpp_free(ctx, text);
			}
		});
		if (stanza)
			xmpp_stanza_release(stanza);
	}

	int priorityNow()
	{
		Lock lock(mutex);
		return priority;
	}

	size_t onlineCount()
	{
		Lock lock(mutex);
		return onlineServers.size();
	}

	// Registers a waiting request without sending one. The type is the request's name, such as
	// "getServerId", not the name of its response; the returned holder is shared with the response
	// handler and shows the outcome after feed.
	template <class T>
	typename XMPPResponseHandler<T>::Holder install(const std::string& type)
	{
		Lock lock(mutex);
		auto holder = std::make_shared<ResultHolder<typename XMPPResponseHandler<T>::Result>>();
		getResponseHandler<T>(type)->install(holder);
		return holder;
	}

	xmpp_ctx_t* ctx;
	std::vector<std::string> sent;
};

} // namespace XMPPTest

#endif // QuillonTest_XMPP_DispatchTestSupport_INCLUDED
