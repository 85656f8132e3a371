/*
 * Calls the library methods over HTTPS as a client would, from the JSON request to the parsed
 * answer. The fixture sets up the library, fills a handler registry, hands it to a test server and
 * starts it; post() then wraps a method and its parameters in the envelope with the user's login.
 * The single test browses as two users and checks both the data and the refusals.
 */
#include "LibraryTestSupport.h"
#include "../Network/JsonEnvelope.h"
#include "../Network/ServerTestFixture.h"

#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <json/reader.h>

#include <vector>

using QuillonTest::parseJson;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::ItemLoader;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Network::JsonRequestHandlerFactory;

namespace {

class LibraryMethodsIntegrationTest: public QuillonTest::LibraryFixture
	/// The library methods through "/json-1.0" of a running TLS server.
{
protected:
	void SetUp() override
	{
		QuillonTest::LibraryFixture::SetUp();
		QuillonTest::registeredFileSystemLoader();
		servers.reset(new NetworkTest::ServerFixture);
		// Kept as a plain pointer only until the handlers are registered. It is then handed to a
		// FactoryPtr, so nothing deletes it here.
		JsonRequestHandlerFactory* registry = new JsonRequestHandlerFactory;
		ItemLoader::JsonHandler::registerHandlers(*registry);
		servers->registerFactory(Vornex::Tindral::Network::BaseServer::FactoryPtr(registry));
		servers->start();
		verification = InfoUtil::instance()->getCertificateHash2();
	}

	void TearDown() override
	{
		// The server goes first, so it no longer runs when the base class takes down the library
		// it serves.
		servers.reset();
		QuillonTest::LibraryFixture::TearDown();
	}

	Json::Value post(const std::string& method, const std::string& user, const std::string& password,
		const Json::Value& params = Json::Value())
	{
		Json::Value call(Json::objectValue);
		call["method"] = method;
		call["clientInfo"]["verification"] = verification;
		call["clientInfo"]["userName"] = user;
		call["clientInfo"]["password"] = saltedPassword(password);
		call["clientInfo"]["clientId"] = "integration";
		call["clientInfo"]["version"] = 101.0;
		// Without parameters the member is left out of the call, not sent as null.
		if (!params.isNull())
			call["params"] = params;
		NetworkTest::HttpClient client = servers->client(NetworkTest::TLS);
		NetworkTest::HttpResponse response = client.request("POST", "/json-1.0", JsonTextWriter::writeCompact(call));
		// Refused calls answer with 200 as well; the error is in the body. This is EXPECT because
		// gtest's ASSERT can't be used in a function that returns a value.
		EXPECT_EQ(200, response.status);
		return parseJson(response.body);
	}

	Json::Value loadParams(const std::string& shareId, const std::string& relativePath)
	{
		// The method takes a list of requests; this one has a single entry, and its answer is at
		// index 0 of the result.
		Json::Value params(Json::arrayValue);
		params[0]["itemId"] = itemId(shareId, relativePath).serialize();
		params[0]["properties"]["LoadChildren"] = true;
		return params;
	}

	std::unique_ptr<NetworkTest::ServerFixture> servers;
	std::string verification;
};

TEST_F(LibraryMethodsIntegrationTest, BrowseOverTls)
{
	const Json::Value top = post("listTopLevelItems", "kid", "kidpw");
	ASSERT_EQ(0, top["errorCode"].asInt());
	// Asserted before index 0 is used. This user gets one share, although the library also has the
	// series share loaded below.
	ASSERT_EQ(1u, top["result"].size());
	EXPECT_EQ("Movies", top["result"][0]["properties"]["Name"].asString());

	// An empty relative path names the root of the share, so the item is the share itself and its
	// children are the top folders.
	const Json::Value loaded = post("loadItems", "parent", "parentpw", loadParams(seriesId, ""));
	ASSERT_EQ(0, loaded["errorCode"].asInt());
	EXPECT_EQ("Séries", loaded["result"][0]["item"]["properties"]["Name"].asString());
	EXPECT_EQ("Show", loaded["result"][0]["children"][0]["properties"]["Name"].asString());

	const Json::Value refused = post("loadItems", "kid", "wrong", loadParams(moviesId, ""));
	EXPECT_EQ(-666, refused["errorCode"].asInt());
	EXPECT_EQ("Authentication error.", refused["errorMessage"].asString());

	// The password is right this time, so the refusal concerns the share and has a different
	// message from the failed login.
	EXPECT_EQ("Not authorized.", post("loadItems", "kid", "kidpw", loadParams(seriesId, ""))["errorMessage"].asString());
	// A path that climbs out of the permitted share is answered like a missing file, not with the
	// authorization message.
	EXPECT_EQ("File or folder not found.",
		post("loadItems", "kid", "kidpw", loadParams(moviesId, "../Series"))["errorMessage"].asString());
}

} // namespace
