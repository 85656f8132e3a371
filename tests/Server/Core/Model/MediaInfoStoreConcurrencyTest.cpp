// Store operations from several threads: serialised, and a reader sees a
// whole record, the old one or the new one, never a mixture.

#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/MediaInfoStore.h"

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

} // namespace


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
