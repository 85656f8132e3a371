/*
 * Runs real requests against a started server, over plain HTTP and TLS, and checks statuses,
 * connection reuse, failures and stopping. The fixture registers the probe handlers and starts the
 * servers for each test. HttpClient is used where a parsed answer is enough, and a raw socket
 * where the exact bytes or the end of the connection matter. What happens on the server's threads
 * is seen through the shared counters and the captured log, which tests poll where the effect may
 * come after the answer.
 */
#include "../../Logging/Logging/LoggingTestSupport.h"
#include "ProbeHandlers.h"
#include "ServerTestFixture.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/String.h>

#include <gtest/gtest.h>

using namespace NetworkTest;
using LoggingTest::CaptureSink;

namespace {

std::string readUntilClosed(Poco::Net::StreamSocket& socket)
	/// Everything the server sends until it closes (bounded by the receive
	/// time-out).
{
	std::string data;
	char buffer[4096];
	for (;;)
	{
		int n = 0;
		try
		{
			n = socket.receiveBytes(buffer, sizeof(buffer));
		}
		catch (Poco::TimeoutException&)
		{
			// The marker lets a test tell a connection left open from one that was closed; in both
			// cases the bytes received so far are returned.
			data += "<timeout>";
			break;
		}
		catch (Poco::Net::NetException&)
		{
			// A reset counts as an end like a normal close, and the data before it is kept.
			break;
		}
		if (n <= 0)
			break;
		data.append(buffer, static_cast<std::size_t>(n));
	}
	return data;
}

Poco::Net::StreamSocket connectPlain(Poco::UInt16 port)
{
	Poco::Net::StreamSocket socket;
	socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(5, 0));
	socket.setReceiveTimeout(Poco::Timespan(5, 0));
	return socket;
}

void sendText(Poco::Net::StreamSocket& socket, const std::string& text)
{
	socket.sendBytes(text.data(), static_cast<int>(text.size()));
}

// Returns what a single receive yields and does not wait for more, so it can look at an interim
// answer while the connection stays open.
std::string receiveSome(Poco::Net::StreamSocket& socket)
{
	char buffer[4096];
	int n = socket.receiveBytes(buffer, sizeof(buffer));
	return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool logged(const std::vector<LoggingTest::Record>& records, const std::string& category, const std::string& text)
{
	for (const auto& record : records)
		if (record.category == category && record.message.text() == text)
			return true;
	return false;
}

struct HTTPServerIntegrationTest: public ::testing::Test
{
	// Declared before servers and so destroyed after them, because the handlers count in it as
	// long as the servers run.
	ProbeCounters counters;
	ServerFixture servers;

	HTTPServerIntegrationTest()
	{
		servers.registerFactory(new ProbeFactory(counters));
		servers.start();
	}
};

} // namespace

TEST_F(HTTPServerIntegrationTest, AnUnclaimedPathGets501AndTheConnectionCloses)
{
	for (Transport transport : {PLAIN, TLS})
	{
		HttpResponse response = servers.client(transport).request("GET", "/nobody-serves-this");
		EXPECT_EQ(501, response.status) << transport;
		EXPECT_EQ("Not Implemented", response.reason);
		// icompare() returns 0 for equal texts, so this accepts "close" and "Close" alike.
		EXPECT_EQ(0, Poco::icompare(response.header("Connection"), "close"));
		EXPECT_TRUE(response.body.empty());
	}

	Poco::Net::StreamSocket socket = connectPlain(servers.plainPort());
	// Both requests go out in one write, so the second is already waiting at the server when the
	// first is refused. Its answer would contain "secure=".
	sendText(socket, "GET /nobody HTTP/1.1\r\nHost: x\r\n\r\nGET /plain HTTP/1.1\r\nHost: x\r\n\r\n");
	std::string reply = readUntilClosed(socket);
	EXPECT_EQ(0u, reply.find("HTTP/1.1 501 Not Implemented\r\n"));
	EXPECT_EQ(std::string::npos, reply.find("secure=")) << "the second request must not be served";
	EXPECT_EQ(std::string::npos, reply.find("<timeout>"));
}

TEST_F(HTTPServerIntegrationTest, ATlsOnlyPathOverPlainHttpGets403WithContentLengthZero)
{
	HttpClient plain = servers.client(PLAIN);
	HttpResponse refused = plain.request("GET", "/secure");
	EXPECT_EQ(403, refused.status);
	EXPECT_EQ("0", refused.header("Content-Length"));
	EXPECT_TRUE(refused.body.empty());
	// The refusal has to come before the handler: a count of 1 would mean that it ran and its
	// answer was replaced.
	EXPECT_EQ(0, counters.secureRuns);

	// The refusal keeps the connection: the next request on it is served.
	HttpResponse next = plain.request("GET", "/plain");
	EXPECT_EQ(200, next.status);
	EXPECT_EQ(0u, next.body.find("secure=0"));

	HttpResponse overTls = servers.client(TLS).request("GET", "/secure");
	EXPECT_EQ(200, overTls.status);
	EXPECT_EQ(0u, overTls.body.find("secure=1"));
	EXPECT_EQ(1, counters.secureRuns);
}

TEST_F(HTTPServerIntegrationTest, KeepAliveServesSeveralRequestsOnOneConnection)
{
	for (Transport transport : {PLAIN, TLS})
	{
		HttpClient client = servers.client(transport);
		HttpResponse first = client.request("GET", "/plain/1");
		HttpResponse second = client.request("GET", "/plain/2");
		ASSERT_EQ(200, first.status);
		ASSERT_EQ(200, second.status);
		// The paths differ but the bodies must not, as the body depends on the client's port and
		// not on the path. A client that had to reconnect would normally show a new port.
		EXPECT_EQ(first.body, second.body) << "both requests came from the same client port";
		EXPECT_NE(0, Poco::icompare(second.header("Connection"), "close"));
		EXPECT_FALSE(second.has("Server")); // no software version is set
	}
}

TEST_F(HTTPServerIntegrationTest, ExpectContinueGetsTheInterimAnswerBeforeTheHandlerReads)
{
	Poco::Net::StreamSocket socket = connectPlain(servers.plainPort());
	sendText(socket, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
	// The body has not been sent yet at this point. A server that waited for it first would leave
	// this receive to run into its 5 s time-out, and the exception would fail the test.
	EXPECT_EQ("HTTP/1.1 100 Continue\r\n\r\n", receiveSome(socket));
	sendText(socket, "hello");
	std::string reply = receiveSome(socket);
	EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n"));
	EXPECT_NE(std::string::npos, reply.find("\r\n\r\nhello"));
}

TEST_F(HTTPServerIntegrationTest, AMalformedRequestGets400AndTheConnectionCloses)
{
	Poco::Net::StreamSocket socket = connectPlain(servers.plainPort());
	sendText(socket, "GET\r\n\r\n"); // no URI, no version
	std::string reply = readUntilClosed(socket);
	EXPECT_EQ(0u, reply.find("HTTP/1.1 400 Bad Request\r\n")) << reply;
	EXPECT_NE(std::string::npos, reply.find("Connection: Close"));
	EXPECT_EQ(std::string::npos, reply.find("<timeout>"));
}

TEST_F(HTTPServerIntegrationTest, AFailingHandlerGets500AndTheErrorIsLogged)
{
	CaptureSink& sink = CaptureSink::instance();
	// Drops records of earlier tests, which could contain the same error text.
	sink.clear();
	HttpResponse response = servers.client(PLAIN).request("GET", "/throw");
	EXPECT_EQ(500, response.status);
	EXPECT_TRUE(response.body.empty());
	std::vector<LoggingTest::Record> records;
	// The error may be logged after the client has its answer, so the log is polled. Each pass
	// adds what take() returns to records, so that a record seen in one pass still counts in the
	// next.
	EXPECT_TRUE(waitFor([&]() {
		for (auto& record : sink.take())
			records.push_back(record);
		return logged(records, "core.errorHandler", "Exception caught: Runtime exception: probe failure");
	}));
}

// Once the head is out the status can no longer become 500. All the server can do is close early,
// which the client notices because 10 of the promised 100 bytes arrived.
TEST_F(HTTPServerIntegrationTest, AHandlerFailingAfterSendingLeavesThePartialBody)
{
	Poco::Net::StreamSocket socket = connectPlain(servers.plainPort());
	sendText(socket, "GET /partial HTTP/1.1\r\nHost: x\r\n\r\n");
	std::string reply = readUntilClosed(socket);
	EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK\r\n"));
	EXPECT_NE(std::string::npos, reply.find("Content-Length: 100"));
	// The right side is where the body starts. With a head of 150 bytes the reply has 160, and
	// both sides are 150. A "<timeout>" marker would add 9 bytes and break the equality, so this
	// also proves that the connection was closed.
	EXPECT_EQ(reply.size() - 10, reply.find("\r\n\r\n") + 4) << "exactly the ten bytes sent, then the end";
	EXPECT_EQ(std::string::npos, reply.find("500"));
}

TEST_F(HTTPServerIntegrationTest, StoppingEndsRunningStreamsAtOnce)
{
	// Each stream belongs to its client, so the clients are kept until the end of the test. They
	// are held by pointer so that growth of the vector does not move them while streams points
	// into them.
	std::vector<std::unique_ptr<HttpClient>> clients;
	std::vector<std::istream*> streams;
	for (Transport transport : {PLAIN, TLS})
	{
		clients.emplace_back(new HttpClient(transport, servers.port(transport)));
		Poco::Net::HTTPResponse response;
		streams.push_back(&clients.back()->send("GET", "/stream", "", {}, response));
		ASSERT_EQ(200, response.getStatus());
	}
	// Both handlers have to be running before the stop, or it would be measured without any stream
	// to end.
	ASSERT_TRUE(waitFor([&]() { return counters.streamsStarted == 2; }));

	auto before = std::chrono::steady_clock::now();
	servers.stop();
	EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count(), 3000);
	EXPECT_TRUE(waitFor([&]() { return counters.streamsEnded == 2; }, 5000));

	// The clients see their streams end (or fail) at once, not at a time-out.
	before = std::chrono::steady_clock::now();
	// A clean end and an exception are both accepted, since a stop may cut a chunked body short.
	// What counts is the time taken for both streams together.
	for (std::istream* stream : streams)
	{
		std::string rest;
		try
		{
			Poco::StreamCopier::copyToString(*stream, rest);
		}
		catch (Poco::Exception&)
		{
		}
	}
	EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count(), 3000);
}

TEST_F(HTTPServerIntegrationTest, StopAndStartAgainOnTheSamePort)
{
	// Read while the servers run, because getPort() gives -1 once they are stopped.
	const Poco::UInt16 tlsPort = servers.tlsPort();
	const Poco::UInt16 plainPort = servers.plainPort();
	servers.stop();
	EXPECT_EQ(Vornex::Tindral::Network::eServerStopped, servers.localServer().state());
	EXPECT_EQ(-1, servers.localServer().getPort());
	EXPECT_TRUE(portIsFree(plainPort)) << "a stopped server refuses connects";

	servers.start();
	// Clients keep using a known port across a restart, so start() must bind the earlier ones
	// again and not pick new ones.
	EXPECT_EQ(tlsPort, servers.tlsPort());
	EXPECT_EQ(plainPort, servers.plainPort());
	// A TLS and a plain request show that both servers really answer again and are not merely
	// bound to their ports.
	EXPECT_EQ(200, servers.client(TLS).request("GET", "/secure").status);
	EXPECT_EQ(200, servers.client(PLAIN).request("GET", "/plain").status);
}
