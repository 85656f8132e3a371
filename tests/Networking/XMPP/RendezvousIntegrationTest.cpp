// The rendezvous through the built program: Quillon with external access
// on, in a temporary HOME, signs its two accounts in at a prosody that the
// server list (served by nginx) names for every group; peers in the client
// role then learn its ids, certificate hash and addresses. All of it in the
// test process's own network namespace, with the program's XMPP messages at
// debug level: the dumps show no PIN and no server id.

#include "NginxPeer.h"

#include "../../Server/Core/Network/FakeHTTPExchange.h"
#include "../../Server/Services/Server/QuillonProcess.h"

#include "Vornex/Tindral/Networking/AccountManagement/XMPPClient.h"
#include "Vornex/Tindral/Networking/Strophe/Connection.h"
#include "Vornex/Tindral/Networking/XMPPServices.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <json/writer.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

std::string lineHolding(const std::string& text, const std::string& needle)
	/// The first line of text that holds needle, or "".
{
	const std::string::size_type at = text.find(needle);
	if (at == std::string::npos)
		return std::string();
	const std::string::size_type begin = text.rfind('\n', at);
	const std::string::size_type end = text.find('\n', at);
	return text.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

using namespace XMPPTest;
using namespace QuillonProgramTest;
using namespace Vornex::Tindral::Networking::AccountManagement;
using Vornex::Foundation::String;
namespace Strophe = Vornex::Tindral::Networking::Strophe;

const char* const DUMMY_ADDRESS = "10.213.250.1";

std::vector<std::string> accounts(const std::string& prosodyFolder)
{
	std::vector<std::string> names;
	const std::string folder = prosodyFolder + "/data/localhost/accounts";
	if (!Poco::File(folder).exists())
		return names;
	for (Poco::DirectoryIterator it(folder), end; it != end; ++it)
	{
		const std::string name = it.name();
		if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0)
			names.push_back(name.substr(0, name.size() - 4));
	}
	return names;
}

std::string accountMatching(const std::string& prosodyFolder, const std::string& pattern)
{
	for (const std::string& name: accounts(prosodyFolder))
	{
		if (std::regex_match(name, std::regex(pattern)))
			return name;
	}
	return "";
}

Json::Value firstStateUpdate(int localPort)
	/// The first update of "/managerState": every entry.
{
	std::unique_ptr<Poco::Net::HTTPClientSession> client = session("127.0.0.1", localPort, true);
	Poco::Net::HTTPRequest httpRequest("GET", "/managerState", Poco::Net::HTTPMessage::HTTP_1_1);
	client->sendRequest(httpRequest);
	Poco::Net::HTTPResponse response;
	std::istream& body = client->receiveResponse(response);
	QuillonTest::StreamDecoder decoder;
	std::string bytes;
	for (int c; (c = body.get()) != EOF;)
	{
		bytes += static_cast<char>(c);
		for (const QuillonTest::StreamDecoder::Piece& piece: decoder.feed(std::string(1, static_cast<char>(c))))
		{
			if (!piece.keepAlive)
			{
				abortive(*client);
				return parse(piece.text);
			}
		}
	}
	throw std::runtime_error("no state update");
}

class RawSession
	/// A plain XMPP session that sends rendezvous messages and keeps the
	/// "errorCode" (or "reply") of each answer by type.
{
public:
	RawSession(const std::string& jid, const std::string& password): _loop(new Strophe::EventLoop)
	{
		_loop->start();
		_loop->call([&] {
			_connection.reset(new Strophe::Connection(*_loop, jid, password));
			_connection->connect("127.0.0.1", 5222, false, [this](Strophe::Connection& c, Strophe::Connection::Event event, int, int) {
				if (event == Strophe::Connection::CONNECTED)
				{
					xmpp_handler_add(c.raw(), &RawSession::onMessage, nullptr, "message", nullptr, this);
					_ready = true;
				}
			});
		}, 5000);
	}

	~RawSession()
	{
		_loop->call([&] { _connection.reset(); }, 5000);
		_loop->stop();
	}

	bool ready() { return waitUntil([this] { return _ready.load(); }, 15000); }

	void send(const std::string& to, const std::string& type, const char* version)
	{
		_loop->call([&] {
			xmpp_ctx_t* ctx = _loop->context();
			xmpp_stanza_t* message = xmpp_stanza_new(ctx);
			xmpp_stanza_set_name(message, "message");
			xmpp_stanza_set_type(message, type.c_str());
			xmpp_stanza_set_to(message, to.c_str());
			if (version)
				xmpp_stanza_set_attribute(message, "version", version);
			xmpp_stanza_t* body = xmpp_stanza_new(ctx);
			xmpp_stanza_set_name(body, "body");
			xmpp_stanza_add_child(message, body);
			xmpp_stanza_release(body);
			_connection->send(message);
			xmpp_stanza_release(message);
		}, 5000);
	}

	std::string answer(const std::string& type, int milliseconds)
	{
		std::string result;
		waitUntil([&] {
			std::lock_guard<std::mutex> lock(_mutex);
			auto it = _answers.find(type);
			if (it == _answers.end())
				return false;
			result = it->second;
			return true;
		}, milliseconds);
		return result;
	}

private:
	static int onMessage(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata)
	{
		RawSession* self = static_cast<RawSession*>(userdata);
		const char* type = xmpp_stanza_get_type(stanza);
		const char* code = xmpp_stanza_get_attribute(stanza, "errorCode");
		if (type)
		{
			std::lock_guard<std::mutex> lock(self->_mutex);
			self->_answers[type] = code ? code : "reply";
		}
		return 1;
	}

	std::unique_ptr<Strophe::EventLoop> _loop;
	std::unique_ptr<Strophe::Connection> _connection;
	std::atomic<bool> _ready{false};
	std::mutex _mutex;
	std::map<std::string, std::string> _answers;
};

class DebugConsole
	/// The XMPP messages of the program at debug level on its standard
	/// error. The program reads a console profile named for the user in
	/// place of the shared one; the user name is this process's own, so no
	/// other run of the program picks the profile up.
{
public:
	DebugConsole():
		_user("quillon-rendezvous-" + std::to_string(::getpid())),
		_path(Poco::Path(QuillonProcess::binary()).parent().toString() + "Resources/logging-profiles/console." + _user)
	{
		QuillonTest::writeFile(_path, "name = console\nenabled = true\nthreshold = 2\n"
			"threshold.xmpp = 5\nthreshold.core = 2\nthreshold.core.xmppservices = 5\n");
	}

	~DebugConsole()
	{
		Poco::File(_path).remove();
	}

	std::vector<std::string> wrapper() const
		/// Starts the program as that user.
	{
		return {"env", "USER=" + _user};
	}

private:
	const std::string _user;
	const std::string _path;
};

class Peer: public XMPPEventHandler
	/// A client-role session on one of the server's accounts.
{
public:
	Peer(): client(*this) {}
	~Peer() { client.signOut(); }
	XMPPClient client;
};

TEST(RendezvousProgram, AccountsAnswerThroughTheRunningServer)
{
	if (!Poco::File(QuillonProcess::binary()).exists())
		GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
	std::string whyNot;
	if (!enterPrivateNetwork(whyNot))
		GTEST_SKIP() << whyNot;
	// An interface besides loopback, so that the server has an address to announce.
	ASSERT_EQ(0, QuillonTest::runCommand("ip", {"link", "add", "q0", "type", "veth", "peer", "name", "q1"}).exitCode);
	ASSERT_EQ(0, QuillonTest::runCommand("ip", {"addr", "add", std::string(DUMMY_ADDRESS) + "/24", "dev", "q0"}).exitCode);
	ASSERT_EQ(0, QuillonTest::runCommand("ip", {"link", "set", "q1", "up"}).exitCode);
	ASSERT_EQ(0, QuillonTest::runCommand("ip", {"link", "set", "q0", "up"}).exitCode);

	const TestCA& ca = sharedCA();
	QuillonTest::TempDir nginxFolder("nginx");
	Nginx nginx(ca, nginxFolder.path());
	ASSERT_TRUE(nginx.start());
	std::string list;
	for (int group = 0; group <= 16; ++group)
		list += std::to_string(group) + ": localhost\n";
	nginx.publish("serverList.txt", list, "2020-01-02 03:04:05 UTC");
	QuillonTest::TempDir prosodyFolder("prosody");
	Prosody prosody(ca, prosodyFolder.path());
	ASSERT_TRUE(prosody.start());

	const std::string dataFolder = env("XDG_DATA_HOME") + "/Quillon";
	Poco::File(dataFolder).createDirectories();
	QuillonTest::writeFile(dataFolder + "/Application.prefs",
		"\"ExternalAccess\" : true,\n\"XMPPServerListURL\" : \"https://localhost:8443/serverList.txt\"\n");

	DebugConsole debug;
	QuillonProcess quillon;
	ASSERT_TRUE(quillon.start(debug.wrapper()));
	ASSERT_TRUE(quillon.waitForOutput("Public server:", 60000)) << quillon.output() << quillon.errors();
	const int localPort = quillon.port("Local");
	const int publicPort = quillon.port("Public");

	std::string remoteId;
	std::string pin;
	ASSERT_TRUE(waitUntil([&] {
		remoteId = accountMatching(prosodyFolder.path(), "[0-9a-f]{40}");
		pin = accountMatching(prosodyFolder.path(), "[0-9]{9}");
		return !remoteId.empty() && !pin.empty();
	}, 90000)) << "accounts: " << accounts(prosodyFolder.path()).size() << "\n" << quillon.errors();

	ASSERT_TRUE(waitUntil([&] { return readFile(dataFolder + "/Application.prefs").find(pin) != std::string::npos; }, 10000));
	EXPECT_EQ(pin, firstStateUpdate(localPort)["ServerStateItem"]["Pin"].asString());

	const Json::Value info = parse(request(localPort, "POST", "/json-1.0", "{\"method\":\"GetServerState\"}").body);
	const std::string publicId = info["serverInfo"]["id"].asString();
	Vornex::Foundation::String hash;
	ASSERT_TRUE(Vornex::Tindral::Network::X509CertificateGenerator::generateCertificateHash(dataFolder + "/Data/Certificate/cert.pem", hash));
	const String password = Vornex::Tindral::Networking::XMPPServices::accountPassword();

	Peer pinPeer;
	ASSERT_EQ(xmppSignedIn, pinPeer.client.signIn(pin + "@localhost", password, 5222, xmppRoleClient, false, 15000));
	String gotPublic, gotRemote, gotHash;
	ASSERT_EQ(xmppOk, pinPeer.client.requestServerId(gotPublic, gotRemote, gotHash, 15000));
	EXPECT_EQ(publicId, gotPublic);
	EXPECT_EQ(remoteId, gotRemote);
	EXPECT_EQ(std::string(hash), gotHash);

	Peer idPeer;
	ASSERT_EQ(xmppSignedIn, idPeer.client.signIn(remoteId + "@localhost", password, 5222, xmppRoleClient, false, 15000));
	Vornex::Foundation::List<Poco::Net::SocketAddress> addresses;
	ASSERT_EQ(xmppOk, idPeer.client.requestDirectConnectionData(addresses, 15000));
	bool announced = false;
	for (const Poco::Net::SocketAddress& address: addresses)
		announced = announced || address.toString() == std::string(DUMMY_ADDRESS) + ":" + std::to_string(publicPort);
	EXPECT_TRUE(announced) << addresses.size();

	// Cross requests, a wrong version, and a stranger.
	RawSession raw(pin + "@localhost/client-raw", password);
	ASSERT_TRUE(raw.ready());
	raw.send(pin + "@localhost", "getDirectConnectionData", "1.0");
	EXPECT_EQ("unsupported", raw.answer("getDirectConnectionDataResponse", 10000));
	raw.send(pin + "@localhost", "getServerId", "1.0.0");
	EXPECT_EQ("wrongVersion", raw.answer("getServerIdResponse", 10000));
	RawSession idRaw(remoteId + "@localhost/client-raw", password);
	ASSERT_TRUE(idRaw.ready());
	idRaw.send(remoteId + "@localhost", "getServerId", "1.0");
	EXPECT_EQ("unsupported", idRaw.answer("getServerIdResponse", 10000));

	ASSERT_TRUE(prosody.registerUser("stranger", "strangerpw"));
	RawSession stranger("stranger@localhost/x", "strangerpw");
	ASSERT_TRUE(stranger.ready());
	Vornex::Foundation::List<String> servers = pinPeer.client.onlineServerJids();
	ASSERT_FALSE(servers.empty());
	stranger.send(*servers.begin(), "getServerId", "1.0");
	EXPECT_EQ("", stranger.answer("getServerIdResponse", 3000)) << "another account gets nothing";

	// A restart verifies the stored PIN.
	quillon.signal(SIGTERM);
	ASSERT_TRUE(quillon.waitForExit(60000));
	const std::string firstDumps = quillon.errors();
	quillon.setFiles("quillon-restarted");
	ASSERT_TRUE(quillon.start(debug.wrapper()));
	ASSERT_TRUE(quillon.waitForOutput("Public server:", 60000));
	const std::string logFile = env("XDG_STATE_HOME") + "/Quillon/Logs/server.log";
	EXPECT_TRUE(waitUntil([&] {
		return readFile(logFile).find("Server pin translator has been successfully started with server pin " + pin.substr(0, 2) + "***")
			!= std::string::npos;
	}, 60000));
	EXPECT_TRUE(waitUntil([&] { return !pinPeer.client.onlineServerJids().empty() && !idPeer.client.onlineServerJids().empty(); }, 30000));

	// Stopping external access takes both accounts offline.
	Json::Value call(Json::objectValue);
	call["method"] = "StopExternalAccess";
	call["clientInfo"]["verification"] = verificationValue(dataFolder);
	call["clientInfo"]["clientId"] = "rendezvous-test";
	Json::FastWriter writer;
	const int newLocalPort = quillon.port("Local");
	EXPECT_EQ(200, request(newLocalPort, "POST", "/json-1.0", writer.write(call)).status);
	EXPECT_TRUE(waitUntil([&] { return pinPeer.client.onlineServerJids().empty() && idPeer.client.onlineServerJids().empty(); }, 30000));

	const std::string log = readFile(logFile);
	EXPECT_EQ(std::string::npos, log.find(password)) << "no log holds the accounts' password";
	EXPECT_EQ("", lineHolding(log, pin)) << "no log holds the PIN whole";
	EXPECT_EQ("", lineHolding(log, remoteId)) << "no log holds the remote id whole";
	quillon.signal(SIGTERM);
	EXPECT_TRUE(quillon.waitForExit(60000));

	// The stanzas went by in the dumps, with every secret cut.
	const std::string dumps = firstDumps + quillon.errors();
	EXPECT_NE("", lineHolding(dumps, "getServerIdResponse")) << dumps.substr(0, 4000);
	EXPECT_NE("", lineHolding(dumps, "getDirectConnectionDataResponse"));
	EXPECT_NE("", lineHolding(dumps, pin.substr(0, 2) + "***@localhost"));
	for (const std::string& secret: {pin, remoteId, publicId, std::string(password)})
		EXPECT_EQ("", lineHolding(dumps, secret)) << "the dumps hold a secret whole";
}

} // namespace
