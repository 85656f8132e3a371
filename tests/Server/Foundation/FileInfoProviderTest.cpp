/*
 * Checks file metadata lookup, folder listings, their caching, bookmarks and file opening against
 * real files, links, sockets and pipes in temporary folders. The provider's tests share the one
 * object that FileInfoProvider::instance() returns but work in a new folder each, so a listing can
 * be compared with exactly the entries the test made. FolderState and FolderCache are also driven
 * directly, with the current time passed in as a number, so that expiry is checked without
 * sleeping. Where an outcome depends on the user's rights, the expectation is computed from the
 * effective user id, so the tests hold for root and for others.
 */
#include "QuillonTest/TempDir.h"

#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Foundation/BookmarkConverter.h"
#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Foundation/FileInfoProviderLinux.h"
#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Foundation/FolderCache.h"
#include "Vornex/Foundation/FolderState.h"

#include <Poco/Exception.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using QuillonTest::TempDir;
using QuillonTest::writeFile;
using Vornex::Foundation::Bookmark;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::FileInfoProvider;
using Vornex::Foundation::FileUtil;
using Vornex::Foundation::FolderCache;
using Vornex::Foundation::FolderState;
using Vornex::Foundation::List;
using Vornex::Foundation::String;

namespace {

int boundSocket(const std::string& path)
	/// A Unix socket bound to path, or -1.
{
	// The caller must close the descriptor that comes back. The socket's file stays in the folder
	// even after that.
	const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
	sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// Copies at most sizeof(sun_path) - 1 bytes, so the zeroed struct always leaves a terminator.
	// The path has to fit into that, as a longer one would be cut and the socket bound to another
	// name.
	path.copy(address.sun_path, sizeof(address.sun_path) - 1);
	if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
		return fd;
	if (fd >= 0)
		::close(fd);
	return -1;
}

// Indexes a listing by entry name, since a folder is read in no particular order. Equal names
// would fall together, so the size of the map is the number of distinct names.
std::map<std::string, FileInfo> byName(const List<FileInfo>& list)
{
	std::map<std::string, FileInfo> result;
	for (const FileInfo& info : list)
		result[info.name] = info;
	return result;
}

void runOnPocoThread(const std::function<void()>& work)
	/// Only Poco threads have a listing cache.
{
	struct Job: Poco::Runnable
	{
		explicit Job(const std::function<void()>& w): work(w) {}
		void run() override { work(); }
		std::function<void()> work;
	} job(work);
	// Poco::Thread::start() takes the job by reference and does not own it. The join keeps job and
	// work alive on this stack frame until the thread has ended.
	Poco::Thread thread;
	thread.start(job);
	thread.join();
}

// The folder is new for each test, while provider only refers to an object that outlives the
// fixture.
class FileInfoProviderTest: public ::testing::Test
{
protected:
	FileInfoProviderTest(): dir("fileinfo"), provider(FileInfoProvider::instance())
	{
	}

	TempDir dir;
	FileInfoProvider& provider;
};

} // namespace

TEST_F(FileInfoProviderTest, DescribesOneFile)
{
	writeFile(dir.file("movie.mkv"), "12345");
	// Taken after the write, so the file's time may lie a little before it. That is why the check
	// below uses the absolute difference.
	const Poco::Timestamp before;
	const FileInfo info = provider.fileInfoForPath(dir.file("movie.mkv"), 3);
	EXPECT_EQ("movie.mkv", info.name);
	EXPECT_EQ(dir.file("movie.mkv"), info.path);
	EXPECT_EQ(5u, info.size);
	EXPECT_FALSE(info.isDirectory);
	EXPECT_FALSE(info.isLink);
	EXPECT_FALSE(info.isHidden);
	EXPECT_FALSE(info.isPackage);
	EXPECT_FALSE(info.isAlias);
	EXPECT_FALSE(info.isDevice);
	EXPECT_TRUE(info.isReadable);
	EXPECT_TRUE(info.isWritable);
	EXPECT_FALSE(info.isExecutable);
	// Birth time where the file system has one, else the modification time.
	EXPECT_LE(info.creationDate, info.modificationDate + 1000000);
	// Timestamps differ in microseconds and resolution() is 1000000 of them, so this allows five
	// seconds either way.
	EXPECT_LT(std::abs(info.modificationDate - before), 5 * Poco::Timestamp::resolution());

	const FileInfo folder = provider.fileInfoForPath(dir.path(), 0);
	EXPECT_TRUE(folder.isDirectory);
	// For a folder the execute right means that it may be searched.
	EXPECT_TRUE(folder.isExecutable);
}

// A lookup of a single path and a listing report a missing object differently: the first with
// FileNotFoundException and code -43, the second with an IOException that names the folder. In
// Poco the former derives from the latter, so a handler for IOException catches both.
TEST_F(FileInfoProviderTest, MissingObjects)
{
	try
	{
		provider.fileInfoForPath(dir.file("missing"), 0);
		FAIL();
	}
	catch (const Poco::FileNotFoundException& e)
	{
		EXPECT_EQ(-43, e.code());
	}
	try
	{
		provider.fileInfoForDirectoryItems(dir.file("missing"), 0, false);
		FAIL();
	}
	catch (const Poco::IOException& e)
	{
		// The path was passed without a slash at its end; the message shows it with one.
		EXPECT_EQ("Error traversing " + dir.file("missing") + "/", e.message());
	}
	writeFile(dir.file("plain"), "x");
	EXPECT_THROW(provider.fileInfoForDirectoryItems(dir.file("plain"), 0, false), Poco::IOException);

	// EXPECT_THROW also accepts derived types, so the second check holds for any kind of
	// FileException, while the first insists on the missing file.
	EXPECT_THROW(Vornex::Foundation::FileInfoProviderLinux::handleLastError(-35), Poco::FileNotFoundException);
	EXPECT_THROW(Vornex::Foundation::FileInfoProviderLinux::handleLastError(-1013), Poco::FileException);
}

TEST_F(FileInfoProviderTest, ListsEveryEntry)
{
	EXPECT_TRUE(provider.fileInfoForDirectoryItems(dir.path(), 0, false).empty());

	writeFile(dir.file("a.txt"), "aa");
	writeFile(dir.file(".hidden"), "");
	::mkdir(dir.file("sub").c_str(), 0755);
	for (int i = 0; i < 300; ++i) // more than one batch
		writeFile(dir.file("many" + std::to_string(i)), "");

	const auto entries = byName(provider.fileInfoForDirectoryItems(dir.path(), 0, false));
	// a.txt, .hidden and sub make 3, and the loop adds 300. An entry lost or read twice where one
	// batch meets the next would show in the count or in the lookups.
	EXPECT_EQ(303u, entries.size());
	EXPECT_TRUE(entries.at(".hidden").isHidden);
	EXPECT_TRUE(entries.at("sub").isDirectory);
	EXPECT_EQ(dir.file("a.txt"), entries.at("a.txt").path);
	EXPECT_EQ(2u, entries.at("a.txt").size);
	EXPECT_EQ(0u, entries.count("."));
	EXPECT_EQ(0u, entries.count(".."));
}

TEST_F(FileInfoProviderTest, SymbolicLinks)
{
	::mkdir(dir.file("target").c_str(), 0755);
	writeFile(dir.file("target/inside"), "1234567");
	// A relative target counts from the folder that holds the link, not from the working
	// directory, so this one means the folder "target" beside it.
	ASSERT_EQ(0, ::symlink("target", dir.file("link").c_str()));
	ASSERT_EQ(0, ::symlink(dir.file("target/inside").c_str(), dir.file("absolute").c_str()));
	ASSERT_EQ(0, ::symlink("nowhere", dir.file("dangling").c_str()));
	// loop1 and loop2 point at each other and self points at itself, so following them never
	// arrives anywhere and the system reports an error instead of attributes.
	ASSERT_EQ(0, ::symlink("loop2", dir.file("loop1").c_str()));
	ASSERT_EQ(0, ::symlink("loop1", dir.file("loop2").c_str()));
	ASSERT_EQ(0, ::symlink("self", dir.file("self").c_str()));

	const auto followed = byName(provider.fileInfoForDirectoryItems(dir.path(), 3, false));
	const FileInfo& link = followed.at("link");
	// Following a link changes the attributes only: name and path stay those of the link, so the
	// entry can still be found under the listed folder.
	EXPECT_EQ("link", link.name);
	EXPECT_EQ(dir.file("link"), link.path);
	EXPECT_TRUE(link.isLink);
	// The text stored in the link, relative or absolute as it was written, and not a resolved
	// path.
	EXPECT_EQ("target", link.linkTarget);
	EXPECT_TRUE(link.isDirectory); // the target's attributes
	// Seven bytes is the length of "1234567" in target/inside. The link's own size would be the
	// length of the path it stores.
	EXPECT_EQ(7u, followed.at("absolute").size);
	EXPECT_EQ(dir.file("target/inside"), followed.at("absolute").linkTarget);

	// Targets that cannot be examined leave the link's own attributes.
	EXPECT_TRUE(followed.at("dangling").isLink);
	EXPECT_EQ("nowhere", followed.at("dangling").linkTarget);
	EXPECT_FALSE(followed.at("dangling").isDirectory);
	EXPECT_TRUE(followed.at("loop1").isLink);
	EXPECT_TRUE(followed.at("self").isLink);

	// With options 0 the links are recognised but not read: isLink is set while linkTarget stays
	// empty, and a link to a folder does not count as a folder.
	const auto unfollowed = byName(provider.fileInfoForDirectoryItems(dir.path(), 0, false));
	EXPECT_TRUE(unfollowed.at("link").isLink);
	EXPECT_TRUE(unfollowed.at("link").linkTarget.empty());
	EXPECT_FALSE(unfollowed.at("link").isDirectory);
}

TEST_F(FileInfoProviderTest, SocketsAndDevices)
{
	const FileInfo null = provider.fileInfoForPath("/dev/null", 0);
	EXPECT_TRUE(null.isDevice);

	const std::string socketPath = dir.file("s");
	const int fd = boundSocket(socketPath);
	ASSERT_GE(fd, 0);
	// The attributes are copied out before the descriptor is closed, and they describe the file on
	// disk, which does not depend on the descriptor.
	const FileInfo socket = provider.fileInfoForPath(socketPath, 0);
	::close(fd);
	EXPECT_TRUE(socket.isSocket);
	EXPECT_FALSE(socket.isDevice);
}

TEST_F(FileInfoProviderTest, AccessRightsOfOthersFiles)
{
	// /etc/passwd: owned by root, mode 0644.
	const FileInfo info = provider.fileInfoForPath("/etc/passwd", 0);
	EXPECT_TRUE(info.isReadable);
	// Even root needs at least one execute bit, and 0644 has none, so this holds for every user.
	EXPECT_FALSE(info.isExecutable);
	EXPECT_EQ(::geteuid() == 0, info.isWritable);

	writeFile(dir.file("mine"), "");
	::chmod(dir.file("mine").c_str(), 0100);
	// Mode 0100 leaves the owner nothing but the execute bit, so the three rights must be worked
	// out separately and not derived from ownership.
	const FileInfo mine = provider.fileInfoForPath(dir.file("mine"), 0);
	EXPECT_TRUE(mine.isExecutable);
	EXPECT_EQ(::geteuid() == 0, mine.isReadable); // root reads and writes everything
}

TEST_F(FileInfoProviderTest, ThreadCacheServesListingsUntilTheFolderChanges)
{
	writeFile(dir.file("first"), "");
	runOnPocoThread([&]
	{
		// Fills this thread's cache with a listing in which "first" has size 0; the next check
		// recognises the cached copy by that size.
		const List<FileInfo> one = provider.fileInfoForDirectoryItems(dir.path(), 3, true);
		EXPECT_EQ(1u, one.size());

		// A file's contents may change without the folder changing: served from the cache.
		writeFile(dir.file("first"), "grown");
		// Rewriting an existing file changes that file's times but not the folder's, so the old
		// size 0 comes back although the file now holds 5 bytes. Callers that pass true must be
		// able to live with that.
		EXPECT_EQ(0u, provider.fileInfoForDirectoryItems(dir.path(), 3, true).begin()->size);

		// A new entry changes the folder: the listing is read again.
		writeFile(dir.file("second"), "");
		EXPECT_EQ(2u, provider.fileInfoForDirectoryItems(dir.path(), 3, true).size());
		::unlink(dir.file("first").c_str());
		EXPECT_EQ(1u, provider.fileInfoForDirectoryItems(dir.path(), 3, true).size());

		// The key is the path as passed, and the options.
		EXPECT_EQ(1u, provider.fileInfoForDirectoryItems(dir.path() + "/", 0, true).size());

		::rmdir(dir.file("gone").c_str());
		::mkdir(dir.file("gone").c_str(), 0755);
		// Puts the empty listing into the cache, so that the throw below shows that a cached
		// listing does not outlive its folder.
		provider.fileInfoForDirectoryItems(dir.file("gone"), 3, true);
		::rmdir(dir.file("gone").c_str());
		EXPECT_THROW(provider.fileInfoForDirectoryItems(dir.file("gone"), 3, true), Poco::IOException);
	});

	// Threads that are not Poco threads read the folder every time.
	EXPECT_EQ(1u, provider.fileInfoForDirectoryItems(dir.path(), 3, true).size());
	writeFile(dir.file("third"), "");
	// Here "second" and "third" are counted: the call just before, with the same path and options,
	// left nothing behind that could hide the new file.
	EXPECT_EQ(2u, provider.fileInfoForDirectoryItems(dir.path(), 3, true).size());
}

TEST(FolderStateTest, AListingReadSoonAfterAChangeHoldsForTheSettleTimeOnly)
{
	// A change in the same tick of the file system's clock as the one
	// before leaves the folder's times alone: a listing read in between
	// must not hold for good.
	TempDir dir("folderstate");
	writeFile(dir.file("a"), "");
	struct stat folder;
	ASSERT_EQ(0, ::stat(dir.path().c_str(), &folder));
	// One millisecond in nanoseconds, the unit of the times passed to FolderState::at().
	const std::int64_t ms = 1000000;
	// The later of the modification and the status change time, in nanoseconds: seconds * 1000 *
	// 1000000, plus the remainder. Everything below is counted from this moment and not from the
	// real clock.
	const std::int64_t changed = std::max(folder.st_mtim.tv_sec * 1000 * ms + folder.st_mtim.tv_nsec,
		folder.st_ctim.tv_sec * 1000 * ms + folder.st_ctim.tv_nsec);
	const std::int64_t settle = FolderState::SETTLE_MS * ms;

	// Read 10 ms after the change, which is too soon to trust for good. The time allowed runs from
	// the reading and not from the change, and its end is excluded: one nanosecond before the full
	// settle time the state holds, at the full settle time it does not.
	const FolderState soon = FolderState::at(dir.path(), changed + 10 * ms);
	ASSERT_TRUE(soon.known());
	EXPECT_TRUE(soon.stillHolds(FolderState::at(dir.path(), changed + 10 * ms + settle - 1)));
	EXPECT_FALSE(soon.stillHolds(FolderState::at(dir.path(), changed + 10 * ms + settle)));

	// Exactly the settle time after the change is already late enough. Such a state has no expiry
	// and holds for as long as the folder's times stay the same, here 1000 settle times later.
	const FolderState settled = FolderState::at(dir.path(), changed + settle);
	EXPECT_TRUE(settled.stillHolds(FolderState::at(dir.path(), changed + 1000 * settle)));

	// A new entry; its time set apart, as a coarse clock might not.
	writeFile(dir.file("b"), "");
	// UTIME_OMIT leaves the access time alone, and the modification time moves on by exactly one
	// second.
	const struct timespec times[2] = {{0, UTIME_OMIT}, {folder.st_mtim.tv_sec + 1, folder.st_mtim.tv_nsec}};
	ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir.path().c_str(), times, 0));
	EXPECT_FALSE(settled.stillHolds(FolderState::at(dir.path(), changed + 1000 * settle)));

	// The state of a missing folder is unknown and matches nothing, not even itself. Otherwise two
	// failed looks at a folder would count as proof that it had not changed.
	const FolderState missing = FolderState::at(dir.file("missing"), changed + settle);
	EXPECT_FALSE(missing.known());
	EXPECT_FALSE(missing.stillHolds(missing));
	EXPECT_FALSE(settled.stillHolds(missing));
}

TEST(FolderCacheTest, KeepsTheLastFewFoldersWhileTheirStatesHold)
{
	// A thread that lists folder after folder keeps a few, not all it saw.
	TempDir dir("foldercache");
	for (const char* name : {"a", "b", "c"})
		::mkdir(dir.file(name).c_str(), 0755);
	// Taken an hour on: settled, so only the folders' times decide.
	const std::int64_t hourOn = std::chrono::duration_cast<std::chrono::nanoseconds>(
		std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(1)).count();
	// Looks at the folder anew on each call, so find() compares the folder as it is now with the
	// state that keep() was given.
	auto state = [&](const char* name) { return FolderState::at(dir.file(name), hourOn); };
	// Room for two folders.
	FolderCache<std::string, int> cache(2);
	cache.keep("a", state("a"), 1);
	cache.keep("b", state("b"), 2);
	// A successful find() counts as use. It puts "a" ahead of "b", so keeping "c" as the third
	// folder pushes out "b" although "a" was kept earlier.
	ASSERT_NE(nullptr, cache.find("a", state("a"))); // now the latest
	cache.keep("c", state("c"), 3);
	EXPECT_EQ(2u, cache.size());
	EXPECT_EQ(nullptr, cache.find("b", state("b"))) << "the least lately used went";
	ASSERT_NE(nullptr, cache.find("a", state("a")));
	EXPECT_EQ(1, *cache.find("a", state("a")));
	// Keeping a known key replaces its value and takes no second place, so "c" is not pushed out.
	cache.keep("a", state("a"), 4);
	EXPECT_EQ(4, *cache.find("a", state("a")));
	EXPECT_EQ(2u, cache.size());

	// A folder that changed or went is read again; an unknown one is not kept.
	writeFile(dir.file("c/new"), "");
	// Sets the time far back instead of forward. The folder's times then surely differ from the
	// kept state even on a coarse clock, and an older time has to count as a change too.
	const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
	ASSERT_EQ(0, ::utimensat(AT_FDCWD, dir.file("c").c_str(), times, 0));
	EXPECT_EQ(nullptr, cache.find("c", state("c")));
	// The failed find() also dropped the outdated entry, so the size went from 2 to 1.
	EXPECT_EQ(1u, cache.size());
	// There is no folder "d", so its state is unknown and keep() stores nothing.
	cache.keep("d", state("d"), 5);
	EXPECT_EQ(nullptr, cache.find("d", state("d")));
	EXPECT_EQ(1u, cache.size());
}

TEST(BookmarkTest, PathOnlyData)
{
	TempDir dir("bookmark");
	const Bookmark existing = Bookmark::withPath(dir.path(), "fallback");
	// The data is the letter p followed by the bytes of the path, so /srv/x is stored as p/srv/x.
	const std::string expected = "p" + dir.path();
	EXPECT_EQ(Buffer(expected.begin(), expected.end()), existing.data);
	EXPECT_EQ(dir.path(), existing.resolvePath(false));

	const std::string missing = dir.file("missing folder");
	// A folder need not exist to be bookmarked: the path is stored all the same and comes back
	// unchanged.
	const Bookmark absent = Bookmark::withPath(missing, "fallback");
	EXPECT_EQ("p" + missing, std::string(absent.data.data().begin(), absent.data.data().end()));
	EXPECT_EQ(missing, absent.resolvePath(true));

	// Data that is empty or not in the form of p and a path cannot be resolved, and the fallback
	// path given to the bookmark is returned instead.
	EXPECT_EQ("fallback", Bookmark(Buffer(), "fallback").resolvePath(false));
	const std::string foreign = "book\x01\x02";
	EXPECT_EQ("fallback", Bookmark(Buffer(foreign.begin(), foreign.end()), "fallback").resolvePath(false));

	// A file URL is reduced to its decoded path, with %20 turned into a space. Other schemes and
	// malformed text do not throw; they leave the data empty and so lead to the fallback.
	const Bookmark fromURL = Bookmark::withURL("file:///srv/My%20Movies", "fb");
	EXPECT_EQ("/srv/My Movies", fromURL.resolvePath(false));
	EXPECT_TRUE(Bookmark::withURL("http://example.invalid/x", "fb").data.empty());
	EXPECT_TRUE(Bookmark::withURL("not a url at all %%", "fb").data.empty());
	EXPECT_EQ("fb", Bookmark::withURL("http://example.invalid/x", "fb").resolvePath(false));

	// Copies share the data.
	const Bookmark copy(existing);
	EXPECT_EQ(existing.data.bytes(), copy.data.bytes());
}

TEST(FileUtilTest, LargeOffsets)
{
	TempDir dir("fileutil");
	FILE* file = FileUtil::fopen(dir.file("sparse"), "w+b");
	ASSERT_NE(nullptr, file);
	// 5368709120, more than the 4294967296 values that 32 bits can tell apart, so an offset cut to
	// 32 bits anywhere would come back wrong.
	const Poco::Int64 beyond4G = 5LL * 1024 * 1024 * 1024;
	// Seeking beyond the end writes nothing, so the test needs no disk space for the 5 GB.
	ASSERT_EQ(0, FileUtil::fseek(file, beyond4G, SEEK_SET));
	EXPECT_EQ(beyond4G, FileUtil::ftell(file));
	std::fclose(file);
	EXPECT_EQ(nullptr, FileUtil::fopen(dir.file("no/such"), "rb"));
}

TEST(FileUtilTest, OnlyRegularFilesAreOpenedAndNothingWaits)
{
	TempDir dir("fileutil");
	writeFile(dir.file("clip.mp4"), "0123456789");
	ASSERT_EQ(0, ::symlink(dir.file("clip.mp4").c_str(), dir.file("link.mp4").c_str()));
	ASSERT_EQ(0, ::mkfifo(dir.file("fifo.mp4").c_str(), 0600));
	ASSERT_EQ(0, ::mkdir(dir.file("folder.mp4").c_str(), 0700));
	const std::string socketPath = dir.file("socket.mp4");
	const int listening = boundSocket(socketPath);
	ASSERT_GE(listening, 0);

	// Each case gives the errno expected of openRegularFile(), and 0 also means that the other two
	// functions must succeed. A link counts as what it points to. In the last case a system call
	// would stop at the zero byte and open clip.mp4, so a path with such a byte has to be refused
	// beforehand.
	const struct
	{
		std::string path;
		int error; /// 0: opened
	} cases[] = {
		{dir.file("clip.mp4"), 0},
		{dir.file("link.mp4"), 0},
		{dir.file("fifo.mp4"), ENXIO},  // no writer: a blocking open would wait for ever
		{dir.file("folder.mp4"), EISDIR},
		{socketPath, ENXIO},
		{"/dev/zero", ENXIO},
		{dir.file("missing.mp4"), ENOENT},
		{dir.file("clip.mp4") + std::string(1, '\0') + "x", EINVAL},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.path);
		// Cleared so that an error left over from an earlier call cannot pass for this one's.
		errno = 0;
		const int fd = FileUtil::openRegularFile(c.path);
		const int error = fd < 0 ? errno : 0;
		EXPECT_EQ(c.error, error);
		EXPECT_EQ(c.error == 0, FileUtil::isRegularFile(c.path));
		// Not empty at first, to show that a failed read clears the result and does not leave old
		// bytes in it.
		std::string bytes = "old";
		EXPECT_EQ(c.error == 0, FileUtil::readRegularFile(c.path, 4, bytes));
		// The form that also tells the opened file's status opens the same.
		struct stat status = {};
		errno = 0;
		const int withStatus = FileUtil::openRegularFile(c.path, status);
		EXPECT_EQ(c.error, withStatus < 0 ? errno : 0);
		if (withStatus >= 0)
		{
			// The length of "0123456789", also for link.mp4, since the status is that of the
			// opened file and not of the link.
			EXPECT_EQ(10, status.st_size);
			EXPECT_TRUE(S_ISREG(status.st_mode));
			::close(withStatus);
		}
		if (c.error != 0)
		{
			EXPECT_EQ(-1, fd);
			EXPECT_EQ("", bytes);
			continue;
		}
		ASSERT_GE(fd, 0);
		// Reads block as usual, and no child inherits the descriptor.
		EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK);
		EXPECT_NE(0, ::fcntl(fd, F_GETFD) & FD_CLOEXEC);
		::close(fd);
		EXPECT_EQ("0123", bytes);
	}
	::close(listening);
}
