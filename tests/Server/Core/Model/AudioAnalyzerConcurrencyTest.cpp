// The audio analysis holds no state: calls for different files on several
// threads at once give what one call alone gives.

#include "AudioTestSupport.h"

#include "Vornex/Tindral/Model/AudioAnalyzer.h"

#include "QuillonTest/TempDir.h"

#include <atomic>
#include <thread>

using namespace Vornex::Tindral::Model;

namespace {

// Joins values from the file, its tags and its first stream, so that data mixed up between two
// files shows as a different string. A null result becomes "null"; any other needs at least one
// stream.
std::string describe(const MediaInfo::Ptr& info)
{
	if (info.isNull())
		return "null";
	return info->resourceHash + " " + info->property(MediaInfo::PROP_NAME).stringValue() + " " +
		std::to_string(info->property(MediaInfo::PROP_DURATION).numberValue()) + " " +
		(*info->streams)[0]->name;
}

TEST(AudioAnalyzerConcurrencyTest, ThreadsAnalyseAtOnce)
{
	QuillonTest::TempDir dir("audio-threads");
	const std::vector<std::string> files = {dir.file("a.mp3"), dir.file("b.m4a"), dir.file("c.flac"),
		dir.file("d.ogg")};
	ASSERT_TRUE(AudioTest::makeMusic(files[0], {"-c:a", "libmp3lame", "-b:a", "64k"}, std::string(), 1));
	ASSERT_TRUE(AudioTest::makeMusic(files[1], {"-c:a", "aac", "-b:a", "64k"}, std::string(), 1));
	ASSERT_TRUE(AudioTest::makeMusic(files[2], {"-c:a", "flac"}, std::string(), 1));
	ASSERT_TRUE(AudioTest::makeMusic(files[3], {"-c:a", "libvorbis", "-b:a", "64k"}, std::string(), 1));
	std::vector<std::string> expected;
	for (const std::string& file: files)
	{
		expected.push_back(describe(AudioAnalyzer::instance().analyze(file, true)));
		// Without this, an analysis that fails every time would match its own failure in the
		// threads and pass.
		ASSERT_NE("null", expected.back());
	}

	std::atomic<int> mismatches(0);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
	{
		threads.emplace_back([&, t] {
			for (int round = 0; round < 10; ++round)
			{
				// In equal rounds the four threads pick four different files: in round 3, thread 0
				// takes index 3 and thread 1 takes (1 + 3) % 4 = 0. Rounds may drift apart, so
				// files can also be read by two threads at once.
				const std::size_t index = (t + round) % files.size();
				if (describe(AudioAnalyzer::instance().analyze(files[index], round % 2 == 0)) != expected[index])
					++mismatches;
			}
		});
	}
	for (std::thread& thread: threads)
		thread.join();
	EXPECT_EQ(0, mismatches.load());
}

} // namespace
