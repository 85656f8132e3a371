// Many clients at once on one HTTP server: keep-alive requests with bodies
// from several threads, over plain HTTP and TLS, more of them than an
// address may have served at once, slow ones among them, and a stop while
// it all goes on. Every answer that comes is the right one.

#include "ProbeHandlers.h"
#include "ServerTestFixture.h"

#include "Vornex/Tindral/Network/HTTPServer.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace NetworkTest;
using Vornex::Tindral::Network::ConnectionLimits;
using Vornex::Tindral::Network::HTTPServer;

namespace {

std::string readAnswer(Poco::Net::StreamSocket& socket, std::size_t bodyLength)
	/// One answer whose body has bodyLength bytes; "" when the connection ends first.
{
	std::string text;
	char buffer[4096];
	for (;;)
	{
		const std::string::size_type headEnd = text.find("\r\n\r\n");
		if (headEnd != std::string::npos && text.size() >= headEnd + 4 + bodyLength)
			return text;
		const int n = socket.receiveBytes(buffer, sizeof(buffer));
		if (n <= 0)
			return std::string();
		text.append(buffer, static_cast<std::size_t>(n));
	}
}

} // namespace

TEST(HTTPServerConcurrencyTest, ManyClientsWithBodiesAndAStopInTheMiddle)
{
	ServerFixture tls; // sets up the TLS contexts; its own servers stay stopped
	ProbeCounters counters;
	Poco::ThreadPool pool("HTTPServerConcurrency", 1, 16, 60);
	Poco::Net::ServerSocket socket;
	socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
	socket.listen(64);
	Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
	ConnectionLimits limits;
	limits.maxConnectionsPerAddress = 2; // most of them wait for their address's turn
	limits.tlsContext = Poco::Net::SSLManager::instance().defaultServerContext();
	std::unique_ptr<HTTPServer> server(new HTTPServer(new ProbeFactory(counters), HTTPServer::ErrorCallback(), pool,
		socket, params, limits));
	server->start();

	std::atomic<int> answered(0);
	std::atomic<int> wrong(0);
	std::atomic<bool> stopping(false);
	std::vector<std::thread> clients;
	for (int c = 0; c < 12; ++c)
	{
		clients.emplace_back([&, c]() {
			try
			{
				Poco::Net::StreamSocket client;
				client.connect(Poco::Net::SocketAddress("127.0.0.1", socket.address().port()), Poco::Timespan(5, 0));
				if (c % 3 == 0)
					client = Poco::Net::SecureStreamSocket::attach(client, clientContext());
				client.setReceiveTimeout(Poco::Timespan(10, 0));
				for (int i = 0; i < 40; ++i)
				{
					const std::string body = "client " + std::to_string(c) + " request " + std::to_string(i);
					const std::string request = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: "
						+ std::to_string(body.size()) + "\r\n\r\n" + body;
					if (c % 4 == 1)
					{
						// Slowly, in two parts.
						client.sendBytes(request.data(), 20);
						std::this_thread::sleep_for(std::chrono::milliseconds(1));
						client.sendBytes(request.data() + 20, static_cast<int>(request.size() - 20));
					}
					else
					{
						client.sendBytes(request.data(), static_cast<int>(request.size()));
					}
					const std::string answer = readAnswer(client, body.size());
					if (answer.empty())
						break; // stopped
					if (answer.compare(0, 15, "HTTP/1.1 200 OK") != 0 || answer.find("\r\n\r\n" + body) == std::string::npos)
						++wrong;
					++answered;
				}
			}
			catch (Poco::Exception&)
			{
				// The stop ends connections in the middle.
				if (!stopping)
					++wrong;
			}
		});
	}
	ASSERT_TRUE(waitFor([&]() { return answered >= 200; }, 30000));
	stopping = true;
	server->stopAll(true);
	for (std::thread& client : clients)
		client.join();
	server.reset();
	pool.joinAll();
	EXPECT_EQ(0, wrong.load());
}
