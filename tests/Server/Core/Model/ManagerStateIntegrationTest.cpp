/*
 * Reads the "/managerState" stream from running servers, over TLS, the way a client would. The
 * tests change the process-wide ManagerState and block on StreamReader until the matching update
 * arrives, so a change or a keep-alive has to be due before each read. One test follows a loopback
 * stream alone. The other adds a remote client in a network namespace and compares what the two
 * are shown.
 */
#include "../Network/FakeHTTPExchange.h"
#include "../Network/NetnsTestSupport.h"
#include "../Network/ServerTestFixture.h"

#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Network/ManagerStateSessions.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSClientSession.h>

#include <json/reader.h>

#include <gtest/gtest.h>

using namespace NetworkTest;
using QuillonTest::StreamDecoder;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Network::ManagerStateSessions;

namespace {

// Short, because the tests wait for silence and for a lost client to be noticed, and both take at
// least one interval.
const long KEEP_ALIVE_MILLISECONDS = 150;

// Throws instead of recording a failure, so a broken update ends the test. Anything but an object
// is refused, since the callers look up members by name.
Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader reader;
	if (!reader.parse(text, value) || !value.isObject())
		throw std::runtime_error("not a JSON object: " + text);
	return value;
}

class StreamReader
	/// Reads a "/managerState" body piece by piece as it arrives and
	/// inflates the updates with zlib as one stream.
{
public:
	explicit StreamReader(std::istream& body): _body(body)
	{
	}

	StreamDecoder::Piece next()
	{
		std::string line;
		int c;
		// Reads single characters up to the line end, because a larger read would block for bytes
		// that come only with a later piece. An int holds the character so that EOF differs from
		// the byte 0xFF.
		while ((c = _body.get()) != EOF)
		{
			line += static_cast<char>(c);
			if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
				break;
		}
		if (c == EOF)
			throw std::runtime_error("the stream ended");
		// The length line is hexadecimal: "1a" means 26 bytes of content, and 28 are read to
		// include the closing line break.
		std::size_t length = std::stoul(line, nullptr, 16);
		std::string rest(length + 2, '\0');
		_body.read(&rest[0], static_cast<std::streamsize>(rest.size()));
		if (!_body)
			throw std::runtime_error("the stream ended inside a piece");
		// The decoder takes the piece with its framing and must return exactly one. It is kept
		// across calls because the updates form one compressed stream, where a skipped piece would
		// spoil those after it.
		std::vector<StreamDecoder::Piece> pieces = _decoder.feed(line + rest);
		if (pieces.size() != 1)
			throw std::runtime_error("bad framing");
		return pieces[0];
	}

	Json::Value nextUpdate(int* keepAlives = nullptr)
		/// The next update; counts the keep-alives before it.
	{
		// The limit turns endless silence into a failure: 100 keep-alives at 150 ms are about 15
		// seconds.
		for (int i = 0; i < 100; ++i)
		{
			StreamDecoder::Piece piece = next();
			if (!piece.keepAlive)
			{
				EXPECT_EQ('\n', piece.text.back());
				return parse(piece.text);
			}
			if (keepAlives)
				++*keepAlives;
		}
		throw std::runtime_error("no update");
	}

private:
	// Only a reference, so the session that owns the stream must outlive the reader.
	std::istream& _body;
	StreamDecoder _decoder;
};

class ManagerStateIntegrationTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		servers.registerFactory(new ManagerState::RequestHandlerFactory(KEEP_ALIVE_MILLISECONDS));
		servers.start();
	}

	ServerFixture servers;
};

} // namespace

TEST_F(ManagerStateIntegrationTest, StreamOverTls)
{
	ManagerState& store = ManagerState::instance();
	// The last argument marks an entry as local-only: false shows it to everyone, true to loopback
	// clients alone.
	store.setValue("test.shared", "first", false);
	store.setValue("codecMissing", true, true);

	HttpClient plain = servers.client(PLAIN);
	// Without TLS the path is refused, with an empty body, before any state is sent.
	HttpResponse refused = plain.request("GET", "/managerState");
	EXPECT_EQ(403, refused.status);
	EXPECT_EQ("0", refused.header("Content-Length"));

	HttpClient tls = servers.client(TLS);
	Poco::Net::HTTPResponse response;
	// Returns as soon as the headers are in; the body is still being written while the test reads
	// it.
	std::istream& body = tls.send("GET", "/managerState?userName=local", "", {}, response);
	EXPECT_EQ(200, response.getStatus());
	EXPECT_EQ("text/plain", response.getContentType());
	EXPECT_EQ("gzip", response.get("Content-Encoding", ""));
	EXPECT_FALSE(response.getKeepAlive()); // "Connection: Close": the body runs until the connection ends
	EXPECT_FALSE(response.has("Content-Length"));
	EXPECT_FALSE(response.has("Transfer-Encoding"));

	StreamReader reader(body);
	// The first update holds the state as it stands; later ones carry only changes.
	Json::Value initial = reader.nextUpdate();
	EXPECT_EQ("first", initial["test.shared"].asString());
	EXPECT_TRUE(initial["codecMissing"].asBool()); // loopback sees local-only entries
	EXPECT_TRUE(initial.isMember("ManagerStateVersion"));

	// Silence brings keep-alives.
	EXPECT_TRUE(reader.next().keepAlive);

	ManagerState::Version version = store.setValue("test.shared", "second", false);
	Json::Value update = reader.nextUpdate();
	EXPECT_EQ("second", update["test.shared"].asString());
	EXPECT_FALSE(update.isMember("codecMissing"));
	// At least the version of this change; it may be higher when another change went out in the
	// same update.
	EXPECT_GE(update["ManagerStateVersion"].asInt64(), version);
}

TEST_F(ManagerStateIntegrationTest, RemoteClientIsASessionAndSeesNoLocalOnlyEntries)
{
	// Creating a namespace may not be possible on the machine; the test is then skipped with the
	// reason.
	QuillonTest::TestNetns netns;
	if (!netns.ready())
		GTEST_SKIP() << netns.whyNot();

	ManagerState& store = ManagerState::instance();
	store.setValue("test.shared", "for everyone", false);
	store.setValue("test.private", "for the menu bar", true);

	// The menu bar's view, on loopback.
	HttpClient tls = servers.client(TLS);
	Poco::Net::HTTPResponse localResponse;
	StreamReader local(tls.send("GET", "/managerState", "", {}, localResponse));
	// Takes the initial state off the loopback stream before the remote client connects, so later
	// reads return changes.
	EXPECT_TRUE(local.nextUpdate().isMember("test.private"));

	const std::string host = netns.hostAddress();
	const Poco::UInt16 port = servers.tlsPort();
	std::vector<Json::Value> remoteUpdates;
	Json::Value sessionsWhileOpen;
	// Code in here connects from the namespace and so has a remote address. The loopback stream
	// still works, because an open socket stays in the namespace where it was made.
	netns.run([&] {
		// The client does not verify the certificate, as the test is about the stream and not
		// about trust.
		Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "",
			Poco::Net::Context::VERIFY_NONE);
		Poco::Net::HTTPSClientSession session(host, port, context);
		session.setTimeout(Poco::Timespan(10, 0));
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET,
			"/managerState?userName=anna&deviceName=Phone&version=200", Poco::Net::HTTPMessage::HTTP_1_1);
		session.sendRequest(request);
		Poco::Net::HTTPResponse response;
		StreamReader remote(session.receiveResponse(response));
		remoteUpdates.push_back(remote.nextUpdate());

		// The loopback stream sees the remote stream as a session.
		for (int i = 0; i < 20 && sessionsWhileOpen.isNull(); ++i)
		{
			Json::Value update = local.nextUpdate();
			if (update.isMember("ManagerStateSessions"))
				sessionsWhileOpen = update["ManagerStateSessions"];
		}

		// The private entry changes first. If it were sent to remote clients, it would appear in
		// the very next update, which must hold the shared one only.
		store.setValue("test.private", "changed", true);
		store.setValue("test.shared", "changed too", false);
		remoteUpdates.push_back(remote.nextUpdate());
		// The body has no end to read up to, so the connection is simply dropped.
		session.abort();
	});

	ASSERT_EQ(2u, remoteUpdates.size());
	EXPECT_EQ("for everyone", remoteUpdates[0]["test.shared"].asString());
	EXPECT_FALSE(remoteUpdates[0].isMember("test.private"));
	EXPECT_FALSE(remoteUpdates[0].isMember("ManagerStateSessions"));
	EXPECT_EQ("changed too", remoteUpdates[1]["test.shared"].asString());
	EXPECT_FALSE(remoteUpdates[1].isMember("test.private"));

	ASSERT_TRUE(sessionsWhileOpen["sessions"].isArray());
	ASSERT_EQ(1u, sessionsWhileOpen["sessions"].size());
	const Json::Value& session = sessionsWhileOpen["sessions"][0];
	EXPECT_EQ("anna", session["userName"].asString());
	EXPECT_EQ("Phone", session["deviceName"].asString());
	EXPECT_EQ(netns.clientAddress(), session["address"].asString());

	// Once the remote client has gone (noticed at the next keep-alive), its session goes too.
	bool removed = false;
	// The server finds out only when it next writes, hence the loop. An empty session list is sent
	// as null, not as an empty array.
	for (int i = 0; i < 50 && !removed; ++i)
	{
		Json::Value update = local.nextUpdate();
		removed = update.isMember("ManagerStateSessions") && update["ManagerStateSessions"]["sessions"].isNull();
	}
	EXPECT_TRUE(removed);
}
