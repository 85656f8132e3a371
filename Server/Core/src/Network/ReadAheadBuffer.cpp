/*
 * Buffers bytes read from a source and hands them out from the front. A writer calls prepare(),
 * fills the space and reports it with commit(); a reader uses data() and size(), then consume(). A
 * window limits reading to the first part of the held bytes, and closing it drops what was left
 * unread there.
 */
#include "Vornex/Tindral/Network/ReadAheadBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vornex {
namespace Tindral {
namespace Network {

ReadAheadBuffer::ReadAheadBuffer(): _capacity(0), _begin(0), _end(0), _windowEnd(0), _windowOpen(false)
{
}

const char* ReadAheadBuffer::data() const
{
	return _bytes.get() + _begin;
}

std::size_t ReadAheadBuffer::size() const
{
	return _end - _begin;
}

char* ReadAheadBuffer::prepare(std::size_t space)
{
	// An open window forbids the move, because _windowEnd is an offset from the start of the
	// storage.
	if (_capacity - _end < space && _begin > 0 && !_windowOpen)
	{
		// Move the bytes held to the front before growing.
		std::memmove(_bytes.get(), _bytes.get() + _begin, _end - _begin);
		_end -= _begin;
		_begin = 0;
	}
	if (_capacity - _end < space)
	{
		// Not cleared: only what a read wrote is ever looked at.
		const std::size_t capacity = std::max<std::size_t>({_end + space, _capacity + _capacity / 2, KEEP});
		std::unique_ptr<char[]> grown(new char[capacity]);
		// Copies from offset 0, consumed bytes included, so _begin, _end and _windowEnd stay
		// valid. Pointers from an earlier data() or prepare() do not.
		if (_end > 0)
			std::memcpy(grown.get(), _bytes.get(), _end);
		_bytes = std::move(grown);
		_capacity = capacity;
	}
	return _bytes.get() + _end;
}

std::size_t ReadAheadBuffer::room() const
{
	return _capacity - _end;
}

void ReadAheadBuffer::commit(std::size_t count)
{
	// A count beyond the prepared space is cut to the capacity.
	_end = std::min(_end + count, _capacity);
}

void ReadAheadBuffer::consume(std::size_t count)
{
	_begin += std::min(count, size());
	if (_begin == _end && !_windowOpen)
		_begin = _end = 0;
}

void ReadAheadBuffer::release()
{
	// A small buffer is kept for the next request.
	const std::size_t held = size();
	// Shrinking moves the bytes to the front, so it waits for the window to close, and it needs
	// all held bytes to fit in KEEP.
	if (_windowOpen || _capacity <= KEEP || held > KEEP)
		return;
	std::unique_ptr<char[]> kept(new char[KEEP]);
	if (held > 0)
		std::memcpy(kept.get(), data(), held);
	_bytes = std::move(kept);
	_capacity = KEEP;
	_begin = 0;
	_end = held;
}

std::size_t ReadAheadBuffer::footprint() const
{
	return _capacity;
}

void ReadAheadBuffer::openWindow(std::size_t length)
{
	// A window longer than the held bytes is cut: 50 asked with 30 held gives 30.
	_windowEnd = _begin + std::min(length, size());
	_windowOpen = true;
}

void ReadAheadBuffer::closeWindow()
{
	if (!_windowOpen)
		return;
	// Cleared before consume(), which resets the offsets of an emptied buffer only when no window
	// is open.
	_windowOpen = false;
	consume(_windowEnd - _begin);
}

bool ReadAheadBuffer::windowOpen() const
{
	return _windowOpen;
}

std::size_t ReadAheadBuffer::windowLeft() const
{
	return _windowOpen ? _windowEnd - _begin : 0;
}

int ReadAheadBuffer::readWindow(void* buffer, int length)
{
	if (length <= 0)
		return 0;
	const std::size_t count = std::min(windowLeft(), static_cast<std::size_t>(length));
	std::memcpy(buffer, data(), count);
	// Advances without consume(), so the offsets are not reset while the window is open.
	_begin += count;
	return static_cast<int>(count);
}

} } } // namespace Vornex::Tindral::Network
