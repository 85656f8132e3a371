// The built program in a LAN namespace behind a router namespace that runs
// miniupnpd, with avahi-daemon on a private bus: the DNS-SD announcement,
// port mapping seen on the state stream and on the router, the restart when
// the default route comes back, and stops that do not wait for the gateway.

#include "QuillonProcess.h"
#include "StateStream.h"

#include "../../Core/Network/NetnsTestSupport.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <json/writer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace QuillonProgramTest;
using QuillonTest::TestAvahi;
using QuillonTest::TestRouterLan;

// SetUp writes this port into the preferences. startProgram then expects it on the "Public" line,
// and the tests look for it in the router's table and the DNS-SD answer.
const int PUBLIC_PORT = 45633;

class QuillonReachability: public ::testing::Test
{
protected:
	void SetUp() override
	{
		if (!Poco::File(QuillonProcess::binary()).exists())
			GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
		if (!net.ready())
			GTEST_SKIP() << net.whyNot();
		dataFolder = env("XDG_DATA_HOME") + "/Quillon";
		logFile = env("XDG_STATE_HOME") + "/Quillon/Logs/server.log";
		Poco::File(dataFolder).createDirectories();
		Poco::FileOutputStream out(dataFolder + "/Application.prefs");
		out << "\"InitialPort\" : " << PUBLIC_PORT << ",\n\"UseCustomInitialPort\" : true\n";
	}

	void startProgram()
		/// In the LAN: the program's sockets, routes and gateway are the LAN's.
	{
		// A child process inherits the network namespace of the thread that spawns it, so the LAN
		// has to be entered before start().
		TestRouterLan::InLan lan(net);
		ASSERT_TRUE(lan.entered());
		ASSERT_TRUE(quillon.start());
		// waitForOutput also returns when the program exits, so an early crash fails here without
		// using up the 60 seconds.
		ASSERT_TRUE(quillon.waitForOutput("Public server:", 60000)) << quillon.output() << quillon.errors();
		localPort = quillon.port("Local");
		ASSERT_EQ(PUBLIC_PORT, quillon.port("Public"));
		// The value is derived from the certificate in the data folder and is empty when that
		// cannot be read, so it is taken only once the server is up.
		verification = verificationValue(dataFolder);
	}

	// exitCode() is -1 after death by a signal, so 0 shows that the program handled SIGTERM and
	// ended by itself. The successful wait also reaps the child, which leaves the destructor
	// nothing to kill.
	void stopProgram()
	{
		quillon.signal(SIGTERM);
		ASSERT_TRUE(quillon.waitForExit(30000));
		EXPECT_EQ(0, quillon.exitCode());
	}

	Json::Value call(const std::string& method)
		/// A control method on the local server, from inside the LAN.
	{
		Json::Value envelope(Json::objectValue);
		envelope["method"] = method;
		envelope["clientInfo"]["verification"] = verification;
		envelope["clientInfo"]["clientId"] = "reachability-test";
		TestRouterLan::InLan lan(net);
		return parse(request(localPort, "POST", "/json-1.0", Json::FastWriter().write(envelope)).body);
	}

	// Returns standard output only. {"upnpc", "-l"} becomes "ip netns exec <lan> timeout 20 upnpc
	// -l", so a command that hangs is ended after 20 seconds.
	std::string inLan(const std::vector<std::string>& command)
	{
		std::vector<std::string> arguments = {"netns", "exec", net.lanName(), "timeout", "20"};
		arguments.insert(arguments.end(), command.begin(), command.end());
		return QuillonTest::runCommand("ip", arguments).out;
	}

	// Reads the log afresh on each call, so that waitFor can poll it; a missing file counts as 0.
	int logCount(const std::string& text)
	{
		const std::string log = readFile(logFile);
		int count = 0;
		for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
			++count;
		return count;
	}

	// The whole description must match, not just its beginning, and the router's WAN address must
	// be the only interface. The size is checked before element 0 is read.
	static bool mappedBy(const Json::Value& item, const std::string& description)
	{
		return item["Status"].asString() == "MAPPING_SUCCEEDED" && item["Description"].asString() == description &&
			item["RemotePort"].asInt() == PUBLIC_PORT && item["Interfaces"].size() == 1 &&
			item["Interfaces"][0].asString() == TestRouterLan::wanAddress();
	}

	// Members are destroyed in reverse order: the program is killed first, while its network and
	// the folder still exist.
	QuillonTest::TempDir folder{"reachability"};
	TestRouterLan net{folder.path()};
	QuillonProcess quillon;
	std::string dataFolder;
	std::string logFile;
	std::string verification;
	int localPort = -1;
};

const char NAT_PMP_MAPPED[] = "NAT-PMP port mapping succeeded. Server should be accessible from the internet.";

} // namespace

TEST_F(QuillonReachability, AnnouncedMappedByNatPmpAndRestartedWhenTheRouteReturns)
{
	ASSERT_TRUE(net.startMiniupnpd());
	TestAvahi avahi(folder.path(), net.lanName(), "lan0");
	if (!avahi.ready())
		GTEST_SKIP() << avahi.whyNot();
	startProgram();
	const std::string id = call("GetServerState")["serverInfo"]["id"].asString();
	ASSERT_FALSE(id.empty());

	// The loopback state stream starts with the port-mapping item, then
	// follows it to the mapping.
	TestRouterLan::InLan lan(net);
	// The LAN stays entered until the test ends, so the stream and the avahi-browse runs below
	// work inside it too.
	StateStream stream(localPort);
	ASSERT_EQ(200, stream.status());
	const Json::Value first = stream.nextUpdate();
	ASSERT_TRUE(first.isMember("PortMappingState")) << first.toStyledString();
	for (const char* member: {"class", "Status", "RemotePort", "Description", "Interfaces"})
		EXPECT_TRUE(first["PortMappingState"].isMember(member)) << member;
	// The mapping may already be complete in the first update; the stream is then not asked to
	// wait for another one.
	EXPECT_TRUE(mappedBy(first["PortMappingState"], NAT_PMP_MAPPED) ||
		stream.waitForItem("PortMappingState", [](const Json::Value& item) { return mappedBy(item, NAT_PMP_MAPPED); }));
	EXPECT_NE(std::string::npos, inLan({"upnpc", "-l"}).find(std::to_string(PUBLIC_PORT) + "->" + TestRouterLan::lanAddress()));

	// DNS-SD: the public id, the port and the three TXT entries.
	const std::string browsed = QuillonTest::runCommand("timeout", {"20", "avahi-browse", "-rpt", "_brimholt._tcp"}).out;
	// The -p output separates its fields with semicolons, and the server's public id is the
	// service name.
	EXPECT_NE(std::string::npos, browsed.find(";" + id + ";_brimholt._tcp;local;")) << browsed;
	EXPECT_NE(std::string::npos, browsed.find(";" + std::to_string(PUBLIC_PORT) + ";")) << browsed;
	EXPECT_NE(std::string::npos, browsed.find("\"Name=")) << browsed;
	EXPECT_NE(std::string::npos, browsed.find("\"OS=M\"")) << browsed;
	std::smatch hash;
	EXPECT_TRUE(std::regex_search(browsed, hash, std::regex("\"CHash=[0-9a-f]{40}\""))) << browsed;

	// The default route goes and comes back: one restart, one new mapping.
	ASSERT_EQ(1, logCount("Setting up port mapping"));
	ASSERT_TRUE(net.setLanDefaultRoute(false));
	// Keeps the route away for a while, so that the program can notice the loss before it returns.
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	ASSERT_TRUE(net.setLanDefaultRoute(true));
	EXPECT_TRUE(NetworkTest::waitFor([&] { return logCount("NAT-PMP port mapping succeeded") >= 2; }, 30000))
		<< readFile(logFile);
	// Leaves time for a surplus restart to show up in the log as a third set-up.
	std::this_thread::sleep_for(std::chrono::seconds(3));
	EXPECT_EQ(2, logCount("Setting up port mapping"));

	// "StopPortMapping": stopped, and gone from the router.
	EXPECT_EQ(0, call("StopPortMapping")["errorCode"].asInt());
	EXPECT_TRUE(stream.waitForItem("PortMappingState", [](const Json::Value& item)
	{
		return item["Status"].asString() == "MAPPING_STOPPED" && item["RemotePort"].asInt() == 0;
	}));
	EXPECT_EQ(std::string::npos, inLan({"upnpc", "-l"}).find(std::to_string(PUBLIC_PORT) + "->"));

	stopProgram();
	const std::string after = QuillonTest::runCommand("timeout", {"20", "avahi-browse", "-rpt", "_brimholt._tcp"}).out;
	const std::size_t last = after.rfind(";" + id + ";");
	// avahi-browse starts a line with '-' when a service disappears. The id may be absent, or its
	// last line must be such a removal. On the first line rfind gives npos, and npos + 1 wraps to
	// 0, the start of the text.
	EXPECT_TRUE(last == std::string::npos || after[after.rfind('\n', last) + 1] == '-') << after;
}

TEST_F(QuillonReachability, MappedByUpnpWhenNatPmpIsOffAndReusedAfterACrash)
{
	TestRouterLan::GatewayOptions options;
	// Without NAT-PMP on the gateway, only UPnP can produce the mapping.
	options.natPmp = false;
	ASSERT_TRUE(net.startMiniupnpd(options));
	startProgram(); // no DNS-SD daemon: the server runs on without it
	const std::string description = "Quillon at " + TestRouterLan::lanAddress() + ":" + std::to_string(PUBLIC_PORT);
	EXPECT_TRUE(NetworkTest::waitFor([&] { return logCount("UPnP port mapping succeeded") >= 1; }, 60000))
		<< readFile(logFile);
	EXPECT_NE(std::string::npos, inLan({"upnpc", "-l"}).find(description));
	EXPECT_EQ("eServerRunning", call("GetServerState")["result"].asString());

	// Killed, the mapping stays; the next run finds and reuses it.
	quillon.signal(SIGKILL);
	// signal(SIGKILL) ends the relauncher first, so no copy comes back by itself. The old process
	// must be reaped here before start() overwrites its pid.
	ASSERT_TRUE(quillon.waitForExit(10000));
	// start() truncates the output files, so the "Public server:" line of the killed run cannot
	// satisfy the wait.
	startProgram();
	EXPECT_TRUE(NetworkTest::waitFor([&] { return logCount("Port forwarding not needed") >= 1; }, 60000))
		<< readFile(logFile);
	const std::string table = inLan({"upnpc", "-l"});
	// The first and last positions differ if the second run added another entry with this
	// description.
	EXPECT_EQ(table.find(description), table.rfind(description)) << table;
	stopProgram();
}

TEST_F(QuillonReachability, StopPortMappingDoesNotWaitForAGatewayThatIsSilent)
{
	TestRouterLan::GatewayOptions options;
	options.natPmp = false;
	ASSERT_TRUE(net.startMiniupnpd(options));
	// The daemon runs, but UPnP discovery over UDP 1900 gets no answer, which keeps the program
	// waiting.
	ASSERT_TRUE(net.dropInRouter("udp", "1900"));
	startProgram();
	EXPECT_TRUE(NetworkTest::waitFor([&] { return logCount("trying UPnP port mapping") >= 1; }, 30000));
	// Puts the stop in the middle of the search, not before it has begun.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	const auto started = std::chrono::steady_clock::now();
	EXPECT_EQ(0, call("StopPortMapping")["errorCode"].asInt());
	// Only the answer to the call has to come within a second; the mapping work gets up to 5
	// seconds more to log its end.
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
	EXPECT_TRUE(NetworkTest::waitFor([&] { return logCount("Port mapping has been interrupted") >= 1 ||
		readFile(logFile).find("Stopping port mapping") != std::string::npos; }, 5000)) << readFile(logFile);
	stopProgram();
}
