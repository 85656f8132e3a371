/*
 * Hands out the segments of live playlists and fills them from the transcoder's callbacks. A
 * getSegment() call for a main playlist drops the current segments and moves the transcoder to a
 * new position; newData() then appends bytes, eos() finishes segments, and error() and shutDown()
 * cancel them. Segments of alternative playlists join the run that a main request began. The
 * segment list, the ended playlists and the flags are shared under the transcoder's own mutex,
 * which newData() expects to be held on entry and eos() does not take itself.
 */
#include "Vornex/Tindral/Transcoding/SimpleTranscodingState.h"

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

SimpleTranscodingState::SimpleTranscodingState(const Logging::Tag& tag, const AutoPtr<Transcoder>& transcoder,
	const AutoPtr<LiveTopology>& topology):
	TranscodingState(tag, transcoder, topology->segmentDuration),
	_topology(topology),
	_hasError(false),
	_isShutDown(false),
	_pipelineMutex(transcoder->mutex())
{
	_transcoder->setAccurateSeek(false);
	// Comes last, when the flags and the mutex are already set.
	attachToTranscoder();
}

SimpleTranscodingState::~SimpleTranscodingState()
{
}

bool SimpleTranscodingState::isMainPlaylist(const String& name) const
{
	AutoPtr<LiveTopology::Playlist> playlist = _topology->findPlaylist(name);
	return playlist && !playlist->alternative();
}

Segment::Ptr SimpleTranscodingState::getSegment(const String& playlist, int index, bool)
{
	AutoPtr<LiveTopology::Playlist> known = _topology->findPlaylist(playlist);
	// The caller gets a cancelled segment here, not a null pointer.
	if (!known || index < 0)
	{
		Segment::Ptr segment(new Segment(index, playlist, 0));
		segment->cancel();
		return segment;
	}
	if (known->alternative())
	{
		Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
		for (const Segment::Ptr& segment : _segments)
		{
			if (segment->playlistName() == playlist && segment->index() == index)
				return segment;
		}
		// An alternative segment is queued if a main one with the same index is in the list. With
		// main segment 30 queued, a request for subtitles 30 waits for data, while one for 31 is
		// finished empty.
		bool running = false;
		for (const Segment::Ptr& segment : _segments)
		{
			if (segment->index() == index && isMainPlaylist(segment->playlistName()))
				running = true;
		}
		Segment::Ptr segment(new Segment(index, playlist, 0));
		if (running && !_eosPlaylists.contains(playlist))
			_segments.push_back(segment);
		else
			segment->finish(); // no stream runs from this second: nothing would come
		return segment;
	}

	// Two restarts at once would interleave their transcoder calls.
	Poco::FastMutex::ScopedLock requestLock(_mainRequestMutex);
	{
		Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
		if (_isShutDown)
		{
			Segment::Ptr segment(new Segment(index, playlist, 0));
			segment->cancel();
			return segment;
		}
	}
	// Called before the new segment enters the list, so that late output from the old position is
	// not taken for its data.
	_transcoder->disableOutputUntilPositionIsSet();
	Segment::Ptr segment(new Segment(index, playlist, MAIN_BUFFER_LIMIT));
	{
		Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
		cancelAll();
		_eosPlaylists.clear();
		_segments.push_back(segment);
	}
	// The index serves as the position in seconds: index 30 moves the transcoder to 30.0.
	_transcoder->setPosition(static_cast<double>(index));
	return segment;
}

void SimpleTranscodingState::newData(const PlaylistNames& playlists, const Data& data)
{
	if (_hasError)
		return;
	for (const String& playlist : playlists)
	{
		Segment::Ptr segment;
		for (const Segment::Ptr& candidate : _segments)
		{
			if (candidate->playlistName() == playlist)
			{
				segment = candidate;
				break;
			}
		}
		// Data can come before its playlist was requested. The new segment takes the index of the
		// newest entry, so a later getSegment() finds it; with an empty list there is no run to
		// join and the data is dropped.
		if (!segment)
		{
			if (_segments.empty())
				continue;
			segment = new Segment(_segments.back()->index(), playlist, 0);
			_segments.push_back(segment);
		}
		const bool empty = segment->empty();
		// The reader drains a full segment without the pipeline lock.
		_pipelineMutex.unlock();
		// While the lock is open another thread may clear the list; the local pointer keeps this
		// segment alive. The lock is taken again on both ways out, as the caller still counts on
		// holding it.
		try
		{
			const Segment::Data bytes(data.segmentData(empty));
			segment->addData(bytes, false);
		}
		catch (...)
		{
			_pipelineMutex.lock();
			throw;
		}
		_pipelineMutex.lock();
	}
}

void SimpleTranscodingState::eos(const PlaylistNames& playlists)
{
	// Only the ended playlists: a sparse subtitle stream reaches its end
	// long before the video's output does.
	for (std::list<Segment::Ptr>::iterator it = _segments.begin(); it != _segments.end();)
	{
		if (playlists.contains((*it)->playlistName()))
		{
			(*it)->finish();
			it = _segments.erase(it);
		}
		else
			++it;
	}
	// Remembered so that a later request for an ended alternative playlist is finished at once.
	// The next main request clears the set.
	for (const String& playlist : playlists)
		_eosPlaylists->insert(playlist);
}

void SimpleTranscodingState::error(const String& message)
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	cancelAll();
	// No method here clears the flag, so newData() ignores what still arrives.
	_hasError = true;
	_lastError = message;
}

void SimpleTranscodingState::receivedSample(const PlaylistNames&, unsigned long position)
{
	_transcoder->pipelineDidAdvance(position);
}

bool SimpleTranscodingState::error() const
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	return _hasError;
}

String SimpleTranscodingState::errorMessage() const
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	return _lastError;
}

void SimpleTranscodingState::shutDown()
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	_isShutDown = true;
	cancelAll();
}

// The caller holds the pipeline mutex.
void SimpleTranscodingState::cancelAll()
{
	for (const Segment::Ptr& segment : _segments)
		segment->cancel();
	_segments.clear();
}

} } } // namespace Vornex::Tindral::Transcoding
