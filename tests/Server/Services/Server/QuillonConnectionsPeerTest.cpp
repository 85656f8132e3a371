// The built program Quillon as an outside client meets it: plain HTTP and
// TLS on one port (curl-like requests, openssl s_client, ffprobe through a
// mapped item), damaged credentials at start, bounded bodies and heads, a
// server held by idle, slow and streaming connections, and StopServer.
// Every connection goes to loopback; every wait is bounded.

#include "QuillonProcess.h"

#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <json/writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QuillonProgramTest;
using Clock = std::chrono::steady_clock;

long elapsedMs(Clock::time_point since)
{
	return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

Poco::Net::StreamSocket connectFrom(int port, const std::string& from = "127.0.0.1")
{
	Poco::Net::StreamSocket socket;
	socket.impl()->bind(Poco::Net::SocketAddress(from, 0), false);
	socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)), Poco::Timespan(5, 0));
	socket.setReceiveTimeout(Poco::Timespan(10, 0));
	return socket;
}

Poco::Net::StreamSocket connectTls(int port, const std::string& from = "127.0.0.1")
{
	return Poco::Net::SecureStreamSocket::attach(connectFrom(port, from), tlsContext());
}

std::string readAll(Poco::Net::StreamSocket& socket)
	/// Until the server closes (or 10 s pass); what came before a reset.
{
	std::string text;
	char buffer[4096];
	try
	{
		for (;;)
		{
			const int n = socket.receiveBytes(buffer, sizeof(buffer));
			if (n <= 0)
				break;
			text.append(buffer, static_cast<std::size_t>(n));
		}
	}
	catch (Poco::Exception&)
	{
	}
	return text;
}

std::string exchangeRaw(int port, const std::string& text, bool tls = false)
	/// Sends text as it is and reads the answer until the server closes.
{
	Poco::Net::StreamSocket socket = tls ? connectTls(port) : connectFrom(port);
	socket.sendBytes(text.data(), static_cast<int>(text.size()));
	return readAll(socket);
}

void abortiveClose(Poco::Net::StreamSocket& socket)
{
	try
	{
		socket.setLinger(true, 0);
		socket.close();
	}
	catch (Poco::Exception&)
	{
	}
}

long residentKiB(pid_t pid)
{
	const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
	const std::string::size_type at = status.find("VmRSS:");
	return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

class QuillonConnections: public ::testing::Test
{
protected:
	void SetUp() override
	{
		if (!Poco::File(QuillonProcess::binary()).exists())
			GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
		dataFolder = env("XDG_DATA_HOME") + "/Quillon";
		Poco::File(dataFolder).createDirectories();
	}

	void writePrefs(const std::string& extra = std::string())
	{
		Poco::FileOutputStream out(dataFolder + "/Application.prefs");
		out << "\"InitialPort\" : " << findQuietPorts(2) << ",\n\"UseCustomInitialPort\" : true,\n\"PortMapping\" : false" << extra << "\n";
	}

	void startProgram()
	{
		ASSERT_TRUE(quillon.start());
		ASSERT_TRUE(quillon.waitForOutput("Public server:", 60000)) << quillon.output() << quillon.errors();
		localPort = quillon.port("Local");
		publicPort = quillon.port("Public");
		ASSERT_GT(publicPort, 0) << quillon.output();
		verification = verificationValue(dataFolder);
		ASSERT_FALSE(verification.empty());
	}

	std::string envelope(const std::string& method, const Json::Value& params = Json::Value())
	{
		Json::Value call(Json::objectValue);
		call["method"] = method;
		if (!params.isNull())
			call["params"] = params;
		call["clientInfo"]["verification"] = verification;
		call["clientInfo"]["clientId"] = "connections-test";
		Json::FastWriter writer;
		return writer.write(call);
	}

	Json::Value call(int port, const std::string& method, const Json::Value& params = Json::Value())
	{
		Response response = request(port, "POST", "/json-1.0", envelope(method, params));
		EXPECT_EQ(200, response.status) << method;
		return parse(response.body);
	}

	std::string serverLog()
	{
		return readFile(env("XDG_STATE_HOME") + "/Quillon/Logs/server.log");
	}

	QuillonProcess quillon;
	std::string dataFolder;
	std::string verification;
	int localPort = -1;
	int publicPort = -1;
};

TEST_F(QuillonConnections, PlainHTTPAndTLSOnOnePort)
{
	// A shared folder with a short video, served in single-user mode
	// without a password.
	QuillonTest::TempDir library("connections-library");
	const std::string video = library.file("clip.mp4");
	const QuillonTest::CommandResult made = QuillonTest::runCommand("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
		"testsrc=duration=1:size=160x120:rate=10", "-pix_fmt", "yuv420p", "-y", video});
	ASSERT_EQ(0, made.exitCode) << made.err;
	Vornex::Tindral::Model::SharingConfiguration sharing;
	Vornex::Tindral::Model::SharingConfiguration::SharedFolder folder;
	folder.displayName = "Clips";
	folder.bookmark = Vornex::Foundation::Bookmark::withPath(library.path(), "");
	sharing.sharedFolders.push_back(folder);
	sharing.save();
	writePrefs();
	startProgram();

	// The root text over both.
	Response plainRoot = request(publicPort, "GET", "/", "", false);
	Response tlsRoot = request(publicPort, "GET", "/", "", true);
	EXPECT_EQ(200, plainRoot.status);
	EXPECT_EQ(0u, plainRoot.body.find("Quillon "));
	EXPECT_EQ(plainRoot.body, tlsRoot.body);
	EXPECT_EQ(200, request(localPort, "GET", "/verify", "", false).status);

	// A JSON call needs TLS: over plain HTTP 403 with an empty body.
	const std::string answer = exchangeRaw(publicPort, "POST /json-1.0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
		"Content-Length: 2\r\n\r\n{}");
	EXPECT_EQ(0u, answer.find("HTTP/1.1 403 Forbidden\r\n")) << answer;
	EXPECT_NE(std::string::npos, answer.find("Content-Length: 0\r\n")) << answer;
	EXPECT_TRUE(call(publicPort, "add").isMember("serverInfo"));

	// Maintenance commands from loopback over plain HTTP.
	EXPECT_EQ("Invalid command", request(publicPort, "GET", "/clear/nothing", "", false).body);

	// A real TLS peer completes its handshake on the same port.
	const QuillonTest::CommandResult handshake = QuillonTest::runCommand("openssl", {"s_client", "-connect",
		"127.0.0.1:" + std::to_string(publicPort), "-brief"}, "");
	EXPECT_NE(std::string::npos, handshake.err.find("CONNECTION ESTABLISHED")) << handshake.err << handshake.out;

	// ffprobe reads the video through a plain-HTTP mapped id.
	const Json::Value top = call(publicPort, "listTopLevelItems");
	ASSERT_EQ(0, top["errorCode"].asInt()) << top;
	ASSERT_EQ(1u, top["result"].size()) << top;
	Json::Value load(Json::arrayValue);
	load[0]["itemId"] = top["result"][0]["itemId"];
	load[0]["properties"]["LoadChildren"] = true;
	const Json::Value children = call(publicPort, "loadItems", load);
	std::string clipId;
	for (const Json::Value& child : children["result"][0]["children"])
		if (child["properties"]["Name"].asString() == "clip.mp4")
			clipId = child["itemId"].asString();
	ASSERT_FALSE(clipId.empty()) << children;
	Json::Value mapParams(Json::objectValue);
	mapParams["itemId"] = clipId;
	const Json::Value mapped = call(publicPort, "mapItem", mapParams);
	ASSERT_TRUE(mapped["result"].isString()) << mapped;
	std::string query;
	Poco::URI::encode(mapped["result"].asString(), "&=+?#", query);
	const std::string url = "http://127.0.0.1:" + std::to_string(publicPort) + "/itemDirectStream?mappedId=" + query;
	const QuillonTest::CommandResult probe = QuillonTest::runCommand("timeout", {"20", "ffprobe", "-v", "error",
		"-show_entries", "stream=codec_type,width", "-of", "csv=p=0", url});
	EXPECT_EQ(0, probe.exitCode) << probe.err;
	EXPECT_NE(std::string::npos, probe.out.find("video,160")) << probe.out << probe.err;
}

TEST_F(QuillonConnections, DamagedCredentialsAreKeptAsideAndTLSIsStillServed)
{
	const std::string folder = dataFolder + "/Data/Certificate";
	Poco::File(folder).createDirectories();
	const std::string garbage(400, 'q');
	for (const char* name : {"/cert.pem", "/key.pem"})
	{
		Poco::FileOutputStream out(folder + name);
		out << garbage;
	}
	writePrefs(",\n\"CertificatePath\" : \"" + folder + "/cert.pem\",\n\"PrivateKeyPath\" : \"" + folder + "/key.pem\"");
	startProgram();

	EXPECT_EQ(garbage, readFile(folder + "/cert.pem.unreadable"));
	EXPECT_EQ(garbage, readFile(folder + "/key.pem.unreadable"));
	EXPECT_NE(garbage, readFile(folder + "/cert.pem"));
	Response root = request(publicPort, "GET", "/", "", true);
	EXPECT_EQ(200, root.status);
	// The verification value of the new certificate is accepted.
	EXPECT_EQ(0, call(publicPort, "GetServerState")["errorCode"].asInt());
	EXPECT_NE(std::string::npos, quillon.errors().find("The certificate or key cannot be loaded")) << quillon.errors();
}

TEST_F(QuillonConnections, BodiesLengthsAndDeadlines)
{
	writePrefs(",\n\"RequestHeadTimeout\" : 2,\n\"RequestBodyTimeout\" : 2");
	startProgram();
	const std::string head = "POST /json-1.0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";

	// 20 MB announced: 413 before the body is read; the process stays small.
	const long before = residentKiB(quillon.pid());
	{
		Poco::Net::StreamSocket socket = connectTls(publicPort);
		const std::string big = head + "Content-Length: 20000000\r\n\r\n";
		socket.sendBytes(big.data(), static_cast<int>(big.size()));
		const std::string block(65536, ' ');
		try
		{
			for (int i = 0; i < 305; ++i)
				socket.sendBytes(block.data(), static_cast<int>(block.size()));
		}
		catch (Poco::Exception&)
		{
			// The server stopped reading.
		}
		EXPECT_EQ(0u, readAll(socket).find("HTTP/1.1 413 ")) ;
	}
	const long after = residentKiB(quillon.pid());
	EXPECT_LT(after - before, 4096) << before << " KiB before, " << after << " KiB after";

	// A chunked body past the limit is refused too.
	{
		Poco::Net::StreamSocket socket = connectTls(publicPort);
		const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
		socket.sendBytes(chunked.data(), static_cast<int>(chunked.size()));
		const std::string chunk = "100000\r\n" + std::string(0x100000, ' ') + "\r\n";
		try
		{
			for (int i = 0; i < 20; ++i)
				socket.sendBytes(chunk.data(), static_cast<int>(chunk.size()));
		}
		catch (Poco::Exception&)
		{
		}
		EXPECT_EQ(0u, readAll(socket).find("HTTP/1.1 413 "));
	}

	// Content-Length that is not a non-negative integer, or two that differ: 400.
	for (const std::string& lengths : {std::string("Content-Length: abc\r\n"), std::string("Content-Length: -5\r\n"),
		std::string("Content-Length: 18446744073709551616\r\n"), std::string("Content-Length: 2\r\nContent-Length: 3\r\n")})
	{
		for (bool tls : {false, true})
			EXPECT_EQ(0u, exchangeRaw(publicPort, head + lengths + "\r\n{}", tls).find("HTTP/1.1 400 Bad Request\r\n"))
				<< lengths << tls;
	}

	// No Content-Length and no chunks: no body, answered at once.
	const Clock::time_point start = Clock::now();
	const std::string noLength = exchangeRaw(publicPort, head + "\r\n", true);
	EXPECT_EQ(0u, noLength.find("HTTP/1.1 200 OK\r\n")) << noLength;
	EXPECT_NE(std::string::npos, noLength.find("\"errorCode\"")) << noLength;
	EXPECT_LT(elapsedMs(start), 1500);

	// A short body and an unfinished head are closed after their deadline (2 s).
	// (A JSON call over plain HTTP is refused before its body is read.)
	const std::string shortBody = head + "Content-Length: 100\r\n\r\n{\"method\":";
	for (const std::string& partial : {shortBody, std::string("GET / HTTP/1.1\r\nHost: x\r\n")})
	{
		for (bool tls : {false, true})
		{
			if (partial == shortBody && !tls)
				continue;
			const Clock::time_point sent = Clock::now();
			EXPECT_EQ("", exchangeRaw(publicPort, partial, tls)) << partial;
			const long waited = elapsedMs(sent);
			EXPECT_GE(waited, 1500) << partial;
			EXPECT_LT(waited, 6000) << partial;
		}
	}

	// None of this is an error of the server's; client text is escaped.
	exchangeRaw(publicPort, "GET /itemDirectStream?itemId=a%0D%0AERROR%20forged HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
	const std::string log = serverLog();
	EXPECT_EQ(std::string::npos, log.find("Exception caught")) << log;
	EXPECT_EQ(std::string::npos, log.find("\nERROR forged"));
}

TEST_F(QuillonConnections, IdleSlowAndStreamingClientsLeaveWorkersForOthers)
{
	writePrefs();
	startProgram();
	std::vector<Poco::Net::StreamSocket> held;

	// 300 connections that send nothing, from one address.
	for (int i = 0; i < 300; ++i)
	{
		try
		{
			held.push_back(connectFrom(publicPort, "127.0.0.2"));
		}
		catch (Poco::Exception&)
		{
		}
	}
	// 96 TLS connections that send their head one line at a time.
	std::vector<Poco::Net::StreamSocket> slow;
	for (int i = 0; i < 96; ++i)
	{
		try
		{
			Poco::Net::StreamSocket socket = connectTls(publicPort, "127.0.0.3");
			const std::string line = "GET / HTTP/1.1\r\n";
			socket.sendBytes(line.data(), static_cast<int>(line.size()));
			slow.push_back(socket);
		}
		catch (Poco::Exception&)
		{
			// Refused beyond the address's share.
		}
	}
	// 100 open state streams, from one address.
	int streams = 0;
	int refused = 0;
	for (int i = 0; i < 100; ++i)
	{
		try
		{
			Poco::Net::StreamSocket socket = connectTls(publicPort, "127.0.0.4");
			const std::string get = "GET /managerState HTTP/1.1\r\nHost: x\r\n\r\n";
			socket.sendBytes(get.data(), static_cast<int>(get.size()));
			char status[12] = {0};
			socket.setReceiveTimeout(Poco::Timespan(5, 0));
			if (socket.receiveBytes(status, sizeof(status)) == sizeof(status))
			{
				if (std::string(status, 12) == "HTTP/1.1 200")
					++streams;
				else if (std::string(status, 12) == "HTTP/1.1 503")
					++refused;
			}
			held.push_back(socket);
		}
		catch (Poco::Exception&)
		{
		}
	}
	EXPECT_GT(streams, 0);
	EXPECT_GT(refused, 0);

	// A new client is answered within 2 s, over TLS and over plain HTTP.
	for (const std::string& line : {std::string("Host: x\r\n"), std::string("X-Slow: 1\r\n")})
	{
		for (Poco::Net::StreamSocket& socket : slow)
		{
			try
			{
				socket.sendBytes(line.data(), static_cast<int>(line.size()));
			}
			catch (Poco::Exception&)
			{
			}
		}
		Clock::time_point start = Clock::now();
		EXPECT_TRUE(call(publicPort, "add").isMember("serverInfo"));
		EXPECT_LT(elapsedMs(start), 2000);
		start = Clock::now();
		EXPECT_EQ(200, request(publicPort, "GET", "/verify", "", false).status);
		EXPECT_LT(elapsedMs(start), 2000);
		std::this_thread::sleep_for(std::chrono::milliseconds(1000));
	}
	for (Poco::Net::StreamSocket& socket : held)
		abortiveClose(socket);
	for (Poco::Net::StreamSocket& socket : slow)
		abortiveClose(socket);
}

TEST_F(QuillonConnections, WavesOfSlowTLSClientsFromOtherAddressesDelayNoCallOfAFurtherOne)
{
	// Two addresses send JSON bodies shorter than their Content-Length, a
	// third trickles its heads, 64 TLS connections each, in waves; a
	// fourth address is answered within a second all along. (The long
	// form, two minutes of waves, is scripts/load-slow-clients.sh.) Each
	// address may have 64 requests served at once: were a connection
	// waiting for its client's bytes to hold a worker, the 192 of them
	// would hold every one of the pool's.
	writePrefs(",\n\"MaxConnectionsPerAddress\" : 64");
	startProgram();
	const std::string shortBody = "POST /json-1.0 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"method\":";
	const std::string headStart = "POST /json-1.0 HTTP/1.1\r\n";
	const std::string headLine = "X-Slow: 1\r\n";
	const int waves = 2;
	std::atomic<int> wavesDone(0);
	std::atomic<int> attackers(0);
	std::thread attack([&]() {
		for (int wave = 0; wave < waves; ++wave)
		{
			std::vector<Poco::Net::StreamSocket> open;
			for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
			{
				for (int i = 0; i < 64; ++i)
				{
					try
					{
						Poco::Net::StreamSocket socket = connectTls(publicPort, from);
						const std::string& text = std::string(from) == "127.0.0.4" ? headStart : shortBody;
						socket.sendBytes(text.data(), static_cast<int>(text.size()));
						open.push_back(socket);
					}
					catch (Poco::Exception&)
					{
						// Refused beyond the address's share.
					}
				}
			}
			attackers = static_cast<int>(open.size());
			// The heads go on trickling for a while.
			for (int step = 0; step < 4; ++step)
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(400));
				for (Poco::Net::StreamSocket& socket : open)
				{
					try
					{
						if (socket.peerAddress().host().toString() == "127.0.0.4")
							socket.sendBytes(headLine.data(), static_cast<int>(headLine.size()));
					}
					catch (Poco::Exception&)
					{
					}
				}
			}
			for (Poco::Net::StreamSocket& socket : open)
				abortiveClose(socket);
			++wavesDone;
		}
	});

	// Meanwhile a further address calls, over TLS and over plain HTTP.
	const std::string add = envelope("add");
	const std::string call = "POST /json-1.0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: "
		+ std::to_string(add.size()) + "\r\n\r\n" + add;
	const std::string verify = "GET /verify HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
	int calls = 0;
	long slowest = 0;
	std::string failure;
	while (wavesDone < waves && failure.empty())
	{
		const bool tls = calls % 2 == 0;
		const Clock::time_point start = Clock::now();
		std::string answer;
		try
		{
			Poco::Net::StreamSocket socket = tls ? connectTls(publicPort, "127.0.0.5") : connectFrom(publicPort, "127.0.0.5");
			const std::string& text = tls ? call : verify;
			socket.sendBytes(text.data(), static_cast<int>(text.size()));
			answer = readAll(socket);
		}
		catch (Poco::Exception& e)
		{
			answer = e.displayText();
		}
		const long took = elapsedMs(start);
		slowest = std::max(slowest, took);
		if (answer.compare(0, 15, "HTTP/1.1 200 OK") != 0)
			failure = "call " + std::to_string(calls) + " after " + std::to_string(took) + " ms: " + answer;
		++calls;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	attack.join();
	EXPECT_EQ("", failure);
	EXPECT_GT(attackers.load(), 64); // the waves did reach the server
	EXPECT_GT(calls, 10);
	EXPECT_LT(slowest, 1000) << calls << " calls";
}

TEST_F(QuillonConnections, StopServerIsAnsweredThenRefusesConnectsAndStartServesAgain)
{
	writePrefs();
	startProgram();
	// Asked on the public server itself, the stop comes after its answer.
	EXPECT_EQ(0, call(publicPort, "StopServer")["errorCode"].asInt());
	EXPECT_TRUE(NetworkTest::waitFor([&]() { return NetworkTest::portIsFree(publicPort); }, 10000));
	EXPECT_ANY_THROW(connectFrom(publicPort));

	EXPECT_EQ(0, call(localPort, "StartServer")["errorCode"].asInt());
	EXPECT_TRUE(NetworkTest::waitFor([&]() {
		try
		{
			return request(publicPort, "GET", "/verify", "", false).status == 200;
		}
		catch (std::exception&)
		{
			return false;
		}
	}, 10000));
	// From the local server, the stop is done when the call returns.
	EXPECT_EQ(0, call(localPort, "StopServer")["errorCode"].asInt());
	EXPECT_ANY_THROW(connectFrom(publicPort));
}

} // namespace
