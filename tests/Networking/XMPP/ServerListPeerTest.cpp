// The server list fetched from nginx in the test's own network namespace:
// HEAD then GET, the Last-Modified rule, refused answers that keep the held
// list, and the settings staying prompt while a download stalls.

#include "NginxPeer.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Networking/XMPPServerAddressRetriever.h"

#include <Poco/Net/ServerSocket.h>

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace {

using namespace XMPPTest;
using Vornex::Foundation::String;
using Vornex::Tindral::Networking::XMPPServerAddressRetriever;

const std::string LIST = "ServerPollingInterval=1\n5: first.example\n16: h16\n";
const std::string NEWER_LIST = "5: second.example\n16: h16\n";

class ServerListPeer: public ::testing::Test
{
protected:
	void SetUp() override
	{
		std::string whyNot;
		if (!enterPrivateNetwork(whyNot))
			GTEST_SKIP() << whyNot;
		folder.reset(new QuillonTest::TempDir("nginx"));
		ca = &sharedCA();
		nginx.reset(new Nginx(*ca, folder->path()));
		ASSERT_TRUE(nginx->start());
		nginx->publish("serverList.txt", LIST, "2020-01-02 03:04:05 UTC");
		retriever.reset(new XMPPServerAddressRetriever);
		retriever->setDownloadUrl("https://localhost:8443/serverList.txt");
		retriever->setClock([this] { return clock; });
	}

	std::string firstHost(const String& id = "abc")
	{
		Vornex::Foundation::List<String> hosts = retriever->getServerAddressCandidates(id);
		return hosts.empty() ? std::string() : std::string(*hosts.begin());
	}

	size_t count(const std::string& pattern)
		/// Matches in the access log; nginx writes a line just after it
		/// answered, so a short wait lets the expected count show.
	{
		const size_t now = matches(pattern);
		size_t result = now;
		waitUntil([&] { result = matches(pattern); return result != now; }, 300);
		return result;
	}

	size_t matches(const std::string& pattern)
	{
		const std::string log = nginx->accessLog();
		const std::regex expression(pattern);
		return static_cast<size_t>(std::distance(std::sregex_iterator(log.begin(), log.end(), expression), std::sregex_iterator()));
	}

	std::unique_ptr<QuillonTest::TempDir> folder;
	const TestCA* ca = nullptr;
	std::unique_ptr<Nginx> nginx;
	std::unique_ptr<XMPPServerAddressRetriever> retriever;
	Poco::Timestamp clock;
};

TEST_F(ServerListPeer, HeadThenGetAndTheLastModifiedRule)
{
	ASSERT_TRUE(retriever->downloadServerList()) << nginx->accessLog() << readAll(folder->path() + "/error.log");
	EXPECT_EQ("first.example", firstHost());
	EXPECT_EQ(1u, count("\"HEAD /serverList.txt"));
	EXPECT_EQ(1u, count("\"GET /serverList.txt"));
	EXPECT_EQ(1, retriever->pollingIntervalHours());

	EXPECT_FALSE(retriever->downloadServerList()) << "the polling interval holds the next poll back";
	EXPECT_EQ(1u, count("\"HEAD "));

	clock += Poco::Timespan(2 * 3600, 0);
	EXPECT_TRUE(retriever->downloadServerList()) << "unchanged: confirmed by HEAD alone";
	EXPECT_EQ(2u, count("\"HEAD "));
	EXPECT_EQ(1u, count("\"GET "));

	nginx->publish("serverList.txt", NEWER_LIST, "2020-01-02 03:04:06 UTC");
	clock += Poco::Timespan(2 * 3600, 0);
	EXPECT_TRUE(retriever->downloadServerList());
	EXPECT_EQ(1u, count("\"GET ")) << "one second newer counts as unchanged";

	nginx->publish("serverList.txt", NEWER_LIST, "2020-01-02 03:04:08 UTC");
	clock += Poco::Timespan(25 * 3600, 0);
	EXPECT_TRUE(retriever->downloadServerList());
	EXPECT_EQ(2u, count("\"GET "));
	EXPECT_EQ("second.example", firstHost());

	String text, modified, polled;
	int hours = 0;
	ASSERT_TRUE(retriever->getServerList(text, modified, polled, hours));
	EXPECT_EQ(NEWER_LIST, text);
	EXPECT_EQ("2 Jan 2020 03:04:08", modified);
}

TEST_F(ServerListPeer, RefusedAnswersKeepTheHeldList)
{
	ASSERT_TRUE(retriever->downloadServerList());
	nginx->publish("serverList.txt", NEWER_LIST, "2021-01-01 00:00:00 UTC");
	const std::vector<std::pair<std::string, std::string>> urls = {
		{"https://localhost:8443/nolastmodified.txt", "no Last-Modified"},
		{"https://localhost:8443/missing.txt", "404"},
		{"http://localhost:8080/serverList.txt", "plain http"},
	};
	for (const auto& url: urls)
	{
		clock += Poco::Timespan(48 * 3600, 0);
		retriever->setDownloadUrl(url.first);
		EXPECT_FALSE(retriever->downloadServerList()) << url.second;
		EXPECT_EQ("first.example", firstHost()) << url.second;
	}
	EXPECT_EQ(0u, count("\"GET /serverList.txt HTTP/1.1\" 200 " + std::to_string(NEWER_LIST.size()))) << "the newer list was never fetched";
}

TEST_F(ServerListPeer, AnOversizedListIsRefusedAndTheNextPollStillFetchesTheNewerOne)
{
	ASSERT_TRUE(retriever->downloadServerList());
	nginx->publish("serverList.txt", NEWER_LIST + std::string(XMPPServerAddressRetriever::MAX_LIST_SIZE, '#'), "2021-01-01 00:00:00 UTC");
	clock += Poco::Timespan(2 * 3600, 0);
	EXPECT_FALSE(retriever->downloadServerList());
	EXPECT_EQ("first.example", firstHost());

	// Same time stamp, proper size: the failed download must not have
	// taken the newer time for the held list.
	nginx->publish("serverList.txt", NEWER_LIST, "2021-01-01 00:00:00 UTC");
	clock += Poco::Timespan(2 * 3600, 0);
	EXPECT_TRUE(retriever->downloadServerList());
	EXPECT_EQ("second.example", firstHost());
}

TEST_F(ServerListPeer, SettingsStayPromptWhileADownloadStalls)
{
	// A host that accepts and never answers.
	Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
	XMPPServerAddressRetriever stalled;
	stalled.setDownloadUrl("https://127.0.0.1:" + std::to_string(silent.address().port()) + "/serverList.txt");
	Vornex::Tindral::Core::InfoUtil* info = Vornex::Tindral::Core::InfoUtil::instance();
	info->setXMPPServerAddressRetrieverProvider([&stalled]() -> Vornex::Tindral::Core::IXMPPServerAddressRetriever* { return &stalled; });
	auto download = std::async(std::launch::async, [info] { return info->xmppServerAddresses("abc"); });
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const auto start = std::chrono::steady_clock::now();
	info->serverPin();
	info->publicServerId();
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
	ASSERT_EQ(std::future_status::ready, download.wait_for(std::chrono::seconds(30))) << "the 10 s time-out ends the stall";
	EXPECT_TRUE(download.get().empty());
	info->setXMPPServerAddressRetrieverProvider(Vornex::Tindral::Core::InfoUtil::XMPPServerAddressRetrieverProvider());
}

} // namespace
