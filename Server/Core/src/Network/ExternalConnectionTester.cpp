/*
 * Asks an external service whether this server can be reached from outside on a given port.
 * testConnection() posts the JSON made by requestBody() to /verify and hands the answer to
 * parseVerdict(). Two results are kept apart throughout: the return value says whether the test
 * gave an answer, and reachable holds that answer. reachable is set to false first, so it never
 * keeps an old value after a failure.
 */
#include "Vornex/Tindral/Network/ExternalConnectionTester.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Tindral/Network/ExternalAddressResolver.h"
#include "Vornex/Tindral/Network/ServiceCall.h"
#include "Vornex/Tindral/Network/ServiceSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include <json/json.h>

#include <limits>
#include <memory>
#include <sstream>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;

std::string ExternalConnectionTester::requestBody(const String& serverId, int port)
{
	Json::Value body(Json::objectValue);
	body["port"] = port;
	// The service gets the SHA-1 digest of the server id, not the id itself.
	body["serverId"] = Buffer(serverId.begin(), serverId.end()).SHA1();
	Json::FastWriter writer;
	return writer.write(body);
}

// Reads the verdict from the result member. True and numbers other than 0 mean reachable; false,
// 0, null and a missing member mean not reachable, and all of these count as valid answers. A
// result of another type, such as the text "yes", makes the function return false, as does a body
// that is neither an object nor null.
bool ExternalConnectionTester::parseVerdict(const std::string& body, bool& reachable)
{
	reachable = false;
	Json::CharReaderBuilder builder;
	builder["collectComments"] = false;
	builder["stackLimit"] = 64;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	Json::Value value;
	std::string errors;
	if (!reader->parse(body.data(), body.data() + body.size(), &value, &errors))
		return false;
	if (value.isNull())
		return true;
	// Member access on an array or a plain value is an error in JsonCpp, so other types are turned
	// away first.
	if (!value.isObject())
		return false;
	const Json::Value& result = value["result"];
	if (result.isNull())
		return true;
	if (result.isBool())
		reachable = result.asBool();
	else if (result.isNumeric())
		reachable = result.asDouble() != 0.0;
	else
		return false;
	return true;
}

bool ExternalConnectionTester::testConnection(const String& serverId, const int& port, bool& reachable)
{
	reachable = false;
	const String host = ServiceSession::serviceHost();
	// Without a real service host no test takes place; false then means no answer, not an
	// unreachable server.
	if (ServiceSession::isPlaceholderHost(host))
		return false;
	const int servicePort = ExternalAddressResolver::SERVICE_PORT;
	VXF_LOG_DEBUG_STATIC("======================================");
	VXF_LOG_DEBUG_STATIC("Attempting connection to:\n%s:%d", host.c_str(), servicePort);
	VXF_LOG_DEBUG_STATIC("======================================");
	std::string body;
	try
	{
		Poco::URI uri;
		uri.setScheme("http");
		uri.setHost(host);
		uri.setPort(static_cast<unsigned short>(servicePort));
		ServiceCall call(uri);
		// Built before the request, because the header needs its exact length in bytes, including
		// the line end the writer may add.
		const std::string requestText = requestBody(serverId, port);
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/verify", Poco::Net::HTTPMessage::HTTP_1_1);
		request.setContentType("application/json");
		request.setContentLength(static_cast<std::streamsize>(requestText.size()));
		// The flush pushes the body out before the answer is awaited.
		call.sendRequest(request) << requestText << std::flush;
		Poco::Net::HTTPResponse response;
		std::istream& in = call.receiveResponse(response);
		// This branch only logs details for diagnosis. The flow goes on to readTypedBody(), whose
		// result decides whether the answer is used.
		if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
		{
			VXF_LOG_ERROR_STATIC("HTTP status        : %s", (std::to_string(response.getStatus()) + " " + response.getReason()).c_str());
			VXF_LOG_ERROR_STATIC("HTTP content type  : %s", response.getContentType().c_str());
			VXF_LOG_ERROR_STATIC("HTTP content length: %d", static_cast<int>(response.getContentLength()));
			VXF_LOG_ERROR_STATIC("HTTP version       : %s", response.getVersion().c_str());
			VXF_LOG_ERROR_STATIC("Transfer encoding  : %s", response.getTransferEncoding().c_str());
		}
		std::string error;
		if (!ServiceSession::readTypedBody(response, in, "application/json", body, error))
		{
			VXF_LOG_ERROR_STATIC("%s", error.c_str());
			return false;
		}
	}
	catch (ServiceCallAbortedException& e)
	{
		VXF_LOG_INFO_STATIC("Connection test ended: %s", e.displayText().c_str());
		return false;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR_STATIC("Error while connection to the server: %s", e.displayText().c_str());
		return false;
	}
	VXF_LOG_DEBUG_STATIC("Received data: %s", body.c_str());
	// Reached only with a body that was read in full, so a false from here means an answer that
	// makes no sense.
	if (!parseVerdict(body, reachable))
	{
		VXF_LOG_ERROR_STATIC("Error while parsing response from the server (%s)", body.c_str());
		return false;
	}
	return true;
}

} } } // namespace Vornex::Tindral::Network
