/*
 * Hands out aligned memory blocks counted by their users and takes each back when its last user
 * releases it. The pool and its blocks share one state behind a mutex, which lives on after the
 * pool while blocks are in use. Idle blocks hold that state and the state lists them, a cycle the
 * pool's destructor breaks by emptying the list.
 */
#include "VLC/Codecs/PictureMemoryPool.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace VLC {

struct PictureMemoryPool::Block::Shared
{
	explicit Shared(std::size_t limit): idleLimit(limit) {}

	void giveBack(Block* block)
	{
		{
			std::lock_guard<std::mutex> lock(mutex);
			// A block of a former size, or one that comes back to a closed or full pool, is freed
			// after the lock is let go.
			if (open && block->_size == size && idle.size() < idleLimit)
			{
				idle.push_back(block);
				return;
			}
		}
		delete block;
	}

	std::mutex mutex;
	std::vector<Block*> idle;
	std::size_t size = 0;
	const std::size_t idleLimit;
	bool open = true;
};

PictureMemoryPool::Block::Block(std::uint8_t* data, std::size_t size, std::shared_ptr<Shared> pool):
	_data(data),
	_size(size),
	_pool(std::move(pool))
{
}

PictureMemoryPool::Block::~Block()
{
	std::free(_data);
}

void PictureMemoryPool::Block::retain()
{
	_users.fetch_add(1, std::memory_order_relaxed);
}

void PictureMemoryPool::Block::release()
{
	if (_users.fetch_sub(1, std::memory_order_acq_rel) != 1)
		return;
	// Keeps the shared state alive while the block goes back into it.
	const std::shared_ptr<Shared> pool = _pool;
	pool->giveBack(this);
}

PictureMemoryPool::PictureMemoryPool(std::size_t idleLimit): _shared(std::make_shared<Block::Shared>(idleLimit))
{
}

PictureMemoryPool::~PictureMemoryPool()
{
	std::vector<Block*> idle;
	{
		std::lock_guard<std::mutex> lock(_shared->mutex);
		_shared->open = false;
		idle.swap(_shared->idle);
	}
	for (Block* block : idle)
		delete block;
}

PictureMemoryPool::Block* PictureMemoryPool::acquire(std::size_t size)
{
	if (size == 0)
		return nullptr;
	std::vector<Block*> stale;
	{
		std::lock_guard<std::mutex> lock(_shared->mutex);
		if (size != _shared->size)
		{
			// The old blocks are only moved out here, so that freeing them does not hold up other
			// threads.
			stale.swap(_shared->idle);
			_shared->size = size;
		}
		else if (!_shared->idle.empty())
		{
			Block* block = _shared->idle.back();
			_shared->idle.pop_back();
			block->_users.store(1, std::memory_order_relaxed);
			return block;
		}
	}
	for (Block* block : stale)
		delete block;
	// Whole alignment units, as aligned_alloc wants.
	const std::size_t rounded = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
	// A size of 100 rounds to 128; one so large that adding 63 overflows rounds to 0 and is
	// refused.
	if (rounded < size)
		return nullptr;
	void* data = std::aligned_alloc(ALIGNMENT, rounded);
	if (!data)
		return nullptr;
	return new Block(static_cast<std::uint8_t*>(data), size, _shared);
}

std::size_t PictureMemoryPool::idleCount() const
{
	std::lock_guard<std::mutex> lock(_shared->mutex);
	return _shared->idle.size();
}

} // namespace VLC
