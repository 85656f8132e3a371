#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdlib.h>

namespace {
std::unique_ptr<QuillonTest::TempDir> homeDir;
std::string homePath;
}

namespace QuillonTest {
const std::string& testHome()
{
	return homePath;
}
}

int main(int argc, char** argv)
{
	// Every test process gets its own HOME and XDG folders.
	homeDir = std::make_unique<QuillonTest::TempDir>("home");
	homePath = homeDir->path();
	// After every exit hook the tests add: the encoder client's waits for
	// its program, which may still write its registry cache into HOME.
	std::atexit([]
	{
		homeDir.reset();
		QuillonTest::removeRemainingTempDirs();
	});
	setenv("HOME", homePath.c_str(), 1);
	setenv("XDG_DATA_HOME", (homePath + "/.local/share").c_str(), 1);
	setenv("XDG_STATE_HOME", (homePath + "/.local/state").c_str(), 1);
	setenv("XDG_CONFIG_HOME", (homePath + "/.config").c_str(), 1);
	setenv("XDG_CACHE_HOME", (homePath + "/.cache").c_str(), 1);
	unsetenv("XDG_DESKTOP_DIR");
	// Never the host's system bus: no DNS-SD announcement or other daemon
	// request leaves a test by it. Tests that need a bus start their own.
	setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + homePath + "/no-system-bus").c_str(), 1);

	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
