// Calls to outside services on loopback: the server's certificate is
// checked as for any outgoing TLS session, one deadline bounds the whole
// call (a silent peer, a TLS handshake that never completes, a peer that
// trickles), and a call aborted before it connects never connects.

#include "ServicePeer.h"
#include "TlsTestSupport.h"

#include "Vornex/Tindral/Network/ServiceCall.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

using Vornex::Tindral::Network::NetworkSettingsInitializer;
using Vornex::Tindral::Network::ServiceCall;

namespace {

std::string get(const std::string& uri, const Poco::Timespan& deadline = Poco::Timespan(10, 0))
{
	ServiceCall call{Poco::URI(uri), deadline};
	Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
	call.sendRequest(request);
	Poco::Net::HTTPResponse response;
	std::istream& body = call.receiveResponse(response);
	std::ostringstream text;
	Poco::StreamCopier::copyStream(body, text);
	return text.str();
}

class ServiceCallTest: public ::testing::Test
{
protected:
	ServiceCallTest(): folder(TlsTest::processFolder()), initializer(*NetworkSettingsInitializer::instance())
	{
	}

	~ServiceCallTest() override
	{
		initializer.uninitialize();
	}

	SettingsTest::AppSupportFolder& folder;
	NetworkSettingsInitializer& initializer;
};

} // namespace

TEST_F(ServiceCallTest, ChecksTheServerCertificateLikeAnyOutgoingSession)
{
	ASSERT_TRUE(initializer.initialize(true));
	{
		TlsTest::TlsServer own;
		EXPECT_EQ("ok", get("https://127.0.0.1:" + std::to_string(own.port()) + "/"));
	}
	{
		TlsTest::TlsServer foreign(TlsTest::foreignServerContext(folder.path()));
		EXPECT_THROW(get("https://127.0.0.1:" + std::to_string(foreign.port()) + "/"), Poco::Exception);
		EXPECT_EQ(0, foreign.handshakes());
	}
}

TEST_F(ServiceCallTest, OneDeadlineBoundsTheWholeCall)
{
	ASSERT_TRUE(initializer.initialize(true));
	const struct
	{
		const char* name;
		const char* scheme;
		bool trickle;
	} cases[] = {
		{"silent plain peer", "http", false},
		{"TLS handshake never answered", "https", false},
		{"plain peer that trickles", "http", true},
	};
	for (const auto& c: cases)
	{
		TlsTest::ServicePeer peer(c.trickle);
		const std::string uri = std::string(c.scheme) + "://127.0.0.1:" + std::to_string(peer.port()) + "/";
		// The per-read time-outs alone would wait far longer than the 20 s
		// allowed here; the deadline of the call is 1 s.
		std::future<std::string> outcome = std::async(std::launch::async, [uri]
		{
			try
			{
				get(uri, Poco::Timespan(1, 0));
				return std::string("answered");
			}
			catch (Poco::TimeoutException&)
			{
				return std::string("timed out");
			}
			catch (Poco::Exception& e)
			{
				return e.displayText();
			}
		});
		ASSERT_EQ(std::future_status::ready, outcome.wait_for(std::chrono::seconds(20))) << c.name;
		EXPECT_EQ("timed out", outcome.get()) << c.name;
	}
}

TEST_F(ServiceCallTest, AnAbortedCallNeverConnects)
{
	Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
	ServiceCall call(Poco::URI("http://127.0.0.1:" + std::to_string(listener.address().port()) + "/"));
	call.abort();
	Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
	EXPECT_THROW(call.sendRequest(request), Poco::Net::NetException);
	EXPECT_TRUE(call.aborted());
	// A loopback connect would be queued at once.
	EXPECT_FALSE(listener.poll(Poco::Timespan(0, 200000), Poco::Net::Socket::SELECT_READ));
}

TEST_F(ServiceCallTest, PlaceholderHostsFailWithoutAQuery)
{
	for (const char* uri: {"http://service.invalid/x", "https://SERVICE.INVALID./x", "http://invalid/"})
		EXPECT_THROW(get(uri), Poco::Net::HostNotFoundException) << uri;
}
