#include "Vornex/Tindral/Networking/AccountManagement/XMPPBaseRequestHandler.h"

#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"
#include "Vornex/Tindral/Networking/Strophe/StanzaText.h"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

using Vornex::Foundation::String;

const char* const XMPPBaseRequestHandler::PROTOCOL_VERSION = "1.0";

XMPPBaseRequestHandler::XMPPBaseRequestHandler(XMPPEventHandler& handler):
	eventHandler(handler)
{
}

XMPPBaseRequestHandler::~XMPPBaseRequestHandler()
{
}

xmpp_stanza_t* XMPPBaseRequestHandler::newMessage(xmpp_ctx_t* ctx, const char* type, const char* to)
{
	xmpp_stanza_t* message = xmpp_stanza_new(ctx);
	xmpp_stanza_set_name(message, "message");
	xmpp_stanza_set_type(message, type);
	xmpp_stanza_set_attribute(message, "to", to);
	xmpp_stanza_set_attribute(message, "version", PROTOCOL_VERSION);
	return message;
}

void XMPPBaseRequestHandler::addBody(xmpp_ctx_t* ctx, xmpp_stanza_t* message, const String* text, xmpp_stanza_t** bodyOut)
{
	xmpp_stanza_t* body = xmpp_stanza_new(ctx);
	xmpp_stanza_set_name(body, "body");
	if (text)
	{
		xmpp_stanza_t* content = xmpp_stanza_new(ctx);
		xmpp_stanza_set_text(content, text->c_str());
		xmpp_stanza_add_child(body, content);
		xmpp_stanza_release(content);
	}
	xmpp_stanza_add_child(message, body);
	if (bodyOut)
		*bodyOut = body;
	xmpp_stanza_release(body);
}

void XMPPBaseRequestHandler::handleStanza(xmpp_ctx_t* ctx, const Sender& send, xmpp_stanza_t* stanza)
{
	const char* version = xmpp_stanza_get_attribute(stanza, "version");
	if (!version)
	{
		handleError(ctx, send, stanza, Result(wrongVersion, new String("Version string missing!")));
		return;
	}
	if (String(version) != PROTOCOL_VERSION)
	{
		handleError(ctx, send, stanza,
			Result(wrongVersion, new String(String("Wrong protocol version. Received ") + version + " instead of " + PROTOCOL_VERSION)));
		return;
	}
	Result result = handleStanzaInternal(ctx, send, stanza);
	if (result.error != noError)
		handleError(ctx, send, stanza, result);
}

void XMPPBaseRequestHandler::handleError(xmpp_ctx_t* ctx, const Sender& send, xmpp_stanza_t* stanza, Result result)
{
	const char* type = xmpp_stanza_get_type(stanza);
	if (!type)
	{
		VXF_LOG_ERROR_STATIC("Can't extract stanza type. No reply will be generated!!!");
		return;
	}
	const char* from = xmpp_stanza_get_attribute(stanza, "from");
	if (!from)
	{
		VXF_LOG_ERROR_STATIC("Cannot find 'from' field. No reply will be generated!!!");
		return;
	}
	const String reason = result.data ? *result.data : String();
	VXF_LOG_ERROR_STATIC("Operation type '%s' failed, reason = %s", type, reason.empty() ? "unknown" : reason.c_str());
	xmpp_stanza_t* reply = newMessage(ctx, (String(type) + "Response").c_str(), from);
	xmpp_stanza_set_attribute(reply, "errorCode", operationErrorToWire(result.error));
	xmpp_stanza_set_attribute(reply, "errorText", reason.c_str());
	send(reply);
	xmpp_stanza_release(reply);
}

bool GetServerIdRequestHandler::supportsStanza(const String& type)
{
	return type == "getServerId";
}

XMPPBaseRequestHandler::Result GetServerIdRequestHandler::handleStanzaInternal(xmpp_ctx_t* ctx, const Sender& send, xmpp_stanza_t* stanza)
{
	const char* from = xmpp_stanza_get_attribute(stanza, "from");
	if (!from)
	{
		VXF_LOG_ERROR("Cannot find 'from' field");
		return Result(failed);
	}
	String publicId;
	String remoteId;
	String certificateHash;
	if (!eventHandler.onGetServerId(publicId, remoteId, certificateHash))
		return Result(unsupported);
	xmpp_stanza_t* reply = newMessage(ctx, "getServerIdResponse", from);
	xmpp_stanza_t* body = nullptr;
	addBody(ctx, reply, nullptr, &body);
	xmpp_stanza_set_attribute(body, "publicId", publicId.c_str());
	xmpp_stanza_set_attribute(body, "remoteId", remoteId.c_str());
	xmpp_stanza_set_attribute(body, "certificateHash", certificateHash.c_str());
	send(reply);
	xmpp_stanza_release(reply);
	return Result(noError);
}

bool GetDirectConnectionDataRequestHandler::supportsStanza(const String& type)
{
	return type == "getDirectConnectionData";
}

XMPPBaseRequestHandler::Result GetDirectConnectionDataRequestHandler::handleStanzaInternal(xmpp_ctx_t* ctx, const Sender& send,
	xmpp_stanza_t* stanza)
{
	const char* from = xmpp_stanza_get_attribute(stanza, "from");
	if (!from)
	{
		VXF_LOG_ERROR("Cannot find 'from' field");
		return Result(failed);
	}
	VXF_LOG_INFO("Sending response to: %s", XMPPLogger::maskIdentifier(from).c_str());
	Vornex::Foundation::List<Poco::Net::SocketAddress> addresses;
	if (!eventHandler.onGetDirectConnectionData(addresses))
		return Result(unsupported);
	String text;
	for (const Poco::Net::SocketAddress& address: addresses)
	{
		if (!text.empty())
			text += ";";
		text += address.host().toString() + ":" + std::to_string(address.port());
	}
	xmpp_stanza_t* reply = newMessage(ctx, "getDirectConnectionDataResponse", from);
	addBody(ctx, reply, text.empty() ? nullptr : &text);
	send(reply);
	xmpp_stanza_release(reply);
	return Result(noError);
}

bool GetServerCandidatesRequestHandler::supportsStanza(const String& type)
{
	return type == "getServerCandidates";
}

XMPPBaseRequestHandler::Result GetServerCandidatesRequestHandler::handleStanzaInternal(xmpp_ctx_t* ctx, const Sender& send,
	xmpp_stanza_t* stanza)
{
	std::string text;
	if (!Strophe::childText(stanza, "body", text))
	{
		VXF_LOG_ERROR("Cannot find 'body' field");
		return Result(failed);
	}
	const String candidates(text);
	const char* from = xmpp_stanza_get_attribute(stanza, "from");
	if (!from)
	{
		VXF_LOG_ERROR("Cannot find 'from' field");
		return Result(failed);
	}
	VXF_LOG_DEBUG("Extracted remote candidates from %s:\n%s", XMPPLogger::maskIdentifier(from).c_str(), candidates.c_str());
	String answer;
	if (!eventHandler.onConnectionRequest(from, candidates, answer))
		return Result(unsupported);
	xmpp_stanza_t* reply = newMessage(ctx, "getServerCandidatesResponse", from);
	addBody(ctx, reply, answer.empty() ? nullptr : &answer);
	send(reply);
	xmpp_stanza_release(reply);
	return Result(noError);
}

} } } } // namespace Vornex::Tindral::Networking::AccountManagement
