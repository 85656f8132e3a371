#include "Vornex/Tindral/Networking/AccountManagement/XMPPResponseHandler.h"

#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"
#include "Vornex/Tindral/Networking/Strophe/StanzaText.h"

#include <Poco/Exception.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

using Vornex::Foundation::String;

bool GetServerIdResponseHandler::supportsStanza(const String& type)
{
	return type == "getServerId";
}

GetServerIdResponseHandler::Result GetServerIdResponseHandler::handleStanzaInternal(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza)
{
	xmpp_stanza_t* body = xmpp_stanza_get_child_by_name(stanza, "body");
	if (!body)
	{
		VXF_LOG_ERROR("Cannot find 'body' field");
		return Result(failed);
	}
	const char* publicId = xmpp_stanza_get_attribute(body, "publicId");
	const char* remoteId = xmpp_stanza_get_attribute(body, "remoteId");
	const char* hash = xmpp_stanza_get_attribute(body, "certificateHash");
	if (!publicId || !remoteId || !hash)
	{
		VXF_LOG_ERROR("Cannot find public/remote id/certHash fields");
		return Result(failed);
	}
	Poco::SharedPtr<std::map<String, String>> values(new std::map<String, String>);
	(*values)["publicId"] = publicId;
	(*values)["remoteId"] = remoteId;
	(*values)["certHash"] = hash;
	return Result(noError, values);
}

bool GetDirectConnectionDataResponseHandler::supportsStanza(const String& type)
{
	return type == "getDirectConnectionData";
}

GetDirectConnectionDataResponseHandler::Result GetDirectConnectionDataResponseHandler::handleStanzaInternal(xmpp_ctx_t* ctx,
	xmpp_stanza_t* stanza)
{
	xmpp_stanza_t* body = xmpp_stanza_get_child_by_name(stanza, "body");
	if (!body)
	{
		VXF_LOG_ERROR("Cannot find 'body' field");
		return Result(failed);
	}
	Poco::SharedPtr<Vornex::Foundation::List<Poco::Net::SocketAddress>> addresses(new Vornex::Foundation::List<Poco::Net::SocketAddress>);
	std::string text;
	if (!Strophe::stanzaText(body, text))
		return Result(noError, addresses);
	std::string::size_type start = 0;
	for (;;)
	{
		const std::string::size_type end = text.find(';', start);
		const std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
		const std::string::size_type colon = entry.find(':');
		if (colon == std::string::npos)
		{
			VXF_LOG_ERROR("Can't parse direct connection data response");
			return Result(failed);
		}
		const String host(entry.substr(0, colon));
		const int port = String(entry.substr(colon + 1)).toInt(0);
		// Ports outside 0..65535 are refused rather than wrapped.
		if (port < 0 || port > 65535)
		{
			VXF_LOG_ERROR("Can't parse direct connection data response");
			return Result(failed);
		}
		VXF_LOG_INFO("Retrieved direct connection address: %s:%d", host.c_str(), port);
		try
		{
			addresses->push_back(Poco::Net::SocketAddress(host, static_cast<Poco::UInt16>(port)));
		}
		catch (Poco::Exception&)
		{
			VXF_LOG_ERROR("Can't parse direct connection data response");
			return Result(failed);
		}
		if (end == std::string::npos)
			break;
		start = end + 1;
	}
	return Result(noError, addresses);
}

bool GetServerCandidatesResponseHandler::supportsStanza(const String& type)
{
	return type == "getServerCandidates";
}

GetServerCandidatesResponseHandler::Result GetServerCandidatesResponseHandler::handleStanzaInternal(xmpp_ctx_t* ctx,
	xmpp_stanza_t* stanza)
{
	std::string text;
	if (!Strophe::childText(stanza, "body", text))
	{
		VXF_LOG_ERROR("Cannot find 'body' field");
		return Result(failed);
	}
	Poco::SharedPtr<String> candidates(new String(text));
	const char* from = xmpp_stanza_get_attribute(stanza, "from");
	if (!from)
	{
		VXF_LOG_ERROR("Cannot find 'from' field");
		return Result(failed);
	}
	VXF_LOG_DEBUG("Extracted remote candidates from %s:\n%s", XMPPLogger::maskIdentifier(from ? from : "").c_str(), candidates->c_str());
	return Result(noError, candidates);
}

} } } } // namespace Vornex::Tindral::Networking::AccountManagement
