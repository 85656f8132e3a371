#ifndef Vornex_Tindral_Networking_AccountManagement_XMPPBaseRequestHandler_INCLUDED
#define Vornex_Tindral_Networking_AccountManagement_XMPPBaseRequestHandler_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPEventHandler.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPResult.h"

#include <strophe.h>

#include <functional>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

class XMPPBaseRequestHandler
	/// Answers one rendezvous request type: checks the version, asks the
	/// account's event handler and sends the reply, or an error reply.
{
public:
	typedef XMPPResult<XMPPOperationError, Vornex::Foundation::String> Result;
	typedef std::function<void(xmpp_stanza_t*)> Sender;
		/// Sends a stanza on the account's connection (the caller keeps it).

	static const char* const PROTOCOL_VERSION;

	explicit XMPPBaseRequestHandler(XMPPEventHandler& eventHandler);
	virtual Result handleStanzaInternal(xmpp_ctx_t* ctx, const Sender& send, xmpp_stanza_t* stanza) = 0;
	virtual ~XMPPBaseRequestHandler();
	virtual bool supportsStanza(const Vornex::Foundation::String& type) = 0;

	void handleStanza(xmpp_ctx_t* ctx, const Sender& send, xmpp_stanza_t* stanza);
	static void handleError(xmpp_ctx_t* ctx, const Sender& send, xmpp_stanza_t* stanza, Result result);

	static xmpp_stanza_t* newMessage(xmpp_ctx_t* ctx, const char* type, const char* to);
		/// "message" with type, to and version "1.0".
	static void addBody(xmpp_ctx_t* ctx, xmpp_stanza_t* message, const Vornex::Foundation::String* text, xmpp_stanza_t** body = nullptr);
		/// Appends a "body", with a text child when text is given.

	VXF_LOGGING_CATEGORY("xmpp")

protected:
	XMPPEventHandler& eventHandler;
};

class GetServerIdRequestHandler: public XMPPBaseRequestHandler
	/// "getServerId": the public id, remote id and certificate hash.
{
public:
	using XMPPBaseRequestHandler::XMPPBaseRequestHandler;
	Result handleStanzaInternal(xmpp_ctx_t* ctx, const Sender& send, xmpp_stanza_t* stanza) override;
	bool supportsStanza(const Vornex::Foundation::String& type) override;
};

class GetDirectConnectionDataRequestHandler: public XMPPBaseRequestHandler
	/// "getDirectConnectionData": the server's addresses as "ip:port;...".
{
public:
	using XMPPBaseRequestHandler::XMPPBaseRequestHandler;
	Result handleStanzaInternal(xmpp_ctx_t* ctx, const Sender& send, xmpp_stanza_t* stanza) override;
	bool supportsStanza(const Vornex::Foundation::String& type) override;
};

class GetServerCandidatesRequestHandler: public XMPPBaseRequestHandler
	/// "getServerCandidates": the event handler's answer to the requester's candidates.
{
public:
	using XMPPBaseRequestHandler::XMPPBaseRequestHandler;
	Result handleStanzaInternal(xmpp_ctx_t* ctx, const Sender& send, xmpp_stanza_t* stanza) override;
	bool supportsStanza(const Vornex::Foundation::String& type) override;
};

} } } } // namespace Vornex::Tindral::Networking::AccountManagement

#endif // Vornex_Tindral_Networking_AccountManagement_XMPPBaseRequestHandler_INCLUDED
