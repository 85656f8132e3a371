/*
 * Checks how PathManagerLinux turns a location type into an absolute path, and what it creates on
 * disk when asked to. The expected paths come from the test home, from XDG variables set for one
 * scope, and from files written to temporary folders. Each test but the last builds its own
 * manager, so a custom path set in one cannot reach another; the last looks at the shared
 * instance. Folder results end in exactly one slash, so a file name can be appended directly.
 */
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/PathManagerLinux.h"

#include "QuillonTest/EnvScope.h"
#include "QuillonTest/TempDir.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <climits>
#include <stdlib.h>
#include <string>
#include <unistd.h>

using Vornex::Foundation::String;
using Vornex::Tindral::PathManager;
using Vornex::Tindral::PathManagerLinux;

namespace {

// Asks exists() first because Poco's isDirectory() throws for a missing path; this way a missing
// folder is simply false.
bool isFolder(const std::string& path)
{
	Poco::File file(path);
	return file.exists() && file.isDirectory();
}

} // namespace

TEST(PathManagerTest, BuiltInLocationsFollowHomeAndXdgFolders)
{
	PathManagerLinux paths;
	std::string home = QuillonTest::testHome();

	EXPECT_EQ(home + "/", paths.getPath(PathManager::PATH_HOME));
	EXPECT_EQ(home + "/.local/share/Quillon/", paths.getPath(PathManager::PATH_APPLICATION_SUPPORT));
	EXPECT_EQ(home + "/.local/state/Quillon/Logs/", paths.getPath(PathManager::PATH_LOGS));
	EXPECT_EQ(home + "/Desktop/", paths.getPath(PathManager::PATH_DESKTOP));

	{
		// Neither setting moves the result away from the defaults above. XDG base directories must
		// be absolute, so the relative state folder is passed over.
		QuillonTest::EnvScope data("XDG_DATA_HOME", nullptr);
		QuillonTest::EnvScope state("XDG_STATE_HOME", "relative/is/ignored");
		EXPECT_EQ(home + "/.local/share/Quillon/", paths.getPath(PathManager::PATH_APPLICATION_SUPPORT));
		EXPECT_EQ(home + "/.local/state/Quillon/Logs/", paths.getPath(PathManager::PATH_LOGS));
	}
	{
		// The same manager now gives other paths, so the variables have to be read on each call
		// and not kept from construction. One value has a trailing slash and the other has none,
		// yet both results hold a single separator.
		QuillonTest::EnvScope data("XDG_DATA_HOME", "/srv/data");
		QuillonTest::EnvScope state("XDG_STATE_HOME", "/srv/state/");
		EXPECT_EQ("/srv/data/Quillon/", paths.getPath(PathManager::PATH_APPLICATION_SUPPORT));
		EXPECT_EQ("/srv/state/Quillon/Logs/", paths.getPath(PathManager::PATH_LOGS));
	}
}

TEST(PathManagerTest, DesktopComesFromTheVariableThenUserDirsThenHome)
{
	PathManagerLinux paths;
	std::string home = QuillonTest::testHome();
	QuillonTest::TempDir config("config");
	QuillonTest::EnvScope configHome("XDG_CONFIG_HOME", config.path().c_str());

	// A comment and another folder's entry come before the desktop line, so the entry must be
	// found by its key. $HOME inside the value stands for the test home.
	QuillonTest::writeFile(config.file("user-dirs.dirs"),
		"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
	EXPECT_EQ(home + "/Schreibtisch/", paths.getPath(PathManager::PATH_DESKTOP));

	QuillonTest::writeFile(config.file("user-dirs.dirs"), "XDG_DESKTOP_DIR=\"/data/desk\"\n");
	EXPECT_EQ("/data/desk/", paths.getPath(PathManager::PATH_DESKTOP));

	{
		// The file still names /data/desk here, which shows that the variable wins over it.
		QuillonTest::EnvScope desktop("XDG_DESKTOP_DIR", "/elsewhere/Desk");
		EXPECT_EQ("/elsewhere/Desk/", paths.getPath(PathManager::PATH_DESKTOP));
	}

	// A desktop pointed at the home itself counts as none.
	QuillonTest::writeFile(config.file("user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/\"\n");
	EXPECT_EQ(home + "/Desktop/", paths.getPath(PathManager::PATH_DESKTOP));
}

TEST(PathManagerTest, ExecutableAndResourcesOfTheBuildTree)
{
	PathManagerLinux paths;
	char buffer[PATH_MAX];
	// readlink() adds no terminating zero, so the string is built from the returned length. The
	// check for n > 0 must come first, as -1 on failure would become a huge length.
	ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
	ASSERT_GT(n, 0);
	std::string executable(buffer, n);

	EXPECT_EQ(executable, paths.getPath(PathManager::PATH_EXECUTABLE));
	// Keeps the last slash: "/b/bin/tests" becomes "/b/bin/".
	std::string folder = executable.substr(0, executable.rfind('/') + 1);

	EXPECT_FALSE(paths.isInstalled());
	EXPECT_EQ(folder + "Resources/", paths.getPath(PathManager::PATH_RESOURCES));
	// The build copies the resources there.
	EXPECT_TRUE(Poco::File(paths.getPath(PathManager::PATH_RESOURCES, "logging-profiles/console")).exists());
}

TEST(PathManagerTest, RelativePathsAndFolderCreation)
{
	PathManagerLinux paths;
	std::string support = paths.getPath(PathManager::PATH_APPLICATION_SUPPORT);

	// With creation on, the trailing slash decides what is made: here the whole path is a folder.
	String certificate = paths.getPath(PathManager::PATH_APPLICATION_SUPPORT, "Data/Certificate/", true);
	EXPECT_EQ(support + "Data/Certificate/", certificate);
	EXPECT_TRUE(isFolder(certificate));

	// Without a trailing slash the last part is a file name, so only the parent "Data" is created
	// and the file itself is left to the caller.
	String database = paths.getPath(PathManager::PATH_APPLICATION_SUPPORT, "Data/MediaInfo.db", true);
	EXPECT_EQ(support + "Data/MediaInfo.db", database);
	EXPECT_TRUE(isFolder(support + "Data"));
	EXPECT_FALSE(Poco::File(database).exists());

	String withoutCreate = paths.getPath(PathManager::PATH_APPLICATION_SUPPORT, String("Other/"), false);
	EXPECT_EQ(support + "Other/", withoutCreate);
	EXPECT_FALSE(Poco::File(withoutCreate).exists());

	// Cuts "Quillon/" off the end, so ".../share/Quillon/" becomes ".../share/", which is where
	// "../x" must lead. Dot segments are resolved although a/b was never created, and an absolute
	// path replaces the location altogether.
	std::string share = support.substr(0, support.size() - std::string("Quillon/").size());
	EXPECT_EQ(share + "x", paths.getPath(PathManager::PATH_APPLICATION_SUPPORT, "../x"));
	EXPECT_EQ(support + "a/c", paths.getPath(PathManager::PATH_APPLICATION_SUPPORT, "./a/b/../c"));
	EXPECT_EQ("/etc/y", paths.getPath(PathManager::PATH_APPLICATION_SUPPORT, "/etc/y"));

	// Creating the folder of the location itself.
	String logs = paths.getPath(PathManager::PATH_LOGS, true);
	EXPECT_TRUE(isFolder(logs));
}

TEST(PathManagerTest, FileInTheWayOfAFolderThrows)
{
	PathManagerLinux paths;
	QuillonTest::TempDir dir("paths");
	QuillonTest::writeFile(dir.file("blocker"), "x");
	paths.setCustomPath(PathManager::PATH_LOGS, dir.path());
	EXPECT_THROW(paths.getPath(PathManager::PATH_LOGS, "blocker/inner/", true), Poco::Exception);
}

TEST(PathManagerTest, UnknownTypesThrow)
{
	PathManagerLinux paths;
	// Both numbers lie outside the known types, and the overload with a relative path must reject
	// them too.
	for (int type: {6, -1})
	{
		try
		{
			paths.getPath(static_cast<PathManager::PathType>(type));
			ADD_FAILURE() << "no exception for type " << type;
		}
		catch (Poco::InvalidArgumentException& exc)
		{
			EXPECT_EQ("Unknown path type.", exc.message());
		}
		EXPECT_THROW(paths.getPath(static_cast<PathManager::PathType>(type), "a", false), Poco::InvalidArgumentException);
	}
}

TEST(PathManagerTest, CustomPathsAreAbsoluteFolders)
{
	PathManagerLinux paths;
	QuillonTest::TempDir dir("cwd");
	char old[PATH_MAX];
	ASSERT_TRUE(getcwd(old, sizeof(old)));
	// The relative custom path "logs" is resolved against the working directory, so all results
	// are fetched before changing back. Leaving the temporary folder also matters for later tests,
	// which would otherwise run in a removed folder.
	ASSERT_EQ(0, chdir(dir.path().c_str()));

	paths.setCustomPath(PathManager::PATH_LOGS, "logs");
	String logs = paths.getPath(PathManager::PATH_LOGS);
	String file = paths.getPath(PathManager::PATH_LOGS, "a.log");
	paths.setCustomPath(PathManager::PATH_DESKTOP, dir.path() + "/desk/");
	String desktop = paths.getPath(PathManager::PATH_DESKTOP);

	ASSERT_EQ(0, chdir(old));
	EXPECT_EQ(dir.path() + "/logs/", logs);
	EXPECT_EQ(dir.path() + "/logs/a.log", file);
	EXPECT_EQ(dir.path() + "/desk/", desktop);
}

TEST(PathManagerTest, InstanceIsOneLinuxManager)
{
	PathManager* first = PathManager::instance();
	EXPECT_EQ(first, PathManager::instance());
	EXPECT_NE(nullptr, dynamic_cast<PathManagerLinux*>(first));
}
