/*
 * Archive creation is checked at its two extremes: an empty logs folder still yields a valid zip
 * with a timestamped name, and a missing desktop folder yields an empty path plus one logged
 * error. Temporary folders stand in for the real ones through PathScope.
 */
#include "LoggingTestSupport.h"

#include "Vornex/Tindral/Logging/LogArchive.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/RegularExpression.h>
#include <Poco/Zip/ZipArchive.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vornex::Tindral::Logging;
using Vornex::Foundation::String;
using Vornex::Tindral::PathManager;

TEST(LogArchiveTest, EmptyLogsFolderGivesAnArchiveWithoutEntries)
{
	QuillonTest::TempDir logs("logs");
	QuillonTest::TempDir desktop("desktop");
	QuillonTest::PathScope logsPath(PathManager::PATH_LOGS, logs.path());
	QuillonTest::PathScope desktopPath(PathManager::PATH_DESKTOP, desktop.path());

	String path = LogArchive::createLogArchive();
	ASSERT_FALSE(path.empty());
	std::string name = path.substr(path.rfind('/') + 1);
	// Joining the folder and the last path component must give the path back, so the archive lies
	// directly on the desktop.
	EXPECT_EQ(desktop.path() + "/" + name, path);
	EXPECT_TRUE(Poco::RegularExpression("^QuillonLogs-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.zip$").match(name)) << name;

	Poco::FileInputStream in(path);
	Poco::Zip::ZipArchive archive(in);
	EXPECT_EQ(archive.headerBegin(), archive.headerEnd());
}

TEST(LogArchiveTest, MissingDesktopFailsWithAnErrorLine)
{
	QuillonTest::TempDir logs("logs");
	QuillonTest::TempDir parent("desktop");
	QuillonTest::PathScope logsPath(PathManager::PATH_LOGS, logs.path());
	// The parent exists but "missing" is not created, so the archive has nowhere to go.
	QuillonTest::PathScope desktopPath(PathManager::PATH_DESKTOP, parent.path() + "/missing");

	LoggingTest::CaptureSink& sink = LoggingTest::CaptureSink::instance();
	// The sink is shared, so records left by earlier code are dropped before counting.
	sink.clear();
	EXPECT_EQ("", LogArchive::createLogArchive());

	std::vector<LoggingTest::Record> records = sink.take();
	ASSERT_EQ(1u, records.size());
	EXPECT_EQ("core.logArchive", records[0].category);
	EXPECT_EQ(Message::PRIO_ERROR, records[0].message.priority());
	// Position 0 requires the fixed prefix; the exception's own text may follow.
	EXPECT_EQ(0u, records[0].message.text().find("Unexpected exception while zipping and copying logs: "))
		<< records[0].message.text();
}
