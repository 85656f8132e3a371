// Many callers on few paths with cancels in between: every caller ends
// with a record or as cancelled, and no task outlives its last caller
// (run under AddressSanitizer and ThreadSanitizer).

#include "FakeMediaAnalyzer.h"

#include "../../Core/Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/MediaInfoCreator.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace QuillonTest;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoBlacklist;
using Vornex::Tindral::Model::MediaInfoCreator;

namespace {

using Answer = std::function<void(const std::string& path, const MediaInfo::Ptr& record, bool cancelled, bool timedOut)>;

void callFromThreads(MediaInfoCreator& creator, const std::vector<std::string>& paths, int threadCount, int calls,
	const Answer& answer)
	/// Each thread asks for records of random paths, cancelling one in four
	/// instead, and hands every answer on.
{
	std::vector<std::thread> threads;
	for (int t = 0; t < threadCount; ++t)
	{
		threads.emplace_back([&, t]
		{
			std::mt19937 random(t);
			for (int i = 0; i < calls; ++i)
			{
				const std::string& path = paths[random() % paths.size()];
				if (random() % 4 == 0)
				{
					creator.cancelCreateMediaInfo(path);
					continue;
				}
				bool wasCancelled = false;
				bool timedOut = false;
				const MediaInfo::Ptr record = creator.createMediaInfo(path, wasCancelled, timedOut);
				answer(path, record, wasCancelled, timedOut);
			}
		});
	}
	for (std::thread& thread: threads)
		thread.join();
}

std::vector<std::string> scriptFiles(TempDir& dir, FakeAnalyzers& analyzers, int count, const std::string& extension,
	const std::function<void(int, Script&)>& adjust = nullptr)
	/// count files of the folder, each scripted to answer with a small
	/// picture unless adjust changes its script.
{
	std::vector<std::string> paths;
	for (int i = 0; i < count; ++i)
	{
		paths.push_back(dir.file("f" + std::to_string(i) + extension));
		Script script;
		script.width = 16;
		script.height = 8;
		if (adjust)
			adjust(i, script);
		analyzers.script(paths.back(), script);
	}
	return paths;
}

} // namespace

TEST(MediaInfoCreatorConcurrencyTest, CallersAndCancelsOnSharedTasks)
{
	ensureRunLoop();
	gst_init(nullptr, nullptr);
	TempDir dir("creator-concurrency");
	FakeAnalyzers analyzers;
	const std::vector<std::string> paths = scriptFiles(dir, analyzers, 5, ".mkv");
	MediaInfoCreator::Limits limits;
	limits.firstWait = 2000;
	limits.graceWait = 10;
	MediaInfoCreator creator(analyzers.factory(), new MediaInfoBlacklist(dir.file("MediaBlacklist.db")), limits);

	std::atomic<int> records(0);
	std::atomic<int> cancelled(0);
	std::atomic<int> other(0);
	callFromThreads(creator, paths, 8, 40, [&](const std::string&, const MediaInfo::Ptr& record, bool wasCancelled,
		bool timedOut)
	{
		if (record && !wasCancelled && !timedOut)
			++records;
		else if (!record && wasCancelled)
			++cancelled;
		else
			++other;
	});
	EXPECT_EQ(0, other.load());
	EXPECT_GT(records.load(), 0);
	creator.cancelAll();
}

TEST(MediaInfoCreatorConcurrencyTest, CallersAndCancelsWhileAnalyzerCallsAreStuck)
{
	// Calls into the analyzer that do not return (a start, a seek) run on
	// threads of their own and are waited for only so long; the callers of
	// every path end, and what overran ends once the calls return.
	ensureRunLoop();
	gst_init(nullptr, nullptr);
	TempDir dir("creator-stuck");
	FakeAnalyzers analyzers;
	const std::vector<std::string> paths = scriptFiles(dir, analyzers, 4, ".ts", [](int i, Script& script)
	{
		script.duration = 100.0;
		if (i == 0)
			script.first = Script::STUCK;
		else if (i == 1)
			script.second = Script::STUCK;
	});
	MediaInfoCreator::Limits limits;
	limits.firstWait = 300;
	limits.graceWait = 10;
	limits.secondPassWait = 100;
	MediaInfoCreator creator(analyzers.factory(), new MediaInfoBlacklist(dir.file("MediaBlacklist.db")), limits);

	std::atomic<int> ended(0);
	callFromThreads(creator, paths, 6, 10, [&](const std::string& path, const MediaInfo::Ptr& record, bool, bool)
	{
		// A stuck start never gives a record; a stuck seek keeps the first pass's.
		if (path == paths[0])
		{
			EXPECT_FALSE(record);
		}
		++ended;
	});
	EXPECT_GT(ended.load(), 0);
	creator.cancelAll();
	for (const std::string& path: paths)
		analyzers.open(path);
	EXPECT_TRUE(analyzers.waitUntilNoneStuck(10000));
}

TEST(MediaInfoCreatorConcurrencyTest, ADescriptionStillBeingWrittenIsReadOnlyOnceTheAnalyzerStopped)
{
	// Streaming threads may write to the description they answered (a late
	// tag, an error) until cancel returns. Whether to look again halfway is
	// decided on the copy made at the answer; the description itself is
	// read once the analyzer has stopped.
	ensureRunLoop();
	gst_init(nullptr, nullptr);
	TempDir dir("creator-late-writes");
	FakeAnalyzers analyzers;
	const std::vector<std::string> paths = scriptFiles(dir, analyzers, 4, ".mp4", [](int i, Script& script)
	{
		script.duration = i % 2 == 0 ? 100.0 : 10.0;
		script.writesOn = true;
	});
	MediaInfoCreator::Limits limits;
	limits.firstWait = 2000;
	limits.graceWait = 10;
	MediaInfoCreator creator(analyzers.factory(), new MediaInfoBlacklist(dir.file("MediaBlacklist.db")), limits);

	std::atomic<int> records(0);
	std::atomic<int> other(0);
	callFromThreads(creator, paths, 4, 12, [&](const std::string& path, const MediaInfo::Ptr& record,
		bool wasCancelled, bool timedOut)
	{
		if (!record)
		{
			if (!wasCancelled)
				++other;
			return;
		}
		++records;
		if (timedOut || !record->errors->empty())
			++other;
		// A long file's record is the second pass's; a short one's the first's.
		const int pass = record->property("Pass").intValue();
		EXPECT_EQ(path == paths[0] || path == paths[2] ? 2 : 1, pass) << path;
	});
	EXPECT_EQ(0, other.load());
	EXPECT_GT(records.load(), 0);
	creator.cancelAll();
}
