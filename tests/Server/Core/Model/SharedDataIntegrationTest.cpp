// Shared data through "/json-1.0" over TLS with two accounts, and its
// summary on the "/managerState" stream.

#include "SharedDataTestSupport.h"
#include "../Data/DataTestSupport.h"
#include "../Network/FakeHTTPExchange.h"
#include "../Network/ServerTestFixture.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/SQLite/Database.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/SharedDataManager.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

using namespace NetworkTest;
using QuillonTest::StreamDecoder;
using QuillonTest::parseJson;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::AuthenticationManager;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::SharedDataManager;
using Vornex::Tindral::Model::SharedDataStore;
using Vornex::Tindral::Network::JsonHandler;
using Vornex::Tindral::Network::JsonRequestHandlerFactory;

namespace {

class StateStream
	/// A loopback "/managerState" stream, read piece by piece.
{
public:
	StateStream(const ServerFixture& servers):
		_client(servers.client(TLS)),
		_body(_client.send("GET", "/managerState", "", {}, _response))
	{
	}

	Json::Value nextSharedState(Poco::Int64* version = nullptr)
		/// The next update that carries "SharedServerState".
	{
		for (int i = 0; i < 200; ++i)
		{
			StreamDecoder::Piece piece = nextPiece();
			if (piece.keepAlive)
				continue;
			Json::Value update = parseJson(piece.text);
			if (!update.isMember("SharedServerState"))
				continue;
			if (version)
				*version = update["ManagerStateVersion"].asInt64();
			return update["SharedServerState"];
		}
		throw std::runtime_error("no shared state on the stream");
	}

	static Json::Value withoutTag(Json::Value state)
	{
		EXPECT_EQ(36u, state["tag"].asString().size());
		state.removeMember("tag");
		return state;
	}

private:
	StreamDecoder::Piece nextPiece()
	{
		std::string line;
		int c;
		while ((c = _body.get()) != EOF)
		{
			line += static_cast<char>(c);
			if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
				break;
		}
		if (c == EOF)
			throw std::runtime_error("the stream ended");
		std::string rest(std::stoul(line, nullptr, 16) + 2, '\0');
		_body.read(&rest[0], static_cast<std::streamsize>(rest.size()));
		std::vector<StreamDecoder::Piece> pieces = _decoder.feed(line + rest);
		if (pieces.size() != 1)
			throw std::runtime_error("bad framing");
		return pieces[0];
	}

	HttpClient _client;
	Poco::Net::HTTPResponse _response;
	std::istream& _body;
	StreamDecoder _decoder;
};


class SharedDataIntegrationTest: public ::testing::Test
{
protected:
	SharedDataIntegrationTest():
		dir("integration"),
		path(dir.file("SharedData.db"))
	{
		QuillonTest::ensureRunLoop();
		store = new SharedDataStore(path);
		manager.reset(new SharedDataManager(store, ManagerState::instance()));
		servers.reset(new ServerFixture);
		JsonRequestHandlerFactory* registry = new JsonRequestHandlerFactory;
		Vornex::Tindral::Network::BaseServer::FactoryPtr factory = registry;
		AutoPtr<JsonHandler> handler = new SharedDataManager::JsonHandler(manager.get());
		registry->registerHandlerForMethod("saveSharedDataEntries", handler);
		registry->registerHandlerForMethod("getSharedDataEntries", handler);
		servers->registerFactory(factory);
		servers->registerFactory(new ManagerState::RequestHandlerFactory(150));
		servers->start();
		verification = InfoUtil::instance()->getCertificateHash2();

		AuthenticationManager::Credentials credentials;
		credentials.setMultiUserMode(true);
		credentials.setSingleUserCredentials("master", "");
		credentials.setMultiUserCredentials("id-alice", "Alice", Vornex::Foundation::Crypto::encryptPassword("alice-pw"));
		credentials.setMultiUserCredentials("id-bob", "Bob", Vornex::Foundation::Crypto::encryptPassword("bob-pw"));
		AuthenticationManager::instance().replaceCredentials(credentials);
	}

	~SharedDataIntegrationTest() override
	{
		servers.reset();
	}

	Json::Value call(const std::string& method, const std::string& user, const std::string& password,
		const std::string& params, int expectedCode = 0)
	{
		Json::Value request(Json::objectValue);
		request["method"] = method;
		request["params"] = parseJson(params);
		request["clientInfo"]["verification"] = verification;
		request["clientInfo"]["userName"] = user;
		request["clientInfo"]["clientId"] = "test-client";
		request["clientInfo"]["password"] = Vornex::Foundation::Crypto::applyServerSalt(
			Vornex::Foundation::Crypto::encryptPassword(password), InfoUtil::instance()->serverPasswordSalt());
		HttpClient client = servers->client(TLS);
		HttpResponse response = client.request("POST", "/json-1.0", JsonTextWriter::writeCompact(request));
		EXPECT_EQ(200, response.status);
		Json::Value answer = parseJson(response.body);
		EXPECT_EQ(expectedCode, answer["errorCode"].asInt()) << method << " " << params << ": " << response.body;
		return answer;
	}

	Json::Value save(const std::string& user, const std::string& params, int expectedCode = 0)
	{
		return call("saveSharedDataEntries", user, user == "Alice" ? "alice-pw" : "bob-pw", params, expectedCode);
	}

	Json::Value get(const std::string& user, const std::string& params, int expectedCode = 0)
	{
		return call("getSharedDataEntries", user, user == "Alice" ? "alice-pw" : "bob-pw", params, expectedCode);
	}

	static std::multiset<std::string> entries(const Json::Value& answer)
		/// "client@time/type" of each entry of an answer's result.
	{
		std::multiset<std::string> result;
		for (const Json::Value& entry: answer["result"])
			result.insert(entry["clientId"].asString() + "@" + std::to_string(entry["timestamp"].asInt64()) + "/"
				+ std::to_string(entry["type"].asInt()) + (entry["userId"].asString() == "id-alice" ? "" : " of " + entry["userId"].asString()));
		return result;
	}

	QuillonTest::TempDir dir;
	std::string path;
	AutoPtr<SharedDataStore> store;
	std::unique_ptr<SharedDataManager> manager;
	std::unique_ptr<ServerFixture> servers;
	String verification;
};

} // namespace


TEST_F(SharedDataIntegrationTest, ClientsOfOneUserShareEntriesAndFollowTheStream)
{
	StateStream stream(*servers);
	EXPECT_EQ(parseJson("{}"), StateStream::withoutTag(stream.nextSharedState()));

	// Two clients of Alice write; each save is followed by a new summary.
	Json::Value answer = save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":1000,\"type\":1,\"itemId\":\"x\"},"
		"{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":1100,\"type\":2,\"stringData\":\"position\"}]");
	Poco::Int64 version = answer["result"]["managerStateVersion"].asInt64();
	Poco::Int64 streamed = 0;
	EXPECT_EQ(parseJson("{\"id-alice\":{\"phone\":1100}}"), StateStream::withoutTag(stream.nextSharedState(&streamed)));
	EXPECT_GE(streamed, version);

	save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"pad\",\"timestamp\":2000,\"type\":1,\"itemId\":\"x\"},"
		"{\"userId\":\"id-alice\",\"clientId\":\"pad\",\"timestamp\":1500,\"type\":3,\"typesToRemove\":[4]}]");
	EXPECT_EQ(parseJson("{\"id-alice\":{\"pad\":2000,\"phone\":1100}}"), StateStream::withoutTag(stream.nextSharedState()));

	// The pad's newer entry of type 1 superseded the phone's.
	EXPECT_EQ((std::multiset<std::string>{"pad@1500/3", "pad@2000/1", "phone@1100/2"}),
		entries(get("Alice", "{\"userId\":\"id-alice\",\"from\":{\"phone\":0,\"pad\":0}}")));
	// "from" per client.
	EXPECT_EQ((std::multiset<std::string>{"pad@2000/1"}),
		entries(get("Alice", "{\"userId\":\"id-alice\",\"from\":{\"phone\":1100,\"pad\":1500}}")));
	EXPECT_TRUE(get("Alice", "{\"userId\":\"id-alice\",\"from\":{\"phone\":1100}}")["result"].isNull());

	// A write of type 4 that is not newer than the entry removing type 4 is dropped.
	save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":1400,\"type\":4}]");
	EXPECT_EQ(parseJson("{\"id-alice\":{\"pad\":2000,\"phone\":1100}}"), StateStream::withoutTag(stream.nextSharedState()));
	EXPECT_TRUE(get("Alice", "{\"userId\":\"id-alice\",\"from\":{\"phone\":1100}}")["result"].isNull());
	save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":1600,\"type\":4}]");
	EXPECT_EQ(parseJson("{\"id-alice\":{\"pad\":2000,\"phone\":1600}}"), StateStream::withoutTag(stream.nextSharedState()));
}


TEST_F(SharedDataIntegrationTest, AnotherUsersDataIsNeitherReadableNorWritable)
{
	save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":1000,\"type\":1}]");
	save("Bob", "[{\"userId\":\"id-bob\",\"clientId\":\"phone\",\"timestamp\":3000,\"type\":1}]");
	const std::multiset<std::string> alices{"phone@1000/1"};

	Json::Value refused = get("Bob", "{\"userId\":\"id-alice\",\"from\":{\"phone\":0}}", -666);
	EXPECT_EQ("Authentication error.", refused["errorMessage"].asString());
	EXPECT_TRUE(refused["result"].isNull());
	save("Bob", "[{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":5000,\"type\":1}]", -666);
	save("Bob", "[{\"userId\":\"id-bob\",\"clientId\":\"phone\",\"timestamp\":5000,\"type\":2},"
		"{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":5000,\"type\":1}]", -666);
	// Wrong credentials never reach the data.
	call("getSharedDataEntries", "Alice", "bob-pw", "{\"userId\":\"id-alice\",\"from\":{\"phone\":0}}", -666);

	EXPECT_EQ(alices, entries(get("Alice", "{\"userId\":\"id-alice\",\"from\":{\"phone\":0}}")));
	EXPECT_EQ((std::multiset<std::string>{"phone@3000/1 of id-bob"}), entries(get("Bob", "{\"from\":{\"phone\":0}}")));
	get("Alice", "{\"userId\":\"id-bob\",\"from\":{\"phone\":0}}", -666);
}


TEST_F(SharedDataIntegrationTest, ASaveIsOneTransaction)
{
	StateStream stream(*servers);
	stream.nextSharedState();
	save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":1000,\"type\":1}]");
	stream.nextSharedState();

	// An entry the server cannot read fails the call before anything is written.
	Json::Value malformed = save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":2000,\"type\":1},"
		"{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":2000,\"type\":\"two\"}]", -4);
	EXPECT_FALSE(malformed["errorMessage"].asString().empty());

	// An entry the database refuses takes the whole list back with it.
	{
		Vornex::SQLite::Database db(path, Vornex::Tindral::Data::DatabaseAccess::OPEN_FLAGS);
		db.execute("create trigger refuse_99 before insert on entry when new.type = 99 "
			"begin select raise(abort, 'type 99 refused'); end;");
	}
	Json::Value failed = save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":2000,\"type\":1},"
		"{\"userId\":\"id-alice\",\"clientId\":\"pad\",\"timestamp\":2000,\"type\":99}]", -4);
	// The client learns that nothing was saved, and why.
	EXPECT_NE(std::string::npos, failed["errorMessage"].asString().find("type 99 refused")) << failed["errorMessage"].asString();
	EXPECT_TRUE(failed["result"].isNull());
	// The state is published again after the failure, unchanged.
	EXPECT_EQ(parseJson("{\"id-alice\":{\"phone\":1000}}"), StateStream::withoutTag(stream.nextSharedState()));
	EXPECT_EQ((std::multiset<std::string>{"phone@1000/1"}),
		entries(get("Alice", "{\"userId\":\"id-alice\",\"from\":{\"phone\":0,\"pad\":0}}")));
}


TEST_F(SharedDataIntegrationTest, ADamagedDatabaseIsReplacedByAnEmptyOne)
{
	StateStream stream(*servers);
	stream.nextSharedState();
	save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"phone\",\"timestamp\":1000,\"type\":1}]");
	EXPECT_EQ(parseJson("{\"id-alice\":{\"phone\":1000}}"), StateStream::withoutTag(stream.nextSharedState()));

	store->close();
	QuillonTest::overwrite(path, 4096, std::string(8192, '\x5A'));

	// The call that meets the damage answers nothing; the store starts afresh.
	EXPECT_TRUE(get("Alice", "{\"userId\":\"id-alice\",\"from\":{\"phone\":0}}")["result"].isNull());
	EXPECT_EQ(parseJson("{}"), StateStream::withoutTag(stream.nextSharedState()));
	save("Alice", "[{\"userId\":\"id-alice\",\"clientId\":\"pad\",\"timestamp\":3000,\"type\":1}]");
	EXPECT_EQ(parseJson("{\"id-alice\":{\"pad\":3000}}"), StateStream::withoutTag(stream.nextSharedState()));
	EXPECT_EQ((std::multiset<std::string>{"pad@3000/1"}),
		entries(get("Alice", "{\"userId\":\"id-alice\",\"from\":{\"phone\":0,\"pad\":0}}")));
}
