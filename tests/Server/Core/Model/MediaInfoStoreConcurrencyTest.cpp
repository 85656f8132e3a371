// Store operations from several threads: serialised, and a reader sees a
// whole record, the old one or the new one, never a mixture; a record is
// stored without a flush to disk on its caller's thread.

#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/MediaInfoStore.h"

#include <Poco/File.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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


class FlushCounter
	/// The default VFS while it lives, passing everything to the one before
	/// and counting the flushes asked for on its creator's thread, and those
	/// of database files (not their logs) on others.
{
public:
	FlushCounter(): _real(sqlite3_vfs_find(nullptr)), _vfs(*_real)
	{
		self = this;
		_vfs.zName = "flushcounter";
		_vfs.szOsFile = static_cast<int>(sizeof(File)) + _real->szOsFile;
		_vfs.xOpen = &FlushCounter::open;
		_vfs.pNext = nullptr;
		sqlite3_vfs_register(&_vfs, 1);
	}

	~FlushCounter()
	{
		sqlite3_vfs_unregister(&_vfs);
		self = nullptr;
	}

	bool waitForFileFlushElsewhere()
		/// Whether another thread flushed a database file within 30 s.
	{
		std::unique_lock<std::mutex> lock(_mutex);
		return _changed.wait_for(lock, std::chrono::seconds(30), [&] { return fileElsewhere > 0; });
	}

	std::atomic<int> here{0};
	std::atomic<int> fileElsewhere{0};

private:
	struct File
	{
		sqlite3_file base;
		sqlite3_file* real;
		bool mainFile;
	};

	static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
	{
		File* own = reinterpret_cast<File*>(file);
		own->real = reinterpret_cast<sqlite3_file*>(own + 1);
		own->base.pMethods = nullptr;
		own->mainFile = (flags & SQLITE_OPEN_MAIN_DB) != 0;
		const int result = self->_real->xOpen(self->_real, name, own->real, flags, outFlags);
		if (own->real->pMethods)
		{
			if (!self->_methods.iVersion)
			{
				self->_methods = *own->real->pMethods;
				self->_methods.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
				self->_methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); };
				self->_methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xWrite(real(f), b, n, o); };
				self->_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); };
				self->_methods.xSync = [](sqlite3_file* f, int flags)
				{
					const int result = real(f)->pMethods->xSync(real(f), flags);
					std::lock_guard<std::mutex> lock(self->_mutex);
					if (std::this_thread::get_id() == self->_thread)
						++self->here;
					else if (reinterpret_cast<File*>(f)->mainFile)
						++self->fileElsewhere;
					self->_changed.notify_all();
					return result;
				};
				self->_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); };
				self->_methods.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
				self->_methods.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
				self->_methods.xCheckReservedLock = [](sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); };
				self->_methods.xFileControl = [](sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); };
				self->_methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
				self->_methods.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
				self->_methods.xShmMap = [](sqlite3_file* f, int r, int s, int e, void volatile** p) { return real(f)->pMethods->xShmMap(real(f), r, s, e, p); };
				self->_methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return real(f)->pMethods->xShmLock(real(f), o, n, fl); };
				self->_methods.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
				self->_methods.xShmUnmap = [](sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); };
				// Memory-mapped reads stay off: they would hand out the real file's pages.
				self->_methods.iVersion = 2;
			}
			own->base.pMethods = &self->_methods;
		}
		return result;
	}

	static sqlite3_file* real(sqlite3_file* file)
	{
		return reinterpret_cast<File*>(file)->real;
	}

	static FlushCounter* self;
	sqlite3_vfs* _real;
	sqlite3_vfs _vfs;
	sqlite3_io_methods _methods{};
	std::thread::id _thread = std::this_thread::get_id();
	std::mutex _mutex;
	std::condition_variable _changed;
};

FlushCounter* FlushCounter::self = nullptr;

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
		const int before = counter.here;
		for (int n = 1; n <= records; ++n)
			store->storeMediaInfo(MediaInfoStore::Key("FS", "/m/", std::to_string(n) + ".mp4", Poco::Timestamp(1), 1),
				makeLargeRecord(n));
		EXPECT_EQ(before, counter.here.load());
		// The file is flushed once a checkpoint has taken in the whole log.
		ASSERT_TRUE(counter.waitForFileFlushElsewhere());

		// The file alone now holds every record; what a process killed after
		// one more commit leaves holds that one too.
		Poco::File(dir.file("MediaInfo.db")).copyTo(dir.file("alone.db"));
		store->storeMediaInfo(MediaInfoStore::Key("FS", "/m/", "last.mp4", Poco::Timestamp(1), 1), makeLargeRecord(1));
		Poco::File(dir.file("MediaInfo.db")).copyTo(dir.file("crashed.db"));
		Poco::File(dir.file("MediaInfo.db-wal")).copyTo(dir.file("crashed.db-wal"));
		store->close();
	}
	MediaInfoStore::Ptr alone(new MediaInfoStore(dir.file("alone.db")));
	EXPECT_EQ(records + 1u, MediaInfoStore::Key::List(alone->loadKeysForDirectory("FS", "/m")).size());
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
