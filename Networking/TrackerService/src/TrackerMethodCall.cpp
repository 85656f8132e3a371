#include "Vornex/Tindral/Networking/TrackerService/TrackerMethodCall.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/ServiceCall.h"
#include "Vornex/Tindral/Network/ServiceSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/URI.h>

#include <json/reader.h>
#include <json/writer.h>

#include <limits>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Network::ServiceCall;
using Vornex::Tindral::Network::ServiceSession;

namespace {

const char* const SECRET_MEMBERS[] = {"serverPin", "serverId", "remoteId", "encryptedState", "pin"};

void maskValue(Json::Value& value, int depth)
{
	if (depth > 32)
		return;
	if (value.isObject())
	{
		for (const std::string& name: value.getMemberNames())
		{
			bool secret = false;
			for (const char* member: SECRET_MEMBERS)
				secret = secret || name == member;
			if (secret && !value[name].isNull())
				value[name] = "<hidden>";
			else
				maskValue(value[name], depth + 1);
		}
	}
	else if (value.isArray())
	{
		for (Json::Value& element: value)
			maskValue(element, depth + 1);
	}
}

bool parseJson(const std::string& text, Json::Value& value)
{
	Json::CharReaderBuilder builder;
	builder["collectComments"] = false;
	builder["stackLimit"] = 64;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	std::string errors;
	return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

} // namespace

TrackerError::TrackerError(TrackerErrorCode code, const String& description): code(code), description(description)
{
}

std::vector<TrackerMethodCall::CallPtr> TrackerMethodCall::_clientSessions;
Poco::FastMutex TrackerMethodCall::_cs;
std::atomic<Poco::UInt64> TrackerMethodCall::_interruptions(0);

TrackerMethodCall::TrackerMethodCall(Poco::UInt64 generation): _generation(generation)
{
}

String TrackerMethodCall::maskedBody(const std::string& body)
{
	Json::Value value;
	if (!parseJson(body, value))
		return String("<" + std::to_string(body.size()) + " bytes, not JSON>");
	maskValue(value, 0);
	Json::FastWriter writer;
	return writer.write(value);
}

TrackerError TrackerMethodCall::callMethod(bool secure, const String& name, const Json::Value& params, Json::Value& result)
{
	result = Json::Value();
	Json::Value message = params.isObject() ? params : Json::Value(Json::objectValue);
	message["name"] = name;
	message["version"] = static_cast<int>(PROTOCOL_VERSION);
	Json::FastWriter writer;
	String reply;
	TrackerError error = sendRequest(secure, writer.write(message), reply);
	if (error.code != 0)
		return error;
	return readReply(reply, result);
}

TrackerError TrackerMethodCall::readReply(const std::string& reply, Json::Value& result)
{
	// Only an object is a reply; anything else, or members of the wrong
	// type, is an unreadable reply rather than an exception in the job.
	if (!parseJson(reply, result) || !result.isObject())
		return TrackerError(103, "Json parsing failed!");
	const Json::Value& code = result["errorCode"];
	if (code.isNull())
		return TrackerError(0, "");
	TrackerErrorCode value = 0;
	if (code.isBool())
		value = code.asBool() ? 1 : 0;
	else if (code.isInt())
		value = code.asInt();
	else if (code.isDouble() && code.asDouble() > std::numeric_limits<Poco::Int32>::min() - 1.0
		&& code.asDouble() < std::numeric_limits<Poco::Int32>::max() + 1.0)
		value = static_cast<TrackerErrorCode>(code.asDouble());
	else
		return TrackerError(103, "Json parsing failed!");
	VXF_LOG_DEBUG_STATIC("%s: %s", "errorCode", value == 0 ? "succeeded" : "failed");
	String description;
	const Json::Value& text = result["description"];
	if (!text.isNull())
	{
		if (text.isArray() || text.isObject())
			return TrackerError(103, "Json parsing failed!");
		description = text.asString();
		VXF_LOG_DEBUG_STATIC("%s: %s", "description", description.c_str());
	}
	return TrackerError(value, description);
}

TrackerError TrackerMethodCall::sendRequest(bool secure, const String& body, String& reply)
{
	const List<String> hosts = Core::InfoUtil::instance()->trackerServerAddresses();
	if (hosts.empty())
	{
		VXF_LOG_ERROR("None of tracker servers responded!");
		return TrackerError(100, "Server is not responding");
	}
	TrackerError error;
	for (const String& host: hosts)
	{
		error = sendToHost(host, secure, body, reply, _generation);
		// Only a network failure moves on, and not once the call was aborted.
		if (error.code != 102 || _interruptions.load() != _generation)
			break;
	}
	return error;
}

TrackerError TrackerMethodCall::sendToHost(const std::string& host, bool secure, const String& body, String& reply,
	Poco::UInt64 generation)
{
	const int port = secure ? SECURE_PORT : PLAIN_PORT;
	VXF_LOG_DEBUG("======================================");
	VXF_LOG_DEBUG("Attempting connection to:\n%s:%d", host.c_str(), port);
	VXF_LOG_DEBUG("======================================");
	CallPtr call;
	TrackerError error;
	try
	{
		Poco::URI uri;
		uri.setScheme(secure ? "https" : "http");
		uri.setHost(host);
		uri.setPort(static_cast<unsigned short>(port));
		call = std::make_shared<ServiceCall>(uri);
		addCall(call, generation);

		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/method", Poco::Net::HTTPMessage::HTTP_1_1);
		request.setContentLength(static_cast<std::streamsize>(body.size()));
		VXF_LOG_DEBUG("Sending request:\n%s", maskedBody(body).c_str());
		call->sendRequest(request) << body << std::flush;

		Poco::Net::HTTPResponse response;
		std::istream& in = call->receiveResponse(response);
		VXF_LOG_DEBUG("HTTP status        : %s", (std::to_string(response.getStatus()) + " " + response.getReason()).c_str());
		VXF_LOG_DEBUG("HTTP content type  : %s", response.getContentType().c_str());
		VXF_LOG_DEBUG("HTTP content length: %d", static_cast<int>(response.getContentLength()));
		VXF_LOG_DEBUG("HTTP version       : %s", response.getVersion().c_str());
		VXF_LOG_DEBUG("Transfer encoding  : %s", response.getTransferEncoding().c_str());
		if (response.getContentType() != "application/json")
		{
			VXF_LOG_ERROR("wrong content type, expected 'application/json'");
			error = TrackerError(101, "Wrong content type");
		}
		else
		{
			for (const auto& header: response)
				VXF_LOG_DEBUG("parameter: %s = %s", header.first.c_str(), header.second.c_str());
			std::string text;
			try
			{
				text = ServiceSession::readBody(in);
			}
			catch (Poco::DataFormatException&)
			{
				error = TrackerError(103, "Json parsing failed!");
			}
			if (error.code == 0)
			{
				VXF_LOG_DEBUG("Received response:\n%s\n", maskedBody(text).c_str());
				reply = text;
			}
		}
	}
	catch (Network::ServiceCallAbortedException& e)
	{
		// Overtaken by a newer registration, or the server stops.
		VXF_LOG_INFO("Call to the tracker aborted: %s", e.displayText().c_str());
		error = TrackerError(102, e.displayText());
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Error while connecting to the server: %s", e.displayText().c_str());
		error = TrackerError(102, e.displayText());
	}
	if (call)
		removeCall(call);
	return error;
}

void TrackerMethodCall::addCall(const CallPtr& call, Poco::UInt64 generation)
{
	Poco::FastMutex::ScopedLock lock(_cs);
	// Under the lock that interrupts take: either the interrupt finds the
	// call here, or the call finds its generation ended.
	if (_interruptions.load() != generation)
		call->abort();
	_clientSessions.push_back(call);
}

void TrackerMethodCall::removeCall(const CallPtr& call)
{
	Poco::FastMutex::ScopedLock lock(_cs);
	for (auto it = _clientSessions.begin(); it != _clientSessions.end(); ++it)
	{
		if (it->get() == call.get())
		{
			_clientSessions.erase(it);
			return;
		}
	}
}

void TrackerMethodCall::interruptAllCalls()
{
	Poco::FastMutex::ScopedLock lock(_cs);
	++_interruptions;
	for (CallPtr& call: _clientSessions)
	{
		if (call)
			call->abort();
	}
	_clientSessions.clear();
}

Poco::UInt64 TrackerMethodCall::interruptions()
{
	return _interruptions.load();
}

} } } } // namespace Vornex::Tindral::Networking::TrackerService
