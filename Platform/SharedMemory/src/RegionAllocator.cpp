#include "Vornex/Platform/RegionAllocator.h"

#include <iterator>

namespace Vornex {
namespace Platform {

const std::size_t RegionAllocator::ALIGNMENT;

RegionAllocator::RegionAllocator(std::size_t regionSize):
	_regionSize(regionSize - regionSize % ALIGNMENT)
{
	if (_regionSize > 0)
		_free[0] = _regionSize;
}

bool RegionAllocator::allocate(std::size_t size, std::size_t& offset)
{
	if (size == 0)
		size = 1;
	if (size > _regionSize)
		return false;
	const std::size_t length = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
	for (auto it = _free.begin(); it != _free.end(); ++it)
	{
		if (it->second < length)
			continue;
		offset = it->first;
		const std::size_t rest = it->second - length;
		_free.erase(it);
		if (rest > 0)
			_free[offset + length] = rest;
		_used[offset] = length;
		return true;
	}
	return false;
}

bool RegionAllocator::release(std::size_t offset)
{
	auto used = _used.find(offset);
	if (used == _used.end())
		return false;
	std::size_t start = offset;
	std::size_t length = used->second;
	_used.erase(used);
	auto next = _free.lower_bound(start);
	if (next != _free.end() && next->first == start + length)
	{
		length += next->second;
		next = _free.erase(next);
	}
	if (next != _free.begin())
	{
		auto previous = std::prev(next);
		if (previous->first + previous->second == start)
		{
			start = previous->first;
			length += previous->second;
			_free.erase(previous);
		}
	}
	_free[start] = length;
	return true;
}

} } // namespace Vornex::Platform
