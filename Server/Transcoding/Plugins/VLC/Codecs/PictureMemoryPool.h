#ifndef VLC_PictureMemoryPool_INCLUDED
#define VLC_PictureMemoryPool_INCLUDED

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace VLC {

class PictureMemoryPool
	/// Memory for decoded pictures, reused: a decoder writes a whole picture
	/// for every frame, and fresh memory each time costs a page fault and a
	/// zeroed page per 4 KiB. Blocks are aligned for libavcodec's direct
	/// rendering and counted by their users (the VLC picture and the
	/// GStreamer buffers that show it); a block whose last user lets go
	/// returns to its pool, or is freed when the pool is gone or full.
	/// Safe to use from any thread.
{
public:
	static const std::size_t ALIGNMENT = 64;

	class Block
	{
	public:
		std::uint8_t* data() const { return _data; }
		std::size_t size() const { return _size; }
		void retain();
		void release();
			/// The last release gives the block back.

	private:
		friend class PictureMemoryPool;
		struct Shared;

		Block(std::uint8_t* data, std::size_t size, std::shared_ptr<Shared> pool);
		~Block();

		std::uint8_t* _data;
		std::size_t _size;
		std::atomic<int> _users{1};
		std::shared_ptr<Shared> _pool;
	};

	explicit PictureMemoryPool(std::size_t idleLimit = 8);
		/// Keeps at most idleLimit unused blocks.
	~PictureMemoryPool();
		/// Frees the unused blocks; blocks still in use are freed by their
		/// last user.

	Block* acquire(std::size_t size);
		/// A block of the size with one user, or null when memory is short.
		/// Asking for another size drops the unused blocks of the old one.

	std::size_t idleCount() const;

private:
	PictureMemoryPool(const PictureMemoryPool&) = delete;
	PictureMemoryPool& operator=(const PictureMemoryPool&) = delete;

	std::shared_ptr<Block::Shared> _shared;
};

} // namespace VLC

#endif // VLC_PictureMemoryPool_INCLUDED
