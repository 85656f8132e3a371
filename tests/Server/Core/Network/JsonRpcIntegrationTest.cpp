#include "FakeHTTPExchange.h"
#include "JsonEnvelope.h"
#include "NetnsTestSupport.h"
#include "ServerTestFixture.h"

#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>

#include <json/reader.h>

#include <gtest/gtest.h>

using namespace NetworkTest;
using QuillonTest::parseJson;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::AuthenticationManager;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Network::JsonHandler;
using Vornex::Tindral::Network::JsonRequestHandlerFactory;

namespace {

class WhoAmI: public JsonHandler
	/// A test method: who the envelope says the caller is.
{
public:
	WhoAmI(bool needsAuthentication, bool localhostOnly):
		_needsAuthentication(needsAuthentication),
		_localhostOnly(localhostOnly)
	{
	}

	Json::Value handleMethod(const String&, const Json::Value&, String&, const RequestContext& context) override
	{
		Json::Value result(Json::objectValue);
		result["authenticated"] = context.authenticated;
		result["userId"] = context.userId;
		result["address"] = context.request.clientAddress().host().toString();
		return result;
	}

	bool needsAuthentication() override { return _needsAuthentication; }
	bool localhostOnly() override { return _localhostOnly; }

private:
	bool _needsAuthentication;
	bool _localhostOnly;
};

class JsonRpcIntegrationTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		registry = new JsonRequestHandlerFactory;
		factory = registry;
		registry->registerHandlerForMethod("whoAmI", new WhoAmI(true, false));
		registry->registerHandlerForMethod("anyone", new WhoAmI(false, false));
		registry->registerHandlerForMethod("Control", new WhoAmI(false, true));
		servers.registerFactory(factory);
		servers.start();
		verification = InfoUtil::instance()->getCertificateHash2();
		useCredentials(false, Vornex::Foundation::Crypto::encryptPassword("server-pw"), {});
	}

	struct Account
	{
		const char* id;
		const char* name;
		const char* password;
	};

	void useCredentials(bool multiUser, const String& serverPasswordHash, const std::vector<Account>& accounts)
	{
		AuthenticationManager::Credentials credentials;
		credentials.setMultiUserMode(multiUser);
		credentials.setSingleUserCredentials("master", serverPasswordHash);
		for (const Account& account: accounts)
			credentials.setMultiUserCredentials(account.id, account.name,
				*account.password ? Vornex::Foundation::Crypto::encryptPassword(account.password) : String());
		AuthenticationManager::instance().replaceCredentials(credentials);
	}

	std::string body(const std::string& method, const std::string& userName = "", const std::string& password = "",
		const Json::Value& params = Json::Value())
		/// A call as clients make it: the password is salted with the salt the server publishes.
	{
		Json::Value call(Json::objectValue);
		call["method"] = method;
		if (!params.isNull())
			call["params"] = params;
		call["clientInfo"]["verification"] = verification;
		call["clientInfo"]["userName"] = userName;
		if (!password.empty())
			call["clientInfo"]["password"] = Vornex::Foundation::Crypto::applyServerSalt(
				Vornex::Foundation::Crypto::encryptPassword(password), publishedSalt());
		return JsonTextWriter::writeCompact(call);
	}

	String publishedSalt()
	{
		HttpClient client = servers.client(TLS);
		return parseJson(client.request("POST", "/json-1.0", "{}").body)["serverInfo"]["serverPasswordSalt"].asString();
	}

	Json::Value post(HttpClient& client, const std::string& text)
	{
		HttpResponse response = client.request("POST", "/json-1.0", text);
		EXPECT_EQ(200, response.status);
		EXPECT_EQ("application/json", response.header("Content-Type"));
		EXPECT_EQ(std::to_string(response.body.size()), response.header("Content-Length"));
		return parseJson(response.body);
	}

	ServerFixture servers;
	JsonRequestHandlerFactory* registry = nullptr;
	Vornex::Tindral::Network::BaseServer::FactoryPtr factory;
	String verification;
};

} // namespace

TEST_F(JsonRpcIntegrationTest, AddOverTlsOnlyWithKeepAlive)
{
	HttpClient tls = servers.client(TLS);
	Json::Value answer = post(tls, body("add", "", "", parseJson("{\"left\": 2, \"right\": 3}")));
	EXPECT_EQ(0, answer["errorCode"].asInt());
	EXPECT_EQ(5, answer["result"]["res"].asInt());
	const Poco::UInt16 clientPort = tls.socket().address().port();
	answer = post(tls, body("add", "", "", parseJson("{\"left\": 40, \"right\": 2}")));
	EXPECT_EQ(42, answer["result"]["res"].asInt());
	EXPECT_EQ(clientPort, tls.socket().address().port()); // the same connection

	HttpClient plain = servers.client(PLAIN);
	HttpResponse refused = plain.request("POST", "/json-1.0", body("add"));
	EXPECT_EQ(403, refused.status);
	EXPECT_EQ("0", refused.header("Content-Length"));
	EXPECT_TRUE(refused.body.empty());

	HttpClient other = servers.client(TLS);
	EXPECT_EQ(501, other.request("POST", "/json-1.0?x=1", body("add")).status);
}

TEST_F(JsonRpcIntegrationTest, ErrorCodesInCheckOrder)
{
	Json::Value badVerification = parseJson(body("nothing"));
	badVerification["clientInfo"]["verification"] = "wrong";
	struct Case
	{
		const char* what;
		std::string text;
		int code;
		const char* message;
	};
	const Case cases[] = {
		{"malformed", "", -1, "Malformed request."},
		{"wrong member type", "{\"method\": [\"add\"], \"clientInfo\": {}}", -1, "Malformed request."},
		{"verification before method", JsonTextWriter::writeCompact(badVerification), -5, "Client verification failed."},
		{"unknown method", body("nothing"), -2, "Unknown method."},
		{"credentials", body("whoAmI", "", "wrong-pw"), -666, "Authentication error."},
		{"exception in the method", body("add", "", "", parseJson("[1]")), -4, nullptr},
		{"success", body("whoAmI", "", "server-pw"), 0, ""},
	};
	HttpClient tls = servers.client(TLS);
	for (const Case& c: cases)
	{
		Json::Value answer = post(tls, c.text);
		EXPECT_EQ(c.code, answer["errorCode"].asInt()) << c.what;
		if (c.message)
			EXPECT_EQ(c.message, answer.get("errorMessage", "").asString()) << c.what;
		else
			EXPECT_FALSE(answer["errorMessage"].asString().empty()) << c.what;
	}
}

TEST_F(JsonRpcIntegrationTest, SingleAndMultiUserCredentials)
{
	HttpClient tls = servers.client(TLS);
	struct Case
	{
		const char* userName;
		const char* password;
		int code;
		const char* userId;
	};
	auto check = [&](const std::vector<Case>& cases, const char* mode) {
		for (const Case& c: cases)
		{
			Json::Value answer = post(tls, body("whoAmI", c.userName, c.password));
			EXPECT_EQ(c.code, answer["errorCode"].asInt()) << mode << " " << c.userName << "/" << c.password;
			EXPECT_EQ(c.userId, answer["result"]["userId"].asString()) << mode << " " << c.userName;
			EXPECT_EQ(c.code == 0, answer["serverInfo"].isMember("remoteId")) << mode << " " << c.userName;
		}
	};

	check({{"", "server-pw", 0, "master"}, {"someone", "server-pw", -666, ""}, {"", "guess", -666, ""}}, "single");

	useCredentials(false, "", {});
	check({{"", "", 0, "master"}, {"anyone", "anything", 0, "master"}}, "single without password");

	useCredentials(true, "", {{"id-anna", "Anna", "anna-pw"}, {"id-guest", "Guest", ""}});
	check({{"ANNA", "anna-pw", 0, "id-anna"}, {"anna", "server-pw", -666, ""}, {"guest", "whatever", 0, "id-guest"},
		{"", "", -666, ""}}, "multi");
	EXPECT_TRUE(post(tls, body("add"))["serverInfo"]["multiUserMode"].asBool());

	// A method that does not need credentials runs unauthenticated.
	Json::Value answer = post(tls, body("anyone", "anna", "nope"));
	EXPECT_EQ(0, answer["errorCode"].asInt());
	EXPECT_FALSE(answer["result"]["authenticated"].asBool());
}

TEST_F(JsonRpcIntegrationTest, ServerInfoMembers)
{
	InfoUtil* info = InfoUtil::instance();
	HttpClient tls = servers.client(TLS);
	HttpResponse response = tls.request("POST", "/json-1.0", body("whoAmI", "", "server-pw"));
	Json::Value serverInfo = parseJson(response.body)["serverInfo"];
	EXPECT_EQ((std::vector<std::string>{"id", "multiUserMode", "name", "operatingSystemName", "operatingSystemVersion",
		"remoteId", "serverPasswordSalt", "timeDifference", "userId", "version"}), serverInfo.getMemberNames());
	EXPECT_NE(std::string::npos, response.body.find("\"version\":201.0"));
	EXPECT_EQ(info->publicServerId(), serverInfo["id"].asString());
	EXPECT_EQ(info->remoteServerId(), serverInfo["remoteId"].asString());
	EXPECT_EQ(info->computerName(), serverInfo["name"].asString());
	EXPECT_EQ(info->serverPasswordSalt(), serverInfo["serverPasswordSalt"].asString());
	EXPECT_EQ(info->operatingSystemName(), serverInfo["operatingSystemName"].asString());
	EXPECT_EQ(info->operatingSystemVersion(), serverInfo["operatingSystemVersion"].asString());
	EXPECT_EQ("master", serverInfo["userId"].asString());
	EXPECT_EQ(0, serverInfo["timeDifference"].asInt64());
}

TEST_F(JsonRpcIntegrationTest, GzipAnswer)
{
	HttpClient tls = servers.client(TLS);
	const std::string call = body("add", "", "", parseJson("{\"left\": 1, \"right\": 1}"));
	HttpResponse plainAnswer = tls.request("POST", "/json-1.0", call);
	HttpResponse zipped = tls.request("POST", "/json-1.0", call, {{"Accept-Encoding", "deflate, gzip"}});
	EXPECT_FALSE(plainAnswer.has("Content-Encoding"));
	EXPECT_EQ("gzip", zipped.header("Content-Encoding"));
	EXPECT_EQ(std::to_string(zipped.body.size()), zipped.header("Content-Length"));
	EXPECT_EQ(plainAnswer.body, QuillonTest::gunzip(zipped.body));
}

TEST_F(JsonRpcIntegrationTest, LocalhostOnlyFromAnotherHost)
{
	QuillonTest::TestNetns netns;
	if (!netns.ready())
		GTEST_SKIP() << netns.whyNot();

	const std::string host = netns.hostAddress();
	const Poco::UInt16 port = servers.tlsPort();
	Json::Value fromAfar;
	Json::Value guarded;
	const std::string control = body("Control", "", "server-pw");
	const std::string whoAmI = body("whoAmI", "", "server-pw");
	netns.run([&] {
		Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
			Poco::Net::Context::VERIFY_NONE);
		Poco::Net::HTTPSClientSession session(host, port, context);
		session.setTimeout(Poco::Timespan(10, 0));
		for (const auto& pair: {std::make_pair(&control, &fromAfar), std::make_pair(&whoAmI, &guarded)})
		{
			Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/json-1.0", Poco::Net::HTTPMessage::HTTP_1_1);
			request.setContentLength(static_cast<std::streamsize>(pair.first->size()));
			session.sendRequest(request) << *pair.first;
			Poco::Net::HTTPResponse response;
			std::string text;
			Poco::StreamCopier::copyToString(session.receiveResponse(response), text);
			*pair.second = parseJson(text);
		}
	});
	EXPECT_EQ(-3, fromAfar["errorCode"].asInt());
	EXPECT_EQ("Localhost only.", fromAfar["errorMessage"].asString());
	EXPECT_EQ(0, guarded["errorCode"].asInt());
	EXPECT_EQ(netns.clientAddress(), guarded["result"]["address"].asString());

	HttpClient local = servers.client(TLS);
	EXPECT_EQ(0, post(local, control)["errorCode"].asInt());
}
