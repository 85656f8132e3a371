#ifndef Vornex_Tindral_Transcoding_Segment_INCLUDED
#define Vornex_Tindral_Transcoding_Segment_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Condition.h>
#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>

#include <atomic>
#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class Segment: public Vornex::Foundation::RefCountedObjectWithDeleteEvent
	/// One media segment of one playlist of a live session while a live
	/// transcoder fills it and HTTP workers read it.
	///
	/// With a bufferLimit of 0 every byte stays, so any number of readers
	/// read it from any offset. With a limit, bytes handed to a reader are
	/// dropped and a producer waits while more than the limit is buffered.
	///
	/// A reader loops on getDataFromOffset with the count of bytes it has so
	/// far until the result is Finished, then looks at cancelled(); or
	/// until it is GaveUp, which it answers as unavailable.
	///
	/// The segment's lock is always the innermost: callers may hold the
	/// pipeline lock or a state's lock.
{
	VXF_LOGGING_CATEGORY("transcoding.segment")

public:
	typedef Vornex::Foundation::AutoPtr<Segment> Ptr;
	typedef Vornex::Foundation::Vector<unsigned char> Data;

	enum GetDataResult
	{
		MoreData = 0, /// What came back is all there is for now.
		Finished = 1, /// The segment is complete (or cancelled); these are its last bytes.
		TimedOut = 2, /// Nothing happened within the reader wait.
		GaveUp = 3    /// Still no byte when the wait limit passed: the segment stays, its reader goes.
	};

	Segment(int index, const Vornex::Foundation::String& playlistName, unsigned long bufferLimit);

	void addData(const Data& data, bool last);
		/// Appends the chunk (ignored once cancelled); last finishes the
		/// segment. With a limit, waits first while the buffer is over it
		/// and the segment is not finished.
	void finish();
	void cancel();
		/// Drops the bytes; the segment is finished and cancelled.
	void pause();
		/// Hides the bytes from readers.
	void unpause();
	void resetIfPaused();
		/// A paused segment becomes an empty, growing one again, without a wait limit.

	bool empty() const;
		/// No byte was ever added.
	bool finished() const;
	bool paused() const;
	bool wasUnpaused() const;
		/// unpause() was called since construction or the last reset.
	bool cancelled() const;
	bool flaggedForRemoval() const;
	void setFlaggedForRemoval(bool flag);
	void setReaderLeft(bool left);
		/// Its newest reader's client has gone (set by the HTTP worker, cleared as it is handed
		/// out again).
	bool readerLeft() const;
	void setWaitLimit(long milliseconds);
		/// A reader that finds no byte in the given time from now gets GaveUp, and one of a paused
		/// segment is shown its bytes (as after unpause); 0 sets no limit.
	void renewWaitLimit();
		/// A limit that is set starts over from now.
	bool releasedAtWaitLimit() const;
		/// A reader was shown the paused bytes at the wait limit.

	Vornex::Foundation::Buffer getData(bool wait);
		/// The whole buffer (empty while paused); with wait set, first waits
		/// without limit until the segment is finished.
	Vornex::Foundation::Buffer getDataFromOffset(std::uint64_t offset, GetDataResult& result);
		/// The bytes from offset on. When there are none yet, waits once, at
		/// most the reader wait, for any change.

	int index() const { return _index; }
	const Vornex::Foundation::String& playlistName() const { return _playlistName; }
	unsigned long bufferLimit() const { return _bufferLimit; }

	static void setReaderWaitMilliseconds(long milliseconds);
		/// The reader wait of getDataFromOffset (5000 ms); for tests.
	static long readerWaitMilliseconds();

	static const long DEFAULT_READER_WAIT_MILLISECONDS = 5000;

protected:
	~Segment() override;

private:
	long millisecondsToWaitLimit() const;
		/// Under the lock: what is left of the wait limit while a reader gets nothing (no byte has
		/// come, or the bytes are paused; at most 0 once it has passed); LONG_MAX without one.
	void releaseAtWaitLimit();
		/// Under the lock: unpauses, noting why.
	Vornex::Foundation::Buffer takeFrom(std::uint64_t offset);
		/// Under the lock: the bytes from offset on; in streaming mode
		/// they are dropped and blocked producers are woken.
	void broadcastTooMuchDataCondition();
		/// Under the lock: wakes blocked producers and returns once none
		/// is left inside the wait.

	mutable Poco::FastMutex _mutex;
	Poco::Condition _dataCondition;
	Poco::Condition _tooMuchDataCondition;
	int _waitingProducers;
	Data _data;
	std::uint64_t _droppedBytes;
	bool _finished;
	std::atomic<bool> _cancelled;
	std::atomic<bool> _readerLeft;
	bool _paused;
	bool _unpaused;
	bool _flaggedForRemoval;
	long _waitLimit;
	Poco::Timestamp _waitLimitStart;
	bool _releasedAtWaitLimit;
	const int _index;
	const Vornex::Foundation::String _playlistName;
	const unsigned long _bufferLimit;

	static std::atomic<long> _readerWaitMilliseconds;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_Segment_INCLUDED
