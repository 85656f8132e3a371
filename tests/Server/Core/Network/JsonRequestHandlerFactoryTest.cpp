#include "FakeHTTPExchange.h"
#include "JsonEnvelope.h"
#include "QuillonTest/KeyBitsScope.h"
#include "../../Logging/Logging/LoggingTestSupport.h"

#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Network/AddHandler.h"
#include "Vornex/Tindral/Network/AuthenticationException.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <Poco/Timestamp.h>

#include <json/reader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>

using QuillonTest::FakeRequest;
using QuillonTest::FakeResponse;
using QuillonTest::parseJson;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::AuthenticationManager;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Network::AddHandler;
using Vornex::Tindral::Network::AuthenticationException;
using Vornex::Tindral::Network::JsonHandler;
using Vornex::Tindral::Network::JsonRequestHandlerFactory;

namespace {

class ScriptedHandler: public JsonHandler
	/// A method whose flags and behaviour the test chooses.
{
public:
	typedef std::function<Json::Value(const Json::Value&, String&, const RequestContext&)> Body;

	ScriptedHandler(bool needsAuthentication, bool localhostOnly, Body body):
		_needsAuthentication(needsAuthentication),
		_localhostOnly(localhostOnly),
		_body(body)
	{
	}

	Json::Value handleMethod(const String& method, const Json::Value& params, String& error,
		const RequestContext& context) override
	{
		++calls;
		lastMethod = method;
		return _body(params, error, context);
	}

	bool needsAuthentication() override { return _needsAuthentication; }
	bool localhostOnly() override { return _localhostOnly; }

	std::atomic<int> calls{0};
	String lastMethod;

private:
	bool _needsAuthentication;
	bool _localhostOnly;
	Body _body;
};

const char REMOTE[] = "192.0.2.10:50000";
const char LOCAL[] = "127.0.0.1:50000";

class JsonRequestHandlerFactoryTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		verification = InfoUtil::instance()->getCertificateHash2();
		passwordHash = Vornex::Foundation::Crypto::encryptPassword("server-pw");
		AuthenticationManager::Credentials credentials;
		credentials.setSingleUserCredentials("master", passwordHash);
		AuthenticationManager::instance().replaceCredentials(credentials);
		factory.reset(new JsonRequestHandlerFactory);
	}

	String goodPassword()
	{
		return Vornex::Foundation::Crypto::applyServerSalt(passwordHash, InfoUtil::instance()->serverPasswordSalt());
	}

	Json::Value clientInfo(bool goodCredentials = true)
	{
		Json::Value info(Json::objectValue);
		info["verification"] = verification;
		info["password"] = goodCredentials ? goodPassword() : String("wrong");
		return info;
	}

	std::string request(const std::string& method, const Json::Value& info, const Json::Value& params = Json::Value())
	{
		return QuillonTest::envelope(method, info, params);
	}

	std::unique_ptr<FakeRequest> exchange(const std::string& body, const std::string& client = LOCAL,
		const std::string& acceptEncoding = std::string())
	{
		return QuillonTest::exchangeEnvelope(*factory, body, client, acceptEncoding);
	}

	Json::Value call(const std::string& body, const std::string& client = LOCAL)
	{
		std::unique_ptr<FakeRequest> request = exchange(body, client);
		return parseJson(request->fakeResponse().body());
	}

	AutoPtr<ScriptedHandler> registerScripted(const std::string& name, bool needsAuthentication, bool localhostOnly,
		ScriptedHandler::Body body = [](const Json::Value&, String&, const JsonHandler::RequestContext&) {
			return Json::Value("done");
		})
	{
		AutoPtr<ScriptedHandler> handler(new ScriptedHandler(needsAuthentication, localhostOnly, body));
		factory->registerHandlerForMethod(name, handler.cast<JsonHandler>());
		return handler;
	}

	// The certificate that the verification value comes from is the
	// process's: later TLS tests of the process serve it, and the TLS
	// library refuses keys below 2048 bits.
	QuillonTest::KeyBitsScope keyBits{2048};
	String verification;
	String passwordHash;
	std::unique_ptr<JsonRequestHandlerFactory> factory;
};

} // namespace

TEST_F(JsonRequestHandlerFactoryTest, ClaimsOnlyTheExactPath)
{
	FakeRequest plain("/json-1.0");
	std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory->createRequestHandler(plain));
	ASSERT_NE(nullptr, handler.get());
	EXPECT_TRUE(dynamic_cast<JsonRequestHandlerFactory::Handler&>(*handler).requiresSecureConnection(plain));
	for (const char* uri: {"/json-1.0?x=1", "/json-1.0/", "/json", "/"})
	{
		FakeRequest other(uri);
		EXPECT_EQ(nullptr, std::unique_ptr<Poco::Net::HTTPRequestHandler>(factory->createRequestHandler(other)).get()) << uri;
	}
}

TEST_F(JsonRequestHandlerFactoryTest, AddMethod)
{
	struct Case
	{
		const char* params;
		int res;
	};
	const Case cases[] = {{"{\"left\": 2, \"right\": 3}", 5}, {"null", 0}, {"{\"left\": -7}", -7},
		{"{\"left\": 2147483647, \"right\": 1}", -2147483647 - 1}};
	for (const Case& c: cases)
	{
		Json::Value info = clientInfo(false); // "add" needs no credentials
		info["clientId"] = "client-1";
		info["version"] = 1.5;
		LoggingTest::StandardErrorCapture stderrCapture;
		Json::Value answer = call(request("add", info, parseJson(c.params)));
		std::string written = stderrCapture.text();
		EXPECT_EQ(0, answer["errorCode"].asInt()) << c.params;
		EXPECT_EQ(c.res, answer["result"]["res"].asInt()) << c.params;
		EXPECT_FALSE(answer.isMember("errorMessage"));
		EXPECT_EQ("Client Id: client-1, Client version: 1.500000\n", written);
	}

	// Anyone may call it without end: the lines are bounded, and client
	// text stays on its own line.
	{
		Json::Value info = clientInfo(false);
		info["clientId"] = "forger\nERROR forged";
		LoggingTest::StandardErrorCapture stderrCapture;
		for (int i = 0; i < 200; ++i)
			EXPECT_EQ(0, call(request("add", info, parseJson("null")))["errorCode"].asInt());
		const std::string written = stderrCapture.text();
		EXPECT_LE(std::count(written.begin(), written.end(), '\n'), AddHandler::LINES_PER_WINDOW + 1);
		EXPECT_EQ(std::string::npos, written.find("\nERROR forged")) << written;
	}

	// "params" of the wrong kind fails inside the method: -4 with the JSON library's text.
	Json::Value answer = call(request("add", clientInfo(), parseJson("[1, 2]")));
	EXPECT_EQ(-4, answer["errorCode"].asInt());
	EXPECT_FALSE(answer["errorMessage"].asString().empty());
	EXPECT_FALSE(answer.isMember("result"));
}

TEST_F(JsonRequestHandlerFactoryTest, ErrorCodesInCheckOrder)
{
	AutoPtr<ScriptedHandler> control = registerScripted("Control", false, true);
	AutoPtr<ScriptedHandler> guarded = registerScripted("Guarded", true, false);
	AutoPtr<ScriptedHandler> controlGuarded = registerScripted("ControlGuarded", true, true);

	Json::Value badVerification = clientInfo();
	badVerification["verification"] = "0000";

	struct Case
	{
		const char* what;
		std::string body;
		const char* client;
		int code;
		const char* message;
	};
	const Case cases[] = {
		{"empty body", "", LOCAL, -1, "Malformed request."},
		{"not JSON", "{\"method\": ", LOCAL, -1, "Malformed request."},
		{"an array", "[1, 2]", LOCAL, -1, "Malformed request."},
		{"clientInfo not an object", "{\"method\": \"add\", \"clientInfo\": 5}", LOCAL, -1, "Malformed request."},
		{"method of the wrong type", "{\"method\": {\"a\": 1}, \"clientInfo\": {}}", LOCAL, -1, "Malformed request."},
		{"currentTime of the wrong type", "{\"method\": \"add\", \"clientInfo\": {\"currentTime\": \"noon\"}}", LOCAL, -1,
			"Malformed request."},
		{"verification of the wrong type", "{\"method\": \"add\", \"clientInfo\": {\"verification\": [1]}}", LOCAL, -1,
			"Malformed request."},
		{"version of the wrong type", request("add", [&] { Json::Value i = clientInfo(); i["version"] = "new"; return i; }()),
			LOCAL, -1, "Malformed request."},
		{"deep nesting", std::string(5000, '[') + std::string(5000, ']'), LOCAL, -1, "Malformed request."},
		{"bad verification before unknown method", request("nothing", badVerification), LOCAL, -5,
			"Client verification failed."},
		{"bad verification before localhost only", request("Control", badVerification), REMOTE, -5,
			"Client verification failed."},
		{"no verification at all", "null", LOCAL, -5, "Client verification failed."},
		{"unknown method", request("nothing", clientInfo()), REMOTE, -2, "Unknown method."},
		{"method names are case-sensitive", request("ADD", clientInfo()), LOCAL, -2, "Unknown method."},
		{"localhost only from afar, with credentials", request("Control", clientInfo()), REMOTE, -3, "Localhost only."},
		{"localhost only before credentials", request("ControlGuarded", clientInfo(false)), REMOTE, -3, "Localhost only."},
		{"credentials refused", request("Guarded", clientInfo(false)), LOCAL, -666, "Authentication error."},
		{"localhost only from loopback without credentials", request("Control", clientInfo(false)), LOCAL, 0, ""},
		{"credentials accepted", request("Guarded", clientInfo()), REMOTE, 0, ""},
	};
	for (const Case& c: cases)
	{
		Json::Value answer = call(c.body, c.client);
		EXPECT_EQ(c.code, answer["errorCode"].asInt()) << c.what;
		EXPECT_EQ(c.message, answer.get("errorMessage", "").asString()) << c.what;
		EXPECT_TRUE(answer["serverInfo"].isObject()) << c.what;
		if (c.code == -1)
		{
			// Answered from an empty object.
			EXPECT_EQ((std::vector<std::string>{"errorCode", "errorMessage", "serverInfo"}), answer.getMemberNames()) << c.what;
			EXPECT_FALSE(answer["serverInfo"].isMember("remoteId")) << c.what;
			EXPECT_FALSE(answer["serverInfo"].isMember("userId")) << c.what;
		}
	}
	EXPECT_EQ(1, control->calls);
	EXPECT_EQ(1, guarded->calls);
	EXPECT_EQ(0, controlGuarded->calls);
}

TEST_F(JsonRequestHandlerFactoryTest, HandlerOutcomes)
{
	registerScripted("authFails", false, false, [](const Json::Value&, String&, const JsonHandler::RequestContext&) -> Json::Value {
		throw AuthenticationException(0);
	});
	registerScripted("pocoFails", false, false, [](const Json::Value&, String&, const JsonHandler::RequestContext&) -> Json::Value {
		throw Poco::NotFoundException("the thing");
	});
	registerScripted("stdFails", false, false, [](const Json::Value&, String&, const JsonHandler::RequestContext&) -> Json::Value {
		throw std::runtime_error("plain failure");
	});
	registerScripted("oddFails", false, false, [](const Json::Value&, String&, const JsonHandler::RequestContext&) -> Json::Value {
		throw 42;
	});
	registerScripted("softFails", false, false, [](const Json::Value&, String& error, const JsonHandler::RequestContext&) {
		error = "No such item";
		return Json::Value();
	});

	struct Case
	{
		const char* method;
		int code;
		const char* message;
		bool hasResult;
	};
	const Case cases[] = {
		{"authFails", -666, "Authentication error.", false},
		{"pocoFails", -4, "Not found: the thing", false},
		{"stdFails", -4, "plain failure", false},
		{"oddFails", -4, "Unexpected exception.", false},
		{"softFails", 0, "No such item", true},
	};
	for (const Case& c: cases)
	{
		Json::Value answer = call(request(c.method, clientInfo()));
		EXPECT_EQ(c.code, answer["errorCode"].asInt()) << c.method;
		EXPECT_EQ(c.message, answer["errorMessage"].asString()) << c.method;
		EXPECT_EQ(c.hasResult, answer.isMember("result")) << c.method;
		if (c.hasResult)
		{
			EXPECT_TRUE(answer["result"].isNull());
		}
	}
}

TEST_F(JsonRequestHandlerFactoryTest, ContextAndEcho)
{
	AuthenticationManager::Credentials credentials;
	credentials.setMultiUserMode(true);
	credentials.setMultiUserCredentials("id-anna", "Anna", "");
	AuthenticationManager::instance().replaceCredentials(credentials);

	std::unique_ptr<JsonHandler::RequestContext> seen;
	std::string seenAddress;
	registerScripted("look", false, false, [&](const Json::Value& params, String&, const JsonHandler::RequestContext& context) {
		seen.reset(new JsonHandler::RequestContext(context));
		seenAddress = context.request.clientAddress().toString();
		return params;
	});

	Json::Value info = clientInfo();
	info["userName"] = "ANNA";
	info["clientId"] = "c-9";
	info["version"] = 199.5;
	info["deviceName"] = "Pad";
	Json::Value sent = parseJson(request("look", info, parseJson("{\"x\": [1, 2]}")));
	sent["extra"] = "kept";
	Json::Value answer = call(JsonTextWriter::writeCompact(sent), REMOTE);

	ASSERT_TRUE(seen);
	EXPECT_EQ("c-9", seen->clientId);
	EXPECT_DOUBLE_EQ(199.5, seen->clientVersion);
	EXPECT_TRUE(seen->authenticated);
	EXPECT_EQ("id-anna", seen->userId);
	EXPECT_EQ("ANNA", seen->userName);
	EXPECT_EQ("Pad", seen->deviceName);
	EXPECT_EQ(REMOTE, seenAddress);

	EXPECT_EQ("look", answer["method"].asString());
	EXPECT_EQ(sent["params"], answer["params"]);
	EXPECT_EQ(sent["clientInfo"], answer["clientInfo"]);
	EXPECT_EQ("kept", answer["extra"].asString());
	EXPECT_EQ(sent["params"], answer["result"]);
	EXPECT_TRUE(answer["serverInfo"]["multiUserMode"].asBool());
	EXPECT_EQ("id-anna", answer["serverInfo"]["userId"].asString());

	// Refused credentials: the method runs unauthenticated.
	info["userName"] = "nobody";
	answer = call(request("look", info), REMOTE);
	EXPECT_EQ(0, answer["errorCode"].asInt());
	EXPECT_FALSE(seen->authenticated);
	EXPECT_EQ("", seen->userId);
	EXPECT_FALSE(answer["serverInfo"].isMember("remoteId"));
	EXPECT_FALSE(answer["serverInfo"].isMember("userId"));
}

TEST_F(JsonRequestHandlerFactoryTest, ServerInfo)
{
	InfoUtil* info = InfoUtil::instance();
	Json::Value client = clientInfo();
	client["currentTime"] = static_cast<Json::Int64>(Poco::Timestamp().epochMicroseconds() - 5000000);
	std::unique_ptr<FakeRequest> exchanged = exchange(request("add", client));
	const std::string& text = exchanged->fakeResponse().body();
	Json::Value serverInfo = parseJson(text)["serverInfo"];

	EXPECT_EQ((std::vector<std::string>{"id", "multiUserMode", "name", "operatingSystemName", "operatingSystemVersion",
		"remoteId", "serverPasswordSalt", "timeDifference", "userId", "version"}), serverInfo.getMemberNames());
	EXPECT_TRUE(serverInfo["version"].isDouble());
	EXPECT_NE(std::string::npos, text.find("\"version\":201.0"));
	EXPECT_EQ(info->publicServerId(), serverInfo["id"].asString());
	EXPECT_EQ(info->computerName(), serverInfo["name"].asString());
	EXPECT_FALSE(serverInfo["multiUserMode"].asBool());
	EXPECT_EQ(info->serverPasswordSalt(), serverInfo["serverPasswordSalt"].asString());
	EXPECT_EQ(info->remoteServerId(), serverInfo["remoteId"].asString());
	EXPECT_EQ(info->operatingSystemName(), serverInfo["operatingSystemName"].asString());
	EXPECT_EQ(info->operatingSystemVersion(), serverInfo["operatingSystemVersion"].asString());
	EXPECT_EQ("master", serverInfo["userId"].asString());
	// The server's clock minus the client's, in microseconds.
	EXPECT_NEAR(5000000.0, static_cast<double>(serverInfo["timeDifference"].asInt64()), 2000000.0);
	EXPECT_EQ('\n', text.back());
	EXPECT_EQ(text.size() - 1, text.find('\n'));

	// Without a client clock the difference is 0; unauthenticated calls see no remoteId or userId.
	serverInfo = call(request("add", clientInfo(false)))["serverInfo"];
	EXPECT_EQ(0, serverInfo["timeDifference"].asInt64());
	EXPECT_FALSE(serverInfo.isMember("remoteId"));
	EXPECT_FALSE(serverInfo.isMember("userId"));

	// A clock too far off to subtract counts as no clock.
	client["currentTime"] = static_cast<Json::Int64>(std::numeric_limits<Json::Int64>::min());
	Json::Value answer = call(request("add", client));
	EXPECT_EQ(0, answer["errorCode"].asInt());
	EXPECT_EQ(0, answer["serverInfo"]["timeDifference"].asInt64());
}

TEST_F(JsonRequestHandlerFactoryTest, GzipWhenTheClientAcceptsIt)
{
	std::string body = request("add", clientInfo(), parseJson("{\"left\": 20, \"right\": 22}"));
	std::unique_ptr<FakeRequest> plain = exchange(body);
	const FakeResponse& plainResponse = plain->fakeResponse();
	EXPECT_FALSE(plainResponse.has("Content-Encoding"));
	EXPECT_EQ("application/json", plainResponse.getContentType());
	EXPECT_EQ(static_cast<std::streamsize>(plainResponse.body().size()), plainResponse.getContentLength());
	EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_OK, plainResponse.getStatus());

	for (const char* accepted: {"gzip", "deflate, gzip", "x-gzip;q=0.5"})
	{
		std::unique_ptr<FakeRequest> zipped = exchange(body, LOCAL, accepted);
		const FakeResponse& response = zipped->fakeResponse();
		EXPECT_EQ("gzip", response.get("Content-Encoding", "")) << accepted;
		EXPECT_EQ(static_cast<std::streamsize>(response.body().size()), response.getContentLength()) << accepted;
		EXPECT_EQ(plainResponse.body(), QuillonTest::gunzip(response.body())) << accepted;
	}

	// The test is case-sensitive.
	EXPECT_FALSE(exchange(body, LOCAL, "GZIP")->fakeResponse().has("Content-Encoding"));
}

TEST_F(JsonRequestHandlerFactoryTest, RegistryReplacesAndLooksUpByExactName)
{
	EXPECT_TRUE(factory->getHandler("add"));
	EXPECT_FALSE(factory->getHandler("sub"));
	AutoPtr<ScriptedHandler> first = registerScripted("twice", false, false);
	AutoPtr<ScriptedHandler> second = registerScripted("twice", false, false,
		[](const Json::Value&, String&, const JsonHandler::RequestContext&) { return Json::Value("second"); });
	EXPECT_EQ(1, first->referenceCount()); // the registry let the first one go
	EXPECT_EQ("second", call(request("twice", clientInfo()))["result"].asString());
	EXPECT_EQ(0, first->calls);
	EXPECT_EQ("twice", second->lastMethod);

	// One object may serve several names; the name of the call is handed in.
	factory->registerHandlerForMethod("alias", second.cast<JsonHandler>());
	call(request("alias", clientInfo()));
	EXPECT_EQ("alias", second->lastMethod);
	factory.reset();
	EXPECT_EQ(1, second->referenceCount());
}
