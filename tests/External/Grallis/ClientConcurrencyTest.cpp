// The encoder client against a stand-in program (grallis-double): restarts,
// end codes, oversized frames, a missing program, quitting at any moment.
// Every wait is bounded.

#include "External/Client.h"

#include "Vornex/Tindral/External/Logging.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace Vornex::Tindral::External;

namespace {

// Runs a Client against the double, whose first argument picks what it does, and judges the
// outcome by launch counts, pids, failed streams and log text. The fixture sends the log to a file
// in its own directory before each test body, and the tests poll that file or the client through
// waitUntil, since launches and ends happen beside the test's thread.
const std::string DOUBLE = std::string(QUILLON_BINARY_DIR) + "/bin/grallis-double";

// The condition is checked before the clock, so one that already holds costs no sleep. It runs
// again every 10 ms and may have side effects.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

class EncoderClient: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		Logging::init(logPath);
	}

	std::string log() const
	{
		std::ifstream in(logPath);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

	static std::size_t count(const std::string& text, const std::string& what)
	{
		std::size_t n = 0;
		for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
			++n;
		return n;
	}

	// Must stay declared before logPath, whose initialiser calls dir.file().
	QuillonTest::TempDir dir{"client"};
	std::string logPath = dir.file("encoding-client.log");
};

// Makes the client know a stream without any media: an end-of-stream atom carrying the name is
// enough for isStreamFailed to be asked about it.
void openStream(Client& client, const std::string& name)
{
	client.pushAtom(new EndOfStreamAtom(name), true, false);
}

} // namespace

TEST_F(EncoderClient, ArgumentsWithSpacesAreQuoted)
{
	const std::vector<std::string> quoted = EncoderProcess::quoteArguments({"/a b/c", "/plain", "\"/x y\"", ""});
	EXPECT_EQ((std::vector<std::string>{"\"/a b/c\"", "/plain", "\"/x y\"", ""}), quoted);
}

TEST_F(EncoderClient, EndCodeZeroRestartsWithBackOffAndFortyTwoDoesNot)
{
	{
		Client client(DOUBLE, {"exit:0"});
		client.start(true);
		// Four launches have three restarts between them, enough for both the 100 ms and the 400
		// ms line to be logged.
		EXPECT_TRUE(waitUntil([&] { return client.launchCount() >= 4; }));
		client.quit();
	}
	const std::string text = log();
	EXPECT_GE(count(text, "Starting " + DOUBLE + " (exit:0)"), 4u);
	EXPECT_NE(std::string::npos, text.find("return code: 0"));
	EXPECT_NE(std::string::npos, text.find("Restarting " + DOUBLE + " in 100 ms"));
	EXPECT_NE(std::string::npos, text.find("Restarting " + DOUBLE + " in 400 ms")) << "quick failures back off";
	// The name has 19 characters, so five spaces pad it to 24 and a sixth separates it from the
	// level.
	EXPECT_NE(std::string::npos, text.find("rpc.encoder-process      [I] Starting")) << "source padded to 24";
	EXPECT_EQ(100, Client::restartDelayMs(1));
	EXPECT_EQ(10000, Client::restartDelayMs(50));

	Client client(DOUBLE, {"exit:42"});
	client.start(true);
	EXPECT_TRUE(waitUntil([&] { return log().find("ended with code 42: not started again") != std::string::npos; }));
	// Longer than the first restart delay of 100 ms, so a wrongly planned restart would show in
	// the launch count.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(1, client.launchCount());
	openStream(client, "after");
	EXPECT_TRUE(client.isStreamFailed("after")) << "nothing will serve it";
	const auto start = std::chrono::steady_clock::now();
	client.quit();
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "quit after a final end";
}

TEST_F(EncoderClient, OversizedFrameIsSkippedAndTheNextOneRead)
{
	Client client(DOUBLE, {"frames", "s"});
	client.start(true);
	openStream(client, "s");
	EXPECT_TRUE(waitUntil([&] { return client.isStreamFailed("s"); })) << "the close behind the big frame arrived";
	client.quit();
	EXPECT_NE(std::string::npos, log().find("The encoder closed stream s"));
}

TEST_F(EncoderClient, TheProgramsEndFailsOpenStreamsAndNewOnesGoToTheNextProgram)
{
	Client client(DOUBLE, {"wait"});
	client.start(true);
	ASSERT_TRUE(client.waitForRunning(10000));
	openStream(client, "old");
	// Read only after waitForRunning: with a pid of 0, kill would signal the test's own process
	// group.
	const pid_t first = client.currentPid();
	ASSERT_EQ(0, ::kill(first, SIGKILL));
	EXPECT_TRUE(waitUntil([&] { return client.isStreamFailed("old"); }));
	// Between two programs the pid can be 0, so being different from the first is not enough.
	EXPECT_TRUE(waitUntil([&] { return client.currentPid() > 0 && client.currentPid() != first; }));
	openStream(client, "new");
	EXPECT_FALSE(client.isStreamFailed("new"));
	EXPECT_EQ(2, client.launchCount());
	client.quit();
	EXPECT_EQ(0, client.currentPid());
	// 128 plus 9, the number of SIGKILL.
	EXPECT_NE(std::string::npos, log().find("return code: 137"));
}

TEST_F(EncoderClient, AMissingProgramFailsStreamsAtOnce)
{
	Client client(dir.file("no-such-program"), {"a"});
	client.start(true);
	EXPECT_TRUE(waitUntil([&] { return log().find("Launching process ended with exception") != std::string::npos; }));
	// Each poll opens the stream again, until the client reports it failed.
	EXPECT_TRUE(waitUntil([&]
	{
		openStream(client, "m");
		return client.isStreamFailed("m");
	}));
	client.quit();
}

TEST_F(EncoderClient, QuitAtAnyMomentLeavesNoProgram)
{
	const int delays[] = {0, 1, 5, 20, 60, 120, 250};
	for (int delay : delays)
	{
		// The odd delays, 1 and 5, get a program that ends by itself, so quit may meet a restart;
		// the others get one that stays.
		Client client(DOUBLE, {delay % 2 ? "exit:0" : "wait"});
		client.start(true);
		std::this_thread::sleep_for(std::chrono::milliseconds(delay));
		const pid_t pid = client.currentPid();
		const auto start = std::chrono::steady_clock::now();
		client.quit();
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(Client::QUIT_GRACE_MS / 1000 + 2));
		EXPECT_EQ(0, client.currentPid());
		// No program may have been launched yet, and kill(0, 0) would succeed on the test's own
		// group.
		if (pid > 0)
		{
			// Signal 0 only asks whether the pid exists. An ended but unreaped child still does,
			// so this also requires that quit has reaped it.
			EXPECT_NE(0, ::kill(pid, 0)) << "the program is gone (delay " << delay << ")";
		}
	}
}
