/*
 * Matches requested segments with transcoder output inside a sliding window of indexes. getSegment
 * returns a segment at once, and finishSegments fills it when addSegmentData has delivered a
 * fitting entry. Requests near the window's end slide it forward, while one outside it makes
 * checkSeek move the window through the delegate once nothing inside is waiting. The lists hold
 * weak references, so a segment nobody keeps drops out. Everything is guarded by _mutex:
 * getSegment locks it itself, whereas addSegmentData, eos and shutDown need it held by the caller.
 */
#include "Vornex/Tindral/Transcoding/SegmentQueue.h"

#include <Poco/Thread.h>

#include <algorithm>
#include <climits>

using Vornex::Foundation::WeakPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

// A _startIndex of -1 means that there is no window. Both ends are inclusive: size 10 starting at
// 20 covers 20 to 30.
SegmentQueue::SegmentQueue(SegmentQueueDelegate& delegate, const TranscodingMutex& mutex,
	const Vornex::Foundation::String& playlist, int windowSize):
	_delegate(delegate),
	_mutex(mutex),
	_playlist(playlist),
	_windowSize(windowSize),
	_startIndex(-1),
	_endIndex(-1),
	_waitingProducers(0),
	_seekInProgress(false),
	_endOfStream(false),
	_isShutDown(false)
{
}

SegmentQueue::~SegmentQueue()
{
}

Logging::Tag SegmentQueue::vxf_getLoggingTag() const
{
	return _delegate.getLoggingTag();
}

Segment::Ptr SegmentQueue::getSegment(int index)
{
	Poco::ScopedLock<TranscodingMutex> lock(_mutex);
	if (_isShutDown || index < 0 || index > INT_MAX - _windowSize)
	{
		// A negative index would open a window that can never hold it and
		// seek over and over; one near the top would carry the window's end
		// past the largest index.
		Segment::Ptr segment(new Segment(index, _playlist, 0));
		// The caller gets a finished, empty segment instead of null, and it enters neither list.
		segment->cancel();
		return segment;
	}
	for (const SegmentList* list : {&_segmentsInRange, &_segmentsOutOfRange})
	{
		for (const WeakPtr<Segment>& reference : *list)
		{
			Segment::Ptr segment = reference.get();
			if (segment && segment->index() == index)
				return segment;
		}
	}

	// Filled segments have left the lists, so asking for one again creates a new one, which
	// finishSegments below can fill at once if its entry is still kept.
	Segment::Ptr segment(new Segment(index, _playlist, 0));
	if (_startIndex == -1 || index < _startIndex || index > _endIndex)
	{
		VXF_LOG_DEBUG("Creating new segment (index %i) out of range (current %i - %i)", index, _startIndex, _endIndex);
		_segmentsOutOfRange.push_back(WeakPtr<Segment>(segment));
	}
	else
	{
		VXF_LOG_DEBUG("Creating new segment (index %i) in range (current %i - %i)", index, _startIndex, _endIndex);
		_segmentsInRange.push_back(WeakPtr<Segment>(segment));
	}

	// With size 10 and window 20 to 30, a request for 27 moves it to 22 to 32, or to 21 to 31 if
	// 21 is still waiting. Entries before the new start are dropped, and producers held in
	// addSegmentData are woken.
	if (_startIndex != -1 && _startIndex + _windowSize / 2 < index && index <= _endIndex)
	{
		// Segments still waiting are never pushed out of the window.
		int candidate = index - _windowSize / 2;
		for (const WeakPtr<Segment>& reference : _segmentsInRange)
		{
			Segment::Ptr waiting = reference.get();
			if (waiting && waiting->index() < candidate)
				candidate = waiting->index();
		}
		if (candidate < _startIndex)
		{
			VXF_LOG_WARN("When attempting to slide the window new start index %i would be before current start index %i. "
				"This should never happen", candidate, _startIndex);
		}
		else if (candidate > _startIndex)
		{
			_startIndex = candidate;
			_endIndex = candidate + _windowSize;
			rangeWasChanged();
			int start = _startIndex;
			_currentEntries.remove_if([start](const Entry& entry) { return entry.index < start; });
			_condition.broadcast();
		}
	}
	finishSegments();
	checkSeek();
	return segment;
}

void SegmentQueue::addSegmentData(int index, const Segment::Data& data)
{
	VXF_LOG_DEBUG("Adding segment data (%i - %i bytes, current range: %i %i", index, static_cast<int>(data.size()),
		_startIndex, _endIndex);
	// Without a window, as during a seek or after shutdown, output is discarded.
	if (_startIndex == -1)
		return;
	for (;;)
	{
		// One entry past the end is let in while the last one lies before it. With the end at 16
		// and the last entry 15, entry 18 is taken, which shows that 16 has no output of its own
		// and can use 15. Entry 19 then waits for the window to slide.
		if (_currentEntries.empty() || _currentEntries.back().index < _endIndex || index <= _endIndex)
		{
			_currentEntries.push_back(Entry{index, data});
			if (finishSegments())
				checkSeek();
			return;
		}
		VXF_LOG_DEBUG("Index is out of current bounds. Waiting...");
		++_waitingProducers;
		_condition.wait(_mutex);
		--_waitingProducers;
		if (_startIndex == -1)
			return;
	}
}

// Also returns true when only dead references were removed, as that too can empty the window and
// allow a seek.
bool SegmentQueue::finishSegments()
{
	bool marked = false;
	for (SegmentList::iterator it = _segmentsInRange.begin(); it != _segmentsInRange.end();)
	{
		Segment::Ptr segment = it->get();
		bool done = !segment;
		if (segment)
		{
			const Entry* entry = entryForIndex(segment->index());
			if (entry)
			{
				VXF_LOG_DEBUG("Found segment in range that can be finished (index %i)", segment->index());
				// The queue creates its segments with a bufferLimit of 0, so this cannot block on
				// a slow reader while _mutex is held.
				segment->addData(entry->data, true);
				done = true;
			}
		}
		if (done)
		{
			marked = true;
			it = _segmentsInRange.erase(it);
		}
		else
		{
			++it;
		}
	}
	if (!marked)
		VXF_LOG_TRACE("Found no segments that can be finished");
	_segmentsOutOfRange.remove_if([](const WeakPtr<Segment>& reference) { return !reference.get(); });
	// At the end of the stream entryForIndex falls back to the last current entry, so segments are
	// left here only if there is none. Cancelling frees their readers.
	if (_endOfStream && !_segmentsInRange.empty())
	{
		VXF_LOG_WARN("Received EOS but some segments are still waiting for data. Cancelling!");
		for (const WeakPtr<Segment>& reference : _segmentsInRange)
		{
			Segment::Ptr segment = reference.get();
			if (segment)
				segment->cancel();
		}
		_segmentsInRange.clear();
	}
	return marked;
}

// Null means not decided yet: with 3 as the last entry, index 5 must wait, as its own output may
// still come. Once 6 arrives, 5 gets entry 3. The pointer leads into the lists, so use it before
// they change.
const SegmentQueue::Entry* SegmentQueue::entryForIndex(int index) const
{
	for (const std::list<Entry>* entries : {&_previousEntries, &_currentEntries})
	{
		const Entry* previous = nullptr;
		for (const Entry& entry : *entries)
		{
			if (entry.index == index)
				return &entry;
			// An index without output of its own takes the latest earlier one.
			if (previous && previous->index < index && entry.index > index)
				return previous;
			previous = &entry;
		}
	}
	if (_endOfStream && !_currentEntries.empty())
		return &_currentEntries.back();
	if (!_currentEntries.empty() && _startIndex <= index && index < _currentEntries.front().index)
	{
		VXF_LOG_WARN("No segment at the beginning of range.");
		return &_currentEntries.front();
	}
	return nullptr;
}

void SegmentQueue::rangeWasChanged()
{
	if (_startIndex == -1)
		return;
	for (SegmentList::iterator it = _segmentsOutOfRange.begin(); it != _segmentsOutOfRange.end();)
	{
		Segment::Ptr segment = it->get();
		if (segment && segment->index() >= _startIndex && segment->index() <= _endIndex)
		{
			_segmentsInRange.push_back(*it);
			it = _segmentsOutOfRange.erase(it);
		}
		else
		{
			++it;
		}
	}
}

// Releases _mutex on the way, so callers must not rely on earlier state afterwards. Filled
// segments leave _segmentsInRange, so an empty list means that no request in the window would be
// lost by seeking.
bool SegmentQueue::checkSeek()
{
	_segmentsInRange.remove_if([](const WeakPtr<Segment>& reference) { return !reference.get(); });
	if (!_segmentsInRange.empty())
		return false;
	if (_seekInProgress)
	{
		VXF_LOG_DEBUG("Can't seek because another seek is in progress");
		return false;
	}
	if (_isShutDown)
		return false;
	_seekInProgress = true;
	Segment::Ptr target;
	for (const WeakPtr<Segment>& reference : _segmentsOutOfRange)
	{
		target = reference.get();
		if (target)
			break;
	}
	if (!target)
	{
		_seekInProgress = false;
		return false;
	}
	// Clearing the window before unlocking makes addSegmentData reject output from the old
	// position, and _seekInProgress keeps a second seek out.
	_startIndex = -1;
	_endIndex = -1;
	_endOfStream = false;

	_mutex.unlock();
	try
	{
		_delegate.disableOutputUntilSeekIsComplete();
	}
	catch (...)
	{
		_mutex.lock();
		_seekInProgress = false;
		throw;
	}
	_mutex.lock();

	// Output from before the seek stays available, as entryForIndex searches it first; what the
	// seek before that left behind is discarded.
	_previousEntries.swap(_currentEntries);
	_currentEntries.clear();
	_condition.broadcast();
	while (_waitingProducers > 0)
	{
		_mutex.unlock();
		Poco::Thread::yield();
		_mutex.lock();
	}
	_previousEntries.splice(_previousEntries.end(), _currentEntries);

	if (_isShutDown)
	{
		// Shut down while the lock was free: no window any more.
		_seekInProgress = false;
		return false;
	}
	// Starts a quarter window early, leaving room for slightly earlier requests: size 8 and target
	// 10 give 8 to 16. rangeWasChanged then moves the target into range.
	_startIndex = std::max(0, target->index() - _windowSize / 4);
	_endIndex = _startIndex + _windowSize;
	rangeWasChanged();
	VXF_LOG_DEBUG("Seeking to segment %i", _startIndex);
	_delegate.seekToSegment(_startIndex);
	_seekInProgress = false;
	return true;
}

void SegmentQueue::eos()
{
	VXF_LOG_DEBUG("EOS - Setting flag and finishing all segments after last entry");
	// Must be set first, as entryForIndex and finishSegments both test it.
	_endOfStream = true;
	finishSegments();
}

void SegmentQueue::shutDown()
{
	VXF_LOG_DEBUG("Shutting down segment queue!");
	// Set before the lock is released below, so that getSegment hands out cancelled segments and a
	// seek under way stops when it has the lock back.
	_isShutDown = true;
	for (SegmentList* list : {&_segmentsInRange, &_segmentsOutOfRange})
	{
		for (const WeakPtr<Segment>& reference : *list)
		{
			Segment::Ptr segment = reference.get();
			if (segment)
				segment->cancel();
		}
		list->clear();
	}
	_previousEntries.clear();
	_currentEntries.clear();
	_startIndex = -1;
	_endIndex = -1;
	_condition.broadcast();
	while (_waitingProducers > 0)
	{
		_mutex.unlock();
		Poco::Thread::yield();
		_mutex.lock();
	}
}

} } } // namespace Vornex::Tindral::Transcoding
