// A stop of the built program while it works: a conversion, two live
// sessions that are transcoding through Grallis and an analysis that hangs
// (the test-only marker plug-in). Quit from the status menu,
// SIGTERM and Ctrl-C (SIGINT), on the desktop (Xvfb, a private bus, a
// stand-in StatusNotifierWatcher) and headless: the process ends promptly,
// in order (exit status 0, no relauncher) and leaves no Grallis behind.

#include "DesktopSession.h"
#include "StatusNotifierWatcher.h"

#include "../../Server/Services/Server/StateStream.h"
#include "../../Server/Services/Server/TwoShareServer.h"

#include "Vornex/Foundation/Crypto.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

namespace {

using namespace QuillonProgramTest;
using DesktopTest::Watcher;
using DesktopTest::pumpUntil;

enum class Stop
{
	QUIT_MENU,
	TERMINATE,
	INTERRUPT
};

struct StopCase
{
	const char* name;
	bool desktop;
	Stop how;
};

std::ostream& operator<<(std::ostream& out, const StopCase& c)
{
	return out << c.name;
}

// The process must end within this long of the request. It is a bound on
// an event that comes in a second or two, generous for a loaded machine;
// a stop that waits on work it should end takes tens of seconds.
const int STOP_BOUND_MS = 8000;

bool alive(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string ignored;
	std::string comm;
	std::string state;
	return stat >> ignored >> comm >> state && state != "Z";
}

class ShutDown: public TwoShareServer, public ::testing::WithParamInterface<StopCase>
{
protected:
	void SetUp() override
	{
		prepareLibrary("shutdown");
		if (IsSkipped())
			return;
		if (GetParam().desktop)
		{
			session.reset(new DesktopTest::DesktopSession);
			if (!session->ready())
				GTEST_SKIP() << "no Xvfb or dbus-daemon";
			watcher.reset(new Watcher(session->bus()));
			ASSERT_TRUE(watcher->ready());
			// Not the first launch: no window opens by itself.
			Poco::File(env("XDG_CONFIG_HOME") + "/Quillon").createDirectories();
			Poco::FileOutputStream(env("XDG_CONFIG_HOME") + "/Quillon/UserDefaults.ini") << "[Quillon]\nhasLaunchedBefore=true\n";
		}
		::setenv("GST_PLUGIN_PATH", QUILLON_MARKER_PLUGIN_DIR, 1);
		std::ofstream(privateFolder + "/hang.mkv") << "QUILLON-TEST-HANG" << std::string(4096, 'x');
		QuillonTest::MediaSpec clip;
		clip.seconds = 120;
		clip.extraArguments = {"-preset", "ultrafast", "-g", "25"};
		QuillonTest::MediaMaker::make(videos + "/clip.mp4", clip);
	}

	void TearDown() override
	{
		TwoShareServer::TearDown();
		watcher.reset();
		session.reset();
	}

	bool startProgram()
		/// Headless or on the test's display; the ports from the log.
	{
		logStart = readFile(logFile).size();
		if (!GetParam().desktop)
			return start();
		quillon.reset(new QuillonProcess);
		if (!quillon->start())
			return false;
		std::vector<int> ports;
		const bool listening = pumpUntil([&]
		{
			const std::string log = ownLog();
			static const std::regex started("Started HTTP Server on port ([0-9]+)");
			ports.clear();
			for (std::sregex_iterator it(log.begin(), log.end(), started), end; it != end; ++it)
				ports.push_back(std::stoi((*it)[1]));
			return ports.size() >= 2 || quillon->exited();
		}, 90000);
		if (!listening || ports.size() < 2)
		{
			ADD_FAILURE() << "Quillon did not start: " << quillon->errors();
			return false;
		}
		localPort = ports[0];
		publicPort = ports[1];
		verification = verificationValue(dataFolder);
		const Json::Value state = jsonCall(localPort, "GetServerState", Json::Value(), verification, nullptr, "", "");
		serverId = state["serverInfo"]["id"].asString();
		salt = state["serverInfo"]["serverPasswordSalt"].asString();
		if (!pumpUntil([&] { return watcher->registered() || quillon->exited(); }, 60000))
		{
			ADD_FAILURE() << "The status item did not register: " << quillon->errors();
			return false;
		}
		return watcher->registered();
	}

	Json::Value callAs(const std::string& clientId, const std::string& method, const Json::Value& params)
	{
		Json::Value call(Json::objectValue);
		call["method"] = method;
		call["params"] = params;
		call["clientInfo"]["verification"] = verification;
		call["clientInfo"]["clientId"] = clientId;
		call["clientInfo"]["version"] = 210.0;
		call["clientInfo"]["userName"] = "master";
		call["clientInfo"]["password"] = Vornex::Foundation::Crypto::applyServerSalt(
			Vornex::Foundation::Crypto::encryptPassword("masterpw"), salt);
		return postJson(publicPort, call, 90);
	}

	Json::Value loadFolder(const std::string& share)
		/// The folder's children, analysed.
	{
		Json::Value params(Json::arrayValue);
		params[0]["itemId"] = itemId(share, "");
		params[0]["properties"]["LoadChildren"] = true;
		params[0]["properties"]["ChildrenDetailsLoadPolicy"] = 1;
		return callAs("shutdown-test", "loadItems", params);
	}

	Json::Value streams()
		/// The clip's analysed streams, by kind: "video" and "audio" names.
	{
		Json::Value names(Json::objectValue);
		const Json::Value answer = loadFolder(videosId);
		EXPECT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		for (const Json::Value& child: answer["result"][0]["children"])
		{
			for (const Json::Value& stream: child["mediaInfo"]["streams"])
			{
				const char* kind = stream["type"].asInt() == 1 ? "video" : stream["type"].asInt() == 2 ? "audio" : nullptr;
				if (kind && !names.isMember(kind))
					names[kind] = stream["name"];
			}
		}
		return names;
	}

	void startLiveSession(const std::string& clientId, const Json::Value& names)
		/// A transcoded session whose first segment is being made.
	{
		Json::Value params(Json::objectValue);
		params["itemId"] = itemId(videosId, "clip.mp4");
		params["videoProfiles"].append("variable-high-hd");
		params["videoStreamName"] = names["video"];
		params["audioStreamName"] = names["audio"];
		params["alternativeAudioProfiles"].append("128");
		params["encrypted"] = false;
		const Json::Value answer = callAs(clientId, "initPlayback", params);
		ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		const std::string id = answer["result"]["playbackId"].asString();
		// The segment request starts production; its answer is not awaited.
		const int port = publicPort;
		segments.push_back(std::async(std::launch::async, [port, id]
		{
			try
			{
				request(port, "GET", "/live-transcoding/segment/" + id + "/mx0-pl0/segment3.ts", "", false);
			}
			catch (std::exception&)
			{
			}
		}));
	}

	void startConversion(const Json::Value& names)
	{
		Json::Value params(Json::objectValue);
		params["itemId"] = itemId(videosId, "clip.mp4");
		params["videoProfile"] = "1024";
		params["audioProfile"] = "128";
		params["videoStreamName"] = names["video"];
		params["audioStreamName"] = names["audio"];
		const Json::Value answer = callAs("shutdown-test", "initConversion", params);
		ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
	}

	void stop()
	{
		switch (GetParam().how)
		{
		case Stop::QUIT_MENU:
		{
			const std::string menu = watcher->itemText("Menu");
			for (const auto& entry: watcher->menu(menu))
			{
				if (entry.second == "Quit Quillon")
					watcher->click(menu, entry.first);
			}
			break;
		}
		case Stop::TERMINATE:
			quillon->signal(SIGTERM);
			break;
		case Stop::INTERRUPT:
			quillon->signal(SIGINT);
			break;
		}
	}

	std::string ownLog() const
		/// The log of this run: the file may hold earlier runs of this
		/// test process.
	{
		const std::string whole = readFile(logFile);
		return whole.size() > logStart ? whole.substr(logStart) : std::string();
	}

	std::string serverLog() const
	{
		const std::string log = ownLog();
		return log.size() > 8000 ? log.substr(log.size() - 8000) : log;
	}

	std::unique_ptr<DesktopTest::DesktopSession> session;
	std::unique_ptr<Watcher> watcher;
	std::vector<std::future<void>> segments;
	std::size_t logStart = 0;
};

TEST_P(ShutDown, EndsPromptlyDuringAConversionAndTwoLiveSessions)
{
	ASSERT_TRUE(startProgram());
	const pid_t pid = quillon->pid();
	const Json::Value names = streams();
	ASSERT_TRUE(names.isMember("video") && names.isMember("audio")) << names.toStyledString();

	StateStream state(localPort);
	startConversion(names);
	startLiveSession("shutdown-a", names);
	startLiveSession("shutdown-b", names);
	// All three at work: the conversion has written, both sessions encode.
	ASSERT_TRUE(state.waitForItem("ConversionState.state", [](const Json::Value& s)
	{
		return s["bytesWritten"].asUInt64() > 0 && s["progress"].asDouble() > 0.02;
	}, 500)) << serverLog();
	std::vector<pid_t> encoders;
	ASSERT_TRUE(NetworkTest::waitFor([&] { return (encoders = grallisChildren(pid)).size() >= 1; }, 30000));
	// And an analysis that never returns by itself.
	std::future<void> hanging = std::async(std::launch::async, [this]
	{
		try
		{
			loadFolder(privateId);
		}
		catch (std::exception&)
		{
		}
	});
	ASSERT_TRUE(NetworkTest::waitFor([&] { return ownLog().find("hang marker: never returning") != std::string::npos; },
		30000)) << serverLog();

	const auto begin = std::chrono::steady_clock::now();
	stop();
	const bool ended = GetParam().desktop ? pumpUntil([&] { return quillon->exited(); }, 60000) : quillon->waitForExit(60000);
	const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
	ASSERT_TRUE(ended) << serverLog();
	RecordProperty("stopMilliseconds", static_cast<int>(took.count()));
	EXPECT_LT(took.count(), STOP_BOUND_MS) << serverLog();
	EXPECT_EQ(0, quillon->exitCode()) << quillon->errors();
	EXPECT_TRUE(launchersOf(pid).empty());
	for (pid_t encoder: encoders)
		EXPECT_TRUE(NetworkTest::waitFor([&] { return !alive(encoder); }, 5000)) << "Grallis " << encoder << " left behind";
	for (std::future<void>& segment: segments)
		segment.wait();
	hanging.wait();
}

INSTANTIATE_TEST_SUITE_P(Stops, ShutDown, ::testing::Values(
	StopCase{"HeadlessCtrlC", false, Stop::INTERRUPT},
	StopCase{"DesktopQuit", true, Stop::QUIT_MENU},
	StopCase{"DesktopSigterm", true, Stop::TERMINATE}),
	[](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace
