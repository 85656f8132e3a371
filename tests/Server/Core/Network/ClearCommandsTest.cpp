// The "/clear/" maintenance commands: their table, the loopback rule, and
// what happens when the store concerned is not there.

#include "EndpointTestSupport.h"
#include "FakeHTTPExchange.h"
#include "ServerTestFixture.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/SQLite/Database.h"
#include "Vornex/Tindral/Data/DatabaseAccess.h"
#include "Vornex/Tindral/Network/ClearRequestHandler.h"
#include "Vornex/Tindral/Network/ClearRequestHandlerFactory.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/HTTPResponse.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Vornex::Tindral::Network;
using NetworkTest::EndpointLog;

namespace {

class ClearActions: public ::testing::Test
	/// Both actions installed and counted; uninstalled again afterwards.
{
protected:
	void SetUp() override
	{
		// The actions are static settings of the factory, shared by the whole process, and these
		// lambdas point at this fixture's counters. They must not stay installed once the fixture
		// is gone.
		ClearRequestHandlerFactory::setMediaInfoStoreClearer([this] { ++mediaInfoClears; });
		ClearRequestHandlerFactory::setMediaBlacklistClearer([this] { ++blacklistClears; });
	}

	void TearDown() override
	{
		// An empty action marks the store as absent, the same state the ClearCommands test below
		// starts from.
		ClearRequestHandlerFactory::setMediaInfoStoreClearer(ClearRequestHandlerFactory::ClearAction());
		ClearRequestHandlerFactory::setMediaBlacklistClearer(ClearRequestHandlerFactory::ClearAction());
	}

	// Takes a request through the factory and its handler without a server. The returned response
	// comes from the request, so the caller has to keep the request alive while it reads the
	// response.
	QuillonTest::FakeResponse& run(QuillonTest::FakeRequest& request)
	{
		ClearRequestHandlerFactory factory;
		std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory.createRequestHandler(request));
		// EXPECT_TRUE records a failure but does not leave the method, so the null check after it
		// is still needed.
		EXPECT_TRUE(handler);
		if (handler)
			handler->handleRequest(request, request.fakeResponse());
		return request.fakeResponse();
	}

	int mediaInfoClears = 0;
	int blacklistClears = 0;
};

} // namespace

TEST_F(ClearActions, CommandsRunTheirActionAndAnswerTheirText)
{
	QuillonTest::FakeRequest info("/clear/mediaInfo");
	QuillonTest::FakeResponse& infoResponse = run(info);
	EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_OK, infoResponse.getStatus());
	EXPECT_EQ("Media Info Cleared", infoResponse.body());
	// The length counts the characters of the text: 5 + 1 + 4 + 1 + 7 = 18 for "Media Info
	// Cleared".
	EXPECT_EQ(18, infoResponse.getContentLength());
	EXPECT_FALSE(infoResponse.has("Content-Type"));
	EXPECT_EQ(1, mediaInfoClears);
	EXPECT_EQ(0, blacklistClears);

	QuillonTest::FakeRequest blacklist("/clear/mediaBlacklist");
	// The command is expected to run for DELETE as well.
	blacklist.setMethod("DELETE");
	QuillonTest::FakeResponse& blacklistResponse = run(blacklist);
	EXPECT_EQ("Media Blacklist Cleared", blacklistResponse.body());
	EXPECT_EQ(23, blacklistResponse.getContentLength());
	// Still 1 from the first request: clearing the blacklist must not touch the media info store.
	EXPECT_EQ(1, mediaInfoClears);
	EXPECT_EQ(1, blacklistClears);
}

TEST_F(ClearActions, OtherCommandsAreInvalidAndChangeNothing)
{
	// Near misses of the real commands: wrong case, a trailing slash, a query string and no
	// command at all. Each must fail, so the match is exact and case-sensitive and includes the
	// query.
	for (const char* uri : {"/clear/mediainfo", "/clear/mediaInfo/", "/clear/mediaInfo?now=1", "/clear/", "/clear/MediaBlacklist"})
	{
		QuillonTest::FakeRequest request(uri);
		QuillonTest::FakeResponse& response = run(request);
		// An unknown command is answered with 200 too, so only the body tells a client that
		// nothing was cleared.
		EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_OK, response.getStatus()) << uri;
		EXPECT_EQ("Invalid command", response.body()) << uri;
	}
	EXPECT_EQ(0, mediaInfoClears);
	EXPECT_EQ(0, blacklistClears);
}

TEST_F(ClearActions, OnlyLoopbackClientsAreServed)
{
	struct Case
	{
		const char* client;
		bool served;
	};
	const Case cases[] = {
		{"127.0.0.1:40000", true},
		{"127.8.9.10:40000", true},
		{"[::1]:40000", true},
		{"[::ffff:127.0.0.1]:40000", true},
		{"192.0.2.10:40000", false},
		{"10.0.0.1:40000", false},
		{"[2001:db8::1]:40000", false},
		{"[::ffff:10.0.0.1]:40000", false},
		{"0.0.0.0:40000", false},
	};
	int expectedClears = 0;
	for (const Case& c : cases)
	{
		QuillonTest::FakeRequest request("/clear/mediaInfo", "", c.client);
		QuillonTest::FakeResponse& response = run(request);
		if (c.served)
		{
			++expectedClears;
			EXPECT_EQ("Media Info Cleared", response.body()) << c.client;
		}
		else
		{
			EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_FORBIDDEN, response.getStatus()) << c.client;
			EXPECT_EQ(0, response.getContentLength()) << c.client;
			EXPECT_EQ("", response.body()) << c.client;
		}
		// Compared after every case, refused ones included: the count climbs to 4 over the served
		// clients and must stay at 4 through the five refused ones.
		EXPECT_EQ(expectedClears, mediaInfoClears) << c.client;
	}
}

TEST_F(ClearActions, AFailingActionLeavesTheRequestUnanswered)
{
	// Replaces the counting action from SetUp for this test; TearDown removes it again.
	ClearRequestHandlerFactory::setMediaBlacklistClearer([] { throw Poco::IOException("disk gone"); });
	// The log is shared between tests, so older entries could otherwise satisfy the check below.
	EndpointLog::instance().clear();
	QuillonTest::FakeRequest request("/clear/mediaBlacklist");
	QuillonTest::FakeResponse& response = run(request);
	// The exception must stop inside the handler: it reaches neither this test nor the client, and
	// only the log tells of it.
	EXPECT_FALSE(response.sent());
	EXPECT_TRUE(EndpointLog::instance().contains("clear: Received Exception: I/O error"));
}

TEST(ClearCommands, AStoreThatIsNotThereIsReportedNotFaked)
{
	// This test does not use the fixture, so it empties both actions itself instead of relying on
	// what ran before.
	ClearRequestHandlerFactory::setMediaInfoStoreClearer(ClearRequestHandlerFactory::ClearAction());
	ClearRequestHandlerFactory::setMediaBlacklistClearer(ClearRequestHandlerFactory::ClearAction());
	for (const char* uri : {"/clear/mediaInfo", "/clear/mediaBlacklist"})
	{
		QuillonTest::FakeRequest request(uri);
		ClearRequestHandler handler;
		handler.handleRequest(request, request.fakeResponse());
		// With no action installed the answer is 503 with no text, so a client cannot take it for
		// a completed clear.
		EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE, request.fakeResponse().getStatus()) << uri;
		EXPECT_EQ("", request.fakeResponse().body()) << uri;
	}
}

namespace {

class CacheStore: public Vornex::Tindral::Data::DatabaseAccess
	/// A store of the kind the commands empty.
{
public:
	explicit CacheStore(const std::string& path): DatabaseAccess(1, path)
	{
	}

	void initSchema() override
	{
		// Needed again after each deletion: count() can only return 0 from a new file if the table
		// has been made in it.
		database().execute("create table entries (name text)");
	}

	void add(const std::string& name)
	{
		ScopedConnection connection(this);
		database().execute(("insert into entries values ('" + name + "')").c_str());
	}

	int count()
	{
		ScopedConnection connection(this);
		return database().executeAndGet("select count(*) from entries").getInt(0);
	}
};

} // namespace

TEST(ClearCommandsServed, OverPlainAndTlsTheStoreFileGoesAndComesBackEmpty)
{
	NetworkTest::ignoreSigpipe();
	NetworkTest::ensureDefaultRunLoop();
	QuillonTest::TempDir folder("clear");
	const std::string path = folder.path() + "/MediaInfo.db";
	Vornex::Foundation::AutoPtr<CacheStore> store(new CacheStore(path));
	// Captures the local store by reference, so the action has to be replaced before this test
	// returns.
	ClearRequestHandlerFactory::setMediaInfoStoreClearer([&store] { store->deleteDatabase(); });

	NetworkTest::ServerFixture servers;
	servers.registerFactory(new ClearRequestHandlerFactory);
	servers.start();
	for (NetworkTest::Transport transport : {NetworkTest::PLAIN, NetworkTest::TLS})
	{
		// On the second pass this writes to the store that the first pass deleted, so the loop
		// also shows that the store stays usable after a clear.
		store->add("movie");
		ASSERT_EQ(1, store->count());
		ASSERT_TRUE(Poco::File(path).exists());

		NetworkTest::HttpClient client = servers.client(transport);
		NetworkTest::HttpResponse response = client.request("GET", "/clear/mediaInfo");
		EXPECT_EQ(200, response.status);
		EXPECT_EQ("Media Info Cleared", response.body);
		EXPECT_EQ("18", response.header("Content-Length"));
		// Has to come before count(), which opens the store again and thereby brings the file
		// back.
		EXPECT_FALSE(Poco::File(path).exists());
		EXPECT_EQ(0, store->count());
	}
	// Stopping first means that no request can be using the action, or the store behind it, when
	// the action is replaced.
	servers.stop();
	ClearRequestHandlerFactory::setMediaInfoStoreClearer(ClearRequestHandlerFactory::ClearAction());
}
