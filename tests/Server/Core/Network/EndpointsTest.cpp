// The verification, presence and test-data endpoints, and which URIs the
// path factories of the maintenance endpoints claim.

#include "EndpointTestSupport.h"
#include "FakeHTTPExchange.h"
#include "ServerTestFixture.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/ClearRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/ServerBenchmarkRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/ServerPresenceRequestHandler.h"
#include "Vornex/Tindral/Network/ServerPresenceRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/ServerVerificationRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/TestDataRequestHandlerFactory.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPResponse.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Vornex::Tindral::Network;
using NetworkTest::EndpointLog;

namespace {

std::string expectedServerIdLine()
{
	// Kept in a local so that begin() and end() belong to one and the same string.
	const Vornex::Foundation::String publicId = Vornex::Tindral::Core::InfoUtil::instance()->publicServerId();
	return "ServerId=" + std::string(Vornex::Foundation::Buffer(publicId.begin(), publicId.end()).SHA1());
}

// A factory declines a URI by returning null. A handler that does come back is destroyed without
// being run, so asking has no effect on the response.
bool claims(HTTPRequestHandlerFactory& factory, const std::string& uri)
{
	// FakeRequest is a POST unless told otherwise, so the claims checked through here do not
	// depend on the method being GET.
	QuillonTest::FakeRequest request(uri);
	std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory.createRequestHandler(request));
	return handler != nullptr;
}

} // namespace

// The table pins down how URIs are matched: by prefix and with case, so "/verifyX/more?q=1" is
// claimed and "/Verify" is not. The root is the exception, as it must be the whole URI: "/" is
// claimed but "/?x=1" is left to others. For the clear factory the closing slash belongs to the
// prefix, so "/clear/" matches while "/clear" and "/clearX/mediaInfo" do not.
TEST(EndpointFactories, ClaimTheirUrisAsSent)
{
	ServerVerificationRequestHandlerFactory verification;
	ServerPresenceRequestHandlerFactory presence;
	TestDataRequestHandlerFactory testData;
	ServerBenchmarkRequestHandlerFactory benchmark;
	ClearRequestHandlerFactory clear;

	// The rows refer to the factories above instead of copying them, so the factories have to be
	// declared before the table and outlive it.
	struct Case
	{
		HTTPRequestHandlerFactory& factory;
		const char* uri;
		bool claimed;
	};
	const Case cases[] = {
		{verification, "/", true},
		{verification, "/verify", true},
		{verification, "/verifyX/more?q=1", true},
		{verification, "/?x=1", false},
		{verification, "/Verify", false},
		{verification, "/json-1.0", false},
		{presence, "/presence", true},
		{presence, "/presence?a=b", true},
		{presence, "/presenc", false},
		{testData, "/test-data", true},
		{testData, "/test-dataXYZ", true},
		{testData, "/test", false},
		{benchmark, "/benchmark", true},
		{benchmark, "/benchmarkX?type=latency", true},
		{benchmark, "/bench", false},
		{clear, "/clear/mediaInfo", true},
		{clear, "/clear/", true},
		{clear, "/clear", false},
		{clear, "/clearX/mediaInfo", false},
		{clear, "/Clear/mediaInfo", false},
	};
	// The URI is added to the message because the expectation looks the same for each row.
	for (const Case& c : cases)
		EXPECT_EQ(c.claimed, claims(c.factory, c.uri)) << c.uri;
}

TEST(EndpointVerification, RootNamesProductVersionAndServerId)
{
	ServerVerificationRequestHandlerFactory factory;
	QuillonTest::FakeRequest request("/");
	request.setMethod("GET");
	std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory.createRequestHandler(request));
	ASSERT_TRUE(handler);
	// The response lives inside the request. Its body() is filled by sendBuffer() alone, so the
	// checks below also require that the handler answers with one complete buffer and not through
	// the stream of send().
	handler->handleRequest(request, request.fakeResponse());

	const std::string idLine = expectedServerIdLine();
	// A wrong length ends the test here, before the text is compared.
	ASSERT_EQ(9u + 40u, idLine.size());
	EXPECT_EQ("Quillon 2.1.0\n" + idLine, request.fakeResponse().body());
	EXPECT_EQ("text/plain", request.fakeResponse().getContentType());
	EXPECT_EQ(static_cast<std::streamsize>(request.fakeResponse().body().size()), request.fakeResponse().getContentLength());
	// The argument is a set of characters, not a prefix: it holds the letters of "ServerId=" and
	// the lower-case hex digits. A digest written with an upper-case "A" would be found and fail
	// the check.
	EXPECT_EQ(std::string::npos, idLine.find_first_not_of("ServerId=0123456789abcdef"));
}

// The query must not change the answer, and the request stays the POST that FakeRequest sets up.
// In contrast to the root, no product line comes before the id.
TEST(EndpointVerification, VerifyAnswersOnlyTheServerIdLine)
{
	ServerVerificationRequestHandlerFactory factory;
	QuillonTest::FakeRequest request("/verify?client=1");
	std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory.createRequestHandler(request));
	ASSERT_TRUE(handler);
	handler->handleRequest(request, request.fakeResponse());
	EXPECT_EQ(expectedServerIdLine(), request.fakeResponse().body());
	EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_OK, request.fakeResponse().getStatus());
}

// The request is an in-memory one with no connection behind it, so the handler finds no socket to
// watch. It has to refuse with an empty 403 and log the reason rather than start a stream.
TEST(EndpointPresence, WithoutTheConnectionsSocketAnswers403)
{
	ServerPresenceRequestHandler handler;
	QuillonTest::FakeRequest request("/presence");
	// The log collects the messages of the whole process, so a line left by an earlier test could
	// satisfy contains() below.
	EndpointLog::instance().clear();
	handler.handleRequest(request, request.fakeResponse(), true);
	EXPECT_EQ(Poco::Net::HTTPResponse::HTTP_FORBIDDEN, request.fakeResponse().getStatus());
	EXPECT_EQ(0, request.fakeResponse().getContentLength());
	EXPECT_TRUE(EndpointLog::instance().contains("serverPresence: Can't acquire socket impl!"));
}

class EndpointServers: public ::testing::Test
	/// The endpoints on a TLS and a plain server; presence with a short
	/// interval so that several spaces arrive quickly.
{
protected:
	void SetUp() override
	{
		// Comes before the servers exist, because a write of a space into a connection the client
		// has closed would otherwise end the test process.
		NetworkTest::ignoreSigpipe();
		servers.reset(new NetworkTest::ServerFixture);
		servers->registerFactory(new ServerVerificationRequestHandlerFactory);
		// The interval given here replaces the default one, with which the reads of several spaces
		// would take minutes.
		servers->registerFactory(new ServerPresenceRequestHandlerFactory(150000));
		servers->registerFactory(new TestDataRequestHandlerFactory);
		servers->start();
	}

	void TearDown() override
	{
		servers.reset();
	}

	// Created in SetUp() and destroyed in TearDown(), so each test runs against servers of its own
	// and SIGPIPE is already ignored when they are built.
	std::unique_ptr<NetworkTest::ServerFixture> servers;
};

TEST_F(EndpointServers, VerificationOverPlainAndTls)
{
	for (NetworkTest::Transport transport : {NetworkTest::PLAIN, NetworkTest::TLS})
	{
		NetworkTest::HttpClient client = servers->client(transport);
		NetworkTest::HttpResponse root = client.request("GET", "/");
		EXPECT_EQ(200, root.status);
		EXPECT_EQ("Quillon 2.1.0\n" + expectedServerIdLine(), root.body);
		EXPECT_EQ("text/plain", root.header("Content-Type"));
		NetworkTest::HttpResponse verify = client.request("GET", "/verify");
		EXPECT_EQ(expectedServerIdLine(), verify.body);
	}
}

// The body is the numbers 0 to 399999, each as four bytes with the lowest first, which makes
// 400000 * 4 = 1600000 bytes.
TEST_F(EndpointServers, TestDataIsTheExactCountingSequence)
{
	for (NetworkTest::Transport transport : {NetworkTest::PLAIN, NetworkTest::TLS})
	{
		NetworkTest::HttpClient client = servers->client(transport);
		NetworkTest::HttpResponse response = client.request("GET", "/test-data?anything");
		ASSERT_EQ(200, response.status);
		EXPECT_EQ("1600000", response.header("Content-Length"));
		EXPECT_FALSE(response.has("Content-Type"));
		// Has to stop the test on a mismatch, because the loop reads up to the last of these bytes
		// without checking the size again.
		ASSERT_EQ(1600000u, response.body.size());
		// The loop ends at the first wrong number, so a broken body gives one failure instead of
		// hundreds of thousands.
		bool sequence = true;
		for (unsigned int i = 0; i < 400000 && sequence; ++i)
		{
			const unsigned char* p = reinterpret_cast<const unsigned char*>(response.body.data()) + 4 * i;
			// Puts the number together byte by byte, so the result does not depend on the byte
			// order of the host. The top byte is made unsigned before the shift, since shifting it
			// as an int could reach the sign bit.
			sequence = (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned int>(p[3]) << 24)) == i;
		}
		EXPECT_TRUE(sequence);
		// The last number is 399999 = 0x00061A7F, sent as 7F 1A 06 00. The length 4 is passed
		// because the zero byte would otherwise end the literal early.
		EXPECT_EQ(std::string("\x7F\x1A\x06\x00", 4), response.body.substr(1600000 - 4));
		EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), response.body.substr(4, 4));
	}
}

TEST_F(EndpointServers, PresenceIsRefusedOverPlainHttp)
{
	NetworkTest::HttpClient client = servers->client(NetworkTest::PLAIN);
	NetworkTest::HttpResponse response = client.request("GET", "/presence");
	EXPECT_EQ(403, response.status);
	EXPECT_EQ("0", response.header("Content-Length"));
	EXPECT_EQ("", response.body);
}

TEST_F(EndpointServers, PresenceStreamsSpacesOverTls)
{
	EndpointLog::instance().clear();
	NetworkTest::HttpClient client = servers->client(NetworkTest::TLS);
	Poco::Net::HTTPResponse response;
	std::istream& body = client.send("GET", "/presence", "", {}, response);
	EXPECT_EQ(200, response.getStatus());
	// The stream has no length known in advance, so it must be chunked for an HTTP/1.1 client to
	// read it piece by piece.
	EXPECT_TRUE(response.getChunkedTransferEncoding());
	EXPECT_EQ("text/plain", response.getContentType());

	// The first space comes at once, the next ones one interval apart.
	for (int i = 0; i < 3; ++i)
	{
		char c = 0;
		// get() blocks until a byte arrives, so a space held back in a buffer on the server would
		// show here as a wait or a failure.
		ASSERT_TRUE(body.get(c)) << i;
		EXPECT_EQ(' ', c);
	}

}

TEST(EndpointPresenceStop, TheServersStopEndsAStreamBetweenItsWrites)
{
	// With the 60 s interval only the poll can notice the connection that
	// the server's stop shuts down.
	NetworkTest::ignoreSigpipe();
	NetworkTest::ServerFixture servers;
	servers.registerFactory(new ServerPresenceRequestHandlerFactory);
	servers.start();
	EndpointLog::instance().clear();

	NetworkTest::HttpClient client = servers.client(NetworkTest::TLS);
	Poco::Net::HTTPResponse response;
	std::istream& body = client.send("GET", "/presence", "", {}, response);
	char c = 0;
	// Receiving the first space proves that the handler is already streaming, so the stop below
	// hits a running stream and not a request still being set up.
	ASSERT_TRUE(body.get(c));
	EXPECT_EQ(' ', c);

	servers.stop();
	// Waits for the line instead of checking once, since the handler runs on another thread. The 5
	// s are far below the 60 s interval, so a handler that noticed the end at its next write would
	// fail the test.
	EXPECT_TRUE(EndpointLog::instance().waitFor("serverPresence: socket poll() error, remote client has disconnected", 5000));
}

TEST_F(EndpointServers, PresenceEndsWhenTheClientGoesAway)
{
	EndpointLog::instance().clear();
	{
		// The client goes out of scope at the end of this block, which closes the connection while
		// the server is still streaming.
		NetworkTest::HttpClient client = servers->client(NetworkTest::TLS);
		Poco::Net::HTTPResponse response;
		std::istream& body = client.send("GET", "/presence", "", {}, response);
		char c = 0;
		ASSERT_TRUE(body.get(c));
	}
	// A later write of a space fails (or the reset shows in the poll).
	EXPECT_TRUE(EndpointLog::instance().waitForAny({"serverPresence: Client disconnected.",
		"serverPresence: socket poll() error, remote client has disconnected"}));
}
