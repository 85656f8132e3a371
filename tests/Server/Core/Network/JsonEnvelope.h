#ifndef QuillonTest_JsonEnvelope_INCLUDED
#define QuillonTest_JsonEnvelope_INCLUDED

// Calls of "/json-1.0" without a server: the envelope a client sends, handed
// to a JsonRequestHandlerFactory over a fake exchange, and the answer read
// back.

#include "FakeHTTPExchange.h"

#include "QuillonTest/Json.h"

#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace QuillonTest {

inline std::string envelope(const std::string& method, const Json::Value& clientInfo,
	const Json::Value& params = Json::Value())
	/// A call's body; null params are left out.
{
	Json::Value call(Json::objectValue);
	call["method"] = method;
	call["clientInfo"] = clientInfo;
	if (!params.isNull())
		call["params"] = params;
	return Vornex::Tindral::Model::JsonTextWriter::writeCompact(call);
}

inline std::unique_ptr<FakeRequest> exchangeEnvelope(Vornex::Tindral::Network::JsonRequestHandlerFactory& factory,
	const std::string& body, const std::string& client, const std::string& acceptEncoding = std::string())
	/// The exchange after the factory's handler answered it, as from a
	/// TLS connection.
{
	using Vornex::Tindral::Network::JsonRequestHandlerFactory;
	std::unique_ptr<FakeRequest> request(new FakeRequest("/json-1.0", body, client));
	if (!acceptEncoding.empty())
		request->set("Accept-Encoding", acceptEncoding);
	std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory.createRequestHandler(*request));
	if (!handler)
		throw std::runtime_error("no handler");
	dynamic_cast<JsonRequestHandlerFactory::Handler&>(*handler).handleRequest(*request, request->fakeResponse(), true);
	return request;
}

inline Json::Value callEnvelope(Vornex::Tindral::Network::JsonRequestHandlerFactory& factory, const std::string& body,
	const std::string& client)
	/// The answer to one call, parsed.
{
	return parseJson(exchangeEnvelope(factory, body, client)->fakeResponse().body());
}

} // namespace QuillonTest

#endif
