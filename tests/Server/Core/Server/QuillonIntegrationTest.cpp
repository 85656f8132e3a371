// The built program Quillon, started as a user would start it, in this test
// process's temporary HOME: ports, endpoints, control methods, the port
// change seen through the shared-state stream, the orderly stop and the log.

#include "QuillonProcess.h"

#include "../Network/FakeHTTPExchange.h"
#include "../Network/NetnsTestSupport.h"
#include "../Network/ServerTestFixture.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <json/writer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace QuillonProgramTest;
using QuillonTest::StreamDecoder;

class QuillonProgram: public ::testing::Test
{
protected:
	void SetUp() override
	{
		if (!Poco::File(QuillonProcess::binary()).exists())
			GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
		dataFolder = env("XDG_DATA_HOME") + "/Quillon";
		logsFolder = env("XDG_STATE_HOME") + "/Quillon/Logs";
	}

	void usePublicPort(int port)
		/// The public server's first port, through the settings file.
	{
		Poco::File(dataFolder).createDirectories();
		Poco::FileOutputStream out(dataFolder + "/Application.prefs");
		out << "\"InitialPort\" : " << port << ",\n\"UseCustomInitialPort\" : true\n";
	}

	void startProgram()
	{
		ASSERT_TRUE(quillon.start());
		ASSERT_TRUE(quillon.waitForOutput("Public server:", 60000)) << quillon.output() << quillon.errors();
		localPort = quillon.port("Local");
		publicPort = quillon.port("Public");
		ASSERT_GT(localPort, 0) << quillon.output();
		ASSERT_GT(publicPort, 0) << quillon.output();
		Vornex::Foundation::String hash;
		ASSERT_TRUE(Vornex::Tindral::Network::X509CertificateGenerator::generateCertificateHash(
			dataFolder + "/Data/Certificate/cert.pem", hash));
		verification = sha1(Vornex::Tindral::Core::BuildSettings::verificationPrefix() + hash
			+ Vornex::Tindral::Core::BuildSettings::verificationSuffix());
	}

	std::string envelope(const std::string& method, const Json::Value& params, bool withParams = true)
	{
		Json::Value call(Json::objectValue);
		call["method"] = method;
		if (withParams)
			call["params"] = params;
		call["clientInfo"]["verification"] = verification;
		call["clientInfo"]["clientId"] = "integration-test";
		Json::FastWriter writer;
		return writer.write(call);
	}

	Json::Value call(const std::string& method, const Json::Value& params = Json::Value(), int port = 0)
	{
		Response response = request(port ? port : localPort, "POST", "/json-1.0", envelope(method, params));
		EXPECT_EQ(200, response.status);
		return parse(response.body);
	}

	QuillonProcess quillon;
	std::string dataFolder;
	std::string logsFolder;
	std::string verification;
	int localPort = -1;
	int publicPort = -1;
};

class StateStream
	/// The "/managerState" stream of the local server, read update by update.
{
public:
	explicit StateStream(int port): _client(session("127.0.0.1", port, true))
	{
		Poco::Net::HTTPRequest httpRequest("GET", "/managerState", Poco::Net::HTTPMessage::HTTP_1_1);
		_client->sendRequest(httpRequest);
		_body = &_client->receiveResponse(_response);
	}

	int status() const
	{
		return _response.getStatus();
	}

	Json::Value nextUpdate()
	{
		for (int i = 0; i < 100; ++i)
		{
			StreamDecoder::Piece piece = next();
			if (!piece.keepAlive)
				return parse(piece.text);
		}
		throw std::runtime_error("no update");
	}

	bool waitForServerState(const std::function<bool(const Json::Value&)>& predicate, int updates = 50)
		/// Reads updates until the "ServerStateItem" entry satisfies predicate.
	{
		for (int i = 0; i < updates; ++i)
		{
			Json::Value update = nextUpdate();
			if (update.isMember("ServerStateItem") && predicate(update["ServerStateItem"]))
				return true;
		}
		return false;
	}

private:
	StreamDecoder::Piece next()
	{
		std::string line;
		int c;
		while ((c = _body->get()) != EOF)
		{
			line += static_cast<char>(c);
			if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
				break;
		}
		if (c == EOF)
			throw std::runtime_error("the stream ended");
		std::size_t length = std::stoul(line, nullptr, 16);
		std::string rest(length + 2, '\0');
		_body->read(&rest[0], static_cast<std::streamsize>(rest.size()));
		std::vector<StreamDecoder::Piece> pieces = _decoder.feed(line + rest);
		if (pieces.size() != 1)
			throw std::runtime_error("bad framing");
		return pieces[0];
	}

	std::unique_ptr<Poco::Net::HTTPClientSession> _client;
	Poco::Net::HTTPResponse _response;
	std::istream* _body = nullptr;
	StreamDecoder _decoder;
};

TEST_F(QuillonProgram, ServesBothServersObeysTheControlMethodsAndStopsInOrder)
{
	// Ports held as another program would hold them: both servers move on.
	const int firstPort = findQuietPorts(4);
	usePublicPort(firstPort);
	NetworkTest::PortBlocker blocker;
	blocker.block(firstPort, false);
	bool localBlocked = false;
	try
	{
		blocker.block(45601, false);
		localBlocked = true;
	}
	catch (Poco::Exception&)
	{
		// Held by another test right now: the local server moves on anyway.
	}

	startProgram();
	EXPECT_EQ(firstPort + 1, publicPort);
	EXPECT_GE(localPort, 45601);
	EXPECT_LE(localPort, 45620);
	if (localBlocked)
		EXPECT_NE(45601, localPort);
	blocker.releaseAll();

	// Identity: "/" names the product and the server, "/verify" only the server.
	Json::Value answer = call("GetServerState");
	const std::string serverId = answer["serverInfo"]["id"].asString();
	ASSERT_EQ(40u, serverId.size());
	const std::string proof = "ServerId=" + sha1(serverId);
	for (int port : {localPort, publicPort})
	{
		Response root = request(port, "GET", "/");
		EXPECT_EQ(200, root.status);
		EXPECT_EQ("Quillon 2.1.0\n" + proof, root.body);
		EXPECT_EQ(proof, request(port, "GET", "/verify").body);
	}

	// Public endpoints.
	Response data = request(publicPort, "GET", "/test-data");
	EXPECT_EQ(200, data.status);
	EXPECT_EQ(1600000u, data.body.size());
	EXPECT_EQ(501, request(localPort, "GET", "/test-data").status);

	// Plain HTTP on the same port: TLS-only endpoints answer 403.
	Response plainPresence = request(publicPort, "GET", "/presence", "", false);
	EXPECT_EQ(403, plainPresence.status);
	EXPECT_EQ("", plainPresence.body);
	{
		std::unique_ptr<Poco::Net::HTTPClientSession> presence = session("127.0.0.1", publicPort, true);
		Poco::Net::HTTPRequest presenceRequest("GET", "/presence", Poco::Net::HTTPMessage::HTTP_1_1);
		presence->sendRequest(presenceRequest);
		Poco::Net::HTTPResponse presenceResponse;
		std::istream& stream = presence->receiveResponse(presenceResponse);
		EXPECT_EQ(200, presenceResponse.getStatus());
		EXPECT_EQ(' ', stream.get());
	}

	Response latency = request(publicPort, "GET", "/benchmark?type=latency&id=it&timeStamp=42");
	EXPECT_EQ(200, latency.status);
	EXPECT_EQ("timeStamp = 42", latency.body);
	Response throughput = request(publicPort, "GET", "/benchmark?type=throughput&id=it&dataLength=100000&blockSize=4096");
	EXPECT_EQ(200, throughput.status);
	EXPECT_EQ(100000u, throughput.body.size());
	EXPECT_EQ(400, request(publicPort, "GET", "/benchmark?type=throughput&id=it&dataLength=104857600&blockSize=4096").status);
	EXPECT_EQ(400, request(publicPort, "GET", "/benchmark?type=throughput&id=it&dataLength=-5&blockSize=0").status);
	EXPECT_EQ(400, request(publicPort, "GET", "/benchmark?type=throughput&id=it&dataLength=1000&blockSize=131073").status);
	EXPECT_EQ(400, request(publicPort, "GET", "/benchmark?type=latency").status);

	// Maintenance commands from loopback: accepted, and answered 503 while
	// the media analysis that owns the stores is not part of the build.
	EXPECT_EQ(503, request(publicPort, "GET", "/clear/mediaInfo").status);
	EXPECT_EQ(503, request(publicPort, "GET", "/clear/mediaBlacklist").status);

	// Control methods from loopback, no credentials.
	EXPECT_EQ("eServerRunning", call("GetServerState")["result"].asString());
	EXPECT_EQ(firstPort, call("GetCustomInitialPort")["result"].asInt());
	EXPECT_TRUE(call("GetUseCustomInitialPort")["result"].asBool());
	EXPECT_EQ(0, call("HasPluginVLC")["result"].asInt());
	for (const char* method : {"StopPortMapping", "StartPortMapping", "StopExternalAccess", "StartExternalAccess",
		"ReloadSharingConfiguration"})
	{
		Json::Value reply = call(method);
		EXPECT_EQ(0, reply["errorCode"].asInt()) << method;
		EXPECT_TRUE(reply["result"].isNull()) << method;
	}
	const std::string salt = call("GetServerState")["serverInfo"]["serverPasswordSalt"].asString();
	EXPECT_EQ(0, call("InvalidatePasswords")["errorCode"].asInt());
	EXPECT_NE(salt, call("GetServerState")["serverInfo"]["serverPasswordSalt"].asString());
	EXPECT_EQ(0, call("ClearMissingCodecReport", true)["errorCode"].asInt());

	// The control methods are the local server's: the public server, sharing
	// the registry, refuses nothing to loopback either, so the check is the
	// envelope's localhost rule, tested from a namespace below.

	StateStream stream(localPort);
	ASSERT_EQ(200, stream.status());
	EXPECT_TRUE(stream.waitForServerState([&](const Json::Value& item)
	{
		return item["State"].asString() == "eServerRunning" && item["LocalPort"].asInt() == publicPort;
	}));

	EXPECT_TRUE(call("StopServer")["result"].isNull());
	EXPECT_EQ("eServerStopped", call("GetServerState")["result"].asString());
	EXPECT_TRUE(stream.waitForServerState([&](const Json::Value& item)
	{
		return item["State"].asString() == "eServerStopped" && item["LocalPort"].asInt() == -1;
	}));
	EXPECT_TRUE(call("StartServer")["result"].isNull());
	EXPECT_TRUE(stream.waitForServerState([&](const Json::Value& item)
	{
		return item["State"].asString() == "eServerRunning" && item["LocalPort"].asInt() == publicPort;
	}));
	EXPECT_TRUE(call("RestartServer")["result"].isNull());
	EXPECT_TRUE(stream.waitForServerState([&](const Json::Value& item)
	{
		return item["State"].asString() == "eServerRunning";
	}));

	// A new custom port restarts the public server there.
	const int newPort = findQuietPorts(1);
	EXPECT_TRUE(call("SetCustomInitialPort", newPort)["result"].isNull());
	int movedTo = -1;
	ASSERT_TRUE(stream.waitForServerState([&](const Json::Value& item)
	{
		movedTo = item["LocalPort"].asInt();
		return item["State"].asString() == "eServerRunning" && movedTo >= newPort && movedTo < newPort + 20;
	}));
	EXPECT_EQ(newPort, movedTo);
	// The restart asked for just before may still be under way: a
	// connection that meets it is refused, so ask a few times.
	std::string verified;
	for (int attempt = 0; attempt < 50 && verified != proof; ++attempt)
	{
		try
		{
			verified = request(movedTo, "GET", "/verify").body;
		}
		catch (std::exception&)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
	}
	EXPECT_EQ(proof, verified);
	EXPECT_EQ(newPort, call("GetCustomInitialPort")["result"].asInt());
	EXPECT_EQ(0, call("SetUseCustomInitialPort", true)["errorCode"].asInt());

	// An orderly stop within a few seconds.
	const auto stopStarted = std::chrono::steady_clock::now();
	quillon.signal(SIGTERM);
	ASSERT_TRUE(quillon.waitForExit(10000)) << quillon.output() << quillon.errors();
	EXPECT_LT(std::chrono::steady_clock::now() - stopStarted, std::chrono::seconds(5));
	EXPECT_EQ(0, quillon.exitCode()) << quillon.errors();
	const std::string output = quillon.output();
	EXPECT_NE(std::string::npos, output.find("Stopping (SIGTERM)"));
	EXPECT_NE(std::string::npos, output.find("Stopped\n"));

	// The log file, in the system's line format.
	const std::string log = readFile(logsFolder + "/server.log");
	EXPECT_NE(std::string::npos, log.find(">>>>> ")) << log;
	EXPECT_TRUE(std::regex_search(log, std::regex(
		"\\n[0-9]{2}:[0-9]{2}:[0-9]{2} INFO  00 mediaManager MediaManager\\.cpp:[0-9]+ +(- )+ *Quillon 2\\.1\\.0 \\(201\\) starting on ")))
		<< log;
	EXPECT_NE(std::string::npos, log.find("Server Id: " + serverId));
	EXPECT_NE(std::string::npos, log.find("Server core stopped"));
}

TEST_F(QuillonProgram, RefusesControlMethodsAndClearCommandsToOtherAddresses)
{
	QuillonTest::TestNetns netns;
	if (!netns.ready())
		GTEST_SKIP() << netns.whyNot();
	usePublicPort(findQuietPorts(2));
	startProgram();

	const std::string host = netns.hostAddress();
	netns.run([&]
	{
		for (const char* method : {"GetServerState", "StopServer", "SetCustomInitialPort", "InvalidatePasswords"})
		{
			for (int port : {localPort, publicPort})
			{
				Response response = request(port, "POST", "/json-1.0", envelope(method, 1), true, host);
				EXPECT_EQ(200, response.status);
				Json::Value reply = parse(response.body);
				EXPECT_EQ(-3, reply["errorCode"].asInt()) << method;
				EXPECT_EQ("Localhost only.", reply["errorMessage"].asString());
				EXPECT_TRUE(reply["result"].isNull());
			}
		}
		EXPECT_EQ(403, request(publicPort, "GET", "/clear/mediaInfo", "", true, host).status);
		// The public endpoints stay open to the network.
		EXPECT_EQ(200, request(publicPort, "GET", "/verify", "", true, host).status);
	});
	// Nothing happened: the server still runs on its port with its settings.
	EXPECT_EQ("eServerRunning", call("GetServerState")["result"].asString());
	EXPECT_NE(1, call("GetCustomInitialPort")["result"].asInt());

	quillon.signal(SIGINT);
	ASSERT_TRUE(quillon.waitForExit(10000));
	EXPECT_EQ(0, quillon.exitCode());
	EXPECT_NE(std::string::npos, quillon.output().find("Stopping (SIGINT)"));
}

TEST_F(QuillonProgram, ExitsWithAnErrorWhenTheStartFails)
{
	// A HOME that is a file: the settings cannot be read, the start throws.
	// The program must report it and end, not wait for ever.
	const std::string home = env("HOME");
	const std::string fileHome = home + "/not-a-folder";
	{
		std::ofstream file(fileHome);
		file << "x";
	}
	const std::string savedData = env("XDG_DATA_HOME");
	const std::string savedState = env("XDG_STATE_HOME");
	setenv("XDG_DATA_HOME", (fileHome + "/data").c_str(), 1);
	setenv("XDG_STATE_HOME", (fileHome + "/state").c_str(), 1);
	const bool started = quillon.start();
	setenv("XDG_DATA_HOME", savedData.c_str(), 1);
	setenv("XDG_STATE_HOME", savedState.c_str(), 1);
	ASSERT_TRUE(started);
	ASSERT_TRUE(quillon.waitForExit(20000)) << quillon.output();
	EXPECT_EQ(1, quillon.exitCode());
	EXPECT_NE(std::string::npos, quillon.errors().find("the server core did not start")) << quillon.errors();
	EXPECT_EQ(std::string::npos, quillon.output().find("Public server:"));
}

} // namespace
