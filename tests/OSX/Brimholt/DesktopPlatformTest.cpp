// The desktop services under the application: the login item's autostart
// entry, the user defaults, the single-instance lock and the call queue.

#include "UI/OperationQueue.h"

#include "Vornex/Platform/LoginItem.h"
#include "Vornex/Platform/SingleInstance.h"
#include "Vornex/Platform/UserDefaults.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string env(const char* name)
{
	const char* value = std::getenv(name);
	return value ? value : "";
}

std::string readFile(const std::string& path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

mode_t modeOf(const std::string& path)
{
	struct stat info;
	return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

TEST(LoginItem, OnlyAnEntryThatStartsThisProgramCounts)
{
	const std::string program = env("HOME") + "/my apps/Quil\"lon";
	Vornex::Platform::LoginItem item(program);
	const std::string entry = item.entryPath();
	EXPECT_FALSE(item.startAtLogin());

	ASSERT_TRUE(item.setStartAtLogin(true));
	EXPECT_TRUE(item.startAtLogin());
	EXPECT_EQ(0600u, modeOf(entry));
	EXPECT_NE(std::string::npos, readFile(entry).find("Exec=\"")) << readFile(entry);

	// Another copy's entry, or one that is hidden, is not ours.
	Poco::FileOutputStream(entry) << "[Desktop Entry]\nType=Application\nExec=/opt/other/Quillon\n";
	EXPECT_FALSE(item.startAtLogin());
	ASSERT_TRUE(item.setStartAtLogin(false));
	EXPECT_TRUE(Poco::File(entry).exists()); // left alone
	Poco::FileOutputStream(entry) << Vornex::Platform::LoginItem::entryText(program) << "Hidden=true\n";
	EXPECT_FALSE(item.startAtLogin());

	ASSERT_TRUE(item.setStartAtLogin(true));
	ASSERT_TRUE(item.setStartAtLogin(false));
	EXPECT_FALSE(Poco::File(entry).exists());
}

TEST(UserDefaults, KeepsBooleansInAPrivateKeyFile)
{
	EXPECT_FALSE(Vornex::Platform::UserDefaults::boolForKey("hasLaunchedBefore"));
	ASSERT_TRUE(Vornex::Platform::UserDefaults::setBool("hasLaunchedBefore", true));
	EXPECT_TRUE(Vornex::Platform::UserDefaults::boolForKey("hasLaunchedBefore"));
	EXPECT_EQ(env("XDG_CONFIG_HOME") + "/Quillon/UserDefaults.ini", Vornex::Platform::UserDefaults::path());
	EXPECT_EQ(0600u, modeOf(Vornex::Platform::UserDefaults::path()));
	Poco::FileOutputStream(Vornex::Platform::UserDefaults::path()) << "not a key file [";
	EXPECT_FALSE(Vornex::Platform::UserDefaults::boolForKey("hasLaunchedBefore"));
}

TEST(SingleInstance, ASecondProcessFindsTheLockTaken)
{
	const std::string folder = env("HOME") + "/lock";
	int ready[2];
	int finish[2];
	ASSERT_EQ(0, ::pipe(ready));
	ASSERT_EQ(0, ::pipe(finish));
	const pid_t child = ::fork();
	if (child == 0)
	{
		const char held = Vornex::Platform::SingleInstance::acquire(folder) ? '1' : '0';
		(void) !::write(ready[1], &held, 1);
		char c;
		(void) !::read(finish[0], &c, 1);
		::_exit(0);
	}
	char held = 0;
	ASSERT_EQ(1, ::read(ready[0], &held, 1));
	EXPECT_EQ('1', held);
	EXPECT_FALSE(Vornex::Platform::SingleInstance::acquire(folder));
	(void) !::write(finish[1], "x", 1);
	::waitpid(child, nullptr, 0);
	// Its end frees the lock.
	EXPECT_TRUE(Vornex::Platform::SingleInstance::acquire(folder));
	EXPECT_EQ(0600u, modeOf(folder + "/Quillon.lock"));
	for (int fd: {ready[0], ready[1], finish[0], finish[1]})
		::close(fd);
}

TEST(OperationQueue, RunsAtMostItsLimitAndCloseRefusesNewWork)
{
	Quillon::UI::OperationQueue queue(5);
	std::atomic<int> running(0);
	std::atomic<int> highest(0);
	std::atomic<int> done(0);
	for (int i = 0; i < 20; ++i)
	{
		ASSERT_TRUE(queue.add([&]
		{
			const int now = ++running;
			int seen = highest;
			while (now > seen && !highest.compare_exchange_weak(seen, now))
			{
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			--running;
			++done;
		}));
	}
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (done < 20 && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_EQ(20, done.load());
	EXPECT_LE(highest.load(), 5);

	// Close: the running job is awaited, the waiting ones dropped, new ones
	// refused.
	std::atomic<bool> release(false);
	std::atomic<int> ran(0);
	queue.add([&] { ++ran; while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
	for (int i = 0; i < 10; ++i)
		queue.add([&] { ++ran; std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	std::thread releaser([&] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); release = true; });
	EXPECT_TRUE(queue.close(5000));
	releaser.join();
	EXPECT_LE(ran.load(), 5);
	EXPECT_FALSE(queue.add([&] { ++ran; }));
}

TEST(OperationQueue, CloseWaitsOnlySoLong)
{
	auto queue = std::make_unique<Quillon::UI::OperationQueue>(1);
	std::atomic<bool> release(false);
	queue->add([&] { while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	const auto start = std::chrono::steady_clock::now();
	EXPECT_FALSE(queue->close(100));
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
	release = true;
	EXPECT_TRUE(queue->close(5000));
}

} // namespace
