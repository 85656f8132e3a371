#include "ProbeHandlers.h"
#include "ServerTestFixture.h"

#include "Vornex/Tindral/Network/HTTPServer.h"

#include <Poco/Net/HTTPServerParams.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace NetworkTest;
using Vornex::Tindral::Network::HTTPServer;

namespace {

struct HTTPServerTest: public ::testing::Test
{
	ProbeCounters counters;
	Poco::ThreadPool pool{"HTTPServerTest", 1, 16, 60};
	Poco::Net::ServerSocket socket;
	std::unique_ptr<HTTPServer> server;

	HTTPServerTest()
	{
		socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
		socket.listen(64);
	}

	~HTTPServerTest() override
	{
		if (server)
			server->stopAll(true);
		server.reset();
		pool.joinAll();
	}

	void start(int keepAliveMilliseconds, int sessionTimeoutMilliseconds,
		const Vornex::Tindral::Network::ConnectionLimits& limits = Vornex::Tindral::Network::ConnectionLimits())
	{
		Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
		params->setKeepAliveTimeout(Poco::Timespan(keepAliveMilliseconds * 1000));
		params->setTimeout(Poco::Timespan(sessionTimeoutMilliseconds * 1000));
		server.reset(new HTTPServer(new ProbeFactory(counters), HTTPServer::ErrorCallback(), pool, socket, params, limits));
		server->start();
	}

	Poco::Net::StreamSocket connect(const std::string& from = std::string())
	{
		Poco::Net::StreamSocket client;
		if (!from.empty())
			client.impl()->bind(Poco::Net::SocketAddress(from, 0), false);
		client.connect(Poco::Net::SocketAddress("127.0.0.1", socket.address().port()), Poco::Timespan(5, 0));
		client.setReceiveTimeout(Poco::Timespan(5, 0));
		return client;
	}

	static std::string receive(Poco::Net::StreamSocket& client)
	{
		char buffer[4096];
		int n = client.receiveBytes(buffer, sizeof(buffer));
		return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
	}
};

} // namespace

TEST_F(HTTPServerTest, AnIdleKeepAliveConnectionIsClosedAfterTheKeepAliveTimeout)
{
	start(200, 5000);
	Poco::Net::StreamSocket client = connect();
	const std::string request = "GET /plain HTTP/1.1\r\nHost: x\r\n\r\n";
	client.sendBytes(request.data(), static_cast<int>(request.size()));
	EXPECT_EQ(0u, receive(client).find("HTTP/1.1 200 OK"));

	auto before = std::chrono::steady_clock::now();
	EXPECT_EQ("", receive(client)); // the server closes after 200 ms of silence
	auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
	EXPECT_GE(waited, 150);
	EXPECT_LT(waited, 4000);
}

TEST_F(HTTPServerTest, AClientThatSendsNothingIsDisconnectedAfterTheSessionTimeout)
{
	start(5000, 200);
	Poco::Net::StreamSocket client = connect();
	auto before = std::chrono::steady_clock::now();
	EXPECT_EQ("", receive(client)); // no answer at all
	auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
	EXPECT_GE(waited, 150);
	EXPECT_LT(waited, 4000);
}

TEST_F(HTTPServerTest, StopAllWithoutAbortLetsTheRequestInProgressFinish)
{
	start(5000, 5000);
	Poco::Net::StreamSocket client = connect();
	const std::string request = "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n";
	client.sendBytes(request.data(), static_cast<int>(request.size()));
	ASSERT_TRUE(waitFor([&]() { return server->currentConnections() == 1; }));

	// The handler takes its time; the stop waits for it.
	std::thread stopper([&]() { server->stopAll(false); });
	std::string reply;
	try
	{
		reply = receive(client);
	}
	catch (...)
	{
		// A failed read must not leave the stopper joinable (that aborts).
		stopper.join();
		throw;
	}
	stopper.join();
	EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK"));
	EXPECT_NE(std::string::npos, reply.find("\r\n\r\ndone"));
	EXPECT_EQ("", receive(client)); // then the connection ends
}

TEST_F(HTTPServerTest, ClientsThatSendSlowlyHoldNoWorker)
{
	// Sixteen workers at most; forty clients in the middle of their heads or bodies.
	start(5000, 5000);
	std::vector<Poco::Net::StreamSocket> slow;
	for (int i = 0; i < 40; ++i)
	{
		slow.push_back(connect());
		const std::string partial = i % 2 ? "GET /plain HTTP/1.1\r\nHost:" : "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc";
		slow.back().sendBytes(partial.data(), static_cast<int>(partial.size()));
	}
	ASSERT_TRUE(waitFor([&]() { return server->waitingConnections() == 40; }));

	// Another client is served meanwhile, and nobody holds a worker.
	Poco::Net::StreamSocket other = connect();
	const std::string request = "GET /plain HTTP/1.1\r\nHost: x\r\n\r\n";
	other.sendBytes(request.data(), static_cast<int>(request.size()));
	EXPECT_EQ(0u, receive(other).find("HTTP/1.1 200 OK"));
	EXPECT_TRUE(waitFor([&]() { return server->currentConnections() == 0; }));
	EXPECT_EQ(1, server->totalConnections());

	// Once they have sent the rest, each is served.
	for (int i = 0; i < 40; ++i)
	{
		const std::string rest = i % 2 ? " x\r\n\r\n" : "defghij";
		slow[i].sendBytes(rest.data(), static_cast<int>(rest.size()));
	}
	for (int i = 0; i < 40; ++i)
	{
		const std::string reply = receive(slow[i]);
		EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK")) << i;
		if (i % 2 == 0)
		{
			EXPECT_NE(std::string::npos, reply.find("\r\n\r\nabcdefghij")) << reply;
		}
	}
}

TEST_F(HTTPServerTest, RequestsSentTogetherAreServedInTurnWithTheirOwnBodies)
{
	start(5000, 5000);
	Poco::Net::StreamSocket client = connect();
	const std::string requests = "\r\nPOST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nfirst"
		"POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nsecond\r\n0\r\n\r\n"
		"POST /echo HTTP/1.1\r\n\r\nGET /plain HTTP/1.1\r\nConnection: close\r\n\r\n";
	client.sendBytes(requests.data(), static_cast<int>(requests.size()));
	std::string replies;
	for (std::string more = receive(client); !more.empty(); more = receive(client))
		replies += more;
	const std::string::size_type first = replies.find("\r\n\r\nfirst");
	const std::string::size_type second = replies.find("\r\n\r\nsecond");
	const std::string::size_type third = replies.find("Content-Length: 0\r\n\r\nHTTP/1.1 200 OK");
	EXPECT_NE(std::string::npos, first) << replies;
	EXPECT_LT(first, second) << replies;
	EXPECT_LT(second, third) << replies; // a body-less POST has no body
	EXPECT_NE(std::string::npos, replies.find("secure=0", third)) << replies;
}

TEST_F(HTTPServerTest, HeadsReadFromTheBufferAndByPocosReaderFollowOneAnotherInOrder)
{
	// Plain heads are taken from the bytes read ahead, the others (HEAD, an
	// encoded word, white space at a value's end) by Poco's reader; either
	// way each request gets its own body and the next one follows.
	start(5000, 5000);
	Poco::Net::StreamSocket client = connect();
	const std::string requests = "POST /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\none"
		"HEAD /plain HTTP/1.1\r\nHost: x\r\n\r\n"
		"POST /echo HTTP/1.1\r\nX-Word: =?UTF-8?Q?a?=\r\nContent-Length: 3\r\n\r\ntwo"
		"POST /echo HTTP/1.1\r\nHost: x \r\nTransfer-Encoding: chunked\r\n\r\n5\r\nthree\r\n0\r\n\r\n"
		"GET /plain HTTP/1.1\r\nConnection: close\r\n\r\n";
	client.sendBytes(requests.data(), static_cast<int>(requests.size()));
	std::string replies;
	for (std::string more = receive(client); !more.empty(); more = receive(client))
		replies += more;
	const std::string::size_type one = replies.find("\r\n\r\none");
	const std::string::size_type head = replies.find("HTTP/1.1 200 OK", one);
	const std::string::size_type two = replies.find("\r\n\r\ntwo", head);
	const std::string::size_type three = replies.find("\r\n\r\nthree", two);
	const std::string::size_type last = replies.find("secure=0", three);
	EXPECT_NE(std::string::npos, one) << replies;
	EXPECT_NE(std::string::npos, two) << replies;
	EXPECT_NE(std::string::npos, three) << replies;
	EXPECT_NE(std::string::npos, last) << replies;
	// The answer to HEAD has its length but no body: the next answer follows its head.
	const std::string::size_type headEnd = replies.find("\r\n\r\n", head);
	ASSERT_NE(std::string::npos, headEnd) << replies;
	EXPECT_NE(std::string::npos, replies.substr(head, headEnd - head).find("Content-Length: ")) << replies;
	EXPECT_EQ(0u, replies.compare(headEnd + 4, 15, "HTTP/1.1 200 OK")) << replies;
}

TEST_F(HTTPServerTest, TheAnswerSpeaksHttp1AndRefusesOtherVersionsAtOnce)
{
	// Both readers of heads: GET from the bytes read ahead, HEAD by Poco's.
	start(5000, 5000);
	const struct
	{
		const char* version;
		const char* statusLine;
	} cases[] = {
		{"HTTP/1.1", "HTTP/1.1 200 OK"},
		{"HTTP/1.0", "HTTP/1.0 200 OK"},
		{"HTTP/1.2", "HTTP/1.1 200 OK"},
		{"HTTP/2.0", "HTTP/1.1 505 HTTP Version Not Supported"},
		{"HTTP/9.9", "HTTP/1.1 505 HTTP Version Not Supported"},
		{"HTTP/abc", "HTTP/1.1 400 Bad Request"},
		{"HTTP/1", "HTTP/1.1 400 Bad Request"},
		{"HTTP/", "HTTP/1.1 400 Bad Request"},
		{"http/1.1", "HTTP/1.1 400 Bad Request"},
		{"HTTP/1.1 ", "HTTP/1.1 400 Bad Request"},
	};
	for (const auto& c : cases)
	{
		for (const char* method : {"GET", "HEAD"})
		{
			Poco::Net::StreamSocket client = connect();
			// Without a header that ends the connection: a refusal ends it,
			// a 1.x answer keeps it for 1.1 and later only.
			const std::string request = std::string(method) + " /plain " + c.version + "\r\nHost: x\r\n\r\n";
			client.sendBytes(request.data(), static_cast<int>(request.size()));
			const std::string reply = receive(client);
			EXPECT_EQ(c.statusLine, reply.substr(0, reply.find("\r\n"))) << method << " " << c.version;
			const bool kept = reply.find("Connection: Keep-Alive") != std::string::npos;
			EXPECT_EQ(std::string(c.statusLine).find(" 200 ") != std::string::npos && std::string(c.version) != "HTTP/1.0", kept)
				<< method << " " << c.version << ": " << reply;
		}
	}
}

TEST_F(HTTPServerTest, HandlersThatHoldTheirWorkersLeaveRoomForOthers)
{
	// More streams than processors: each holds a worker for as long as it runs.
	start(5000, 5000);
	const int streams = static_cast<int>(std::thread::hardware_concurrency()) + 2;
	std::vector<Poco::Net::StreamSocket> held;
	for (int i = 0; i < streams && i < 12; ++i)
	{
		held.push_back(connect());
		const std::string request = "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n";
		held.back().sendBytes(request.data(), static_cast<int>(request.size()));
	}
	ASSERT_TRUE(waitFor([&]() { return counters.streamsStarted == static_cast<int>(held.size()); }));

	Poco::Net::StreamSocket other = connect();
	const std::string request = "GET /plain HTTP/1.1\r\nHost: x\r\n\r\n";
	other.sendBytes(request.data(), static_cast<int>(request.size()));
	EXPECT_EQ(0u, receive(other).find("HTTP/1.1 200 OK"));
}

TEST_F(HTTPServerTest, BodiesHeldAtOnceAreBoundedPerAddress)
{
	Vornex::Tindral::Network::ConnectionLimits limits;
	limits.maxBodySize = 1024 * 1024;
	limits.bufferedBytesFree = 64 * 1024;
	limits.bufferedBytesPerAddress = 256 * 1024;
	limits.bufferedBytes = 1024 * 1024;
	start(5000, 5000, limits);
	auto post = [](std::size_t length) {
		return "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
	};

	// One client of an address holds 200 KiB of a longer body.
	Poco::Net::StreamSocket holding = connect();
	const std::string part(200 * 1024, 'h');
	const std::string head = post(300 * 1024);
	holding.sendBytes(head.data(), static_cast<int>(head.size()));
	holding.sendBytes(part.data(), static_cast<int>(part.size()));
	// Held once the server has taken room for all of it (it may read it in
	// several rounds, waiting between them).
	ASSERT_TRUE(waitFor([&]() {
		return server->waitingConnections() == 1 && server->reservedBytes() + limits.bufferedBytesFree >= head.size() + part.size();
	}));
	const std::size_t held = server->reservedBytes();

	// Another of the same address finds no room for its body: 503 at once.
	Poco::Net::StreamSocket refused = connect();
	const std::string body(200 * 1024, 'r');
	const std::string request = post(body.size()) + body;
	try
	{
		refused.sendBytes(request.data(), static_cast<int>(request.size()));
	}
	catch (Poco::Exception&)
	{
		// The server may have closed before all of it went.
	}
	EXPECT_EQ(0u, receive(refused).find("HTTP/1.1 503 Service Unavailable")) << "refused";
	// What the refused one had taken is back before its answer goes out,
	// or the first one's next round could find the address still full.
	EXPECT_EQ(held, server->reservedBytes());

	// Another address has room of its own.
	Poco::Net::StreamSocket other = connect("127.0.0.2");
	other.sendBytes(request.data(), static_cast<int>(request.size()));
	std::string answer;
	while (answer.size() < body.size())
	{
		const std::string more = receive(other);
		if (more.empty())
			break;
		answer += more;
	}
	EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK"));

	// The first one is served once the rest of its body came.
	const std::string rest(100 * 1024, 'h');
	holding.sendBytes(rest.data(), static_cast<int>(rest.size()));
	const std::string served = receive(holding);
	EXPECT_EQ(0u, served.find("HTTP/1.1 200 OK")) << served.substr(0, 200);
}
