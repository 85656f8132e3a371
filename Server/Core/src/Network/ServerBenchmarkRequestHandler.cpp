#include "Vornex/Tindral/Network/ServerBenchmarkRequestHandler.h"

#include "Vornex/Tindral/Network/ServerRequest.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include <sys/socket.h>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;

std::map<String, Poco::Net::StreamSocket> ServerBenchmarkRequestHandler::_activeClients;
Poco::Mutex ServerBenchmarkRequestHandler::_cs;

ServerBenchmarkRequestHandler::ServerBenchmarkRequestHandler()
{
}

ServerBenchmarkRequestHandler::~ServerBenchmarkRequestHandler()
{
}

bool ServerBenchmarkRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return false;
}

bool ServerBenchmarkRequestHandler::parseDataLength(const std::string& text, Poco::Int64& length)
{
	if (text.empty())
		return false;
	Poco::Int64 value = 0;
	for (char c : text)
	{
		if (c < '0' || c > '9')
			return false;
		if (value < MAX_DATA_LENGTH)
			value = std::min<Poco::Int64>(value * 10 + (c - '0'), MAX_DATA_LENGTH);
	}
	length = value;
	return true;
}

bool ServerBenchmarkRequestHandler::connectionSocket(Poco::Net::HTTPServerRequest& request, Poco::Net::StreamSocket& socket)
{
	Poco::Net::StreamSocket* connection = ServerRequest::socketOf(request);
	if (!connection)
		return false;
	socket = *connection;
	return true;
}

void ServerBenchmarkRequestHandler::endConnection(const Poco::Net::StreamSocket& socket)
{
	// shutdown, never close: the descriptor belongs to the worker that
	// serves the connection; its next read or write fails and it cleans up.
	Poco::Net::SocketImpl* impl = socket.impl();
	if (impl && impl->initialized())
		::shutdown(impl->sockfd(), SHUT_RDWR);
}

void ServerBenchmarkRequestHandler::cancelConnectionsWithId(const String& id)
{
	Poco::Mutex::ScopedLock lock(_cs);
	auto it = _activeClients.find(id);
	if (it == _activeClients.end())
		return;
	endConnection(it->second);
	_activeClients.erase(it);
}

void ServerBenchmarkRequestHandler::registerConnection(const String& id, Poco::Net::HTTPServerRequest& request)
{
	Poco::Net::StreamSocket socket;
	if (!connectionSocket(request, socket))
		return;
	Poco::Mutex::ScopedLock lock(_cs);
	_activeClients[id] = socket;
}

void ServerBenchmarkRequestHandler::cancelOwnConnection(const String& id, Poco::Net::HTTPServerRequest& request)
{
	Poco::Net::StreamSocket socket;
	if (!connectionSocket(request, socket))
		return;
	Poco::Mutex::ScopedLock lock(_cs);
	auto it = _activeClients.find(id);
	if (it == _activeClients.end() || it->second != socket)
		return;
	endConnection(it->second);
	_activeClients.erase(it);
}

void ServerBenchmarkRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool)
{
	VXF_LOG_DEBUG("ServerBenchmarkRequestHandler::handleRequest()");
	try
	{
		const Poco::Net::HTMLForm form(request);
		const std::string type = form.get("type", "");
		if (type == "latency")
			latency(form, request, response);
		else if (type == "throughput")
			throughput(form, request, response);
		else
		{
			response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
			response.setContentLength(0);
			response.send();
		}
	}
	catch (Poco::Net::InvalidSocketException&)
	{
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_INFO("Received Exception: %s", e.name());
		if (!response.sent())
		{
			response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "missing one or more required fields");
			response.setContentLength(0);
			response.send().flush();
		}
	}
	catch (...)
	{
		VXF_LOG_INFO("Unknown exception occured");
	}
}

void ServerBenchmarkRequestHandler::latency(const Poco::Net::HTMLForm& form, Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
	const std::string timeStamp = form.get("timeStamp", "");
	const String id(form.get("id"));

	cancelConnectionsWithId(id);
	registerConnection(id, request);

	const std::string body = "timeStamp = " + timeStamp;
	response.setContentType("text/plain");
	response.sendBuffer(body.data(), body.size());
}

void ServerBenchmarkRequestHandler::throughput(const Poco::Net::HTMLForm& form, Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
	const std::string dataLengthText = form.get("dataLength");
	const int blockSize = String(form.get("blockSize")).toInt(0);
	const String id(form.get("id"));

	cancelConnectionsWithId(id);
	registerConnection(id, request);

	Poco::Int64 dataLength = 0;
	if (!parseDataLength(dataLengthText, dataLength) || dataLength >= MAX_DATA_LENGTH)
	{
		const int shown = dataLength > 0 ? static_cast<int>(dataLength) : String(dataLengthText).toInt(0);
		VXF_LOG_ERROR("%s: data length out of range (%d)", "handleRequest", shown);
		response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "data length out of range");
		response.setContentLength(0);
		response.send().flush();
	}
	else if (blockSize > MAX_BLOCK_SIZE || blockSize < 1)
	{
		VXF_LOG_ERROR("%s: block size out of range (%d)", "handleRequest", blockSize);
		response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST, "block size out of range");
		response.setContentLength(0);
		response.send().flush();
	}
	else
	{
		response.setContentType("text/plain");
		response.setContentLength64(dataLength);
		std::ostream& out = response.send();
		const std::vector<char> block(static_cast<std::size_t>(blockSize), 0);
		Poco::Int64 remaining = dataLength;
		Poco::Int64 written = 0;
		try
		{
			// The header waits in the body stream until the first flush.
			out.flush();
			while (remaining > 0 && out.good())
			{
				const Poco::Int64 count = std::min<Poco::Int64>(blockSize, remaining);
				out.write(block.data(), static_cast<std::streamsize>(count));
				out.flush();
				remaining -= count;
				written += count;
			}
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_DEBUG("Exception caught: %s", e.displayText().c_str());
		}
		catch (...)
		{
			VXF_LOG_INFO("Unknown exception occured, last written position = %d", static_cast<int>(written));
		}
	}

	cancelOwnConnection(id, request);
}

} } } // namespace Vornex::Tindral::Network
