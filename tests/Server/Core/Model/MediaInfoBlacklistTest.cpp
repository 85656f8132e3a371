// The analysis blacklist across simulated process ends: an instance dropped
// between startAnalyze and endAnalyze stands for a crash, and so do its
// files copied while it is open (what a killed process leaves).

#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/SQLite/Statement.h"
#include "Vornex/Tindral/Model/MediaInfoBlacklist.h"

#include <gtest/gtest.h>

#include <string>

using namespace QuillonTest;
using Vornex::Tindral::Model::MediaInfoBlacklist;

namespace {

class MediaInfoBlacklistTest: public ::testing::Test
{
protected:
	MediaInfoBlacklistTest():
		dir("blacklist"),
		path(dir.file("MediaBlacklist.db"))
	{
		ensureRunLoop();
		StoreLog::instance();
	}

	MediaInfoBlacklist::Ptr open()
	{
		return MediaInfoBlacklist::Ptr(new MediaInfoBlacklist(path));
	}

	void crashWhileAnalysing(const std::string& file)
	{
		MediaInfoBlacklist::Ptr list = open();
		ASSERT_GT(list->startAnalyze(file), 0);
	}

	long long count(MediaInfoBlacklist& list, const std::string& sql)
	{
		Vornex::Tindral::Data::DatabaseAccess::ScopedConnection connection(&list);
		Vornex::SQLite::Statement statement(list.database(), sql);
		return statement.executeStep() ? statement.getColumn(0).getLongLong() : -1;
	}

	TempDir dir;
	std::string path;
};

} // namespace


TEST_F(MediaInfoBlacklistTest, AFinishedAnalysisLeavesNothing)
{
	MediaInfoBlacklist::Ptr list = open();
	EXPECT_FALSE(list->isBlacklisted("/m/a.mkv"));
	const Poco::Int64 first = list->startAnalyze("/m/a.mkv");
	const Poco::Int64 second = list->startAnalyze("/m/a.mkv");
	EXPECT_NE(first, second);
	list->endAnalyze(first);
	list->endAnalyze(second);
	list->endAnalyze(-1);
	EXPECT_EQ(0, count(*list, "select count(*) from currently_analyzed"));
	list = nullptr;
	list = open();
	EXPECT_EQ(0, count(*list, "select count(*) from blacklist"));
	EXPECT_FALSE(list->isBlacklisted("/m/a.mkv"));
}


TEST_F(MediaInfoBlacklistTest, SecondCrashRefusesTheFileOnly)
{
	crashWhileAnalysing("/m/bad.mkv");
	{
		MediaInfoBlacklist::Ptr list = open();
		EXPECT_EQ(1, count(*list, "select level from blacklist where path='/m/bad.mkv'"));
		EXPECT_FALSE(list->isBlacklisted("/m/bad.mkv"));
		// Still analysed after one crash: and it crashes again.
		list->startAnalyze("/m/bad.mkv");
		list->endAnalyze(list->startAnalyze("/m/good.mkv"));
	}
	MediaInfoBlacklist::Ptr list = open();
	EXPECT_TRUE(list->isBlacklisted("/m/bad.mkv"));
	EXPECT_EQ(2, count(*list, "select level from blacklist where path='/m/bad.mkv'"));
	for (const char* other: {"/m/good.mkv", "/m/BAD.mkv", "/m/bad.mkv/", "/m/bad.mkv "})
		EXPECT_FALSE(list->isBlacklisted(other)) << other;

	list->clear();
	EXPECT_FALSE(list->isBlacklisted("/m/bad.mkv"));
	EXPECT_GT(list->startAnalyze("/m/x.mkv"), 0);
}


TEST_F(MediaInfoBlacklistTest, TwoAnalysesOfOneFileAtACrashCountOnce)
{
	// One crash is one strike, however many analyses of the file it cut.
	{
		MediaInfoBlacklist::Ptr list = open();
		list->startAnalyze("/m/twice.mkv");
		list->startAnalyze("/m/twice.mkv");
		list->startAnalyze("/m/other.mkv");
	}
	{
		MediaInfoBlacklist::Ptr list = open();
		EXPECT_EQ(1, count(*list, "select level from blacklist where path='/m/twice.mkv'"));
		EXPECT_EQ(1, count(*list, "select count(*) from blacklist where path='/m/twice.mkv'"));
		EXPECT_FALSE(list->isBlacklisted("/m/twice.mkv"));
		list->startAnalyze("/m/twice.mkv");
	}
	EXPECT_TRUE(open()->isBlacklisted("/m/twice.mkv"));
}


TEST_F(MediaInfoBlacklistTest, MarksAreNotFlushedAndOutliveAKill)
{
	// Every analysis waits for its mark before it starts: a flush there
	// could hold a player up for as long as the system writes other files
	// back.
	FlushCounter counter;
	auto killed = [&](const std::string& from, const std::string& to)
	{
		copyAsLeftByAKill(from, to);
		return MediaInfoBlacklist::Ptr(new MediaInfoBlacklist(to));
	};
	MediaInfoBlacklist::Ptr list = open();
	EXPECT_FALSE(list->isBlacklisted("/m/bad.mkv"));
	const int before = counter.here();
	list->endAnalyze(list->startAnalyze("/m/good.mkv"));
	ASSERT_GT(list->startAnalyze("/m/bad.mkv"), 0);
	EXPECT_EQ(before, counter.here());

	MediaInfoBlacklist::Ptr once = killed(path, dir.file("once.db"));
	EXPECT_FALSE(once->isBlacklisted("/m/bad.mkv"));
	ASSERT_GT(once->startAnalyze("/m/bad.mkv"), 0);
	MediaInfoBlacklist::Ptr twice = killed(dir.file("once.db"), dir.file("twice.db"));
	EXPECT_TRUE(twice->isBlacklisted("/m/bad.mkv"));
	EXPECT_FALSE(twice->isBlacklisted("/m/good.mkv"));
}


TEST_F(MediaInfoBlacklistTest, ADamagedFileGivesNeutralResultsAndIsReplaced)
{
	writeFile(path, std::string(4096, 'x'));
	MediaInfoBlacklist::Ptr list = open();
	EXPECT_FALSE(list->isBlacklisted("/m/a.mkv"));
	// The damaged file was set aside; the next unit of work starts anew.
	const Poco::Int64 id = list->startAnalyze("/m/a.mkv");
	EXPECT_GT(id, 0);
	list->endAnalyze(id);
	EXPECT_FALSE(StoreLog::instance().linesContaining("Unexpected exception: ").empty());
}
