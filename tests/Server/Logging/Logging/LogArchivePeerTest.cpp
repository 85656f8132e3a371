/*
 * A log archive is built from a folder of real and made-up logs and then handed to the external
 * unzip program, so the format is judged by an independent reader. The path scopes point the logs
 * and desktop folders at temporary directories, and they must be in place before the profile
 * writes and the archive is created.
 */
#include "LoggingTestSupport.h"

#include "QuillonTest/Command.h"

#include "Vornex/Tindral/Logging/LogArchive.h"
#include "Vornex/Tindral/Logging/PocoLoggingProfile.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vornex::Tindral::Logging;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::PathManager;

namespace {

// Replaces output with what the command wrote to its standard output and returns its exit code.
int run(const std::string& command, const std::vector<std::string>& args, std::string& output)
{
	QuillonTest::CommandResult result = QuillonTest::runCommand(command, args);
	output = result.out;
	return result.exitCode;
}

} // namespace

TEST(LogArchivePeerTest, UnzipAcceptsTheArchiveAndFindsEveryLog)
{
	QuillonTest::TempDir logs("logs");
	QuillonTest::TempDir desktop("desktop");
	QuillonTest::PathScope logsPath(PathManager::PATH_LOGS, logs.path());
	QuillonTest::PathScope desktopPath(PathManager::PATH_DESKTOP, desktop.path());

	// A real log written by a file profile, plus what else lives there.
	{
		// The inner block drops the profile before the archive is made, so the log is complete by
		// then.
		AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile("server"));
		profile->setThreshold(4);
		profile->log(CategoryManager::instance().getCategory("core.server"),
			Message::withString(Message::PRIO_INFO, "Server.cpp", 1, "f", "", nullptr, Tag(), "archived line"));
	}
	QuillonTest::writeFile(logs.file("server.log.0.gz"), std::string("\x1f\x8b rotated", 10));
	QuillonTest::writeFile(logs.file("grallis.log"), "encoder\n");
	Poco::File(logs.file("old")).createDirectory();
	QuillonTest::writeFile(logs.file("old/encoding-client.log"), "client\n");

	String archive = LogArchive::createLogArchive();
	ASSERT_FALSE(archive.empty());

	std::string output;
	EXPECT_EQ(0, run("unzip", {"-t", archive}, output)) << output;
	EXPECT_NE(std::string::npos, output.find("No errors detected")) << output;

	output.clear();
	// This mode prints one bare entry name per line; the line feed in the expected names keeps
	// "server.log" from matching "server.log.0.gz".
	ASSERT_EQ(0, run("unzip", {"-Z1", archive}, output)) << output;
	for (const char* name: {"server.log\n", "server.log.0.gz\n", "grallis.log\n", "old/encoding-client.log\n"})
		EXPECT_NE(std::string::npos, output.find(name)) << name << " in\n" << output;
	// Zip entry names have no leading slash, so the folder is searched for without its first
	// character. Names must be relative to the logs folder.
	EXPECT_EQ(std::string::npos, output.find(logs.path().substr(1))) << output;

	output.clear();
	ASSERT_EQ(0, run("unzip", {"-p", archive, "server.log"}, output));
	EXPECT_EQ(QuillonTest::readFile(logs.file("server.log")), output);
	EXPECT_NE(std::string::npos, output.find("archived line"));
}
