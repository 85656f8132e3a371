// The tracker client against a stand-in in the test's own network
// namespace: the configuration's polling and caching, the method calls'
// reply handling, registration and unregistration, the abort of a stalled
// call, the version gate, and "/resolve" and "/verify".

#include "../XMPP/ProsodyPeer.h"
#include "TrackerStandIn.h"

#include "QuillonTest/LogCapture.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/ExternalAddressResolver.h"
#include "Vornex/Tindral/Network/ExternalConnectionTester.h"
#include "Vornex/Tindral/Network/NetworkSettingsInitializer.h"
#include "Vornex/Tindral/Network/ServiceCall.h"
#include "Vornex/Tindral/Network/ServiceSession.h"
#include "Vornex/Tindral/Networking/TrackerService/CryptoHelper.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerConfigurationRetriever.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerServerMethods.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerServices.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/ServerSocket.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <future>

namespace {

using namespace TrackerTest;
using namespace Vornex::Tindral::Networking::TrackerService;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::Value;

const Poco::Timestamp::TimeDiff SECOND = 1000000;

std::string plist(const std::string& server = std::string())
{
	return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>pollingInterval</key><integer>24</integer>"
		"<key>serverAddresses</key><array><string>127.0.0.1</string></array>" + server + "</dict></plist>";
}

std::string httpDate(const Poco::Timestamp& time)
{
	return Poco::DateTimeFormatter::format(time, Poco::DateTimeFormat::HTTP_FORMAT);
}

Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader().parse(text, value);
	return value;
}

bool logged(const std::vector<QuillonTest::LoggedLine>& lines, const std::string& text)
{
	for (const auto& line: lines)
		if (line.text.find(text) != std::string::npos)
			return true;
	return false;
}

class TrackerPeer: public ::testing::Test
{
protected:
	void SetUp() override
	{
		std::string whyNot;
		if (!XMPPTest::enterPrivateNetwork(whyNot))
			GTEST_SKIP() << whyNot;
		ASSERT_TRUE(Vornex::Tindral::Network::NetworkSettingsInitializer::instance()->initialize(true));
		info = InfoUtil::instance();
		Vornex::Tindral::Network::ServiceSession::setServiceHost("127.0.0.1");
		for (const char* key: {"trackerConfiguration", "trackerConfigurationTimestamp", "trackerConfigurationPollingTimestamp"})
			info->preferencesDictionary()->setValue(key, Value(String()));
		info->setServerPin("");
		retriever = &TrackerConfigurationRetriever::instance();
		retriever->reset();
		retriever->setDownloadUrl("http://127.0.0.1:1112/trackerService2.plist");
		retriever->setClock([this] { return clock; });
		info->setTrackerConfigurationRetrieverProvider([this]() -> Vornex::Tindral::Core::ITrackerConfigurationRetriever* { return retriever; });
		configuration = plist();
		standIn.reset(new StandIn([this](const Request& r) { return answer(r); }));
		QuillonTest::LogCapture::instance().take();
	}

	void TearDown() override
	{
		if (standIn)
			TrackerMethodCall::interruptAllCalls();
		standIn.reset();
	}

	Reply answer(const Request& r)
	{
		Reply reply;
		if (r.uri == "/trackerService2.plist")
		{
			reply.contentType = "text/xml";
			reply.body = configuration;
			reply.headers["Last-Modified"] = httpDate(remoteModified);
			return reply;
		}
		if (r.uri == "/method")
		{
			const std::string name = parse(r.body)["name"].asString();
			if (methodReply)
				return methodReply(name);
			if (name == "generateServerPin")
				reply.body = "{\"errorCode\":0,\"serverPin\":\"4711\"}";
			return reply;
		}
		return reply;
	}

	InfoUtil* info = nullptr;
	TrackerConfigurationRetriever* retriever = nullptr;
	std::unique_ptr<StandIn> standIn;
	std::string configuration;
	Poco::Timestamp clock = Poco::Timestamp::fromEpochTime(1500000000);
	Poco::Timestamp remoteModified = Poco::Timestamp::fromEpochTime(1400000000);
	std::function<Reply(const std::string&)> methodReply;
};

class Update: public UpdateServerState
{
};

ServerState::Ptr someState()
{
	ServerState::Ptr state(new ServerState);
	state->serverId = "public";
	state->remoteId = "0123456789abcdef0123";
	state->serverPin = "4711";
	return state;
}

} // namespace

TEST_F(TrackerPeer, ConfigurationPollingAndCaching)
{
	// Fresh: HEAD and GET; stored in the settings.
	EXPECT_EQ(1u, info->trackerServerAddresses().size());
	auto requests = standIn->requests();
	ASSERT_EQ(2u, requests.size());
	EXPECT_EQ("HEAD", requests[0].method);
	EXPECT_EQ("GET", requests[1].method);
	EXPECT_EQ(configuration, info->preferencesDictionary()->getValue("trackerConfiguration", Value(String())).stringValue());

	// Within the interval: one early check per run, then no request.
	standIn->clear();
	EXPECT_TRUE(retriever->downloadConfiguration());
	EXPECT_EQ(1u, standIn->requests().size());
	standIn->clear();
	EXPECT_FALSE(retriever->downloadConfiguration());
	EXPECT_TRUE(standIn->requests().empty());

	// Due; the remote date one second newer is not newer, two seconds is.
	struct Case
	{
		Poco::Timestamp::TimeDiff later;
		std::size_t requests;
	} cases[] = {{1 * SECOND, 1}, {-100 * SECOND, 1}, {2 * SECOND, 2}};
	for (const Case& c: cases)
	{
		clock += 25LL * 3600 * SECOND;
		remoteModified += c.later;
		standIn->clear();
		EXPECT_TRUE(retriever->downloadConfiguration());
		EXPECT_EQ(c.requests, standIn->requests().size()) << c.later;
		if (c.later < 0)
			remoteModified -= c.later;
	}

	// A corrupt and an oversized file keep the configuration held.
	for (const std::string& bad: {std::string("<plist version=\"1.0\"><dict><key>x</key><bogus/></dict></plist>"),
			plist("<key>pad</key><string>" + std::string(1100 * 1024, 'x') + "</string>")})
	{
		clock += 25LL * 3600 * SECOND;
		remoteModified += 10 * SECOND;
		configuration = bad;
		QuillonTest::LogCapture::instance().take();
		EXPECT_FALSE(retriever->downloadConfiguration()) << bad.size();
		EXPECT_TRUE(logged(QuillonTest::LogCapture::instance().take("core.trackerService"), "Error while downloading server list"));
		EXPECT_EQ(1u, retriever->getAddresses().size());
		EXPECT_TRUE(retriever->isConfigurationValid());
	}
}

TEST_F(TrackerPeer, MethodCallReplies)
{
	struct Case
	{
		int status;
		const char* contentType;
		const char* body;
		int code;
		const char* description;
	} cases[] = {
		{200, "application/json; charset=utf-8", "{}", 101, "Wrong content type"},
		{500, "application/json", "{}", 0, ""},
		{200, "text/html", "<html></html>", 101, "Wrong content type"},
		{200, "application/json", "<html></html>", 103, "Json parsing failed!"},
		{200, "application/json", "[1]", 103, "Json parsing failed!"},
		{200, "application/json", "{\"errorCode\":\"7\"}", 103, "Json parsing failed!"},
		{200, "application/json", "{\"errorCode\":1e20}", 103, "Json parsing failed!"},
		{200, "application/json", "{\"errorCode\":0,\"description\":[1]}", 103, "Json parsing failed!"},
		{200, "application/json", "{\"errorCode\":7}", 7, ""},
		{200, "application/json", "{\"errorCode\":0,\"description\":\"fine\"}", 0, "fine"},
	};
	for (const Case& c: cases)
	{
		methodReply = [&c](const std::string&) {
			Reply reply;
			reply.status = c.status;
			reply.contentType = c.contentType;
			reply.body = c.body;
			return reply;
		};
		standIn->clear();
		const TrackerError error = Update()(someState());
		EXPECT_EQ(c.code, error.code) << c.body;
		EXPECT_EQ(c.description, error.description) << c.body;
	}
	const auto calls = standIn->methodCalls();
	ASSERT_EQ(1u, calls.size());
	EXPECT_EQ(1112, calls[0].port);
	const Json::Value body = parse(calls[0].body);
	EXPECT_EQ((std::vector<std::string>{"encryptedState", "name", "serverId", "version"}), body.getMemberNames());
	EXPECT_EQ(100, body["version"].asInt());
	EXPECT_EQ('\n', calls[0].body.back());

	// PINs bodies never reach the log whole.
	QuillonTest::LogCapture::instance().take();
	methodReply = nullptr;
	String pin;
	EXPECT_EQ(0, GenerateServerPin()(pin).code);
	EXPECT_EQ("4711", pin);
	for (const auto& line: QuillonTest::LogCapture::instance().take())
		EXPECT_EQ(std::string::npos, line.text.find("4711")) << line.text;

	methodReply = [](const std::string&) {
		Reply reply;
		reply.body = "{\"errorCode\":0,\"serverPin\":[1]}";
		return reply;
	};
	EXPECT_EQ(103, GenerateServerPin()(pin).code);
	EXPECT_EQ("", pin);
}

TEST_F(TrackerPeer, RegistrationUpdateResubmitAndUnregistration)
{
	TrackerServices services;
	TrackerServices::AddressList addresses;
	addresses.push_back(Poco::Net::SocketAddress("192.168.7.9", 45633));

	// No PIN: generate, resubmit, then store it.
	ASSERT_TRUE(services.registerServer(addresses));
	ASSERT_TRUE(standIn->waitForMethodCalls(2, 10000));
	ASSERT_TRUE(XMPPTest::waitUntil([this] { return info->serverPin() == "4711"; }, 5000));
	auto calls = standIn->methodCalls();
	ASSERT_EQ(2u, calls.size());
	EXPECT_EQ(1113, calls[0].port);
	EXPECT_EQ("{\"name\":\"generateServerPin\",\"version\":100}\n", calls[0].body);
	EXPECT_EQ(1113, calls[1].port);
	const Json::Value state = parse(calls[1].body)["state"];
	EXPECT_EQ((std::vector<std::string>{"addresses", "addressesHash", "certificateHash", "remoteId", "serverId", "serverPin"}),
		state.getMemberNames());
	EXPECT_TRUE(state["addresses"][0]["remote"].asBool());
	EXPECT_EQ(info->remoteServerId(), state["remoteId"].asString());

	// A stored PIN: one update.
	standIn->clear();
	ASSERT_TRUE(services.registerServer(addresses));
	ASSERT_TRUE(standIn->waitForMethodCalls(1, 10000));
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	calls = standIn->methodCalls();
	ASSERT_EQ(1u, calls.size());
	EXPECT_EQ(1112, calls[0].port);

	// Unregistration: the encrypted state holds no address.
	standIn->clear();
	ASSERT_TRUE(services.unregisterServer());
	ASSERT_TRUE(standIn->waitForMethodCalls(1, 10000));
	const std::string encrypted = parse(standIn->methodCalls()[0].body)["encryptedState"].asString();
	const Json::Value sent = parse(CryptoHelper::decryptString(encrypted, info->remoteServerId()));
	EXPECT_TRUE(sent["addresses"].isArray());
	EXPECT_EQ(0u, sent["addresses"].size());

	// A failed resubmission drops a new PIN.
	info->setServerPin("");
	methodReply = [](const std::string& name) {
		Reply reply;
		reply.body = name == "generateServerPin" ? "{\"serverPin\":\"999\"}" : "{\"errorCode\":5}";
		return reply;
	};
	standIn->clear();
	ASSERT_TRUE(services.registerServer(addresses));
	ASSERT_TRUE(standIn->waitForMethodCalls(2, 10000));
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ("", info->serverPin());
}

TEST_F(TrackerPeer, StalledCallEndsWhenANewRegistrationStarts)
{
	info->setServerPin("4711");
	TrackerServices services;
	methodReply = [](const std::string&) {
		Reply reply;
		reply.delayMs = 5000;
		return reply;
	};
	std::future<TrackerError> stalled = std::async(std::launch::async, [] { return Update()(someState()); });
	ASSERT_TRUE(standIn->waitForMethodCalls(1, 10000));
	const auto start = std::chrono::steady_clock::now();
	// The settings answer while the call waits.
	EXPECT_EQ("4711", info->serverPin());
	methodReply = nullptr;
	ASSERT_TRUE(services.registerServer(TrackerServices::AddressList()));
	ASSERT_EQ(std::future_status::ready, stalled.wait_for(std::chrono::seconds(1)));
	EXPECT_EQ(102, stalled.get().code);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(TrackerPeer, BlacklistedVersionSendsNothing)
{
	configuration = plist("<key>server</key><dict><key>blackList</key><array><string>201</string></array></dict>");
	TrackerServices services;
	// Queued at once; the job asks the gate (its refresh may wait on the
	// configuration host, the caller never does) and sends nothing.
	EXPECT_TRUE(services.registerServer(TrackerServices::AddressList()));
	ASSERT_TRUE(TrackerServices::getExecutor().waitUntilIdle(10000));
	EXPECT_TRUE(logged(QuillonTest::LogCapture::instance().take("core.trackerService"), "Tracker service is remotely disabled"));
	EXPECT_TRUE(standIn->methodCalls().empty());
	configuration = plist();
	retriever->reset();
}

TEST_F(TrackerPeer, ResolveAndVerify)
{
	using Vornex::Tindral::Network::ExternalAddressResolver;
	using Vornex::Tindral::Network::ExternalConnectionTester;
	std::string resolveBody = "203.0.113.7:45633";
	std::string resolveType = "text/plain; charset=utf-8";
	Reply verifyReply;
	standIn->setScenario([&](const Request& r) {
		Reply reply;
		if (r.uri == "/resolve")
		{
			reply.contentType = resolveType;
			reply.body = resolveBody;
			return reply;
		}
		return verifyReply;
	});
	Poco::Net::SocketAddress address;
	EXPECT_TRUE(ExternalAddressResolver::resolveExternalAddress(address));
	EXPECT_EQ("203.0.113.7:45633", address.toString());
	resolveType = "application/json";
	EXPECT_FALSE(ExternalAddressResolver::resolveExternalAddress(address));
	resolveType = "text/plain";
	resolveBody = std::string(2 * 1024 * 1024, '1');
	EXPECT_FALSE(ExternalAddressResolver::resolveExternalAddress(address));

	bool reachable = false;
	verifyReply.body = "{\"result\":true}";
	EXPECT_TRUE(ExternalConnectionTester::testConnection("abc", 45633, reachable));
	EXPECT_TRUE(reachable);
	verifyReply.status = 500;
	verifyReply.body = "{\"result\":false}";
	EXPECT_TRUE(ExternalConnectionTester::testConnection("abc", 45633, reachable));
	EXPECT_FALSE(reachable);
	verifyReply.status = 200;
	verifyReply.body = "[1]";
	EXPECT_FALSE(ExternalConnectionTester::testConnection("abc", 45633, reachable));
	const auto requests = standIn->requests();
	EXPECT_EQ("{\"port\":45633,\"serverId\":\"a9993e364706816aba3e25717850c26c9cd0d89d\"}\n", requests.back().body);
	EXPECT_EQ("application/json", requests.back().contentType);

	// The placeholder host fails at once.
	Vornex::Tindral::Network::ServiceSession::setServiceHost("service.invalid");
	const auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(ExternalAddressResolver::resolveExternalAddress(address));
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(TrackerPeer, SettingsAndGateAnswerWhileTheConfigurationDownloadStalls)
{
	ASSERT_TRUE(retriever->parseConfiguration(plist()));
	std::atomic<bool> release(false);
	standIn->setScenario([this, &release](const Request& r) {
		Reply reply = answer(r);
		if (r.method == "HEAD")
			for (int i = 0; i < 100 && !release; ++i)
				std::this_thread::sleep_for(std::chrono::milliseconds(50));
		return reply;
	});
	std::future<Vornex::Foundation::List<String>> refresh =
		std::async(std::launch::async, [this] { return info->trackerServerAddresses(); });
	ASSERT_TRUE(XMPPTest::waitUntil([this] { return !standIn->requests().empty(); }, 5000));

	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ("", info->serverPin());
	EXPECT_TRUE(info->isTrackerServiceAllowed()); // a second refresh does not wait for the first
	EXPECT_EQ(1u, info->trackerServerAddresses().size());
	EXPECT_EQ(1u, retriever->getAddresses().size());
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
	EXPECT_EQ(1u, standIn->requests().size());
	release = true;
	EXPECT_EQ(1u, refresh.get().size());
}

TEST_F(TrackerPeer, AnOvertakenRegistrationEndsWithoutResubmitting)
{
	info->setServerPin("4711");
	TrackerServices services;
	std::atomic<int> updates(0);
	methodReply = [&updates](const std::string& name) {
		Reply reply;
		if (name == "updateServerState" && updates++ == 0)
			reply.delayMs = 5000;
		return reply;
	};
	TrackerServices::AddressList older;
	older.push_back(Poco::Net::SocketAddress("10.0.0.1", 1));
	TrackerServices::AddressList newer;
	newer.push_back(Poco::Net::SocketAddress("10.0.0.2", 2));
	ASSERT_TRUE(services.registerServer(older));
	ASSERT_TRUE(standIn->waitForMethodCalls(1, 10000));
	ASSERT_TRUE(services.registerServer(newer));
	ASSERT_TRUE(standIn->waitForMethodCalls(2, 5000));
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const auto calls = standIn->methodCalls();
	ASSERT_EQ(2u, calls.size());
	for (const Request& call: calls)
		EXPECT_EQ("updateServerState", parse(call.body)["name"].asString());
	const Json::Value last = parse(CryptoHelper::decryptString(parse(calls[1].body)["encryptedState"].asString(), info->remoteServerId()));
	EXPECT_EQ("10.0.0.2", last["addresses"][0]["address"].asString());
}

TEST_F(TrackerPeer, ACallToASilentHostEndsAtItsDeadlineHandshakeIncluded)
{
	// A tracker that takes the connection and never says a word, on both
	// ports: the TLS handshake and the plain answer never come.
	standIn.reset();
	Poco::Net::ServerSocket plain(Poco::Net::SocketAddress("127.0.0.1", TrackerMethodCall::PLAIN_PORT));
	Poco::Net::ServerSocket secure(Poco::Net::SocketAddress("127.0.0.1", TrackerMethodCall::SECURE_PORT));
	ASSERT_TRUE(retriever->parseConfiguration(plist()));
	Vornex::Tindral::Network::ServiceCall::setDefaultDeadline(Poco::Timespan(1, 0));
	std::future<TrackerError> pin = std::async(std::launch::async, [] { String text; return GenerateServerPin()(text); });
	std::future<TrackerError> update = std::async(std::launch::async, [] { return Update()(someState()); });
	// 60 s per phase would be 120 s; the deadline is one second for all.
	const bool ended = pin.wait_for(std::chrono::seconds(20)) == std::future_status::ready
		&& update.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
	Vornex::Tindral::Network::ServiceCall::setDefaultDeadline(Poco::Timespan(60, 0));
	ASSERT_TRUE(ended);
	EXPECT_EQ(102, pin.get().code);
	EXPECT_EQ(102, update.get().code);
}

TEST_F(TrackerPeer, TheLastUnregistrationGetsAShortWhileThenNothingOfItConnects)
{
	info->setServerPin("4711");
	// A tracker that answers: the unregistration that the owner's end
	// queues is delivered within the while.
	{
		TrackerServices services;
	}
	EXPECT_TRUE(TrackerServices::finish(10000));
	ASSERT_EQ(1u, standIn->methodCalls().size());
	EXPECT_EQ("updateServerState", parse(standIn->methodCalls()[0].body)["name"].asString());

	// One that stalls: the registration's update is cut off when the while
	// is over, and its job sends nothing more (no resubmission).
	standIn->clear();
	methodReply = [](const std::string&) {
		Reply reply;
		reply.delayMs = 5000;
		return reply;
	};
	TrackerServices services;
	ASSERT_TRUE(services.registerServer(TrackerServices::AddressList()));
	ASSERT_TRUE(standIn->waitForMethodCalls(1, 10000));
	EXPECT_FALSE(TrackerServices::finish(200));
	ASSERT_TRUE(TrackerServices::getExecutor().waitUntilIdle(4000)) << "the aborted job ends at once";
	methodReply = nullptr;
	EXPECT_EQ(1u, standIn->methodCalls().size());
}

TEST_F(TrackerPeer, AnErrorAnswerIsNoConfiguration)
{
	// Error pages that would even read as a configuration, with another
	// host: refused whether the check or the download gets them.
	const std::string other = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>serverAddresses</key>"
		"<array><string>10.9.9.9</string></array></dict></plist>";
	for (const char* failing: {"HEAD", "GET"})
	{
		retriever->reset();
		standIn->setScenario([this, failing, other](const Request& r) {
			Reply reply = answer(r);
			if (r.method == failing)
			{
				reply.status = 503;
				reply.body = other;
			}
			return reply;
		});
		QuillonTest::LogCapture::instance().take();
		EXPECT_FALSE(retriever->downloadConfiguration()) << failing;
		EXPECT_TRUE(retriever->getAddresses().empty()) << failing;
		EXPECT_TRUE(logged(QuillonTest::LogCapture::instance().take("core.trackerService"), "503")) << failing;
	}
}

TEST_F(TrackerPeer, APlaceholderConfigurationHostTurnsTheServiceOffQuietly)
{
	for (const char* url: {"http://service.invalid/trackerService2.plist", ""})
	{
		retriever->setDownloadUrl(url);
		QuillonTest::LogCapture::instance().take();
		EXPECT_FALSE(TrackerServices::isConfigured()) << url;
		EXPECT_FALSE(retriever->downloadConfiguration()) << url;
		TrackerServices services;
		EXPECT_FALSE(services.registerServer(TrackerServices::AddressList())) << url;
		EXPECT_FALSE(services.unregisterServer()) << url;
		EXPECT_TRUE(QuillonTest::LogCapture::instance().take("core.trackerService").empty()) << url;
	}
	EXPECT_TRUE(standIn->requests().empty());
}
