/*
 * Checks the text a PocoLoggingProfile writes and how its file channel rotates, compresses and
 * purges archives. The fixture directs the logs path to a temporary folder and fixes the time
 * zone, and at() gives messages a set time, so whole files can be compared byte for byte. The
 * rotation tests set a small size limit on the profile's channel before logging. They then poll
 * the folder, because archives are compressed in the background after log() has returned.
 */
#include "LoggingTestSupport.h"

#include "Vornex/Tindral/Logging/PocoLoggingProfile.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/File.h>
#include <Poco/Exception.h>
#include <Poco/InflatingStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using namespace Vornex::Tindral::Logging;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::PathManager;

namespace {

// Replaces the time of creation by a given one, since the clock time and the date headers are part
// of the compared output.
Message at(std::time_t seconds, Message::Priority priority, const char* file, int line, const Tag& tag, const char* text)
{
	Message message = Message::withString(priority, file, line, "f", "void f()", nullptr, tag, text);
	message.setTimestamp(Poco::Timestamp::fromEpochTime(seconds));
	return message;
}

const std::time_t MAY_6_13_05_59 = 1399381559; // 2014-05-06 13:05:59 UTC
// Lies 39240 seconds after the first time, which is 10 hours and 54 minutes, and so one second
// before midnight. The next constant is two seconds later and falls on the following day, which
// brings out a new date header.
const std::time_t MAY_6_23_59_59 = 1399420799;
const std::time_t MAY_7_00_00_01 = 1399420801;

class PocoLoggingProfileTest: public testing::Test
{
protected:
	void SetUp() override
	{
		// Times are written in local time, so without a fixed zone the expected hours and dates
		// would depend on the machine.
		LoggingTest::useTimeZone("UTC");
	}

	void TearDown() override
	{
		LoggingTest::useTimeZone("");
	}

	std::string logFile(const std::string& name)
	{
		return _logs.file(name);
	}

	// Has to be declared before _logsPath, whose initialiser asks it for the folder.
	QuillonTest::TempDir _logs{"logs"};
	QuillonTest::PathScope _logsPath{PathManager::PATH_LOGS, _logs.path()};
};

} // namespace

// Pins the layout of full records. The source path is cut to its last part, the tag number appears
// as two hex digits (171 as AB), and a priority without a name leaves blanks. A date header comes
// before the first record and again when the day changes. A text that ends with a line feed yields
// one more line, padded to the text column.
TEST_F(PocoLoggingProfileTest, GoldenRecordLayout)
{
	CategoryManager& manager = CategoryManager::instance();
	AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile("golden"));
	profile->setThreshold(9);

	profile->log(manager.getCategory("core.server"),
		at(MAY_6_13_05_59, Message::PRIO_INFO, "/src/Server", 120, Tag(), "Listening on port 45633\nsecond line"));
	profile->log(manager.getCategory("core.server"),
		at(MAY_6_23_59_59, Message::PRIO_WARNING, "Server", 7, Tag("live", 171), "ends with a line feed\n"));
	profile->log(manager.getCategory("transcoding.segment.aVeryLongCategoryName"),
		at(MAY_7_00_00_01, static_cast<Message::Priority>(9), "BasePipelineSegment.cpp", 12345, Tag("", 9), "long prefix"));
	profile->log(manager.getCategory("core.server"),
		at(MAY_7_00_00_01, Message::PRIO_ERROR, "Server", 8, Tag(), ""));

	const std::string expected =
		"\n"
		">>>>> 2014-05-06 <<<<<\n"
		"\n"
		"13:05:59 INFO  00 core.server Server:120  - - - - - - - - - - - - - Listening on port 45633\n"
		"                                                                    second line\n"
		"23:59:59 WARN  AB core.server Server:7  - - - - - - - - - - - - - - ends with a line feed\n"
		"                                                                    \n"
		"\n"
		">>>>> 2014-05-07 <<<<<\n"
		"\n"
		"00:00:01       09 transcoding.segment.aVeryLongCategoryName BasePipelineSegment.cpp:12345 long prefix\n";
	// Read while the profile is still alive, so the records must have reached the file by the time
	// log() returns.
	EXPECT_EQ(expected, QuillonTest::readFile(logFile("golden.log")));
}

// The text starts at column 68, or further right when the prefix is longer. The requested column
// is the larger of 67 and the prefix length plus one, and the result is the next even number: a
// prefix of 66 asks for 67 and gets 68, one of 68 asks for 69 and gets 70. Hyphens stand on even
// columns with a blank on either side, so a prefix of 65 still has room for one at 66, but a
// prefix of 66 has not.
TEST_F(PocoLoggingProfileTest, TextColumnAfterLongPrefixes)
{
	struct Case
	{
		int prefixLength;
		int textColumn;
		bool hyphens;
	} cases[] = {
		{40, 68, true}, {64, 68, true}, {65, 68, true}, {66, 68, false}, {67, 68, false}, {68, 70, false}, {69, 70, false},
	};
	for (const Case& c: cases)
	{
		std::string prefix(c.prefixLength, 'p');
		std::istringstream left(prefix);
		std::istringstream right("one\ntwo");
		std::ostringstream out;
		// Measuring reads its stream to the end, so it gets a copy of its own and leaves the one
		// for merge() unread.
		std::istringstream measure(prefix);
		PocoLoggingProfile::merge(out, left, right, std::max(67, PocoLoggingProfile::maxLineLength(measure) + 1));

		std::string first = out.str().substr(0, out.str().find('\n'));
		// Takes everything after the first line feed, so the comparison below also shows that
		// merge() adds no line feed after the last line.
		std::string second = out.str().substr(out.str().find('\n') + 1);
		EXPECT_EQ(static_cast<std::size_t>(c.textColumn), first.find("one")) << c.prefixLength;
		EXPECT_EQ(std::string(c.textColumn, ' ') + "two", second) << c.prefixLength;
		EXPECT_EQ(c.hyphens, first.find('-') != std::string::npos) << c.prefixLength;
	}
}

// A simple profile leaves out the date header, the prefix and the alignment. The second line keeps
// its own indentation, and a closing line feed is added.
TEST_F(PocoLoggingProfileTest, SimpleProfilesWriteTheBareText)
{
	AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile("plain"));
	profile->setThreshold(4);
	profile->setSimple(true);
	profile->log(CategoryManager::instance().getCategory("core"),
		at(MAY_6_13_05_59, Message::PRIO_INFO, "A.cpp", 1, Tag(), "line one\n  line two"));
	EXPECT_EQ("line one\n  line two\n", QuillonTest::readFile(logFile("plain.log")));
}

// The part "console" at the start of the name sends the output to standard error, and no log file
// is made for it.
TEST_F(PocoLoggingProfileTest, ConsoleProfilesWriteToStandardError)
{
	AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile("console.alice"));
	profile->setThreshold(4);
	LoggingTest::StandardErrorCapture capture;
	profile->log(CategoryManager::instance().getCategory("core"),
		at(MAY_6_13_05_59, Message::PRIO_ERROR, "A.cpp", 3, Tag(), "to the console"));
	std::string text = capture.text();
	capture.restore();

	EXPECT_EQ("\n>>>>> 2014-05-06 <<<<<\n\n13:05:59 ERROR 00 core A.cpp:3  - - - - - - - - - - - - - - - - - - to the console\n", text);
	EXPECT_FALSE(Poco::File(logFile("console.alice.log")).exists());
}

TEST_F(PocoLoggingProfileTest, FileChannelSettingsAndUnwritableFile)
{
	AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile("blocked"));
	Poco::Channel* channel = profile->channel();
	EXPECT_EQ(logFile("blocked.log"), channel->getProperty("path"));
	EXPECT_EQ("10 M", channel->getProperty("rotation"));
	EXPECT_EQ("number", channel->getProperty("archive"));
	EXPECT_EQ("true", channel->getProperty("compress"));
	EXPECT_EQ("3", channel->getProperty("purgeCount"));

	profile->setThreshold(4);
	Category& category = CategoryManager::instance().getCategory("core");
	// A folder under the log file's name makes opening it fail. This works because the channel
	// fetched above has not created the file yet.
	Poco::File(logFile("blocked.log")).createDirectory();
	LoggingTest::StandardErrorCapture capture;
	// The failure must stay inside log(): it is reported on standard error and no exception
	// reaches the caller.
	profile->log(category, at(MAY_6_13_05_59, Message::PRIO_ERROR, "A.cpp", 1, Tag(), "lost"));
	std::string errors = capture.text();
	capture.restore();
	EXPECT_NE(std::string::npos, errors.find("Unexpected exception caught while logging message.\n")) << errors;

	// The profile stays usable once the file can be written.
	Poco::File(logFile("blocked.log")).remove();
	profile->log(category, at(MAY_6_13_05_59, Message::PRIO_ERROR, "A.cpp", 2, Tag(), "kept"));
	EXPECT_NE(std::string::npos, QuillonTest::readFile(logFile("blocked.log")).find("kept"));
}

TEST_F(PocoLoggingProfileTest, LogFilesRotateIntoAtMostThreeCompressedArchives)
{
	AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile("rotating"));
	profile->setThreshold(4);
	// Lowers the limit from 10 M before the first record, so a few records are enough to cause a
	// rotation.
	profile->channel()->setProperty("rotation", "1 K");
	Category& category = CategoryManager::instance().getCategory("core.rotation");

	auto archives = [this]
	{
		std::vector<std::string> names;
		Poco::File(_logs.path()).list(names);
		std::vector<std::string> result;
		for (const std::string& name: names)
		{
			// Compares the 13 characters of "rotating.log.", final dot included, which leaves out
			// the current file rotating.log.
			if (name.compare(0, 13, "rotating.log.") == 0)
				result.push_back(name);
		}
		return result;
	};

	// An archive is whole once it inflates to the length its gzip trailer
	// gives. Its name alone says too little: a purge that drops the source
	// while it is compressed leaves the ".gz" name before the last write.
	auto inflated = [this](const std::string& name, std::string& text)
	{
		try
		{
			std::string raw = QuillonTest::readFile(logFile(name));
			// A gzip file has at least a 10-byte header and an 8-byte trailer. The check also
			// keeps the index raw.size() - 4 from wrapping on a short file.
			if (raw.size() < 18)
				return false;
			// The last four bytes hold the uncompressed length, lowest byte first, so they are
			// read backwards: 00 04 00 00 gives 1024. The cast to unsigned char keeps bytes above
			// 127 from being sign-extended.
			std::uint32_t length = 0;
			for (int i = 3; i >= 0; --i)
				length = (length << 8) | static_cast<unsigned char>(raw[raw.size() - 4 + i]);
			std::istringstream gz(raw);
			Poco::InflatingInputStream inflate(gz, Poco::InflatingStreamBuf::STREAM_GZIP);
			text.clear();
			Poco::StreamCopier::copyToString(inflate, text);
			return text.size() == length;
		}
		catch (const Poco::Exception&)
		{
			// A Poco exception means "not whole yet", so the polling caller tries again instead of
			// failing the test.
			return false;
		}
	};
	auto allArchivesWhole = [&]
	{
		// Any archive without the ".gz" ending is still waiting for compression and makes the
		// answer no. With no archives at all, as before the first rotation, the answer is yes, so
		// the wait ends at once.
		for (const std::string& name: archives())
		{
			std::string text;
			if (name.size() < 3 || name.compare(name.size() - 3, 3, ".gz") != 0 || !inflated(name, text))
				return false;
		}
		return true;
	};

	// About 20 records of 100 bytes per kilobyte; six files' worth.
	std::string filler(60, 'x');
	for (int i = 0; i < 120; ++i)
	{
		profile->log(category, at(MAY_6_13_05_59, Message::PRIO_INFO, "Rotate.cpp", i, Tag(), ("record " + std::to_string(i) + " " + filler).c_str()));
		// Rotated files are compressed in the background; let each finish
		// before the next rotation renames it.
		ASSERT_TRUE(LoggingTest::waitUntil(allArchivesWhole)) << "record " << i;
		// All within a second or two: ages would tie, numbers do not.
		EXPECT_LE(archives().size(), 3u) << "record " << i << " " << ::testing::PrintToString(archives());
	}

	// Six files' worth leaves the current file and the three newest archives.
	std::vector<std::string> names = archives();
	// The order of a folder listing is not defined. Sorting also puts the newest archive first,
	// which the loop over the ages below relies on.
	std::sort(names.begin(), names.end());
	EXPECT_EQ((std::vector<std::string>{"rotating.log.0.gz", "rotating.log.1.gz", "rotating.log.2.gz"}), names);

	std::string current = QuillonTest::readFile(logFile("rotating.log"));
	// The 200 bytes of slack leave room for a record that carries the file over the limit.
	EXPECT_LE(current.size(), 1024u + 200u);
	EXPECT_NE(std::string::npos, current.find("record 119 "));

	// Each archive holds earlier records, the lower numbers the later ones.
	auto firstRecord = [](const std::string& text)
	{
		// Skips the 7 characters of "record " and lets stoi stop at the blank after the number. A
		// text without any record gives -1.
		const std::size_t at = text.find("record ");
		return at == std::string::npos ? -1 : std::stoi(text.substr(at + 7));
	};
	// Each archive must start with a lower record number than the file checked before it,
	// beginning with the current log. This proves that 0 is the newest archive and 2 the oldest.
	int later = firstRecord(current);
	for (const std::string& name: names)
	{
		std::string archived;
		ASSERT_TRUE(inflated(name, archived)) << name;
		EXPECT_NE(std::string::npos, archived.find("INFO  00 core.rotation Rotate.cpp:")) << name;
		EXPECT_GT(archived.size(), 1000u) << name;
		EXPECT_EQ(std::string::npos, archived.find("record 119 ")) << name;
		EXPECT_LT(firstRecord(archived), later) << name;
		later = firstRecord(archived);
	}
}

TEST_F(PocoLoggingProfileTest, ARotationRemovesSurplusArchivesByNumberAndNothingElse)
{
	// Left by an earlier run, numbered beyond the three kept; and files that
	// only look alike.
	const std::vector<std::string> surplus{"rotating.log.3.gz", "rotating.log.7.gz", "rotating.log.12"};
	// The first name is within the range. The others have no plain number after "rotating.log.",
	// carry a further ending, or belong to another log.
	const std::vector<std::string> others{"rotating.log.1.gz", "rotating.log.bak", "rotating.log.x3.gz",
		"rotating.log.3.gz.part", "other.log.5.gz"};
	for (const std::string& name: surplus)
		QuillonTest::writeFile(logFile(name), "old");
	for (const std::string& name: others)
		QuillonTest::writeFile(logFile(name), "other");

	AutoPtr<PocoLoggingProfile> profile(new PocoLoggingProfile("rotating"));
	profile->setThreshold(4);
	profile->channel()->setProperty("rotation", "1 K");
	Category& category = CategoryManager::instance().getCategory("core.rotation");
	std::string filler(60, 'x');
	// One rotation: a second would move the archive numbered 1 on.
	auto rotated = [this]
	{
		// Looks for both names, because the background compression may already have replaced the
		// plain file by the ".gz" one.
		return Poco::File(logFile("rotating.log.0")).exists() || Poco::File(logFile("rotating.log.0.gz")).exists();
	};
	for (int i = 0; i < 100 && !rotated(); ++i)
		profile->log(category, at(MAY_6_13_05_59, Message::PRIO_INFO, "Rotate.cpp", i, Tag(), ("record " + std::to_string(i) + " " + filler).c_str()));

	// Waits until the compressed file is there and its source is gone. Checking for the ".gz" name
	// alone could succeed while compression is still running.
	EXPECT_TRUE(LoggingTest::waitUntil([this] {
		return Poco::File(logFile("rotating.log.0.gz")).exists() && !Poco::File(logFile("rotating.log.0")).exists();
	}));
	for (const std::string& name: surplus)
		EXPECT_FALSE(Poco::File(logFile(name)).exists()) << name;
	for (const std::string& name: others)
		EXPECT_TRUE(Poco::File(logFile(name)).exists()) << name;
}
