// The region allocator, the shared-memory manager's segments, the peer's
// segments opened read-only, and the removal of what ended processes left.

#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include "Vornex/Platform/ProcessIdentity.h"
#include "Vornex/Platform/RegionAllocator.h"
#include "Vornex/Platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <Poco/Exception.h>

#include <chrono>
#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

// Exercises shared memory with one process playing both ends: the manager hands out buffers in its
// own segments, while a peer's segments are made directly with SharedMemory::create, so the
// manager meets their names as foreign. A buffer is reached through a handle of offset, segment
// name and claimed size. The manager is a single instance that the tests share, so those counting
// segments exactly first empty it or close what it mapped. Whether a name still exists is asked of
// the file system, independently of the manager's own records.
extern char** environ;

using Vornex::Platform::ProcessIdentity;
using Vornex::Platform::RegionAllocator;
using Vornex::Platform::SharedMemory;
using Vornex::Tindral::External::SharedMemoryHandle;
using Vornex::Tindral::External::SharedMemoryManager;

namespace {

// Linux shows POSIX shared memory objects as files in /dev/shm, so stat sees a name without
// opening or mapping the object. A failing stat of whatever cause counts as absent.
bool nameExists(const std::string& name)
{
	struct stat status;
	return ::stat(("/dev/shm/" + name).c_str(), &status) == 0;
}

} // namespace

TEST(RegionAllocator, FirstFitInsideTheRegionAndCoalescing)
{
	RegionAllocator allocator(4096);
	std::size_t a, b, c, d;
	ASSERT_TRUE(allocator.allocate(1000, a));
	ASSERT_TRUE(allocator.allocate(1000, b));
	ASSERT_TRUE(allocator.allocate(1000, c));
	EXPECT_EQ(0u, a % RegionAllocator::ALIGNMENT);
	EXPECT_LE(c + 1000, 4096u);
	// Three blocks of 1000 leave at most 4096 - 3000 = 1096 bytes, so 2000 cannot fit whatever the
	// alignment adds.
	EXPECT_FALSE(allocator.allocate(2000, d)) << "no room";
	EXPECT_FALSE(allocator.allocate(5000, d)) << "larger than the region";
	EXPECT_TRUE(allocator.release(b));
	EXPECT_FALSE(allocator.release(b)) << "freed once";
	EXPECT_FALSE(allocator.release(a + 1)) << "not a block start";
	EXPECT_TRUE(allocator.release(a));
	// c is still held, so the tail is too short for 2000. Only the ranges of a and b, merged
	// although b was freed first, can hold it, and that range begins at a.
	ASSERT_TRUE(allocator.allocate(2000, d)) << "the two neighbours joined";
	EXPECT_EQ(a, d);
	EXPECT_TRUE(allocator.release(c));
	EXPECT_TRUE(allocator.release(d));
	// Asking for the whole region succeeds only if no block is left and the free ranges have
	// merged completely.
	ASSERT_TRUE(allocator.allocate(4096, d)) << "everything free again is one range";
}

TEST(SharedMemoryManager, SegmentsNamesAndSizes)
{
	EXPECT_EQ(8388608u, SharedMemoryManager::segmentSizeFor(1));
	// 12441600 is 3840 * 2160 * 3 / 2, and the bound is 1024 bytes more: a segment has to be
	// larger than the buffer it is made for.
	EXPECT_GE(SharedMemoryManager::segmentSizeFor(12441600), 12442624u);
	for (int i = 0; i < 20; ++i)
		EXPECT_TRUE(SharedMemoryManager::isValidName(SharedMemoryManager::createMemoryName()));
	// Besides the empty name these have 27 and 29 characters, then 28 with a slash, then 28 ending
	// in a letter past f. The slash matters because names are used as path components.
	const std::string invalid[] = {"", "0123456789abcdef0123456789a", "0123456789abcdef0123456789abc",
		"0123456789abcdef012345678/ab", "0123456789abcdef0123456789ag"};
	for (const std::string& name : invalid)
		EXPECT_FALSE(SharedMemoryManager::isValidName(name)) << name;

	SharedMemoryManager& manager = SharedMemoryManager::instance();
	// Segments from earlier tests may still be there, so the later count is compared with this one
	// and not with a fixed number.
	const std::size_t before = manager.ownSegmentCount();
	SharedMemoryHandle small = manager.allocateBuffer(1000);
	EXPECT_TRUE(manager.canWrite(small));
	EXPECT_GE(small.segmentSize(), 8388608u);
	// Writing the full length shows that the whole buffer is mapped writable, not just its start.
	std::memset(manager.getData(small), 0x11, 1000);
	EXPECT_TRUE(nameExists(small.name()));

	// One 3840x2160 I420 frame needs a segment of its own.
	SharedMemoryHandle large = manager.allocateBuffer(12441600);
	EXPECT_NE(small.name(), large.name());
	EXPECT_GE(large.segmentSize(), 12442624u);
	EXPECT_GE(manager.ownSegmentCount(), before + 1);
	std::memset(manager.getData(large), 0x22, 12441600);
	EXPECT_EQ(manager.getData(large), manager.getReadOnlyData(large, 12441600)) << "own segments open nothing";
	EXPECT_EQ(nullptr, manager.getReadOnlyData(large, large.segmentSize() + 1)) << "past the segment";

	// Release takes the handle by reference and empties it. The second release therefore passes a
	// handle without a name, which is why the message looked for ends in empty parentheses.
	manager.releaseBuffer(large);
	EXPECT_TRUE(large.isEmpty());
	testing::internal::CaptureStderr();
	manager.releaseBuffer(large);
	EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("don't belong to this SharedMemoryManager ()"));
	// The name is copied first because releasing the buffer clears the handle.
	const std::string smallName = small.name();
	manager.releaseBuffer(small);

	manager.removeOwnNames();
	EXPECT_FALSE(nameExists(smallName)) << "names go at exit";
}

TEST(SharedMemoryManager, UnusedSegmentsGoBackOnceTheLastStreamEnded)
{
	SharedMemoryManager& manager = SharedMemoryManager::instance();
	// The exact counts below need a start from zero. This drops the empty segments of earlier
	// tests, and works only if those tests released their buffers.
	manager.releaseUnusedSegments();
	ASSERT_EQ(0u, manager.ownSegmentCount());

	// Reused while work goes on: a buffer freed leaves its segment.
	SharedMemoryHandle first = manager.allocateBuffer(1000);
	const std::string name = first.name();
	manager.releaseBuffer(first);
	EXPECT_EQ(1u, manager.ownSegmentCount());
	EXPECT_TRUE(nameExists(name));

	// Once released, an empty segment goes at once, one in use as its last
	// buffer goes; its name with it.
	SharedMemoryHandle a = manager.allocateBuffer(1000);
	SharedMemoryHandle b = manager.allocateBuffer(1000);
	SharedMemoryHandle big = manager.allocateBuffer(12441600);
	const std::string bigName = big.name();
	manager.releaseBuffer(big);
	// Does two things: it drops big's segment, already empty, and marks the one holding a and b to
	// go with its last buffer. Hence the count of 1 here, still 1 after a, and 0 after b.
	manager.releaseUnusedSegments();
	EXPECT_EQ(1u, manager.ownSegmentCount());
	EXPECT_FALSE(nameExists(bigName));
	manager.releaseBuffer(a);
	EXPECT_EQ(1u, manager.ownSegmentCount()) << "b is still in it";
	std::memset(manager.getData(b), 0x33, 1000);
	manager.releaseBuffer(b);
	EXPECT_EQ(0u, manager.ownSegmentCount());
	EXPECT_FALSE(nameExists(name));

	// The next allocation ends it: segments are kept for reuse again.
	SharedMemoryHandle next = manager.allocateBuffer(1000);
	// The old segment was really removed, so a new one with a new name had to be made.
	EXPECT_NE(name, next.name());
	manager.releaseBuffer(next);
	EXPECT_EQ(1u, manager.ownSegmentCount());
	manager.releaseUnusedSegments();
	EXPECT_EQ(0u, manager.ownSegmentCount());
}

TEST(SharedMemoryManager, AReadOfAnOwnSegmentKeepsItMappedPastTheBuffersRelease)
{
	// Where one process is both ends (the tests, or a handle naming one of
	// our own segments), a frame not yet copied still reads its bytes when
	// the buffer has gone and its segment with it.
	SharedMemoryManager& manager = SharedMemoryManager::instance();
	SharedMemoryHandle own = manager.allocateBuffer(4096);
	std::memset(manager.getData(own), 0x51, 4096);
	std::shared_ptr<const void> held;
	// The third argument receives shared ownership of the mapping. The returned pointer is good
	// for as long as held is, whatever the manager does with the segment.
	const char* data = manager.getReadOnlyData(own, 4096, held);
	ASSERT_NE(nullptr, data);
	ASSERT_TRUE(held) << "an own segment is held like a peer's";
	const std::string name = own.name();
	// Called while the buffer is in use, so that the release on the next line takes the segment
	// away. In the other order the segment would already be empty here.
	manager.releaseUnusedSegments();
	manager.releaseBuffer(own);
	EXPECT_FALSE(nameExists(name)) << "the segment went with its last buffer";
	EXPECT_EQ(std::string(4096, '\x51'), std::string(data, 4096));
	// Let go only after the comparison, since data points into the mapping that held keeps.
	held.reset();
}

TEST(SharedMemoryManager, PeerSegmentsAreReadOnlyAndBounded)
{
	const std::string name = SharedMemoryManager::createMemoryName();
	// Created without the manager, which therefore does not count it among its own. The object
	// stays alive to the end of the test, as a peer holding its segment would.
	std::unique_ptr<SharedMemory> peer = SharedMemory::create(name, 65536);
	std::memset(peer->begin() + 100, 0x42, 50);

	// The first read ends at 65530 + 100 = 65630, inside the 16777216 bytes claimed but past the
	// 65536 that exist, and yields null.
	SharedMemoryManager& manager = SharedMemoryManager::instance();
	// A handle may claim a segment larger than the object: the real size holds.
	EXPECT_EQ(nullptr, manager.getReadOnlyData(SharedMemoryHandle(65530, name, 1 << 24), 100));
	const char* data = manager.getReadOnlyData(SharedMemoryHandle(100, name, 65536), 50);
	ASSERT_NE(nullptr, data);
	EXPECT_EQ(std::string(50, '\x42'), std::string(data, 50));
	EXPECT_TRUE(nameExists(name)) << "the peer's name is the peer's to remove";
	EXPECT_FALSE(manager.canWrite(SharedMemoryHandle(100, name, 65536)));
	EXPECT_EQ(nullptr, manager.getData(SharedMemoryHandle(100, name, 65536)));

	SharedMemoryHandle foreign(100, name, 65536);
	testing::internal::CaptureStderr();
	// A refused release logs the segment's name and leaves the handle as it was, unlike a release
	// of an own buffer, which empties it.
	manager.releaseBuffer(foreign);
	EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(name));
	EXPECT_FALSE(foreign.isEmpty());

	// Closed while no stream is open, the segment opens again by its name
	// when the peer, still holding it, hands out a buffer in it; a mapping
	// held by a frame not yet copied outlives the close.
	std::shared_ptr<const void> held;
	const char* kept = manager.getReadOnlyData(SharedMemoryHandle(100, name, 65536), 50, held);
	ASSERT_NE(nullptr, kept);
	EXPECT_GE(manager.peerSegmentCount(), 1u);
	manager.closePeerSegments();
	EXPECT_EQ(0u, manager.peerSegmentCount());
	// Written after the close, so reading these bytes back shows that the new mapping reaches the
	// same live object and not a saved copy.
	std::memset(peer->begin() + 200, 0x43, 10);
	const char* again = manager.getReadOnlyData(SharedMemoryHandle(200, name, 65536), 10);
	ASSERT_NE(nullptr, again);
	EXPECT_EQ(std::string(10, '\x43'), std::string(again, 10));
	EXPECT_EQ(std::string(50, '\x42'), std::string(kept, 50));
	// Both the manager's mapping and the held one go before the name is unlinked, so the read that
	// follows has to open the segment by name.
	manager.closePeerSegments();
	held.reset();

	// Once the peer has removed the name, nothing can open it.
	SharedMemory::unlink(name);
	// A segment that cannot be opened throws, whereas a range outside an existing segment returns
	// null. Callers have to handle both.
	EXPECT_THROW(manager.getReadOnlyData(SharedMemoryHandle(300, name, 65536), 1), Poco::Exception);
	EXPECT_THROW(manager.getReadOnlyData(SharedMemoryHandle(0, SharedMemoryManager::createMemoryName(), 65536), 1),
		Poco::Exception) << "a segment that does not exist";
}

TEST(SharedMemoryManager, SegmentsOfEndedProcessesAreRemovedOthersKept)
{
	const ProcessIdentity self = ProcessIdentity::self();
	// The cases below subtract 1 and 2 from this unsigned value, which must not reach zero or
	// wrap.
	ASSERT_GT(self.startTime(), 2u);
	Poco::UInt32 pid = 0;
	Poco::UInt64 startTime = 0;
	// A name carries the process id and start time of its creator. The start time tells a process
	// from a later one given the same id.
	ASSERT_TRUE(SharedMemoryManager::creatorOf(SharedMemoryManager::createMemoryName(), pid, startTime));
	EXPECT_EQ(static_cast<Poco::UInt32>(::getpid()), pid);
	EXPECT_EQ(self.startTime(), startTime);

	// A process that runs, its start time known.
	pid_t child = 0;
	char sleep[] = "sleep";
	char seconds[] = "60";
	char* argv[] = {sleep, seconds, nullptr};
	ASSERT_EQ(0, ::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ));
	const ProcessIdentity running = ProcessIdentity::of(child);
	ASSERT_EQ(ProcessIdentity::RUNNING, running.state());

	// mapped keeps the segment open during the removal, and removed is the expected result. The
	// first two names carry our own id with an earlier start time, as if an ended process had had
	// that id before us.
	const struct
	{
		const char* what;
		std::string name;
		bool mapped;
		bool removed;
	} cases[] = {
		{"an ended process's (its id now another's)",
			SharedMemoryManager::createMemoryName(ProcessIdentity(self.pid(), self.startTime() - 1)), false, true},
		{"an ended process's, still mapped",
			SharedMemoryManager::createMemoryName(ProcessIdentity(self.pid(), self.startTime() - 2)), true, false},
		{"a running process's", SharedMemoryManager::createMemoryName(running), false, false},
		{"not one of ours", "ffffffff" + SharedMemoryManager::createMemoryName(running).substr(8), false, false},
	};
	std::vector<std::unique_ptr<SharedMemory>> held;
	for (const auto& c : cases)
	{
		// Unless moved into held, the object is destroyed at the end of the pass. That unmaps the
		// segment but leaves its name, which is what an ended process leaves behind.
		std::unique_ptr<SharedMemory> segment = SharedMemory::create(c.name, 4096);
		if (c.mapped)
			held.push_back(std::move(segment));
	}
	// Other test processes starting meanwhile may remove them as well.
	SharedMemoryManager::removeStaleSegments();
	for (const auto& c : cases)
		EXPECT_EQ(!c.removed, nameExists(c.name)) << c.what;

	// Once that process has ended, its segment goes too.
	::kill(child, SIGKILL);
	::waitpid(child, nullptr, 0);
	// The same object said RUNNING before, so the state is looked up at each call. waitpid has
	// already reaped the child here.
	EXPECT_EQ(ProcessIdentity::ENDED, running.state());
	SharedMemoryManager::removeStaleSegments();
	// Index 2 is the running child's segment, so this depends on the order of the table.
	EXPECT_FALSE(nameExists(cases[2].name));
	for (const auto& c : cases)
		SharedMemory::unlink(c.name);
}

TEST(SharedMemoryManager, APeerCannotMakeUsMapWithoutBound)
{
	SharedMemoryManager& manager = SharedMemoryManager::instance();
	manager.closePeerSegments();
	std::vector<std::string> names;
	// The bound is inclusive: one name more than the limit is made, and the last is the one
	// refused.
	for (std::size_t i = 0; i <= SharedMemoryManager::MAX_PEER_SEGMENTS; ++i)
	{
		names.push_back(SharedMemoryManager::createMemoryName());
		// The returned object is dropped at once, leaving the name but no mapping of the test's
		// own.
		SharedMemory::create(names.back(), 4096);
	}
	for (std::size_t i = 0; i < SharedMemoryManager::MAX_PEER_SEGMENTS; ++i)
		ASSERT_NE(nullptr, manager.getReadOnlyData(SharedMemoryHandle(0, names[i], 4096), 16));
	// At the limit the result is null, not an exception, and the segments already mapped stay.
	EXPECT_EQ(nullptr, manager.getReadOnlyData(SharedMemoryHandle(0, names.back(), 4096), 16)) << "one more";
	EXPECT_EQ(SharedMemoryManager::MAX_PEER_SEGMENTS, manager.peerSegmentCount());
	manager.closePeerSegments();
	EXPECT_NE(nullptr, manager.getReadOnlyData(SharedMemoryHandle(0, names.back(), 4096), 16)) << "room again";
	manager.closePeerSegments();
	for (const std::string& name : names)
		SharedMemory::unlink(name);
}
