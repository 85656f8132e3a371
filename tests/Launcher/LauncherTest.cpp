// The relauncher's arguments, the restart command line and the wait for the
// watched process.

#include "Launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Quillon::Launcher;

TEST(Launcher, ReadsFourArgumentsAndIgnoresTheRest)
{
	const char* three[] = {"QuillonLauncher", "/x/Quillon", "12", "0"};
	Launcher::Arguments arguments;
	EXPECT_FALSE(Launcher::parse(4, three, arguments));

	const char* five[] = {"QuillonLauncher", "~/bin/Quillon", "123abc", "2", "1400000000.5", "extra"};
	ASSERT_TRUE(Launcher::parse(6, five, arguments));
	EXPECT_EQ("~/bin/Quillon", arguments.path);
	EXPECT_EQ(123, arguments.pid);
	EXPECT_EQ(2, arguments.count);
	EXPECT_DOUBLE_EQ(1400000000.5, arguments.lastTime);

	const char* letters[] = {"QuillonLauncher", "/x/Quillon", "abc", "x", "y"};
	ASSERT_TRUE(Launcher::parse(5, letters, arguments));
	EXPECT_EQ(0, arguments.pid);
	EXPECT_EQ(0, arguments.count);
}

TEST(Launcher, RestartArgumentsPassCountAndTimeOnUnchanged)
{
	Launcher::Arguments arguments;
	arguments.path = "~/Quillon";
	arguments.count = 2;
	arguments.lastTime = 1400000000.5;
	const std::vector<std::string> words = Launcher::restartArguments(arguments);
	ASSERT_EQ(3u, words.size());
	EXPECT_EQ(std::string(std::getenv("HOME")) + "/Quillon", words[0]);
	EXPECT_EQ("-retry=2", words[1]);
	EXPECT_EQ("-lastTime=1400000000.500000", words[2]);
	EXPECT_EQ("/abs/Quillon", Launcher::expandHome("/abs/Quillon"));
}

TEST(Launcher, WaitEndsWhenTheProcessEnds)
{
	// A process that is gone: at once.
	const pid_t gone = ::fork();
	if (gone == 0)
		::_exit(0);
	::waitpid(gone, nullptr, 0);
	auto start = std::chrono::steady_clock::now();
	Launcher::waitForExit(gone);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

	// A process that lives on a while: once it has ended, not before.
	const pid_t child = ::fork();
	if (child == 0)
	{
		::usleep(700 * 1000);
		::_exit(0);
	}
	start = std::chrono::steady_clock::now();
	Launcher::waitForExit(child);
	const auto waited = std::chrono::steady_clock::now() - start;
	EXPECT_GE(waited, std::chrono::milliseconds(600));
	EXPECT_LT(waited, std::chrono::seconds(20));
	::waitpid(child, nullptr, 0);
}

} // namespace
