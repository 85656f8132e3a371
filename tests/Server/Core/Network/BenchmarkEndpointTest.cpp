// The benchmark probes: answers, 400s, and the ending of connections that
// a newer probe with the same id replaces.

#include "EndpointTestSupport.h"
#include "FakeHTTPExchange.h"
#include "ServerTestFixture.h"

#include "Vornex/Tindral/Network/ServerBenchmarkRequestHandler.h"
#include "Vornex/Tindral/Network/ServerBenchmarkRequestHandlerFactory.h"

#include <Poco/Net/HTTPResponse.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>

using namespace Vornex::Tindral::Network;

namespace {

std::string statusLine(const std::string& uri)
	/// Runs the handler on an in-memory request; status and reason of what
	/// was sent, or "" when nothing was.
{
	QuillonTest::FakeRequest request(uri);
	request.setMethod("GET");
	ServerBenchmarkRequestHandler handler;
	handler.handleRequest(request, request.fakeResponse(), false);
	if (!request.fakeResponse().sent())
		return std::string();
	const std::string& head = request.fakeResponse().head();
	const std::string line = head.substr(0, head.find("\r\n"));
	return line.substr(line.find(' ') + 1);
}

} // namespace

TEST(BenchmarkRequests, RefusalsAnswer400WithTheirReason)
{
	const std::string missing = "400 missing one or more required fields";
	const std::string dataLength = "400 data length out of range";
	const std::string blockSize = "400 block size out of range";
	struct Case
	{
		const char* query;
		std::string expected;
	};
	const Case cases[] = {
		{"type=latency&timeStamp=1", missing},
		{"type=throughput&blockSize=10&id=a", missing},
		{"type=throughput&dataLength=10&id=a", missing},
		{"type=throughput&dataLength=10&blockSize=10", missing},
		{"type=throughput&dataLength=104857600&blockSize=10&id=a", dataLength},
		{"type=throughput&dataLength=99999999999&blockSize=10&id=a", dataLength},
		{"type=throughput&dataLength=-5&blockSize=10&id=a", dataLength},
		{"type=throughput&dataLength=abc&blockSize=10&id=a", dataLength},
		{"type=throughput&dataLength=12abc&blockSize=10&id=a", dataLength},
		{"type=throughput&dataLength=&blockSize=10&id=a", dataLength},
		{"type=throughput&dataLength=10&blockSize=131073&id=a", blockSize},
		{"type=throughput&dataLength=10&blockSize=0&id=a", blockSize},
		{"type=throughput&dataLength=10&blockSize=x&id=a", blockSize},
		{"type=throughput&dataLength=10&blockSize=-1&id=a", blockSize},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.expected, statusLine(std::string("/benchmark?") + c.query)) << c.query;
}

TEST(BenchmarkRequests, UnknownTypesGet400)
{
	for (const char* uri : {"/benchmark", "/benchmark?type=other&id=a", "/benchmark?type=LATENCY&id=a"})
		EXPECT_EQ("400 Bad Request", statusLine(uri)) << uri;
}

TEST(BenchmarkRequests, LatencyEchoesTheTimeStamp)
{
	QuillonTest::FakeRequest request("/benchmarkX?type=latency&id=fake&timeStamp=17");
	ServerBenchmarkRequestHandler handler;
	handler.handleRequest(request, request.fakeResponse(), false);
	EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_OK, request.fakeResponse().getStatus());
	EXPECT_EQ("text/plain", request.fakeResponse().getContentType());
	EXPECT_EQ(14, request.fakeResponse().getContentLength());
	EXPECT_EQ("timeStamp = 17", request.fakeResponse().body());
}

TEST(BenchmarkRequests, DataLengthParsing)
{
	Poco::Int64 length = -1;
	EXPECT_TRUE(ServerBenchmarkRequestHandler::parseDataLength("104857599", length));
	EXPECT_EQ(104857599, length);
	EXPECT_TRUE(ServerBenchmarkRequestHandler::parseDataLength("0", length));
	EXPECT_EQ(0, length);
	EXPECT_TRUE(ServerBenchmarkRequestHandler::parseDataLength("123456789012345678901234567890", length));
	EXPECT_EQ(ServerBenchmarkRequestHandler::MAX_DATA_LENGTH, length);
	for (const char* text : {"", "-1", "+1", " 1", "1 ", "1,000", "0x10"})
		EXPECT_FALSE(ServerBenchmarkRequestHandler::parseDataLength(text, length)) << text;
}

class BenchmarkServer: public ::testing::Test
	/// A plain server with the benchmark factory; no TLS set-up, so no key
	/// has to be made.
{
protected:
	void SetUp() override
	{
		NetworkTest::ignoreSigpipe();
		NetworkTest::ensureDefaultRunLoop();
		server.reset(new NetworkTest::TestServer(NetworkTest::findFreePorts(1), false, "BenchmarkServer"));
		server->registerFactory(new ServerBenchmarkRequestHandlerFactory);
		server->startServer();
		ASSERT_TRUE(NetworkTest::waitForState(*server, eServerRunning));
	}

	void TearDown() override
	{
		server.reset();
	}

	NetworkTest::HttpClient plain()
	{
		return NetworkTest::HttpClient(NetworkTest::PLAIN, static_cast<Poco::UInt16>(server->getPort()));
	}

	std::unique_ptr<NetworkTest::TestServer> server;
};

TEST_F(BenchmarkServer, LatencyProbeAnswersAndKeepsTheConnection)
{
	NetworkTest::HttpClient client = plain();
	NetworkTest::HttpResponse response = client.request("GET", "/benchmark?type=latency&id=lat1&timeStamp=17");
	EXPECT_EQ(200, response.status);
	EXPECT_EQ("text/plain", response.header("Content-Type"));
	EXPECT_EQ("14", response.header("Content-Length"));
	EXPECT_EQ("timeStamp = 17", response.body);

	NetworkTest::HttpResponse bare = client.request("GET", "/benchmark?type=latency&id=lat2");
	EXPECT_EQ("timeStamp = ", bare.body);
	EXPECT_EQ("12", bare.header("Content-Length"));
}

TEST_F(BenchmarkServer, ASecondLatencyProbeOnTheSameConnectionEndsIt)
{
	// The first probe left the connection registered under the id.
	NetworkTest::HttpClient client = plain();
	EXPECT_EQ(200, client.request("GET", "/benchmark?type=latency&id=same&timeStamp=1").status);
	EXPECT_THROW(client.request("GET", "/benchmark?type=latency&id=same&timeStamp=2"), Poco::Exception);

	// Each probe of one id on a connection of its own works.
	NetworkTest::HttpClient other = plain();
	EXPECT_EQ("timeStamp = 3", other.request("GET", "/benchmark?type=latency&id=same&timeStamp=3").body);
}

TEST(BenchmarkServers, ThroughputSendsZerosThenEndsTheConnectionPlainAndTls)
{
	NetworkTest::ignoreSigpipe();
	NetworkTest::ServerFixture servers;
	servers.registerFactory(new ServerBenchmarkRequestHandlerFactory);
	servers.start();
	for (NetworkTest::Transport transport : {NetworkTest::PLAIN, NetworkTest::TLS})
	{
		NetworkTest::HttpClient client = servers.client(transport);
		NetworkTest::HttpResponse response = client.request("GET", "/benchmark?type=throughput&id=tp&dataLength=1000&blockSize=300");
		EXPECT_EQ(200, response.status);
		EXPECT_EQ("1000", response.header("Content-Length"));
		EXPECT_EQ("text/plain", response.header("Content-Type"));
		EXPECT_EQ(std::string(1000, '\0'), response.body);
		EXPECT_TRUE(NetworkTest::connectionEnded(client.socket()));
	}
}

TEST_F(BenchmarkServer, ThroughputOfNothing)
{
	{
		NetworkTest::HttpClient client = plain();
		NetworkTest::HttpResponse empty = client.request("GET", "/benchmark?type=throughput&id=z&dataLength=0&blockSize=1");
		EXPECT_EQ(200, empty.status);
		EXPECT_EQ("0", empty.header("Content-Length"));
		EXPECT_EQ("", empty.body);
		EXPECT_TRUE(NetworkTest::connectionEnded(client.socket()));
	}
}

TEST_F(BenchmarkServer, ThroughputTooLong)
{
	{
		NetworkTest::HttpClient client = plain();
		NetworkTest::HttpResponse refused = client.request("GET", "/benchmark?type=throughput&id=z&dataLength=104857600&blockSize=1");
		EXPECT_EQ(400, refused.status);
		EXPECT_EQ("data length out of range", refused.reason);
		EXPECT_EQ("", refused.body);
		EXPECT_TRUE(NetworkTest::connectionEnded(client.socket()));
	}
}

TEST_F(BenchmarkServer, ThroughputLargest)
{
	{
		// The largest length and block size are served in full.
		NetworkTest::HttpClient client = plain();
		Poco::Net::HTTPResponse response;
		std::istream& body = client.send("GET", "/benchmark?type=throughput&id=z&dataLength=104857599&blockSize=131072", "", {}, response);
		EXPECT_EQ(200, response.getStatus());
		EXPECT_EQ(104857599, response.getContentLength64());
		std::vector<char> buffer(1 << 20);
		Poco::Int64 total = 0;
		bool zeros = true;
		while (body.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || body.gcount() > 0)
		{
			for (std::streamsize i = 0; i < body.gcount() && zeros; i += 4096)
				zeros = buffer[static_cast<std::size_t>(i)] == 0;
			total += body.gcount();
		}
		EXPECT_EQ(104857599, total);
		EXPECT_TRUE(zeros);
	}
}

TEST_F(BenchmarkServer, ANewerProbeEndsTheOlderStreamOfItsId)
{
	NetworkTest::HttpClient older = plain();
	Poco::Net::HTTPResponse response;
	std::istream& body = older.send("GET", "/benchmark?type=throughput&id=shared&dataLength=104857599&blockSize=1024", "", {}, response);
	ASSERT_EQ(200, response.getStatus());
	char buffer[65536];
	ASSERT_TRUE(body.read(buffer, sizeof(buffer)));

	NetworkTest::HttpClient newer = plain();
	EXPECT_EQ("timeStamp = 9", newer.request("GET", "/benchmark?type=latency&id=shared&timeStamp=9").body);

	// The older stream breaks off well before its end...
	Poco::Int64 total = sizeof(buffer);
	while (body.read(buffer, sizeof(buffer)) || body.gcount() > 0)
		total += body.gcount();
	EXPECT_LT(total, 104857599);

	// ...and its handler leaves the newer probe's registration alone: the
	// newer connection still serves, and a third probe of the id ends it.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ("timeStamp = 10", newer.request("GET", "/benchmark?type=latency&id=other&timeStamp=10").body);
	NetworkTest::HttpClient third = plain();
	EXPECT_EQ(200, third.request("GET", "/benchmark?type=latency&id=shared").status);
	EXPECT_TRUE(NetworkTest::connectionEnded(newer.socket()));
}

TEST_F(BenchmarkServer, CancelConnectionsWithIdEndsTheRegisteredConnection)
{
	NetworkTest::HttpClient client = plain();
	EXPECT_EQ(200, client.request("GET", "/benchmark?type=latency&id=byName").status);
	ServerBenchmarkRequestHandler::cancelConnectionsWithId("byName");
	EXPECT_TRUE(NetworkTest::connectionEnded(client.socket()));
	ServerBenchmarkRequestHandler::cancelConnectionsWithId("byName");
	ServerBenchmarkRequestHandler::cancelConnectionsWithId("neverSeen");
}
