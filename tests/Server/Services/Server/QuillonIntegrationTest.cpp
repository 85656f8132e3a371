// The built program Quillon, started as a user would start it, in this test
// process's temporary HOME: ports, endpoints, control methods, the port
// change seen through the shared-state stream, the orderly stop and the log.

#include "QuillonProcess.h"
#include "StateStream.h"

#include "Vornex/Tindral/Model/ResourceHash.h"

#include "../../Core/Network/FakeHTTPExchange.h"
#include "../../Core/Network/NetnsTestSupport.h"
#include "../../Core/Network/ServerTestFixture.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <json/writer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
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
		// Port mapping off: no NAT-PMP or SSDP to the host's gateway.
		out << "\"InitialPort\" : " << port << ",\n\"UseCustomInitialPort\" : true,\n\"PortMapping\" : false\n";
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
	{
		EXPECT_NE(45601, localPort);
	}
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

	// Maintenance commands from loopback: the metadata store and the
	// analysis blacklist are emptied.
	EXPECT_EQ(200, request(publicPort, "GET", "/clear/mediaInfo").status);
	EXPECT_EQ(200, request(publicPort, "GET", "/clear/mediaBlacklist").status);

	// Control methods from loopback, no credentials.
	EXPECT_EQ("eServerRunning", call("GetServerState")["result"].asString());
	EXPECT_EQ(firstPort, call("GetCustomInitialPort")["result"].asInt());
	EXPECT_TRUE(call("GetUseCustomInitialPort")["result"].asBool());
	EXPECT_EQ(1, call("HasPluginVLC")["result"].asInt()); // Debian's VLC
	// In an order that never has port mapping and external access on together.
	for (const char* method : {"StopExternalAccess", "StartPortMapping", "StopPortMapping", "StartExternalAccess",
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
	// The music indexer is registered; the stores are released in order.
	EXPECT_EQ(std::string::npos, log.find("Music indexing is not available"));
	EXPECT_EQ(std::string::npos, log.find("Shut-down step"));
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

TEST_F(QuillonProgram, StartsGStreamerWithItsRegistryCacheAndMovesOldTranscodingSettings)
{
	Poco::File(dataFolder).createDirectories();
	{
		Poco::FileOutputStream out(dataFolder + "/Application.prefs");
		out << "\"InitialPort\" : " << findQuietPorts(2) << ",\n\"UseCustomInitialPort\" : true,\n"
			<< "\"PortMapping\" : false,\n\"x264SettingsOverride\" : \"--preset fast\"\n";
	}
	const std::string cache = dataFolder + "/Cache/GStreamerCache64.bin";
	const std::string stamp = dataFolder + "/Cache/cacheVersion";
	// The log of the latest start only.
	auto lastStart = [&]
	{
		const std::string log = readFile(logsFolder + "/server.log");
		return log.substr(log.rfind(" starting on "));
	};
	auto stopProgram = [&]
	{
		quillon.signal(SIGINT);
		ASSERT_TRUE(quillon.waitForExit(20000));
		EXPECT_EQ(0, quillon.exitCode());
	};
	auto startupFigure = [&](const std::string& log)
	{
		std::smatch match;
		std::regex_search(log, match, std::regex("GStreamer [0-9.]+ initialised in ([0-9]+) ms"));
		return match.size() > 1 ? std::stoi(match[1]) : -1;
	};

	startProgram();
	std::string log = lastStart();
	int steps = 0;
	for (const char* step : {"_register: plug-in ", "_register: registered plug-in "})
		for (std::size_t at = log.find(step); at != std::string::npos; at = log.find(step, at + 1))
			++steps;
	EXPECT_EQ(23, steps);
	EXPECT_NE(std::string::npos, log.find("mpegts_mux_register: registered plug-in mpegtsmux2"));
	for (const char* step : {"aac_transform_register: registered plug-in aactransform",
			 "gst_ac3_transform_register: registered plug-in ac3_stream_transform",
			 "gst_buffer_skip_register: registered plug-in bufferskip",
			 "cached_file_src_register: registered plug-in cachedfilesrc",
			 "audio_timestamp_corrector_register: registered plug-in audiotimestampcorrector",
			 "buffer_merge_register: registered plug-in buffermerge",
			 "ass_sub_renderer_register: registered plug-in assrenderer",
			 "subtitle_transformer_register: registered plug-in subtitletransformer",
			 "subtitle_source_register: registered plug-in subtitlesource",
			 "mpegts_demux_register: registered plug-in mpegtsdemux2"})
		EXPECT_NE(std::string::npos, log.find(step)) << step;
	EXPECT_NE(std::string::npos, log.find("grallis_register: registered plug-in grallis"));
	// The encoder program starts with the server and ends with it, in order.
	const std::string grallisLog = logsFolder + "/grallis.log";
	EXPECT_TRUE(NetworkTest::waitFor([&] { return readFile(grallisLog).find("Starting Server Write Thread.")
		!= std::string::npos; }, 60000)) << readFile(grallisLog);
	EXPECT_NE(std::string::npos, readFile(logsFolder + "/encoding-client.log").find("/bin/Resources/bin/Grallis ("));
	for (const char* codec : {"avdec_h264", "x264enc", "avenc_aac", "avenc_ac3"})
		EXPECT_NE(std::string::npos, log.find(std::string("Stock element ") + codec + ": found")) << codec;
	EXPECT_NE(std::string::npos, log.find("hardware accelerated transcoding is not available"));
	EXPECT_NE(std::string::npos, log.find("vc1_parse_register: registered plug-in vc1parse2"));
	EXPECT_NE(std::string::npos, log.find("gst_mlp_parse_register: registered plug-in mlpparse"));
	EXPECT_NE(std::string::npos, log.find("registry cache rebuilt"));
	EXPECT_EQ(Vornex::Tindral::Model::ResourceHash::forFile(QuillonProcess::binary()), readFile(stamp));
	ASSERT_TRUE(Poco::File(cache).exists());

	// The old setting moved over, and is gone from the application settings on disk.
	EXPECT_NE(std::string::npos, readFile(dataFolder + "/Transcoding.prefs").find("\"AdditonalX264Options\" : \"--preset fast\""));
	EXPECT_EQ(std::string::npos, readFile(dataFolder + "/Application.prefs").find("x264SettingsOverride"));

	// Debian's VLC is installed (scripts/install-deps.sh); clearing the
	// missing-codec report reaches the local stream.
	EXPECT_EQ(1, call("HasPluginVLC")["result"].asInt());
	StateStream stream(localPort);
	ASSERT_EQ(200, stream.status());
	stream.nextUpdate();
	EXPECT_EQ(0, call("ClearMissingCodecReport", true)["errorCode"].asInt());
	bool cleared = false;
	for (int i = 0; i < 20 && !cleared; ++i)
	{
		Json::Value update = stream.nextUpdate();
		cleared = update.isMember("codecMissing") && update["codecMissing"] == Json::Value(false);
	}
	EXPECT_TRUE(cleared);
	EXPECT_NE(std::string::npos, readFile(dataFolder + "/Application.prefs").find("\"DisableMissingCodecReport\" : true"));
	stopProgram();
	EXPECT_NE(std::string::npos, readFile(grallisLog).find("Server Stopped"));
	EXPECT_NE(std::string::npos, readFile(logsFolder + "/encoding-client.log").find("return code: 0"));

	// A second start keeps the cache; a newer value is not overwritten.
	const Poco::Timestamp cacheTime = Poco::File(cache).getLastModified();
	{
		Poco::FileOutputStream out(dataFolder + "/Transcoding.prefs");
		out << "\"AdditonalX264Options\" : \"--tune film\"\n";
	}
	startProgram();
	log = lastStart();
	EXPECT_NE(std::string::npos, log.find("registry cache kept"));
	EXPECT_EQ(cacheTime, Poco::File(cache).getLastModified());
	EXPECT_NE(std::string::npos, readFile(dataFolder + "/Transcoding.prefs").find("--tune film"));
	const int warm = startupFigure(log);
	EXPECT_GE(warm, 0);
	std::cout << "GStreamer start-up with a warm registry cache: " << warm << " ms" << std::endl;
	RecordProperty("gstreamer_warm_start_ms", warm);
	stopProgram();

	// A changed stamp deletes the cache, which GStreamer then rebuilds.
	{
		Poco::FileOutputStream out(stamp);
		out << "another build";
	}
	Poco::File(cache).setLastModified(Poco::Timestamp(0));
	startProgram();
	log = lastStart();
	EXPECT_NE(std::string::npos, log.find("registry cache rebuilt"));
	EXPECT_NE(Poco::Timestamp(0), Poco::File(cache).getLastModified());
	EXPECT_EQ(Vornex::Tindral::Model::ResourceHash::forFile(QuillonProcess::binary()), readFile(stamp));
	std::cout << "GStreamer start-up with a cold registry cache: " << startupFigure(log) << " ms" << std::endl;
	stopProgram();
}

} // namespace
