#include "ProbeHandlers.h"
#include "ServerTestFixture.h"

#include "Vornex/Tindral/Network/HTTPServer.h"
#include "Vornex/Tindral/Network/HTTPServerConnection.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/String.h>

#include <random>

#include <Poco/Net/HTTPServerParams.h>

#include <gtest/gtest.h>

using namespace NetworkTest;
using Vornex::Tindral::Network::HTTPServer;

namespace {

struct HTTPServerTest: public ::testing::Test
{
	ProbeCounters counters;
	Poco::ThreadPool pool{"HTTPServerTest", 1, 4, 60};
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

	void start(int keepAliveMilliseconds, int sessionTimeoutMilliseconds)
	{
		Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
		params->setKeepAliveTimeout(Poco::Timespan(keepAliveMilliseconds * 1000));
		params->setTimeout(Poco::Timespan(sessionTimeoutMilliseconds * 1000));
		server.reset(new HTTPServer(new ProbeFactory(counters), HTTPServer::ErrorCallback(), pool, socket, params));
		server->start();
	}

	Poco::Net::StreamSocket connect()
	{
		Poco::Net::StreamSocket client;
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
	const std::string request = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nab";
	client.sendBytes(request.data(), static_cast<int>(request.size()));
	ASSERT_TRUE(waitFor([&]() { return server->currentConnections() == 1; }));

	// The handler waits for the rest of its body; the stop waits for it.
	std::thread stopper([&]() { server->stopAll(false); });
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	std::string reply;
	try
	{
		client.sendBytes("cd", 2);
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
	EXPECT_NE(std::string::npos, reply.find("\r\n\r\nabcd"));
	EXPECT_EQ("", receive(client)); // then the connection ends
}

TEST(HTTPServerConnectionTest, ContentLengthMustBeOneNonNegativeNumber)
{
	using Vornex::Tindral::Network::HTTPServerConnection;
	struct Case
	{
		std::vector<std::string> values;
		bool valid;
	} cases[] = {
		{{}, true}, {{"0"}, true}, {{"17"}, true}, {{" 17 "}, true}, {{"17", "17"}, true},
		{{"abc"}, false}, {{"-5"}, false}, {{"+5"}, false}, {{""}, false}, {{"1e3"}, false},
		{{"18446744073709551616"}, false}, {{"99999999999999999999999"}, false}, {{"2", "3"}, false},
	};
	for (const Case& c : cases)
	{
		Poco::Net::HTTPRequest request;
		for (const std::string& value : c.values)
			request.add("Content-Length", value);
		EXPECT_EQ(c.valid, HTTPServerConnection::validContentLength(request)) << testing::PrintToString(c.values);
	}

	// Seeded random values: never a throw, and only plain digit strings pass.
	std::mt19937 random(1913);
	const std::string alphabet = "0123456789 -+xX.e\t";
	for (int i = 0; i < 5000; ++i)
	{
		std::string value;
		const int length = static_cast<int>(random() % 24);
		for (int j = 0; j < length; ++j)
			value += alphabet[random() % alphabet.size()];
		Poco::Net::HTTPRequest request;
		request.add("Content-Length", value);
		bool valid = false;
		ASSERT_NO_THROW(valid = HTTPServerConnection::validContentLength(request)) << value;
		const std::string trimmed = Poco::trim(value);
		const bool digits = !trimmed.empty() && trimmed.size() <= 18
			&& trimmed.find_first_not_of("0123456789") == std::string::npos;
		EXPECT_EQ(digits, valid) << value;
	}
}
