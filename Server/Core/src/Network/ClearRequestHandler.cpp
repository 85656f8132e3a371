/*
 * Runs clear commands sent over HTTP, for loopback clients only. The peer address is checked
 * first, then the URI selects an action that is fetched from ClearRequestHandlerFactory and run on
 * the calling thread. Exceptions end in handleRequest, where they are logged and no error answer
 * is sent.
 */
#include "Vornex/Tindral/Network/ClearRequestHandler.h"

#include "Vornex/Tindral/Network/ClearRequestHandlerFactory.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/IPAddress.h>

#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

ClearRequestHandler::ClearRequestHandler()
{
}

ClearRequestHandler::~ClearRequestHandler()
{
}

bool ClearRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return false;
}

bool ClearRequestHandler::isLoopbackClient(const Poco::Net::HTTPServerRequest& request)
{
	const Poco::Net::IPAddress host = request.clientAddress().host();
	if (host.isLoopback())
		return true;
	if (host.family() == Poco::Net::IPAddress::IPv6 && host.isIPv4Mapped())
	{
		const unsigned char* bytes = static_cast<const unsigned char*>(host.addr());
		return bytes[12] == 127;
	}
	return false;
}

void ClearRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool)
{
	VXF_LOG_DEBUG("ClearRequestHandler::handleRequest()");
	try
	{
		if (!isLoopbackClient(request))
		{
			VXF_LOG_WARN("Refused clear command from %s: loopback clients only", request.clientAddress().host().toString().c_str());
			response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_FORBIDDEN);
			response.setContentLength(0);
			response.send().flush();
			return;
		}

		const std::string& uri = request.getURI();
		std::string answer;
		ClearRequestHandlerFactory::ClearAction action;
		const char* storeName = nullptr;
		// The whole URI must match: "/clear/mediaInfo?x=1" gets "Invalid command". That answer
		// leaves storeName null, runs no action and keeps the response's default status.
		if (uri == "/clear/mediaInfo")
		{
			action = ClearRequestHandlerFactory::mediaInfoStoreClearer();
			storeName = "Media info store";
			answer = "Media Info Cleared";
		}
		else if (uri == "/clear/mediaBlacklist")
		{
			action = ClearRequestHandlerFactory::mediaBlacklistClearer();
			storeName = "Media blacklist";
			answer = "Media Blacklist Cleared";
		}
		else
		{
			answer = "Invalid command";
		}

		if (storeName)
		{
			// An action that was never set is empty; it is answered with 503 instead of being
			// called.
			if (!action)
			{
				VXF_LOG_WARN("%s is not available, nothing was cleared", storeName);
				response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
				response.setContentLength(0);
				response.send().flush();
				return;
			}
			action();
		}

		response.sendBuffer(answer.data(), answer.size());
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_INFO("Received Exception: %s", e.name());
	}
	catch (...)
	{
		VXF_LOG_INFO("Unknown exception occured");
	}
}

} } } // namespace Vornex::Tindral::Network
