#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/JsonTextReader.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Network/AddHandler.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/Gzip.h"
#include "Vornex/Tindral/Network/ServerRequest.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timestamp.h>

#include <json/reader.h>

#include <zlib.h>

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::AuthenticationManager;

const char* const JsonRequestHandlerFactory::PATH = "/json-1.0";

namespace {

const char MALFORMED_REQUEST[] = "Malformed request.";
const int SLOW_CALL_MS = 10;

class MalformedRequest
	/// A request member of the wrong JSON type, met outside the handler.
{
};

template <class Read>
auto readMember(Read read) -> decltype(read())
	/// Runs one read of a request member; the JSON library's type errors
	/// make the request malformed.
{
	try
	{
		return read();
	}
	catch (Json::Exception&)
	{
		throw MalformedRequest();
	}
}

enum BodyRead
{
	BODY_OK,
	BODY_TOO_LARGE
};

BodyRead readBody(Poco::Net::HTTPServerRequest& request, std::size_t limit, std::string& text)
	/// At most limit bytes: a larger Content-Length is refused unread, a
	/// chunked body once it passes the limit. Without either there is no body.
{
	text.clear();
	const char* buffered = nullptr;
	std::size_t size = 0;
	const ServerRequest* plain = dynamic_cast<const ServerRequest*>(&request);
	if (plain && plain->bufferedBody(buffered, size))
	{
		if (size > limit)
			return BODY_TOO_LARGE;
		text.assign(buffered, size);
		return BODY_OK;
	}
	const bool chunked = request.getChunkedTransferEncoding();
	if (!chunked && !request.hasContentLength())
		return BODY_OK;
	if (!chunked && request.getContentLength64() > static_cast<Poco::Int64>(limit))
		return BODY_TOO_LARGE;
	std::istream& body = request.stream();
	char buffer[8192];
	while (body)
	{
		body.read(buffer, sizeof(buffer));
		const std::streamsize got = body.gcount();
		if (got <= 0)
			break;
		if (text.size() + static_cast<std::size_t>(got) > limit)
			return BODY_TOO_LARGE;
		text.append(buffer, static_cast<std::size_t>(got));
	}
	return BODY_OK;
}

bool parseRequest(const std::string& text, Json::Value& root)
	/// True for a JSON object or null.
{
	// The plain texts clients send are read in one pass; the library's
	// Reader takes any other, with its own leniencies.
	if (!Vornex::Tindral::Model::JsonTextReader::readPlain(text.data(), text.size(), root))
	{
		root = Json::Value();
		try
		{
			Json::Reader reader;
			if (!reader.parse(text, root, false))
				return false;
		}
		catch (Json::Exception&)
		{
			// Nesting beyond the reader's depth limit.
			return false;
		}
	}
	return root.isObject() || root.isNull();
}

int elapsedMilliseconds(const Poco::Timestamp& start)
{
	return static_cast<int>(start.elapsed() / 1000);
}

} // namespace

JsonRequestHandlerFactory::JsonRequestHandlerFactory(): _maxBodySize(0)
{
	registerHandlerForMethod("add", new AddHandler);
}

JsonRequestHandlerFactory::~JsonRequestHandlerFactory()
{
}

void JsonRequestHandlerFactory::registerHandlerForMethod(const String& method, AutoPtr<JsonHandler> handler)
{
	AutoPtr<JsonHandler> previous;
	{
		std::unique_lock<std::shared_mutex> lock(_mutex);
		AutoPtr<JsonHandler>& slot = (*_registry)[method];
		previous.swap(slot);
		slot = handler;
	}
}

AutoPtr<JsonHandler> JsonRequestHandlerFactory::getHandler(const String& method)
{
	std::shared_lock<std::shared_mutex> lock(_mutex);
	auto it = _registry->find(method);
	if (it == _registry->end())
		return AutoPtr<JsonHandler>();
	return it->second;
}

Poco::Net::HTTPRequestHandler* JsonRequestHandlerFactory::createRequestHandler(
	const Poco::Net::HTTPServerRequest& request)
{
	if (request.getURI() != PATH)
		return nullptr;
	return new Handler(this);
}

int JsonRequestHandlerFactory::maxBodySize()
{
	int bytes = _maxBodySize.load();
	if (bytes <= 0)
	{
		bytes = InfoUtil::instance()->getMaxRequestBodySize();
		_maxBodySize = bytes;
	}
	return bytes;
}

void JsonRequestHandlerFactory::setMaxBodySize(int bytes)
{
	_maxBodySize = bytes;
}

JsonRequestHandlerFactory::Handler::Handler(JsonRequestHandlerFactory* registry): _registry(registry)
{
}

JsonRequestHandlerFactory::Handler::~Handler()
{
}

bool JsonRequestHandlerFactory::Handler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return true;
}

std::string JsonRequestHandlerFactory::Handler::serverInfo(const String& userId, Poco::Int64 timeDifference,
	bool authenticated)
{
	// Written as the compact writer writes the object, members in byte
	// order of their names: every answer carries it, and making a JSON
	// value of it first would cost more than most calls.
	using Vornex::Tindral::Model::JsonTextWriter;
	InfoUtil* info = InfoUtil::instance();
	std::string text;
	text.reserve(384);
	const auto member = [&text](const char* name, const std::string& value, bool quoted)
	{
		text += text.empty() ? '{' : ',';
		text += '"';
		text += name;
		text += "\":";
		if (quoted)
			JsonTextWriter::appendQuoted(value, text);
		else
			text += value;
	};
	member("id", info->publicServerId(), true);
	member("multiUserMode", AuthenticationManager::instance().multiUserMode() ? "true" : "false", false);
	member("name", info->computerName(), true);
	member("operatingSystemName", info->operatingSystemName(), true);
	member("operatingSystemVersion", info->operatingSystemVersion(), true);
	if (authenticated)
		member("remoteId", info->remoteServerId(), true);
	member("serverPasswordSalt", info->serverPasswordSalt(), true);
	member("timeDifference", std::to_string(timeDifference), false);
	if (!userId.empty())
		member("userId", userId, true);
	member("version", JsonTextWriter::formatReal(info->serverVersionInternal()), false);
	text += '}';
	return text;
}

void JsonRequestHandlerFactory::Handler::handleRequest(Poco::Net::HTTPServerRequest& request,
	Poco::Net::HTTPServerResponse& response, bool)
{
	Poco::Timestamp start;
	try
	{
		Json::Value root;
		Json::Value result;
		bool called = false;
		int code = ERROR_NONE;
		String error;
		String userId;
		bool authenticated = false;
		Poco::Int64 timeDifference = 0;

		std::string text;
		if (readBody(request, static_cast<std::size_t>(_registry->maxBodySize()), text) == BODY_TOO_LARGE)
		{
			// The rest of the body stays unread: the connection ends after the answer.
			VXF_LOG_INFO("Request body above %i bytes refused", _registry->maxBodySize());
			response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE);
			response.setContentLength(0);
			response.setKeepAlive(false);
			response.send();
			return;
		}
		try
		{
			if (!parseRequest(text, root))
				throw MalformedRequest();
			// Reads go through a const view, so absent members are not added
			// to the answer.
			const Json::Value& call = root;

			// The members that every check needs.
			const String method = readMember([&] { return String(call["method"].asString()); });
			// References into root: nothing below removes its members.
			const Json::Value& clientInfo = call["clientInfo"];
			if (!clientInfo.isObject() && !clientInfo.isNull())
				throw MalformedRequest();
			const Poco::Int64 currentTime = readMember([&] { return static_cast<Poco::Int64>(clientInfo["currentTime"].asInt64()); });
			// The client's clock: serverTime = clientTime + timeDifference (microseconds).
			if (currentTime != 0 &&
				__builtin_sub_overflow(Poco::Timestamp().epochMicroseconds(), currentTime, &timeDifference))
				timeDifference = 0;

			// Look-up before any check.
			AutoPtr<JsonHandler> handler = _registry->getHandler(method);

			// Verification.
			const String verification = readMember([&] { return String(clientInfo["verification"].asString()); });
			if (verification != InfoUtil::instance()->getCertificateHash2())
			{
				code = ERROR_VERIFICATION_FAILED;
				error = "Client verification failed.";
			}
			// Unknown method.
			else if (!handler)
			{
				code = ERROR_UNKNOWN_METHOD;
				error = "Unknown method.";
			}
			// Localhost only.
			else if (handler->localhostOnly() && !request.clientAddress().host().isLoopback())
			{
				code = ERROR_LOCALHOST_ONLY;
				error = "Localhost only.";
			}
			else
			{
				// Credentials, for every call.
				const String userName = readMember([&] { return String(clientInfo["userName"].asString()); });
				const String password = readMember([&] { return String(clientInfo["password"].asString()); });
				authenticated = AuthenticationManager::instance().authenticate(userName, password, userId);
				if (!authenticated && handler->needsAuthentication())
				{
					code = ERROR_AUTHENTICATION;
					error = "Authentication error.";
				}
				else
				{
					// The call.
					const String clientId = readMember([&] { return String(clientInfo["clientId"].asString()); });
					const double clientVersion = readMember([&] { return clientInfo["version"].asDouble(); });
					const String deviceName = readMember([&] { return String(clientInfo["deviceName"].asString()); });
					const JsonHandler::RequestContext context(request, clientId, clientVersion, authenticated, userId,
						userName, deviceName);
					const Json::Value& params = call["params"];
					try
					{
						result = handler->handleMethod(method, params, error, context);
						called = true;
						code = ERROR_NONE;
					}
					catch (AuthenticationException&)
					{
						code = ERROR_AUTHENTICATION;
						error = "Authentication error.";
					}
					catch (Poco::Exception& e)
					{
						code = ERROR_EXCEPTION;
						error = e.displayText();
					}
					catch (std::exception& e)
					{
						code = ERROR_EXCEPTION;
						error = e.what();
					}
					catch (...)
					{
						code = ERROR_EXCEPTION;
						error = "Unexpected exception.";
					}
				}
			}
		}
		catch (MalformedRequest&)
		{
			// Does not parse, is not an object, or has members of the wrong
			// type: answered from an empty object.
			root = Json::Value(Json::objectValue);
			called = false;
			userId.clear();
			authenticated = false;
			timeDifference = 0;
			code = ERROR_MALFORMED_REQUEST;
			error = MALFORMED_REQUEST;
		}

		// The envelope's members, set on the request's object.
		using Vornex::Tindral::Model::JsonTextWriter;
		std::vector<JsonTextWriter::Member> members;
		members.reserve(4);
		if (!error.empty())
		{
			VXF_LOG_DEBUG("Sending error message: %s", error.c_str());
			members.push_back({"errorMessage", JsonTextWriter::quote(error)});
		}
		members.push_back({"errorCode", std::to_string(code)});
		if (called)
			members.push_back({"result", JsonTextWriter::writeCompact(result)});
		members.push_back({"serverInfo", serverInfo(userId, timeDifference, authenticated)});

		// One compact line, gzip when the client takes it, sent in one piece.
		std::string body = JsonTextWriter::writeCompact(root, std::move(members));
		body += '\n';
		if (request.get("Accept-Encoding", "").find("gzip") != std::string::npos)
		{
			body = Gzip::compress(body, Z_DEFAULT_COMPRESSION);
			response.set("Content-Encoding", "gzip");
		}
		response.setContentType("application/json");
		response.sendBuffer(body.data(), body.size());

		// Only slow calls are worth a line: formatting one for every call
		// would cost more than many calls themselves.
		const int elapsed = elapsedMilliseconds(start);
		if (elapsed >= SLOW_CALL_MS)
			VXF_LOG_DEBUG("handleRequest took: %i ms", elapsed);
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_WARN("Exception caught after %i ms: %s", elapsedMilliseconds(start), e.message().c_str());
	}
	catch (...)
	{
		VXF_LOG_WARN("Unknown exception occured after %i ms", elapsedMilliseconds(start));
	}
}

} } } // namespace Vornex::Tindral::Network
