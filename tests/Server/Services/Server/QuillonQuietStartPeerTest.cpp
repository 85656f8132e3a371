// A first start and stop of the built program with the default build
// settings in a network namespace with loopback only: no DNS-SD daemon, no
// router, placeholder service hosts. Nothing of that is an error: the log
// and standard error hold no ERROR line, the services that have no host
// say once that they are off, and the missing daemon and router are one
// warning each. And a stop while the service hosts that are set never
// answer does not wait for them.

#include "QuillonProcess.h"

#include "../../../Networking/XMPP/ProsodyPeer.h"

#include <Poco/File.h>
#include <Poco/Net/ServerSocket.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace QuillonProgramTest;

int count(const std::string& text, const std::string& needle)
{
	int n = 0;
	for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
		++n;
	return n;
}

std::string linesHolding(const std::string& text, const std::string& needle)
{
	std::istringstream lines(text);
	std::string found;
	for (std::string line; std::getline(lines, line);)
	{
		if (line.find(needle) != std::string::npos)
			found += line + "\n";
	}
	return found;
}

} // namespace

TEST(QuillonQuietStart, AFreshStartAndStopWithoutServicesLogsNoError)
{
	if (!Poco::File(QuillonProcess::binary()).exists())
		GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
	std::string whyNot;
	if (!XMPPTest::enterPrivateNetwork(whyNot))
		GTEST_SKIP() << whyNot;
	// A fresh HOME: no settings at all, so every default holds.
	ASSERT_FALSE(Poco::File(env("XDG_DATA_HOME") + "/Quillon/Application.prefs").exists());

	QuillonProcess quillon;
	ASSERT_TRUE(quillon.start({}, {"--headless"}));
	ASSERT_TRUE(quillon.waitForOutput("Public server:", 90000)) << quillon.output() << quillon.errors();
	const std::string logFile = env("XDG_STATE_HOME") + "/Quillon/Logs/server.log";
	// The network set-up has run once it has given up on the router.
	ASSERT_TRUE(NetworkTest::waitFor([&] { return readFile(logFile).find("No router that maps ports") != std::string::npos; },
		30000)) << readFile(logFile);
	quillon.signal(SIGTERM);
	ASSERT_TRUE(quillon.waitForExit(30000));
	EXPECT_EQ(0, quillon.exitCode());

	const std::string log = readFile(logFile);
	EXPECT_EQ("", linesHolding(log, " ERROR "));
	EXPECT_EQ("", linesHolding(quillon.errors(), " ERROR ")) << "standard error";
	EXPECT_EQ(std::string::npos, quillon.errors().find("*** WARNING ***")) << quillon.errors();
	for (const char* off: {"Tracker service is off", "XMPP rendezvous is off", "External address look-up and connection test are off",
		"No DNS-SD daemon answers", "No router that maps ports answers"})
		EXPECT_EQ(1, count(log, off)) << off << "\n" << log;
	// Off means off: nothing else about those services, and no request.
	EXPECT_EQ(linesHolding(log, "Tracker service is off"), linesHolding(log, "core.trackerService"));
	EXPECT_EQ(linesHolding(log, "XMPP rendezvous is off"), linesHolding(log, "core.xmppservices"));
	for (const char* quiet: {"Server pin", "service.invalid", "tracker service"})
		EXPECT_EQ("", linesHolding(log, quiet)) << quiet;
}

TEST(QuillonQuietStart, AStopDoesNotWaitForServiceHostsThatNeverAnswer)
{
	if (!Poco::File(QuillonProcess::binary()).exists())
		GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
	std::string whyNot;
	if (!XMPPTest::enterPrivateNetwork(whyNot))
		GTEST_SKIP() << whyNot;
	// Hosts that take connections and never say a word: the service host
	// ("/resolve" on 1112), the tracker configuration and the server list.
	Poco::Net::ServerSocket serviceHost(Poco::Net::SocketAddress("127.0.0.1", 1112));
	Poco::Net::ServerSocket configurationHost(Poco::Net::SocketAddress("127.0.0.1", 0));
	Poco::Net::ServerSocket listHost(Poco::Net::SocketAddress("127.0.0.1", 0));
	const std::string dataFolder = env("XDG_DATA_HOME") + "/Quillon";
	Poco::File(dataFolder).createDirectories();
	QuillonTest::writeFile(dataFolder + "/Application.prefs",
		"\"ExternalAccess\" : true,\n\"PortMapping\" : false,\n\"ServiceHost\" : \"127.0.0.1\",\n"
		"\"TrackerConfigurationURL\" : \"http://127.0.0.1:" + std::to_string(configurationHost.address().port()) + "/t.plist\",\n"
		"\"XMPPServerListURL\" : \"https://127.0.0.1:" + std::to_string(listHost.address().port()) + "/list.txt\"\n");

	QuillonProcess quillon;
	ASSERT_TRUE(quillon.start({}, {"--headless"}));
	ASSERT_TRUE(quillon.waitForOutput("Public server:", 90000)) << quillon.output() << quillon.errors();
	// The network set-up waits for the external-address look-up.
	ASSERT_TRUE(serviceHost.poll(Poco::Timespan(30, 0), Poco::Net::Socket::SELECT_READ));

	const auto begin = std::chrono::steady_clock::now();
	quillon.signal(SIGTERM);
	// Each call would wait up to 60 s (10 s for the list), and the stop
	// used to wait for several in turn.
	ASSERT_TRUE(quillon.waitForExit(40000));
	const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
	RecordProperty("stopMilliseconds", static_cast<int>(took.count()));
	EXPECT_LT(took.count(), 15000);
	EXPECT_EQ(0, quillon.exitCode());
	const std::string log = readFile(env("XDG_STATE_HOME") + "/Quillon/Logs/server.log");
	EXPECT_EQ("", linesHolding(log, " ERROR ")) << "an aborted call is no error";
}
