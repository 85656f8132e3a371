#ifndef Vornex_Tindral_Transcoding_SegmentQueue_INCLUDED
#define Vornex_Tindral_Transcoding_SegmentQueue_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/WeakPtr.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Transcoding/Segment.h"
#include "Vornex/Tindral/Transcoding/SegmentQueueDelegate.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"

#include <Poco/Condition.h>

#include <list>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class SegmentQueue
	/// Turns the output of one forward-only transcoder into the segments of
	/// one playlist that clients ask for in any order. It keeps a window of
	/// windowSize + 1 indices: output inside it is kept as one entry per
	/// index, output past its end blocks the producer, requests in its
	/// second half slide it, and a request outside it makes the owner seek
	/// once no request inside it still waits. Segments are held weakly:
	/// they live as long as their requesters hold them.
	///
	/// Every operation runs under the pipeline lock; getSegment takes it,
	/// the others expect the caller to hold it.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.stateIFrame")

public:
	struct Entry
	{
		int index;
		Segment::Data data;
	};

	SegmentQueue(SegmentQueueDelegate& delegate, const TranscodingMutex& mutex, const Vornex::Foundation::String& playlist,
		int windowSize);
	~SegmentQueue();

	Segment::Ptr getSegment(int index);
		/// The segment of that index, made when needed; never waits for
		/// data. After shutDown, and for a negative index, a new cancelled
		/// segment.
	void addSegmentData(int index, const Segment::Data& data);
		/// The complete output of one index. Dropped while there is no
		/// window; waits while it lies past the window's end.
	void eos();
	void shutDown();
		/// Final: cancels every waiting segment and releases producers.

	int startIndex() const { return _startIndex; }
	int endIndex() const { return _endIndex; }
		/// The window (-1 when there is none); read under the lock.

	Logging::Tag vxf_getLoggingTag() const;

private:
	typedef std::list<Vornex::Foundation::WeakPtr<Segment> > SegmentList;

	void rangeWasChanged();
	bool finishSegments();
	bool checkSeek();
	const Entry* entryForIndex(int index) const;

	SegmentQueue(const SegmentQueue&) = delete;
	SegmentQueue& operator=(const SegmentQueue&) = delete;

	SegmentQueueDelegate& _delegate;
	TranscodingMutex _mutex;
	Vornex::Foundation::String _playlist;
	int _windowSize;
	int _startIndex;
	int _endIndex;
	int _waitingProducers;
	bool _seekInProgress;
	bool _endOfStream;
	bool _isShutDown;
	Poco::Condition _condition;
	std::list<Entry> _currentEntries;
	std::list<Entry> _previousEntries;
	SegmentList _segmentsInRange;
	SegmentList _segmentsOutOfRange;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_SegmentQueue_INCLUDED
