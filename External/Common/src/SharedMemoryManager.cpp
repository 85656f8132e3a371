#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include <Poco/Exception.h>
#include <Poco/UUIDGenerator.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Vornex {
namespace Tindral {
namespace External {

const Poco::UInt32 SharedMemoryManager::MINIMUM_SEGMENT_SIZE;
const std::size_t SharedMemoryManager::NAME_LENGTH;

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

SharedMemoryManager::SharedMemoryManager(): _removePeerNames(false)
{
}

SharedMemoryManager& SharedMemoryManager::instance()
{
	// Never destroyed: threads of either program may still free buffers
	// while the process exits. The names go at exit all the same.
	std::call_once(created, []
	{
		theManager = new SharedMemoryManager;
		std::atexit(removeNamesAtExit);
	});
	return *theManager;
}

std::string SharedMemoryManager::createMemoryName()
{
	const std::string text = Poco::UUIDGenerator::defaultGenerator().createOne().toString();
	std::string name;
	for (char c : text)
	{
		if (c == '-')
			continue;
		name += c;
		if (name.size() == NAME_LENGTH)
			break;
	}
	return name;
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

SharedMemoryHandle SharedMemoryManager::allocateBuffer(Poco::UInt32 size)
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	std::size_t offset = 0;
	for (auto& entry : _own)
	{
		if (entry.second->allocator.allocate(size, offset))
			return SharedMemoryHandle(static_cast<Poco::UInt32>(offset), entry.first,
				static_cast<Poco::UInt32>(entry.second->segment->size()));
	}
	const Poco::UInt32 segmentSize = segmentSizeFor(size);
	std::string name = createMemoryName();
	std::unique_ptr<Memory> memory;
	try
	{
		memory.reset(new Memory(name, segmentSize));
	}
	catch (const std::exception& e)
	{
		throw Poco::SystemException(e.what());
	}
	if (!memory->allocator.allocate(size, offset))
	{
		Platform::SharedMemory::unlink(name);
		throw Poco::OutOfMemoryException("shared-memory buffer does not fit a fresh segment");
	}
	_own[name] = std::move(memory);
	return SharedMemoryHandle(static_cast<Poco::UInt32>(offset), name, segmentSize);
}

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
}

bool SharedMemoryManager::canWrite(const SharedMemoryHandle& handle) const
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	return _own.count(handle.name()) > 0;
}

char* SharedMemoryManager::getData(const SharedMemoryHandle& handle) const
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	auto it = _own.find(handle.name());
	if (it == _own.end() || handle.offset() >= it->second->segment->size())
		return nullptr;
	return it->second->segment->begin() + handle.offset();
}

const char* SharedMemoryManager::getReadOnlyData(const SharedMemoryHandle& handle, Poco::UInt32 payloadSize)
{
	if (!isValidName(handle.name()))
		return nullptr;
	const Poco::UInt64 end = static_cast<Poco::UInt64>(handle.offset()) + payloadSize;
	if (end > handle.segmentSize())
		return nullptr;
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	const Platform::SharedMemory* segment = nullptr;
	auto own = _own.find(handle.name());
	if (own != _own.end())
		segment = own->second->segment.get();
	else
	{
		auto peer = _peer.find(handle.name());
		if (peer == _peer.end())
		{
			std::unique_ptr<Platform::SharedMemory> opened;
			try
			{
				opened = Platform::SharedMemory::openReadOnly(handle.name());
			}
			catch (const std::exception& e)
			{
				throw Poco::SystemException(e.what());
			}
			if (_removePeerNames)
				Platform::SharedMemory::unlink(handle.name());
			peer = _peer.emplace(handle.name(), std::move(opened)).first;
		}
		segment = peer->second.get();
	}
	if (end > segment->size())
		return nullptr;
	return segment->begin() + handle.offset();
}

void SharedMemoryManager::setRemovePeerNames(bool remove)
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	_removePeerNames = remove;
}

void SharedMemoryManager::closePeerSegments()
{
	std::lock_guard<std::recursive_mutex> lock(_mutex);
	_peer.clear();
}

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
