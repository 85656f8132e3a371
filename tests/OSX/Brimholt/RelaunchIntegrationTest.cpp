// The built Quillon and its relauncher: a killed Quillon comes back with
// its restart count, too many quick restarts end the loop, an orderly stop
// is not followed by a restart, and a second copy quits.

#include "../../Server/Services/Server/QuillonProcess.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/prctl.h>

namespace {

using namespace QuillonProgramTest;

// A process counts when its status file names our pid as parent, it is not a zombie, and its first
// command-line word equals program exactly. The result is a snapshot, so callers that wait for a
// change must scan again.
std::vector<pid_t> childrenRunning(const std::string& program)
	/// Our children (restarted copies end up here: we are a subreaper)
	/// whose program is program.
{
	std::vector<pid_t> result;
	DIR* proc = ::opendir("/proc");
	while (proc)
	{
		dirent* entry = ::readdir(proc);
		if (!entry)
			break;
		const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
		// atoi gives 0 for entries such as "self" or "meminfo", which are no processes.
		if (pid <= 0)
			continue;
		const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
		// The closing newline makes the match exact: parent 12 must not match "PPid:\t123".
		const std::string parent = "PPid:\t" + std::to_string(::getpid()) + "\n";
		const std::vector<std::string> words = commandLine(pid);
		if (status.find(parent) != std::string::npos && status.find("State:\tZ") == std::string::npos
			&& !words.empty() && words[0] == program)
			result.push_back(pid);
	}
	if (proc)
		::closedir(proc);
	return result;
}

// Collects children that have already ended. waitpid gives 0 while the remaining children still
// run and -1 when there are none, so the loop ends without blocking in both cases.
void reapAll()
{
	while (::waitpid(-1, nullptr, WNOHANG) > 0)
	{
	}
}

class Relaunch: public ::testing::Test
{
protected:
	// The settings must be on disk before a test body starts the program. As subreaper we become
	// the parent of orphaned descendants, which lets childrenRunning find a restarted copy and
	// waitpid collect it. A skip returns at once, and the test body is then not run.
	void SetUp() override
	{
		if (!Poco::File(QuillonProcess::binary()).exists())
			GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
		::prctl(PR_SET_CHILD_SUBREAPER, 1);
		::unsetenv("DISPLAY");
		::unsetenv("WAYLAND_DISPLAY");
		const std::string dataFolder = env("XDG_DATA_HOME") + "/Quillon";
		Poco::File(dataFolder).createDirectories();
		Poco::FileOutputStream out(dataFolder + "/Application.prefs");
		// Port mapping off: no NAT-PMP or SSDP to the host's gateway.
		out << "\"InitialPort\" : " << findQuietPorts(2) << ",\n\"UseCustomInitialPort\" : true,\n\"PortMapping\" : false\n";
	}

	void TearDown() override
	{
		// childrenRunning leaves zombies out, so reapAll is still needed afterwards for those that
		// ended earlier.
		for (pid_t pid: childrenRunning(QuillonProcess::binary()))
		{
			killWithoutRestart(pid);
			::waitpid(pid, nullptr, 0);
		}
		reapAll();
	}
};

TEST_F(Relaunch, AKilledQuillonComesBackWithItsCountAndAnOrderlyStopDoesNot)
{
	QuillonProcess first;
	ASSERT_TRUE(first.start());
	ASSERT_TRUE(first.waitForOutput("Public server:", 60000)) << first.output() << first.errors();
	std::vector<pid_t> launchers = launchersOf(first.pid());
	ASSERT_EQ(1u, launchers.size());
	const std::vector<std::string> launcherWords = commandLine(launchers[0]);
	// Word 1 is the program to start again, word 3 the restart count and word 4 the time of the
	// first start. The time is kept as text because it must come back unchanged in "-lastTime=".
	ASSERT_EQ(5u, launcherWords.size());
	EXPECT_EQ(QuillonProcess::binary(), launcherWords[1]);
	EXPECT_EQ("0", launcherWords[3]);
	const std::string firstTime = launcherWords[4];

	// kill -9: a new Quillon within 5 s, told the count and the first start.
	::kill(first.pid(), SIGKILL);
	ASSERT_TRUE(first.waitForExit(10000));
	std::vector<pid_t> restarted;
	// Each poll overwrites restarted, so the checks below use the scan that ended the wait.
	EXPECT_TRUE(NetworkTest::waitFor([&] { return !(restarted = childrenRunning(QuillonProcess::binary())).empty(); }, 5000));
	ASSERT_EQ(1u, restarted.size());
	const std::vector<std::string> words = commandLine(restarted[0]);
	ASSERT_EQ(3u, words.size());
	// The count travels in steps: the first relauncher holds 0 and passes "-retry=0", and the
	// restarted copy gives its own relauncher 1.
	EXPECT_EQ("-retry=0", words[1]);
	EXPECT_EQ("-lastTime=" + firstTime, words[2]);
	// It serves (its output goes on in the first one's file) and its
	// relauncher was handed the count 1.
	EXPECT_TRUE(NetworkTest::waitFor([&] {
		const std::string text = first.output();
		// The positions differ only when the text occurs twice, once from each copy. With no
		// occurrence both are npos and the wait goes on.
		return text.find("Public server:") != text.rfind("Public server:");
	}, 60000)) << first.output() << first.errors();
	launchers = launchersOf(restarted[0]);
	ASSERT_EQ(1u, launchers.size());
	EXPECT_EQ("1", commandLine(launchers[0])[3]);

	// SIGTERM: an orderly stop, its relauncher goes with it, no restart.
	::kill(restarted[0], SIGTERM);
	int status = 0;
	// No QuillonProcess holds the restarted copy, so its status is collected here directly.
	// WIFEXITED is false for a process that the signal itself killed, which tells an orderly stop
	// from a plain death.
	ASSERT_EQ(restarted[0], ::waitpid(restarted[0], &status, 0));
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	// That nothing happens cannot be waited for, so a restart gets a fixed time to show itself.
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	EXPECT_TRUE(childrenRunning(QuillonProcess::binary()).empty());
	EXPECT_TRUE(launchersOf(restarted[0]).empty());
}

TEST_F(Relaunch, TheFifthQuickRestartIsRefused)
{
	QuillonProcess quillon;
	char lastTime[64];
	// A start 10 s ago with "-retry=4" counts as restart 5, as in RestartGuardTest; 30 s or more
	// would reset the count to 0. The %f format writes plain decimals, not an exponent.
	std::snprintf(lastTime, sizeof(lastTime), "-lastTime=%f",
		std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - 10.0);
	ASSERT_TRUE(quillon.start({}, {"-retry=4", lastTime}));
	ASSERT_TRUE(quillon.waitForExit(20000));
	EXPECT_EQ(1, quillon.exitCode());
	EXPECT_NE(std::string::npos, quillon.errors().find("Too many restarts of Quillon\ndetected.")) << quillon.errors();
	EXPECT_NE(std::string::npos, quillon.errors().find("Server will NOT start again automatically.")) << quillon.errors();
	EXPECT_TRUE(launchersOf(quillon.pid()).empty());
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	EXPECT_TRUE(childrenRunning(QuillonProcess::binary()).empty());
}

TEST_F(Relaunch, ASecondCopyQuitsAndLeavesTheFirstRunning)
{
	QuillonProcess first;
	ASSERT_TRUE(first.start());
	ASSERT_TRUE(first.waitForOutput("Public server:", 60000)) << first.output() << first.errors();

	QuillonProcess second;
	second.setFiles("second");
	ASSERT_TRUE(second.start());
	ASSERT_TRUE(second.waitForExit(20000));
	EXPECT_EQ(1, second.exitCode());
	EXPECT_NE(std::string::npos, second.errors().find("Another copy of Quillon is already running.\nThis copy will now quit."))
		<< second.errors();
	EXPECT_FALSE(first.exited());
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	// Exactly one: 0 would mean that the first copy went too, 2 that the second was started again.
	EXPECT_EQ(1u, childrenRunning(QuillonProcess::binary()).size());

	first.signal(SIGINT);
	EXPECT_TRUE(first.waitForExit(30000));
	EXPECT_EQ(0, first.exitCode());
}

TEST_F(Relaunch, TheLauncherRefusesTooFewArguments)
{
	const std::string launcher = std::string(QUILLON_BINARY_DIR) + "/bin/Resources/bin/QuillonLauncher";
	const std::string output = env("HOME") + "/launcher.err";
	// Four words with the program name, one fewer than the five a working relauncher has in the
	// first test. posix_spawn wants non-const pointers and a null at the end.
	std::vector<char*> argv = {const_cast<char*>(launcher.c_str()), const_cast<char*>("/x"), const_cast<char*>("1"),
		const_cast<char*>("2"), nullptr};
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	// Descriptor 2 of the child goes to a file, from which the error text is read once it has
	// ended.
	posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	pid_t pid = -1;
	// posix_spawn returns the error number itself, so 0 is success.
	ASSERT_EQ(0, posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ));
	posix_spawn_file_actions_destroy(&actions);
	int status = 0;
	ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
	EXPECT_NE(std::string::npos, readFile(output).find("Error: invalid number of arguments"));
}

} // namespace
