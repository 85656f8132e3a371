// The built Quillon on a display and session bus of the test's own, with a
// stand-in StatusNotifierWatcher: the status item registers, shows the off
// and then the on icon, and offers a menu with the four actions and Quit
// whose entries work. A later launch opens no window by itself.

#include "DesktopSession.h"
#include "StatusNotifierWatcher.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace QuillonProgramTest;
using DesktopTest::pumpFor;
using DesktopTest::pumpUntil;
using DesktopTest::Watcher;

bool windowNamed(const std::string& display, const std::string& name)
{
	const std::string command = "DISPLAY=" + display + " xdotool search --name '" + name + "' >/dev/null 2>&1";
	return std::system(command.c_str()) == 0;
}

TEST(StatusNotifier, TheItemShowsTheServerStateAndItsMenuWorks)
{
	if (!Poco::File(QuillonProcess::binary()).exists())
		GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
	DesktopTest::DesktopSession session;
	if (!session.ready())
		GTEST_SKIP() << "no Xvfb or dbus-daemon";
	Watcher watcher(session.bus());
	ASSERT_TRUE(watcher.ready());

	const std::string dataFolder = env("XDG_DATA_HOME") + "/Quillon";
	Poco::File(dataFolder).createDirectories();
	{
		Poco::FileOutputStream out(dataFolder + "/Application.prefs");
		out << "\"InitialPort\" : " << findQuietPorts(2) << ",\n\"UseCustomInitialPort\" : true,\n\"PortMapping\" : false\n";
	}
	// Not the first launch: no window opens by itself.
	Poco::File(env("XDG_CONFIG_HOME") + "/Quillon").createDirectories();
	Poco::FileOutputStream(env("XDG_CONFIG_HOME") + "/Quillon/UserDefaults.ini") << "[Quillon]\nhasLaunchedBefore=true\n";

	QuillonProcess quillon;
	ASSERT_TRUE(quillon.start());
	const pid_t pid = quillon.pid();
	ASSERT_TRUE(pumpUntil([&] { return watcher.registered() || quillon.exited(); }, 30000)) << quillon.errors();
	ASSERT_TRUE(watcher.registered()) << quillon.errors();

	// The icon names as they change: off first, on once the server runs.
	std::vector<std::string> icons;
	EXPECT_TRUE(pumpUntil([&]
	{
		const std::string icon = watcher.itemText("IconName");
		if (!icon.empty() && (icons.empty() || icons.back() != icon))
			icons.push_back(icon);
		return icon == "mac-menu-on";
	}, 60000)) << quillon.errors();
	ASSERT_FALSE(icons.empty());
	EXPECT_EQ("mac-menu-off", icons.front());
	EXPECT_EQ("mac-menu-on", icons.back());
	EXPECT_EQ("Quillon", watcher.itemText("Title"));

	const std::string menuPath = watcher.itemText("Menu");
	ASSERT_FALSE(menuPath.empty());
	std::vector<std::pair<int, std::string>> entries = watcher.menu(menuPath);
	std::vector<std::string> labels;
	for (const auto& entry: entries)
	{
		if (!entry.second.empty())
			labels.push_back(entry.second);
	}
	EXPECT_EQ((std::vector<std::string>{"Preferences…", "Conversion Folder", "Server Status", "About Quillon", "Quit Quillon"}),
		labels);
	EXPECT_FALSE(windowNamed(session.display(), "Quillon Preferences"));

	for (const auto& entry: entries)
	{
		if (entry.second == "Preferences…")
			watcher.click(menuPath, entry.first);
	}
	EXPECT_TRUE(pumpUntil([&] { return windowNamed(session.display(), "Quillon Preferences"); }, 10000));

	// Quit: an orderly end, and no restart.
	for (const auto& entry: entries)
	{
		if (entry.second == "Quit Quillon")
			watcher.click(menuPath, entry.first);
	}
	EXPECT_TRUE(pumpUntil([&] { return quillon.exited(); }, 30000));
	EXPECT_EQ(0, quillon.exitCode()) << quillon.errors();
	EXPECT_TRUE(launchersOf(pid).empty());
	// The item's library met no broken bus connection on the way.
	EXPECT_EQ(std::string::npos, quillon.errors().find("-CRITICAL **")) << quillon.errors();
}

TEST(DesktopProgram, AQuitDuringTheStartEndsWithoutHangingOrARestart)
{
	if (!Poco::File(QuillonProcess::binary()).exists())
		GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
	DesktopTest::DesktopSession session;
	if (!session.ready())
		GTEST_SKIP() << "no Xvfb or dbus-daemon";
	const std::string dataFolder = env("XDG_DATA_HOME") + "/Quillon";
	Poco::File(dataFolder).createDirectories();
	{
		Poco::FileOutputStream out(dataFolder + "/Application.prefs");
		out << "\"InitialPort\" : " << findQuietPorts(2) << ",\n\"UseCustomInitialPort\" : true,\n\"PortMapping\" : false\n";
	}
	QuillonProcess quillon;
	ASSERT_TRUE(quillon.start());
	const pid_t pid = quillon.pid();
	ASSERT_TRUE(NetworkTest::waitFor([&] { return quillon.errors().find("Awake from nib") != std::string::npos; }, 20000))
		<< quillon.errors();
	quillon.signal(SIGTERM);
	EXPECT_TRUE(quillon.waitForExit(60000)) << quillon.errors();
	EXPECT_TRUE(launchersOf(pid).empty());
}

} // namespace
