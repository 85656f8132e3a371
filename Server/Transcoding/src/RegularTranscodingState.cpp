#include "Vornex/Tindral/Transcoding/RegularTranscodingState.h"

#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"
#include "Vornex/Tindral/Transcoding/Profile.h"

#include <Poco/Thread.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <cstdio>
#include <limits>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

class PipelineLock
	/// The pipeline lock, released and taken again around transcoder calls.
{
public:
	explicit PipelineLock(TranscodingMutex& mutex): _mutex(mutex), _locked(false)
	{
		lock();
	}

	~PipelineLock()
	{
		if (_locked)
			_mutex.unlock();
	}

	void lock()
	{
		_mutex.lock();
		_locked = true;
	}

	void unlock()
	{
		_locked = false;
		_mutex.unlock();
	}

private:
	TranscodingMutex& _mutex;
	bool _locked;
};

} // namespace

std::atomic<long> RegularTranscodingState::_prepareGuardMilliseconds(1000);
std::atomic<long> RegularTranscodingState::_renditionGraceMilliseconds(DEFAULT_RENDITION_GRACE_MILLISECONDS);
std::atomic<long> RegularTranscodingState::_variantWaitMilliseconds(DEFAULT_VARIANT_WAIT_MILLISECONDS);

RegularTranscodingState::RegularTranscodingState(const Logging::Tag& tag, const AutoPtr<Transcoder>& transcoder,
	const AutoPtr<LiveTopology>& topology, int pastSegmentsToKeep, int segmentsAhead):
	TranscodingState(tag, transcoder, topology->segmentDuration),
	_pauseFromIndex(0),
	_outputFirstRequested(false),
	_topology(topology),
	_pastSegmentsToKeep(pastSegmentsToKeep),
	_segmentsAhead(segmentsAhead),
	_waitingProducers(0),
	_hasError(false),
	_isShutDown(false),
	_preparePending(false),
	_startIndex(0),
	_newestMainIndex(-1),
	_positioned(false),
	_positions(0),
	_mainRequested(false),
	_mainRequests(0),
	_latestMainRequest(-1),
	_renditionAsksFirst(false),
	_pipelineMutex(transcoder->mutex())
{
	attachToTranscoder();
}

RegularTranscodingState::~RegularTranscodingState()
{
	VXF_LOG_LOG("Deleting Transcoding State");
	shutDown();
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	cancelQueue("Cancelling Segment %i %s");
}

void RegularTranscodingState::setPrepareGuardMilliseconds(long milliseconds)
{
	_prepareGuardMilliseconds = milliseconds;
}

void RegularTranscodingState::setRenditionGraceMilliseconds(long milliseconds)
{
	_renditionGraceMilliseconds = milliseconds;
}

void RegularTranscodingState::setVariantWaitMilliseconds(long milliseconds)
{
	_variantWaitMilliseconds = milliseconds;
}

Segment::Ptr RegularTranscodingState::cancelledSegment(const String& playlist, int index) const
{
	Segment::Ptr segment(new Segment(index, playlist, 0));
	segment->cancel();
	return segment;
}

Segment::Ptr RegularTranscodingState::getSegment(const String& playlist, int index, bool create)
{
	Poco::ScopedLockWithUnlock<Poco::Mutex> requestLock(_requestMutex);
	PipelineLock pipelineLock(_pipelineMutex);
	if (_hasError)
		return Segment::Ptr();
	if (_isShutDown)
		return cancelledSegment(playlist, index);
	if (index < 0 || !_topology->findPlaylist(playlist))
	{
		// Nothing would ever fill it; a seek to a negative time is no answer either.
		VXF_LOG_WARN("Requested segment %i of unknown playlist or index (%s), returning cancelled segment", index,
			playlist.c_str());
		return cancelledSegment(playlist, index);
	}
	const bool main = isMainPlaylist(playlist);
	if (main)
	{
		++_mainRequests;
		_mainRequestCondition.broadcast();
	}
	// A rendition read alone (no main playlist asked for since the position)
	// sets the position and the pace as a main playlist does: nothing else
	// would bring the pipeline to what it asks for.
	bool leads = !main && !_mainRequested;
	// Past what the pipeline made before its end: nothing more comes. A
	// rendition that has nothing queued gets its empty segment queued
	// further on.
	const int ended = endIndex(playlist);
	const bool pastEnd = ended >= 0 && index >= ended;
	if (pastEnd && !queuedSegment(playlist, index) && (main || segmentCountForPlaylist(playlist) > 0))
	{
		VXF_LOG_WARN("Requested segment past EOS, returning empty segment");
		// Going on past the end, too, leaves behind what waits for the
		// variant's seek, and a rendition's request waiting out its grace sees it.
		if (main && _latestMainRequest >= 0 && index > _latestMainRequest)
			noteMainRequest(index);
		Segment::Ptr segment(new Segment(index, playlist, 0));
		segment->finish();
		return segment;
	}
	// A prepare answered past the end queues nothing it could own.
	const bool preparePending = _preparePending;
	if (create)
		_preparePending = true;

	Segment::Ptr segment = queuedSegment(playlist, index);
	if (segment)
		VXF_LOG_LOG("Get Segment %i, %s - returning segment from queue", index, playlist.c_str());

	if (!segment && _preparePending && !create)
	{
		// A prepare request owns the position until a plain request is
		// served from what it queued.
		pipelineLock.unlock();
		requestLock.unlock();
		Poco::Thread::sleep(_prepareGuardMilliseconds);
		return cancelledSegment(playlist, index);
	}
	if (!create)
		_preparePending = false;

	// A rendition asked for where the pipeline does not come: a player
	// that seeks asks for the variant there too, within moments, and that
	// request positions the pipeline. One that waits for the sound before
	// it asks for the picture (ffmpeg) would wait for good, or until the
	// pipeline got there in order, so without a main request during the
	// grace, nor the pipeline's coming, nor the variant's newest request
	// still being answered, the rendition seeks as a main playlist would.
	// Such a player does so at each jump: once a grace has gone by without
	// one, a rendition away from the variant's window seeks at once.
	bool movedOn = false;
	if (!segment && !main && !leads && !pastEnd && !renditionComes(playlist, index))
	{
		const unsigned long seen = _mainRequests;
		const unsigned long positions = _positions;
		const int latestMain = _latestMainRequest;
		if (!_renditionAsksFirst || withinMainWindow(index))
		{
			const Poco::Timestamp start;
			const long grace = _renditionGraceMilliseconds;
			VXF_LOG_DEBUG("Get Segment %i, %s - away from the pipeline, waiting for a main request", index,
				playlist.c_str());
			for (;;)
			{
				const long left = grace - static_cast<long>(start.elapsed() / 1000);
				// A variant's answer whose client has gone: the player has
				// left the picture it was reading (ffmpeg as it seeks).
				if (_mainRequests != seen || _isShutDown || _hasError || left <= 0 || renditionComes(playlist, index) ||
					mainRequestLeft())
					break;
				// The main request needs the request mutex, which the wait
				// lets go; a shut-down between the check and the wait is
				// seen within a slice, and so is the pipeline's coming.
				pipelineLock.unlock();
				_mainRequestCondition.tryWait(_requestMutex, std::min(left, 50L));
				pipelineLock.lock();
			}
		}
		if (_hasError)
			return Segment::Ptr();
		if (_isShutDown)
			return cancelledSegment(playlist, index);
		segment = queuedSegment(playlist, index);
		movedOn = _positions != positions || _latestMainRequest != latestMain;
		leads = !segment && _mainRequests == seen && !renditionComes(playlist, index)
			&& !(withinMainWindow(index) && mainRequestOpen());
		if (leads)
			_renditionAsksFirst = true;
	}

	if (!segment)
	{
		const int endedMeanwhile = endIndex(playlist);
		// A rendition that follows the variant, asked for behind the position
		// or where the pipeline has been, waits for the variant's seek there.
		// Just behind the position, in the variant's window or after the
		// variant went on during the grace, that seek does not come: next to
		// a position that has no data yet the rendition seeks, keeping the
		// variant's request; otherwise it is refused at once (asked again
		// once the variant's answer is through, it seeks).
		const bool behind = !main && !leads && (index < _startIndex || passed(playlist, index));
		const bool seekBack = behind && index == _startIndex - 1 && _newestIndex.empty();
		if (behind && !seekBack && (index == _startIndex - 1 || withinMainWindow(index) || movedOn))
		{
			VXF_LOG_DEBUG("Get Segment %i, %s - behind the pipeline while a main request is answered, returning "
				"cancelled segment", index, playlist.c_str());
			if (create)
				_preparePending = preparePending;
			return cancelledSegment(playlist, index);
		}
		if (!main && endedMeanwhile >= 0 && index >= endedMeanwhile)
		{
			segment = new Segment(index, playlist, 0);
			_segments.push_back(segment);
			segment->finish();
		}
		else if ((!main && !leads && !seekBack) || (!passed(playlist, index) && (hasQueuedSegmentFromMainPlaylist(index)
			|| (_positioned && !_mainRequested && index == _startIndex)
			|| (main && (isInProductionForMainPlaylist(index - 1) || comesNext(index)))
			|| (leads && hasReached(playlist, index - 1)))))
		{
			VXF_LOG_LOG("Get Segment %i, %s - creating segment", index, playlist.c_str());
			if (!main)
				limitWaitingRequests(playlist);
			segment = new Segment(index, playlist, 0);
			_segments.push_back(segment);
		}
		else
		{
			VXF_LOG_DEBUG("Get Segment %i, %s - segment not found, will perform a seek", index, playlist.c_str());
			AutoPtr<Transcoder> transcoder = _transcoder;
			pipelineLock.unlock();
			transcoder->disableOutputUntilPositionIsSet();
			pipelineLock.lock();

			SegmentList old;
			old.swap(_segments);
			releaseWaitingProducers();
			old.splice(old.end(), _segments);
			for (const Segment::Ptr& queued : old)
			{
				const bool complete = queued->finished() && !queued->paused();
				// What another playlist waits for at the new position or in the
				// window after it (the variant behind whose position a rendition
				// sought, and its next request) comes from the pipeline in order.
				if (!complete && queued->getData(false).empty() && queued->index() >= index &&
					queued->index() <= index + _segmentsAhead && queued->playlistName() != playlist)
				{
					queued->resetIfPaused();
					queued->renewWaitLimit();
					VXF_LOG_TRACE("Preserving Segment %i, %s", queued->index(), queued->playlistName().c_str());
					_segments.push_back(queued);
				}
				else
				{
					VXF_LOG_TRACE("Cancelling Segment %i, %s", queued->index(), queued->playlistName().c_str());
					queued->cancel();
				}
			}
			_eosPlaylists.clear();
			segment = new Segment(index, playlist, 0);
			_segments.push_back(segment);
			VXF_LOG_LOG("Get Segment %i, %s - creating segment", index, playlist.c_str());
			_startIndex = index;
			_newestMainIndex = index - 1;
			_newestIndex.clear();
			_positioned = true;
			++_positions;
			_mainRequested = main;
			_latestMainRequest = -1;
			_outputFirstPlaylists = playlistsThatNeedToBeOutputFirst();
			_noPausePlaylists = playlistsThatDoNotNeedToBePaused();
			_pauseFromIndex = 0;
			_outputFirstRequested = false;

			pipelineLock.unlock();
			transcoder->setPosition(index * _segmentDuration);
			pipelineLock.lock();
		}
	}

	if (main)
	{
		noteMainRequest(index);
		_mainRequested = true;
	}
	// A main request, and a rendition's whose segment is being produced,
	// move the window of every playlist: one never read (a rendition beside
	// the variant, or the variant beside a rendition read alone) would
	// otherwise keep its segments for good or hold its producer.
	dropPastSegments(playlist, index, main || hasReached(playlist, index) || hasReached(playlist, index - 1));
	segment->setFlaggedForRemoval(false);
	segment->setReaderLeft(false);
	// What waits for a request that may never come (a rendition's for the
	// variant's seek or going on, one held back for the sound) would
	// otherwise hold its reader, and the session, for good. A player shown
	// the segment before this one at that limit does not read the sound:
	// nothing is held back until it asks for the sound again.
	if (_outputFirstRequested)
	{
		const Segment::Ptr before = queuedSegment(playlist, index - 1);
		if (before && before->releasedAtWaitLimit())
			endHoldBack();
	}
	const long wait = _variantWaitMilliseconds;
	if (segment->paused())
		segment->setWaitLimit(wait);
	else if (!main)
		segment->setWaitLimit(waitsForTheVariant(segment) ? wait : 0);
	unpauseSegmentsWaitingForThisOne(segment);
	return segment;
}

void RegularTranscodingState::dropPastSegments(const String& playlist, int index, bool everyPlaylist)
{
	bool dropped = false;
	const SegmentList snapshot = _segments;
	for (const Segment::Ptr& past : snapshot)
	{
		if (past->index() >= index - _pastSegmentsToKeep ||
			!(everyPlaylist || playlistsHaveSameStream(playlist, past->playlistName())))
			continue;
		dropped = true;
		if (isMainPlaylist(past->playlistName()))
		{
			VXF_LOG_LOG("Removing past segment %i, %s", past->index(), past->playlistName().c_str());
			_segments.remove(past);
			for (const Segment::Ptr& flagged : snapshot)
			{
				if (flagged->index() <= past->index() && flagged->flaggedForRemoval())
					_segments.remove(flagged);
			}
		}
		else
		{
			VXF_LOG_LOG("Flagging past segment %i, %s for removal", past->index(), past->playlistName().c_str());
			past->setFlaggedForRemoval(true);
		}
	}
	// A dropped segment that is not complete would keep its reader waiting
	// for data that has gone by.
	for (const Segment::Ptr& past : snapshot)
	{
		if ((!past->finished() || past->paused()) &&
			std::find(_segments.begin(), _segments.end(), past) == _segments.end())
			past->cancel();
	}
	if (dropped)
		_producerCondition.broadcast();
}

void RegularTranscodingState::unpauseSegmentsWaitingForThisOne(const Segment::Ptr& segment)
{
	if (!_outputFirstPlaylists.contains(segment->playlistName()))
		return;
	// Everything up to one index above the requested audio may be read.
	_outputFirstRequested = true;
	const int pauseFrom = segment->index() + 2;
	int count = 0;
	for (const Segment::Ptr& queued : _segments)
	{
		if (queued->index() >= pauseFrom)
			continue;
		if (queued->paused())
		{
			VXF_LOG_TRACE("Unpausing segment %s %i", queued->playlistName().c_str(), queued->index());
			++count;
		}
		queued->unpause();
	}
	if (count >= 1)
		VXF_LOG_LOG("Unpaused %i segments", count);
	if (pauseFrom > _pauseFromIndex)
		_pauseFromIndex = pauseFrom;
}

void RegularTranscodingState::endHoldBack()
{
	VXF_LOG_DEBUG("A held back segment was shown at its wait limit: holding back nothing until the sound is asked for");
	_outputFirstRequested = false;
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->paused())
			segment->unpause();
	}
}

void RegularTranscodingState::noteMainRequest(int index)
{
	// The variant going on from where it was: a rendition's request that
	// waits behind the pipeline for the variant's seek there has been left
	// behind.
	if (_latestMainRequest >= 0 && index > _latestMainRequest)
		cancelStrandedRenditions();
	_latestMainRequest = index;
}

void RegularTranscodingState::cancelStrandedRenditions()
{
	for (SegmentList::iterator it = _segments.begin(); it != _segments.end();)
	{
		const Segment::Ptr segment = *it;
		if (isMainPlaylist(segment->playlistName()) || !segment->empty() || segment->finished() ||
			(segment->index() >= _startIndex && newestIndex(segment->playlistName()) <= segment->index()))
		{
			++it;
			continue;
		}
		VXF_LOG_DEBUG("Get Segment %i, %s - left behind the pipeline, cancelling", segment->index(),
			segment->playlistName().c_str());
		segment->cancel();
		it = _segments.erase(it);
	}
}

void RegularTranscodingState::limitWaitingRequests(const String& playlist)
{
	// Requests for indices the pipeline may never reach would otherwise
	// each queue a segment and hold a reader for good.
	const int limit = _segmentsAhead + 2;
	int waiting = 0;
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->playlistName() == playlist && segment->empty() && !segment->finished())
			++waiting;
	}
	for (SegmentList::iterator it = _segments.begin(); waiting >= limit && it != _segments.end();)
	{
		const Segment::Ptr segment = *it;
		if (segment->playlistName() != playlist || !segment->empty() || segment->finished())
		{
			++it;
			continue;
		}
		VXF_LOG_DEBUG("Too many requests waiting on playlist %s: cancelling segment %i", playlist.c_str(),
			segment->index());
		segment->cancel();
		it = _segments.erase(it);
		--waiting;
	}
}

void RegularTranscodingState::newData(const PlaylistNames& playlists, const Data& data)
{
	if (_hasError || _isShutDown)
		return;
	for (const String& playlist : playlists)
	{
		int index = data.segmentIndex();
		if (index == -1)
		{
			const std::uint64_t timestamp = data.timestamp();
			const std::uint64_t length = static_cast<std::uint64_t>(_segmentDuration * 1000000000.0);
			if (timestamp == std::numeric_limits<std::uint64_t>::max() || length == 0 ||
				static_cast<int>(timestamp / length) == -1)
			{
				VXF_LOG_WARN("Data didn't have any timestamp or index; Discarding");
				return;
			}
			index = PlaylistUtil::segmentIndexAt(timestamp, length);
		}

		for (SegmentList::reverse_iterator it = _segments.rbegin(); it != _segments.rend(); ++it)
		{
			const Segment::Ptr& older = *it;
			if (older->playlistName() == playlist && older->index() < index && !older->empty() &&
				(older->paused() || !older->finished()))
			{
				VXF_LOG_TRACE("Received Data for Segment %i %s, finishing previous segment %i", index, playlist.c_str(),
					older->index());
				older->finish();
			}
		}

		const bool main = isMainPlaylist(playlist);
		Segment::Ptr segment;
		for (;;)
		{
			for (SegmentList::reverse_iterator it = _segments.rbegin(); it != _segments.rend(); ++it)
			{
				if ((*it)->playlistName() == playlist && (*it)->index() == index)
				{
					segment = *it;
					break;
				}
			}
			if (segment)
			{
				// A rendition's request made before the pipeline came: now
				// being produced, it moves the window as it would have then,
				// or the producer could stop short of finishing it.
				if (!main && segment->empty() && !segment->finished())
					dropPastSegments(playlist, index, true);
				break;
			}
			const int count = segmentCountForPlaylist(playlist);
			if (!main || count < _pastSegmentsToKeep + _segmentsAhead)
			{
				segment = new Segment(index, playlist, 0);
				_segments.push_back(segment);
				break;
			}
			VXF_LOG_DEBUG("Have too many segments buffered for playlist %s (%i), waiting", playlist.c_str(), count);
			++_waitingProducers;
			_producerCondition.wait(_pipelineMutex);
			--_waitingProducers;
			VXF_LOG_DEBUG("Playlist %s resuming", playlist.c_str());
			if (_hasError || _isShutDown)
				return;
		}

		const std::pair<std::map<String, int>::iterator, bool> newest = _newestIndex.emplace(playlist, index);
		if (!newest.second && index > newest.first->second)
			newest.first->second = index;
		renewWaitLimitsAhead();
		if (main && index > _newestMainIndex)
		{
			_newestMainIndex = index;
			_producerCondition.broadcast();
		}
		if (!main)
		{
			Poco::Timestamp start;
			while ((segmentCountForPlaylist(playlist) >= _pastSegmentsToKeep + _segmentsAhead + 2
				|| aheadOfMainPlaylists(index)) && !_isShutDown)
			{
				const Poco::Timestamp::TimeDiff elapsed = start.elapsed();
				if (elapsed > 49999)
					break;
				VXF_LOG_TRACE("Have too many segments buffered for playlist %s, throttling down", playlist.c_str());
				++_waitingProducers;
				_producerCondition.tryWait(_pipelineMutex, static_cast<long>((50000 - elapsed) / 1000));
				--_waitingProducers;
			}
		}

		if (!_outputFirstPlaylists.empty() && _outputFirstRequested && !_outputFirstPlaylists.contains(playlist) &&
			!_noPausePlaylists.contains(playlist) && segment->index() >= _pauseFromIndex && !segment->wasUnpaused())
		{
			segment->pause();
			segment->setWaitLimit(_variantWaitMilliseconds);
		}

		const Segment::Data bytes(data.segmentData(segment->empty()));
		segment->addData(bytes, false);
		if (data.segmentIndex() != -1)
			segment->finish();
	}
}

bool RegularTranscodingState::aheadOfMainPlaylists(int index) const
{
	if (index <= _newestMainIndex + 1)
		return false;
	bool main = false;
	for (const AutoPtr<LiveTopology::MainPlaylistDescription>& description : _topology->mainPlaylistDescriptions)
	{
		if (!description || !description->playlist)
			continue;
		// A main playlist at its end sets no pace any more.
		if (_eosPlaylists.contains(description->playlist->playlistName()))
			return false;
		main = true;
	}
	return main;
}

void RegularTranscodingState::eos(const PlaylistNames& playlists)
{
	// Renditions held back for the main playlists go on once these end.
	_producerCondition.broadcast();
	for (const String& playlist : playlists)
	{
		VXF_LOG_DEBUG("Received EOS for %s", playlist.c_str());
		for (const Segment::Ptr& segment : _segments)
		{
			// One behind the position waits for the seek that brings the
			// pipeline to it: finished empty it would pass for a whole segment.
			if (segment->playlistName() == playlist && (segment->paused() || !segment->finished()) &&
				!(segment->empty() && segment->index() < _startIndex))
			{
				VXF_LOG_TRACE("Finishing segment %i %s", segment->index(), playlist.c_str());
				segment->finish();
			}
		}
		_eosPlaylists->insert(playlist);
		if (_outputFirstPlaylists.contains(playlist))
		{
			_outputFirstPlaylists.clear();
			for (const Segment::Ptr& segment : _segments)
				segment->unpause();
		}
	}
}

void RegularTranscodingState::receivedSample(const PlaylistNames& playlists, unsigned long position)
{
	for (const String& playlist : playlists)
	{
		if (isMainPlaylist(playlist))
		{
			_transcoder->pipelineDidAdvance(position);
			return;
		}
	}
}

void RegularTranscodingState::error(const String& message)
{
	VXF_LOG_INFO("Receiving error %s", message.c_str());
	{
		Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
		_hasError = true;
		_lastError = message;
	}
	shutDown();
}

bool RegularTranscodingState::error() const
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	return _hasError;
}

String RegularTranscodingState::errorMessage() const
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	return _lastError;
}

bool RegularTranscodingState::hasAnySegments() const
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	return !_segments.empty();
}

int RegularTranscodingState::startSegmentIndex() const
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	return _startIndex;
}

void RegularTranscodingState::shutDown()
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	_isShutDown = true;
	cancelQueue("Cancelling Segment %i %s");
	releaseWaitingProducers();
	_mainRequestCondition.broadcast();
}

void RegularTranscodingState::cancelQueue(const char* message)
{
	for (const Segment::Ptr& segment : _segments)
	{
		VXF_LOG_TRACE(message, segment->index(), segment->playlistName().c_str());
		segment->cancel();
	}
	_segments.clear();
}

void RegularTranscodingState::releaseWaitingProducers()
{
	_producerCondition.broadcast();
	while (_waitingProducers > 0)
	{
		_pipelineMutex.unlock();
		Poco::Thread::yield();
		_pipelineMutex.lock();
	}
}

bool RegularTranscodingState::isMainPlaylist(const String& name) const
{
	AutoPtr<LiveTopology::Playlist> playlist = _topology->findPlaylist(name);
	return playlist && !playlist->alternative();
}

bool RegularTranscodingState::hasQueuedSegmentFromMainPlaylist(int index) const
{
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->index() == index && isMainPlaylist(segment->playlistName()))
			return true;
	}
	return false;
}

bool RegularTranscodingState::isInProductionForMainPlaylist(int index) const
{
	// The pipeline is on this index, so the next one comes without a seek:
	// players that fetch the next segment while the current one still
	// arrives (ffmpeg does) read in order and must not reposition. Only
	// data, the position itself, or the pipeline's being right before it
	// count, so requests cannot chain ahead.
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->index() == index && !segment->finished() && isMainPlaylist(segment->playlistName()) &&
			(!segment->empty() || index == _startIndex || comesNext(index)))
			return true;
	}
	return false;
}

bool RegularTranscodingState::comesNext(int index) const
{
	// Between two segments' data (the producer waits for room in the
	// window once one has ended), the next one is what it makes.
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->index() == index - 1 && segment->finished() && !segment->empty() &&
			isMainPlaylist(segment->playlistName()) && !_eosPlaylists.contains(segment->playlistName()) &&
			newestIndex(segment->playlistName()) == index - 1)
			return true;
	}
	return false;
}

Segment::Ptr RegularTranscodingState::queuedSegment(const String& playlist, int index) const
{
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->playlistName() == playlist && segment->index() == index)
			return segment;
	}
	return Segment::Ptr();
}

bool RegularTranscodingState::renditionComes(const String& playlist, int index) const
{
	// Read in order within the window ahead of the newest main request:
	// players fetch the sound a few segments ahead of the picture.
	return !passed(playlist, index) && (hasQueuedSegmentFromMainPlaylist(index) || hasReached(playlist, index - 1)
		|| (withinMainWindow(index) && queuedSegment(playlist, index - 1)));
}

bool RegularTranscodingState::passed(const String& playlist, int index) const
{
	return newestIndex(playlist) >= index && !queuedSegment(playlist, index);
}

int RegularTranscodingState::newestIndex(const String& playlist) const
{
	const std::map<String, int>::const_iterator newest = _newestIndex.find(playlist);
	return newest == _newestIndex.end() ? -1 : newest->second;
}

int RegularTranscodingState::endIndex(const String& playlist) const
{
	if (!_eosPlaylists.contains(playlist))
		return -1;
	// What the pipeline made of it since the position (not the empty
	// answers past its end); nothing at all means the stream ends before
	// the position.
	int end = _startIndex;
	for (const Segment::Ptr& queued : _segments)
	{
		if (queued->playlistName() == playlist && queued->index() >= end && !queued->empty())
			end = queued->index() + 1;
	}
	return end;
}

bool RegularTranscodingState::waitsForTheVariant(const Segment::Ptr& segment) const
{
	// Behind the position only the variant's seek comes there; ahead, past
	// the window, only its going on moves the producer.
	const String& playlist = segment->playlistName();
	return segment->empty() && !segment->finished() && !hasReached(playlist, segment->index())
		&& !renditionComes(playlist, segment->index());
}

void RegularTranscodingState::renewWaitLimitsAhead()
{
	// Any playlist's data counts: a sparse one (subtitles) comes nearer with
	// the others.
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->index() >= _startIndex && segment->index() > newestIndex(segment->playlistName()) &&
			!isMainPlaylist(segment->playlistName()))
			segment->renewWaitLimit();
	}
}

bool RegularTranscodingState::withinMainWindow(int index) const
{
	return _latestMainRequest >= 0 && index >= _latestMainRequest - 1 && index <= _latestMainRequest + _segmentsAhead;
}

bool RegularTranscodingState::mainRequestOpen() const
{
	if (mainRequestLeft())
		return false;
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->index() == _latestMainRequest && (!segment->finished() || segment->paused()) &&
			isMainPlaylist(segment->playlistName()))
			return true;
	}
	return false;
}

bool RegularTranscodingState::mainRequestLeft() const
{
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->index() == _latestMainRequest && segment->readerLeft() && isMainPlaylist(segment->playlistName()))
			return true;
	}
	return false;
}

bool RegularTranscodingState::hasReached(const String& playlist, int index) const
{
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->index() == index && segment->playlistName() == playlist && (!segment->empty() || index == _startIndex))
			return true;
	}
	return false;
}

bool RegularTranscodingState::playlistsHaveSameStream(const String& a, const String& b) const
{
	if (a == b)
		return true;
	AutoPtr<LiveTopology::Playlist> first = _topology->findPlaylist(a);
	AutoPtr<LiveTopology::Playlist> second = _topology->findPlaylist(b);
	if (!first || !second)
		return false;
	AutoPtr<LiveTopology::LiveMuxer> firstMuxer = first->muxer.get();
	AutoPtr<LiveTopology::LiveMuxer> secondMuxer = second->muxer.get();
	if (!firstMuxer || !secondMuxer)
		return false;
	for (const AutoPtr<Topology::Branch>& x : firstMuxer->branches)
	{
		AutoPtr<Topology::Stream> stream = x->stream.get();
		if (!stream)
			continue;
		for (const AutoPtr<Topology::Branch>& y : secondMuxer->branches)
		{
			if (y->stream.get() == stream)
				return true;
		}
	}
	return false;
}

int RegularTranscodingState::segmentCountForPlaylist(const String& name) const
{
	int count = 0;
	for (const Segment::Ptr& segment : _segments)
	{
		if (segment->playlistName() == name)
			++count;
	}
	return count;
}

TranscodingState::PlaylistNames RegularTranscodingState::playlistsThatNeedToBeOutputFirst() const
{
	PlaylistNames names;
	for (Topology::Stream::Type type : {Topology::Stream::AUDIO, Topology::Stream::VIDEO})
	{
		for (const AutoPtr<LiveTopology::Group>& group : _topology->groups)
		{
			if (group->type != type)
				continue;
			for (const AutoPtr<LiveTopology::Playlist>& playlist : group->playlists)
				names->insert(playlist->playlistName());
		}
		if (!names.empty())
			break;
	}
	return names;
}

TranscodingState::PlaylistNames RegularTranscodingState::playlistsThatDoNotNeedToBePaused() const
{
	PlaylistNames names;
	for (const AutoPtr<Topology::Muxer>& muxer : _topology->muxers)
	{
		AutoPtr<LiveTopology::LiveMuxer> liveMuxer = muxer.cast<LiveTopology::LiveMuxer>();
		if (!liveMuxer)
			continue;
		bool transcodesVideo = false;
		for (const AutoPtr<Topology::Branch>& branch : liveMuxer->branches)
		{
			if (branch->profile && dynamic_cast<VideoTranscodingProfile*>(branch->profile.get()))
				transcodesVideo = true;
		}
		if (!transcodesVideo)
			continue;
		for (const AutoPtr<LiveTopology::Playlist>& playlist : liveMuxer->playlists)
			names->insert(playlist->playlistName());
	}
	return names;
}

void RegularTranscodingState::dumpSegments() const
{
	for (const Segment::Ptr& segment : _segments)
	{
		const char* state = "";
		if (segment->finished() && !segment->paused())
			state = "finished";
		else if (segment->cancelled())
			state = "cancelled";
		else if (segment->paused())
			state = "paused";
		std::fprintf(stderr, "%s %i %s\n", segment->playlistName().c_str(), segment->index(), state);
	}
}

} } } // namespace Vornex::Tindral::Transcoding
