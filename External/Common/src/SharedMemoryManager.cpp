/*
 * Hands out blocks from named shared-memory segments that this process creates, and maps a peer's
 * segments read-only. Own segments sit in _own, each with its allocator; opened peer segments are
 * cached in _peer, and one recursive mutex guards both maps. A handle of name, offset and segment
 * size links the two sides: allocateBuffer makes it, getData or getReadOnlyData resolves it,
 * releaseBuffer gives it back. Names carry the creator's pid and start time, from which
 * removeStaleSegments learns whose maker has ended.
 */
#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include <Poco/Exception.h>
#include <Poco/UUIDGenerator.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>

namespace Vornex {
namespace Tindral {
namespace External {

const Poco::UInt32 SharedMemoryManager::MINIMUM_SEGMENT_SIZE;
const std::size_t SharedMemoryManager::NAME_LENGTH;
const std::size_t SharedMemoryManager::MAX_PEER_SEGMENTS;

namespace {

SharedMemoryManager* theManager = nullptr;
std::once_flag created;

void removeNamesAtExit()
{
	theManager->removeOwnNames();
}

} // namespace

SharedMemoryManager::Memory::Memory(const std::string& name, Poco::UInt32 size):
	segment(Platform::SharedMemory::create(name, size)),
	allocator(size)
{
}

SharedMemoryManager::SharedMemoryManager(): _releaseUnused(false)
{
}

SharedMemoryManager& SharedMemoryManager::instance()
{
	// Never destroyed: threads of either program may still free buffers
	// while the process exits. The names go at exit all the same.
	std::call_once(created, []
	{
		theManager = new SharedMemoryManager;
		// Registered after theManager is set, since the exit handler uses the pointer without a
		// check.
		std::atexit(removeNamesAtExit);
	});
	return *theManager;
}

std::string SharedMemoryManager::createMemoryName()
{
	return createMemoryName(Platform::ProcessIdentity::self());
}

// Writes 8 hex digits of pid, 12 of start time and the first 8 of a random UUID. Pid 4660 becomes
// 00001234. The mask keeps the start time to 48 bits, so it cannot outgrow its 12 digits and shift
// the rest. creatorOf cuts the name at the same positions, so both must change together.
std::string SharedMemoryManager::createMemoryName(const Platform::ProcessIdentity& creator)
{
	const std::string random = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
	char name[NAME_LENGTH + 1];
	std::snprintf(name, sizeof(name), "%08x%012llx%.8s", static_cast<unsigned>(creator.pid()),
		static_cast<unsigned long long>(creator.startTime() & 0xFFFFFFFFFFFFull), random.c_str());
	return name;
}

// The outputs are already written when the plausibility check fails, so they mean something only
// if the result is true. The name check comes first because it guarantees hex digits, on which the
// two conversions cannot throw.
bool SharedMemoryManager::creatorOf(const std::string& name, Poco::UInt32& pid, Poco::UInt64& startTime)
{
	if (!isValidName(name))
		return false;
	pid = static_cast<Poco::UInt32>(std::stoul(name.substr(0, 8), nullptr, 16));
	startTime = std::stoull(name.substr(8, 12), nullptr, 16);
	// Process ids stay below 2^22; a start time lies before now.
	const Poco::UInt64 now = Platform::ProcessIdentity::ticksSinceBoot();
	return pid > 0 && pid <= (1u << 22) && now > 0 && startTime <= now;
}

std::vector<std::string> SharedMemoryManager::removeStaleSegments()
{
	std::vector<std::string> stale;
	for (const std::string& name : Platform::SharedMemory::ownedNames())
	{
		Poco::UInt32 pid = 0;
		Poco::UInt64 startTime = 0;
		// The start time goes along with the pid because the system reuses pids. Only a clear
		// ENDED counts; with any other state the segment stays.
		if (creatorOf(name, pid, startTime) && Platform::ProcessIdentity(static_cast<pid_t>(pid), startTime).state()
			== Platform::ProcessIdentity::ENDED)
			stale.push_back(name);
	}
	if (stale.empty())
		return stale;
	// A peer may still map a segment whose maker was killed.
	const std::set<std::string> mapped = Platform::SharedMemory::mappedNames();
	std::vector<std::string> removed;
	for (const std::string& name : stale)
	{
		// Names that are still mapped or fail to unlink are left out, so the result lists just
		// what was really removed.
		if (!mapped.count(name) && Platform::SharedMemory::unlink(name))
			removed.push_back(name);
	}
	return removed;
}

bool SharedMemoryManager::isValidName(const std::string& name)
{
	return name.size() == NAME_LENGTH && std::all_of(name.begin(), name.end(), [](char c)
	{
		return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
	});
}

Poco::UInt32 SharedMemoryManager::segmentSizeFor(Poco::UInt32 request)
{
	// The allocator keeps its bookkeeping outside the region; 1024 bytes
	// cover its alignment, so the request always fits a fresh segment.
	const Poco::UInt64 wanted = (static_cast<Poco::UInt64>(request) + 1024) / 8 * 8;
	if (wanted > 0xFFFFFFC0u)
		throw Poco::InvalidArgumentException("shared-memory buffer too large");
	return std::max(static_cast<Poco::UInt32>(wanted), MINIMUM_SEGMENT_SIZE);
}

// Takes the first own segment with room and creates a new one only if none has any. Failure is
// reported by a Poco exception, not by an empty handle.
SharedMemoryHandle SharedMemoryManager::allocateBuffer(Poco::UInt32 size)
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	// Memory is in demand again, so segments that fall empty from now on are kept for reuse until
	// releaseUnusedSegments is called.
	_releaseUnused = false;
	std::size_t offset = 0;
	for (auto& entry : _own)
	{
		if (entry.second->allocator.allocate(size, offset))
			return SharedMemoryHandle(static_cast<Poco::UInt32>(offset), entry.first,
				static_cast<Poco::UInt32>(entry.second->segment->size()));
	}
	const Poco::UInt32 segmentSize = segmentSizeFor(size);
	std::string name;
	std::unique_ptr<Memory> memory;
	for (int attempt = 0; !memory; ++attempt)
	{
		name = createMemoryName();
		try
		{
			memory.reset(new Memory(name, segmentSize));
		}
		catch (const std::system_error& e)
		{
			// 32 random bits: a name taken already is drawn again.
			if (e.code() != std::errc::file_exists || attempt == 3)
				throw Poco::SystemException(e.what());
		}
		catch (const std::exception& e)
		{
			throw Poco::SystemException(e.what());
		}
	}
	// The segment enters _own only after this succeeds. On failure its name must be unlinked here,
	// because removeOwnNames would not know of it.
	if (!memory->allocator.allocate(size, offset))
	{
		Platform::SharedMemory::unlink(name);
		throw Poco::OutOfMemoryException("shared-memory buffer does not fit a fresh segment");
	}
	_own[name] = std::move(memory);
	return SharedMemoryHandle(static_cast<Poco::UInt32>(offset), name, segmentSize);
}

// Empties the caller's handle on success. An unknown name or offset leaves the handle as it was
// and only prints a warning.
void SharedMemoryManager::releaseBuffer(SharedMemoryHandle& handle)
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	auto it = _own.find(handle.name());
	if (it == _own.end() || !it->second->allocator.release(handle.offset()))
	{
		std::fprintf(stderr, "WARNING! Trying to free buffer that don't belong to this SharedMemoryManager (%s)\n",
			handle.name().c_str());
		std::fflush(stderr);
		return;
	}
	handle = SharedMemoryHandle();
	// Uses the iterator's name, as the handle has just been emptied. Erasing drops the manager's
	// reference; a mapping passed out by getReadOnlyData keeps the segment's object alive.
	if (_releaseUnused && it->second->allocator.usedBlocks() == 0)
	{
		Platform::SharedMemory::unlink(it->first);
		_own.erase(it);
	}
}

bool SharedMemoryManager::canWrite(const SharedMemoryHandle& handle) const
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	return _own.count(handle.name()) > 0;
}

// Finds own segments only and gives null for an unknown name or an offset past the end. The length
// of the block is not checked.
char* SharedMemoryManager::getData(const SharedMemoryHandle& handle) const
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	auto it = _own.find(handle.name());
	if (it == _own.end() || handle.offset() >= it->second->segment->size())
		return nullptr;
	return it->second->segment->begin() + handle.offset();
}

// The local mapping reference ends on return, so the pointer holds only while the segment stays in
// _own or _peer. Callers that outlast this use the overload that passes the mapping out.
const char* SharedMemoryManager::getReadOnlyData(const SharedMemoryHandle& handle, Poco::UInt32 payloadSize)
{
	std::shared_ptr<const void> mapping;
	return getReadOnlyData(handle, payloadSize, mapping);
}

const char* SharedMemoryManager::getReadOnlyData(const SharedMemoryHandle& handle, Poco::UInt32 payloadSize,
	std::shared_ptr<const void>& mapping)
{
	if (!isValidName(handle.name()))
		return nullptr;
	// Summed in 64 bits: offset 0xFFFFFFF0 plus payload 0x20 is 0x100000010 and fails the check,
	// where 32 bits would wrap to 0x10.
	const Poco::UInt64 end = static_cast<Poco::UInt64>(handle.offset()) + payloadSize;
	if (end > handle.segmentSize())
		return nullptr;
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	const Platform::SharedMemory* segment = nullptr;
	auto own = _own.find(handle.name());
	if (own != _own.end())
	{
		// Ours, when one process is both ends: a release may unmap it before
		// the frame is copied.
		segment = own->second->segment.get();
		mapping = own->second->segment;
	}
	else
	{
		auto peer = _peer.find(handle.name());
		if (peer == _peer.end())
		{
			// The cache does not evict: at the limit, new peer segments give null until
			// closePeerSegments clears it. Segments already cached still resolve.
			if (_peer.size() >= MAX_PEER_SEGMENTS)
				return nullptr;
			std::shared_ptr<Platform::SharedMemory> opened;
			try
			{
				opened = Platform::SharedMemory::openReadOnly(handle.name());
			}
			catch (const std::exception& e)
			{
				throw Poco::SystemException(e.what());
			}
			peer = _peer.emplace(handle.name(), std::move(opened)).first;
		}
		segment = peer->second.get();
		mapping = peer->second;
	}
	// The size in the handle is only the sender's word, so the range is checked again against the
	// segment as actually mapped.
	if (end > segment->size())
		return nullptr;
	return segment->begin() + handle.offset();
}

void SharedMemoryManager::closePeerSegments()
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	_peer.clear();
}

// Besides dropping the segments that are empty now, sets the flag by which releaseBuffer drops
// others as their last block is freed. The next allocateBuffer clears it.
void SharedMemoryManager::releaseUnusedSegments()
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	_releaseUnused = true;
	for (auto it = _own.begin(); it != _own.end();)
	{
		if (it->second->allocator.usedBlocks() == 0)
		{
			Platform::SharedMemory::unlink(it->first);
			it = _own.erase(it);
		}
		else
			++it;
	}
}

// Unlinks names only. The mappings and _own stay, so threads still running during exit can go on
// using and freeing their buffers.
void SharedMemoryManager::removeOwnNames()
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	for (const auto& entry : _own)
		Platform::SharedMemory::unlink(entry.first);
}

std::size_t SharedMemoryManager::ownSegmentCount() const
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	return _own.size();
}

std::size_t SharedMemoryManager::peerSegmentCount() const
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	return _peer.size();
}

std::string SharedMemoryManager::ownSegmentNames() const
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	std::string names;
	for (const auto& entry : _own)
		names += (names.empty() ? "" : " ") + entry.first;
	return names;
}

} } } // namespace Vornex::Tindral::External
