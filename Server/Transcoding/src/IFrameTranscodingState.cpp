/*
 * Feeds an I-frame-only playlist: incoming frames are split into one shared header segment and
 * numbered data segments held in a sliding queue. newData() fills both and getSegment() hands them
 * out. seekToSegment() turns an index into a time and moves the transcoder from another thread.
 * The queue and this class use the transcoder's own mutex, so state changes on either side are
 * serialized with it.
 */
#include "Vornex/Tindral/Transcoding/IFrameTranscodingState.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"

using Vornex::Foundation::AsyncExecutor;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Callback;
using Vornex::Foundation::NullType;
using Vornex::Foundation::ReferenceOwnershipPolicy;
using Vornex::Foundation::String;
using Vornex::Foundation::TypeList;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

IFrameTranscodingState::IFrameTranscodingState(const Logging::Tag& tag, const AutoPtr<Transcoder>& transcoder,
	double segmentDuration, const String& playlist):
	TranscodingState(tag, transcoder, segmentDuration),
	_playlist(playlist),
	_headerSegment(new Segment(HEADER_INDEX, playlist, 0)),
	_segmentQueue(*this, transcoder->mutex(), playlist, WINDOW_SIZE),
	_pipelineMutex(transcoder->mutex()),
	_positioned(false)
{
}

IFrameTranscodingState::~IFrameTranscodingState()
{
	shutDown();
}

void IFrameTranscodingState::newData(const PlaylistNames&, const Data& data)
{
	// Nanoseconds, the unit of the timestamp below: a 3 second segment gives 3000000000. A length
	// of zero has no index to compute, so such data goes to segment 0.
	const std::uint64_t length = static_cast<std::uint64_t>(_segmentDuration * 1000000000.0);
	Segment::Data bytes(data.segmentData(true));
	const std::uint64_t timestamp = data.timestamp();
	const int index = length ? PlaylistUtil::segmentIndexAt(timestamp, length) : 0;
	// Data no longer than the header would leave an empty segment once the header is cut off.
	if (bytes.size() <= HEADER_LENGTH)
	{
		VXF_LOG_WARN("Segment with index %i too small (%i bytes)", index, static_cast<int>(bytes.size()));
		return;
	}
	// The header is taken from the first usable frame; later frames skip this unless the header
	// segment is unfinished or paused.
	if (!_headerSegment->finished() || _headerSegment->paused())
		_headerSegment->addData(Segment::Data(bytes.begin(), bytes.begin() + HEADER_LENGTH), true);
	// Must follow the header copy above, which reads the same bytes.
	bytes->erase(bytes.begin(), bytes.begin() + HEADER_LENGTH);
	_segmentQueue.addSegmentData(index, bytes);
}

Segment::Ptr IFrameTranscodingState::getSegment(const String&, int index, bool)
{
	if (index == HEADER_INDEX)
	{
		// The lock covers just the read of _positioned and is released before the queue is asked
		// for segment 0.
		bool fresh;
		{
			Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
			fresh = !_positioned;
		}
		// Nothing fills the header until a frame comes out.
		if (fresh)
			_segmentQueue.getSegment(0);
		return _headerSegment;
	}
	// Header requests return earlier, so they never pause the client's other transcoders.
	if (index >= 0)
		_transcoder->temporarilyPauseOtherTranscodersFromSameClient();
	return _segmentQueue.getSegment(index);
}

void IFrameTranscodingState::seekToSegment(int index)
{
	// From here on a header request no longer asks for segment 0, which could pull the transcoder
	// away from this position.
	_positioned = true;
	// The transcoder moves without the pipeline lock, after the queue has
	// opened its new window.
	Callback<void, TypeList<double, NullType> > seek(this, &IFrameTranscodingState::seekToPosition,
		ReferenceOwnershipPolicy<IFrameTranscodingState>());
	// With 3 second segments, index 4 seeks to 12 seconds.
	AsyncExecutor::defaultExecutor()->run<void>(seek.bind<0>(index * _segmentDuration));
}

void IFrameTranscodingState::seekToPosition(double seconds)
{
	_transcoder->setPosition(seconds);
}

void IFrameTranscodingState::disableOutputUntilSeekIsComplete()
{
	_transcoder->disableOutputUntilPositionIsSet();
}

Logging::Tag IFrameTranscodingState::getLoggingTag() const
{
	return _tag;
}

void IFrameTranscodingState::eos(const PlaylistNames&)
{
	_segmentQueue.eos();
}

void IFrameTranscodingState::error(const String&)
{
	shutDown();
}

void IFrameTranscodingState::receivedSample(const PlaylistNames&, unsigned long)
{
}

bool IFrameTranscodingState::error() const
{
	return false;
}

String IFrameTranscodingState::errorMessage() const
{
	return String();
}

// Runs from both error() and the destructor, so it can run twice on one object. A finished header
// is not cancelled.
void IFrameTranscodingState::shutDown()
{
	Poco::ScopedLock<TranscodingMutex> lock(_pipelineMutex);
	_segmentQueue.shutDown();
	// A header reader must not wait for a frame that will never come.
	if (!_headerSegment->finished())
		_headerSegment->cancel();
}

} } } // namespace Vornex::Tindral::Transcoding
