// Store operations from several threads: serialised, and a reader sees a
// whole record, the old one or the new one, never a mixture; a record is
// stored without a flush to disk on its caller's thread.

#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/MediaInfoStore.h"

#include <Poco/File.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace QuillonTest;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoStore;
using Vornex::Tindral::Model::Value;

namespace {

MediaInfo::Ptr makeRecord(int generation)
{
	MediaInfo::Ptr info(new MediaInfo);
	info->type = MediaInfo::TYPE_MUSIC;
	info->setProperty(MediaInfo::PROP_ARTIST, Value(String("artist " + std::to_string(generation))));
	info->setProperty(MediaInfo::PROP_ALBUM, Value(String("album " + std::to_string(generation))));
	for (int i = 0; i < 3; ++i)
	{
		MediaInfo::Stream::Ptr stream(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio" + std::to_string(i)));
		stream->setProperty(MediaInfo::PROP_CHANNELS, Value(generation));
		info->addStream(stream);
	}
	return info;
}

MediaInfo::Ptr makeLargeRecord(int n)
{
	// About the size of a video's record with its snapshot.
	MediaInfo::Ptr info = makeRecord(n);
	std::vector<unsigned char> bytes(150000, static_cast<unsigned char>(n));
	info->setProperty(MediaInfo::PROP_SNAPSHOT, Value(Vornex::Foundation::Buffer(bytes.begin(), bytes.end()), "image/jpeg"));
	return info;
}

} // namespace


TEST(MediaInfoStoreConcurrencyTest, StoringFlushesNothingOnTheCallersThreadAndTheLogReachesTheFile)
{
	// A flush may take seconds while the system writes other files back (a
	// folder of new videos being copied), and every lookup waits for the
	// store meanwhile: the flushes belong to the checkpoints, on a thread
	// of their own.
	ensureRunLoop();
	TempDir dir("storeflush");
	const int records = 40; // about 6 MB: past a checkpoint's worth
	{
		FlushCounter counter;
		MediaInfoStore::Ptr store(new MediaInfoStore(dir.file("MediaInfo.db")));
		store->storeMediaInfo(MediaInfoStore::Key("FS", "/m/", "first.mp4", Poco::Timestamp(1), 1), makeLargeRecord(0));
		const int before = counter.here();
		for (int n = 1; n <= records; ++n)
			store->storeMediaInfo(MediaInfoStore::Key("FS", "/m/", std::to_string(n) + ".mp4", Poco::Timestamp(1), 1),
				makeLargeRecord(n));
		EXPECT_EQ(before, counter.here());
		// The file is flushed once a checkpoint has taken in the whole log,
		// which may be before the last records.
		ASSERT_TRUE(counter.waitForFileFlushElsewhere());

		// The file alone holds at least what the log held when the
		// checkpoint was asked for (1000 pages: 21 records of 47 pages; more
		// where the checkpoint's thread started later); what a process
		// killed after one more commit leaves holds every record.
		Poco::File(dir.file("MediaInfo.db")).copyTo(dir.file("alone.db"));
		store->storeMediaInfo(MediaInfoStore::Key("FS", "/m/", "last.mp4", Poco::Timestamp(1), 1), makeLargeRecord(1));
		copyAsLeftByAKill(dir.file("MediaInfo.db"), dir.file("crashed.db"));
		store->close();
	}
	MediaInfoStore::Ptr alone(new MediaInfoStore(dir.file("alone.db")));
	EXPECT_GE(MediaInfoStore::Key::List(alone->loadKeysForDirectory("FS", "/m")).size(), 20u);
	MediaInfoStore::Ptr crashed(new MediaInfoStore(dir.file("crashed.db")));
	EXPECT_EQ(records + 2u, MediaInfoStore::Key::List(crashed->loadKeysForDirectory("FS", "/m")).size());
	MediaInfo::Ptr last = crashed->loadMediaInfo(MediaInfoStore::Key("FS", "/m/", "last.mp4", Poco::Timestamp(1), 1)).mediaInfo;
	ASSERT_TRUE(last);
	EXPECT_EQ(150000u, last->property(MediaInfo::PROP_SNAPSHOT).bufferValue().size());
	MediaInfoStore::Ptr reopened(new MediaInfoStore(dir.file("MediaInfo.db")));
	EXPECT_EQ(records + 2u, MediaInfoStore::Key::List(reopened->loadKeysForDirectory("FS", "/m")).size());
}


TEST(MediaInfoStoreConcurrencyTest, WritersAndReadersSeeWholeRecords)
{
	ensureRunLoop();
	TempDir dir("storethreads");
	MediaInfoStore::Ptr store(new MediaInfoStore(dir.file("MediaInfo.db")));
	const MediaInfoStore::Key shared("FS", "/m/", "shared.mp3", Poco::Timestamp(1), 1);
	store->storeMediaInfo(shared, makeRecord(0));

	std::atomic<int> broken(0);
	std::atomic<int> missing(0);
	std::vector<std::thread> threads;
	for (int t = 0; t < 3; ++t)
	{
		threads.emplace_back([&, t]
		{
			for (int n = 1; n <= 15; ++n)
			{
				store->storeMediaInfo(shared, makeRecord(t * 100 + n));
				store->storeMediaInfo(MediaInfoStore::Key("FS", "/m/", std::to_string(t) + "-" + std::to_string(n), Poco::Timestamp(1), 1),
					makeRecord(n));
			}
		});
	}
	threads.emplace_back([&]
	{
		for (int n = 0; n < 60; ++n)
		{
			MediaInfo::Ptr info = store->loadMediaInfo(shared).mediaInfo;
			if (!info)
			{
				++missing;
				continue;
			}
			const std::string artist = info->property(MediaInfo::PROP_ARTIST).stringValue();
			const int generation = std::stoi(artist.substr(7));
			if (info->streams.size() != 3 || info->property(MediaInfo::PROP_ALBUM).stringValue() != "album " + std::to_string(generation))
				++broken;
			for (const MediaInfo::Stream::Ptr& stream: info->streams)
				if (stream->property(MediaInfo::PROP_CHANNELS).intValue() != generation)
					++broken;
		}
	});
	for (std::thread& thread: threads)
		thread.join();
	EXPECT_EQ(0, broken.load());
	EXPECT_EQ(0, missing.load());
	EXPECT_EQ(46u, MediaInfoStore::Key::List(store->loadKeysForDirectory("FS", "/m")).size());
}
