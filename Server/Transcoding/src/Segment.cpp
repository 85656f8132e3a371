/*
 * Holds the bytes of one playlist segment between producers, which append with addData, and
 * readers, which fetch with getData or getDataFromOffset. Readers sleep on _dataCondition until
 * new bytes or a state change wake them. Producers sleep on _tooMuchDataCondition while a segment
 * with a bufferLimit holds too much. Both conditions work with _mutex. Pausing hides the bytes
 * without stopping the producer, and a wait limit bounds how long a reader is left with nothing.
 * Cancelling also marks the segment finished, which ends the waits on both sides.
 */
#include "Vornex/Tindral/Transcoding/Segment.h"

#include "Vornex/Foundation/DebugBreak.h"

#include <Poco/Thread.h>

#include <algorithm>
#include <limits>

using Vornex::Foundation::Buffer;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

// One value for all segments, so no single segment's _mutex could guard it; hence the atomic.
std::atomic<long> Segment::_readerWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);

Segment::Segment(int index, const Vornex::Foundation::String& playlistName, unsigned long bufferLimit):
	_waitingProducers(0),
	_droppedBytes(0),
	_finished(false),
	_cancelled(false),
	_readerLeft(false),
	_paused(false),
	_unpaused(false),
	_flaggedForRemoval(false),
	_waitLimit(0),
	_releasedAtWaitLimit(false),
	_index(index),
	_playlistName(playlistName),
	_bufferLimit(bufferLimit)
{
}

Segment::~Segment()
{
}

void Segment::setReaderWaitMilliseconds(long milliseconds)
{
	_readerWaitMilliseconds = milliseconds;
}

long Segment::readerWaitMilliseconds()
{
	return _readerWaitMilliseconds;
}

void Segment::addData(const Data& data, bool last)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_finished && !_cancelled)
	{
		Vornex::Foundation::debugBreak();
		VXF_LOG_WARN("Appending data to finished segment (index: %i, playlist: %s, current size:% ibytes)", _index,
			_playlistName.c_str(), static_cast<int>(_data.size()));
	}
	// The size is tested before appending, so one chunk may overshoot. With a limit of 1000 and
	// 900 bytes held, 500 more go in at once; the next call then waits at 1400 until takeFrom
	// empties the buffer.
	while (_bufferLimit != 0 && _data.size() > _bufferLimit && !_finished && !_cancelled)
	{
		++_waitingProducers;
		_tooMuchDataCondition.wait(_mutex);
		--_waitingProducers;
	}
	// Output that arrives after cancel() is dropped, so a cancelled segment stays empty.
	if (!_cancelled)
		_data->insert(_data.end(), data.begin(), data.end());
	if (last)
		_finished = true;
	_dataCondition.broadcast();
}

void Segment::finish()
{
	VXF_LOG_DEBUG("Finished Segment (index %i, playlist: %s) ", _index, _playlistName.c_str());
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_data.empty())
		VXF_LOG_WARN("Finishing empty segment (index %i, playlist: %s) ", _index, _playlistName.c_str());
	_finished = true;
	_dataCondition.broadcast();
	broadcastTooMuchDataCondition();
}

void Segment::cancel()
{
	VXF_LOG_DEBUG("Canceling segment %i (playlist: %s)", _index, _playlistName.c_str());
	Poco::FastMutex::ScopedLock lock(_mutex);
	_data.clear();
	_finished = true;
	_cancelled = true;
	_paused = false;
	_droppedBytes = 0;
	_dataCondition.broadcast();
	broadcastTooMuchDataCondition();
}

// Call with _mutex held. It is held again on return but released in between, so other threads may
// change the segment meanwhile. The loop returns only once no producer is left inside the wait in
// addData.
void Segment::broadcastTooMuchDataCondition()
{
	_tooMuchDataCondition.broadcast();
	while (_waitingProducers > 0)
	{
		_mutex.unlock();
		Poco::Thread::yield();
		_mutex.lock();
	}
}

void Segment::pause()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_bufferLimit != 0)
		VXF_LOG_WARN("Pausing segment with bufferLimit is undefined behavior");
	if (!_paused && !_data.empty())
		VXF_LOG_WARN("Trying to pause non empty segment");
	_paused = true;
}

// _unpaused survives a later pause(); only resetIfPaused clears it.
void Segment::unpause()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	_paused = false;
	_unpaused = true;
	_dataCondition.broadcast();
}

void Segment::resetIfPaused()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (!_paused)
		return;
	_finished = false;
	_cancelled = false;
	_paused = false;
	_unpaused = false;
	_data.clear();
	_flaggedForRemoval = false;
	_waitLimit = 0;
	_releasedAtWaitLimit = false;
}

bool Segment::empty() const
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	// Bytes already handed out and dropped count too: a drained segment with a bufferLimit is not
	// empty.
	return _data.empty() && _droppedBytes == 0;
}

bool Segment::finished() const
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	return _finished;
}

bool Segment::paused() const
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	return _paused;
}

bool Segment::wasUnpaused() const
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	return _unpaused;
}

bool Segment::cancelled() const
{
	return _cancelled;
}

bool Segment::flaggedForRemoval() const
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	return _flaggedForRemoval;
}

void Segment::setFlaggedForRemoval(bool flag)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	_flaggedForRemoval = flag;
}

void Segment::setReaderLeft(bool left)
{
	_readerLeft = left;
}

bool Segment::readerLeft() const
{
	return _readerLeft;
}

void Segment::setWaitLimit(long milliseconds)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	_waitLimit = milliseconds;
	_waitLimitStart.update();
	_dataCondition.broadcast();
}

// Does not wake a sleeping reader. Its timeout stays as it was, but the limit is worked out again
// afterwards, so it reports TimedOut rather than GaveUp.
void Segment::renewWaitLimit()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	_waitLimitStart.update();
}

// Takes no lock, since getDataFromOffset calls it with the non-recursive _mutex held. The maximum
// long means that no limit applies now; with a limit of 5000 and 1200000 microseconds elapsed,
// 3800 remain.
long Segment::millisecondsToWaitLimit() const
{
	const bool nothing = _paused || (_data.empty() && _droppedBytes == 0 && !_finished);
	if (_waitLimit == 0 || !nothing)
		return std::numeric_limits<long>::max();
	return std::max(0L, _waitLimit - static_cast<long>(_waitLimitStart.elapsed() / 1000));
}

void Segment::releaseAtWaitLimit()
{
	VXF_LOG_DEBUG("Showing held back segment %i (playlist %s) at its wait limit", _index, _playlistName.c_str());
	_paused = false;
	_unpaused = true;
	_releasedAtWaitLimit = true;
}

bool Segment::releasedAtWaitLimit() const
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	return _releasedAtWaitLimit;
}

Buffer Segment::getData(bool wait)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (wait)
	{
		while (!_finished)
			_dataCondition.wait(_mutex);
	}
	if (_paused)
		return Buffer();
	return Buffer(_data.begin(), _data.end());
}

// Call with _mutex held. With a bufferLimit a read consumes the whole buffer and lets producers go
// on; without one the bytes stay for further reads.
Buffer Segment::takeFrom(std::uint64_t offset)
{
	std::uint64_t size = _data.size();
	std::uint64_t start = std::min(offset, size);
	Buffer bytes(_data.begin() + static_cast<std::ptrdiff_t>(start), _data.end());
	if (_bufferLimit != 0 && (!bytes.empty() || _finished))
	{
		_droppedBytes += size;
		_data.clear();
		broadcastTooMuchDataCondition();
	}
	return bytes;
}

Buffer Segment::getDataFromOffset(std::uint64_t offset, GetDataResult& result)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_bufferLimit != 0)
	{
		// Readers count from the segment's start, the buffer from the first byte not dropped:
		// after 4096 dropped bytes, offset 4096 becomes 0.
		offset -= _droppedBytes;
		if (offset != 0)
			VXF_LOG_WARN("Segment with bufferLimit - skipping through data");
	}
	result = MoreData;
	if (_paused && millisecondsToWaitLimit() == 0)
		releaseAtWaitLimit();
	if (!_paused)
	{
		if (_finished)
			result = Finished;
		std::uint64_t start = std::min<std::uint64_t>(offset, _data.size());
		if (start < _data.size() || _finished)
			return takeFrom(offset);
	}
	VXF_LOG_DEBUG("Data for segment %i (playlist %s) is not ready yet, waiting...", _index, _playlistName.c_str());
	const long limit = millisecondsToWaitLimit();
	if (limit == 0)
	{
		result = GaveUp;
		return Buffer();
	}
	// Sleeps once at most, for the shorter of the two limits. A wake-up may bring no bytes, so
	// MoreData with an empty buffer tells the caller to ask again.
	const bool woken = _dataCondition.tryWait(_mutex, std::min<long>(_readerWaitMilliseconds, limit));
	if (_paused && millisecondsToWaitLimit() == 0)
	{
		releaseAtWaitLimit();
		result = _finished ? Finished : MoreData;
	}
	else if (!woken)
		result = millisecondsToWaitLimit() == 0 ? GaveUp : TimedOut;
	else if (_finished && !_paused)
		result = Finished;
	if (_paused || result == GaveUp)
		return Buffer();
	return takeFrom(offset);
}

} } } // namespace Vornex::Tindral::Transcoding
