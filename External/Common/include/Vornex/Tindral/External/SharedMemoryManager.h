#ifndef Vornex_Tindral_External_SharedMemoryManager_INCLUDED
#define Vornex_Tindral_External_SharedMemoryManager_INCLUDED

#include "Vornex/Tindral/External/SharedMemoryHandle.h"

#include "Vornex/Platform/ProcessIdentity.h"
#include "Vornex/Platform/RegionAllocator.h"
#include "Vornex/Platform/SharedMemory.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace External {

class SharedMemoryManager
	/// The process's shared-memory buffers: its own segments (at least
	/// 8 MiB, named by 28 hexadecimal digits), carved into payload buffers,
	/// and the peer's segments, opened read-only by name. Every call holds
	/// one mutex. The names of the own segments are removed at exit.
	///
	/// A name tells which process made the segment: 8 digits of its id, 12
	/// of its start time, 8 random ones. So the segments of a copy that was
	/// killed can be told from those of a running one, and removed.
	///
	///     SharedMemoryHandle h = SharedMemoryManager::instance().allocateBuffer(n);
	///     std::memcpy(manager.getData(h), bytes, n);
	///     ... the peer: manager.getReadOnlyData(h, n) ...
	///     manager.releaseBuffer(h);
{
public:
	static const Poco::UInt32 MINIMUM_SEGMENT_SIZE = 8 * 1024 * 1024;
	static const std::size_t NAME_LENGTH = 28;
	static const std::size_t MAX_PEER_SEGMENTS = 1024;
		/// The peer's segments kept open at once; handles of further ones
		/// are not read.

	static SharedMemoryManager& instance();
		/// Created on first use and kept until the process ends.

	SharedMemoryHandle allocateBuffer(Poco::UInt32 size);
		/// A buffer of at least size bytes in an own segment; throws when no
		/// segment can be made.

	void releaseBuffer(SharedMemoryHandle& handle);
		/// Frees the buffer and empties the handle; a handle of a segment that
		/// is not ours gets a warning on standard error and is left alone.

	bool canWrite(const SharedMemoryHandle& handle) const;
	char* getData(const SharedMemoryHandle& handle) const;
		/// The writable address of an own buffer, else null.

	const char* getReadOnlyData(const SharedMemoryHandle& handle, Poco::UInt32 payloadSize);
		/// The payload's address in an own or the peer's segment, opening the
		/// peer's segment on first use. Null when the name is not 28
		/// hexadecimal digits, the payload lies outside the handle's segment
		/// size or the object's real size, or MAX_PEER_SEGMENTS are open;
		/// throws when the segment cannot be opened.

	const char* getReadOnlyData(const SharedMemoryHandle& handle, Poco::UInt32 payloadSize,
		std::shared_ptr<const void>& mapping);
		/// The same; mapping keeps the segment mapped while it is held: a
		/// peer's past closePeerSegments, an own one past the release of its
		/// last buffer.

	void closePeerSegments();
		/// Unmaps every peer segment: when the peer program has ended, and
		/// when no stream is open, as the peer lets go of its segments then
		/// and makes new ones for the next stream. A segment the peer still
		/// has is opened again by its name when a handle names it; the peer
		/// removes its names.

	void releaseUnusedSegments();
		/// Unmaps the own segments that hold no buffer and removes their
		/// names, and each further one as its last buffer goes, until the next
		/// allocation: once the last stream has ended, its memory goes back.

	void removeOwnNames();
		/// Removes the names of the own segments from the system; done at exit.

	std::size_t ownSegmentCount() const;
	std::size_t peerSegmentCount() const;
	std::string ownSegmentNames() const;
		/// Space-separated, in order.

	static std::vector<std::string> removeStaleSegments();
		/// Removes the segments that ended copies of either program left
		/// behind: named by a process that no longer runs and mapped by no
		/// process. Returns their names.

	static std::string createMemoryName();
	static std::string createMemoryName(const Platform::ProcessIdentity& creator);
		/// A fresh name telling that creator made the segment.
	static bool isValidName(const std::string& name);
	static bool creatorOf(const std::string& name, Poco::UInt32& pid, Poco::UInt64& startTime);
		/// The process a valid name says made it; false when the name cannot
		/// be one of ours (an id or start time no process can have).
	static Poco::UInt32 segmentSizeFor(Poco::UInt32 request);

private:
	SharedMemoryManager();

	struct Memory
	{
		Memory(const std::string& name, Poco::UInt32 size);
		std::shared_ptr<Platform::SharedMemory> segment;
		Platform::RegionAllocator allocator;
	};

	mutable std::recursive_mutex _mutex;
	std::map<std::string, std::unique_ptr<Memory>> _own;
	std::map<std::string, std::shared_ptr<Platform::SharedMemory>> _peer;
	bool _releaseUnused;
};

} } } // namespace Vornex::Tindral::External

#endif
