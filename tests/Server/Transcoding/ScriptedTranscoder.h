#ifndef QuillonTest_ScriptedTranscoder_INCLUDED
#define QuillonTest_ScriptedTranscoder_INCLUDED

// A live transcoder without a pipeline for the segment-state tests: it
// records what the state asks of it, and delivers output, end of stream and
// errors from a thread of its own as the muxer stages do (pipeline lock
// held for output, a strong delegate reference only for the call).
// A test client reads segments as the HTTP workers do.

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Tindral/Transcoding/Segment.h"
#include "Vornex/Tindral/Transcoding/Transcoder.h"

#include <Poco/ScopedLock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QuillonTest {

typedef Vornex::Foundation::Set<Vornex::Foundation::String> Names;

inline Names names(std::initializer_list<const char*> list)
{
	Names result;
	for (const char* name : list)
		result->insert(name);
	return result;
}

class Chunk: public Vornex::Tindral::Transcoding::Transcoder::Delegate::Data
	/// Output of a given size, time and index. The first byte of a chunk
	/// that opens its segment is 'F', the others 'x'.
{
public:
	Chunk(std::size_t size, unsigned long timestamp, int index = -1): _size(size), _timestamp(timestamp), _index(index)
	{
	}

	Vornex::Foundation::Pick<Vornex::Foundation::Vector<unsigned char> > segmentData(bool first) const override
	{
		Vornex::Foundation::Vector<unsigned char> bytes;
		bytes->assign(_size, 'x');
		if (first && _size > 0)
			bytes[0] = 'F';
		return Vornex::Foundation::Pick<Vornex::Foundation::Vector<unsigned char> >(bytes);
	}

	unsigned long timestamp() const override { return _timestamp; }
	int segmentIndex() const override { return _index; }

private:
	std::size_t _size;
	unsigned long _timestamp;
	int _index;
};

inline unsigned long seconds(double s)
{
	return static_cast<unsigned long>(s * 1e9);
}

class ScriptedTranscoder: public Vornex::Tindral::Transcoding::Transcoder
{
public:
	typedef Vornex::Tindral::Transcoding::Transcoder::Delegate Delegate;

	void disableOutputUntilPositionIsSet() override
	{
		// Takes the pipeline lock as the real one does: a caller holding it deadlocks.
		Poco::ScopedLock<Vornex::Tindral::Transcoding::TranscodingMutex> lock(_mutex);
		++disableCalls;
	}

	void setAccurateSeek(bool accurate) override { accurateSeek = accurate; }

	void setPosition(double seconds) override
	{
		Poco::ScopedLock<Vornex::Tindral::Transcoding::TranscodingMutex> lock(_mutex);
		std::lock_guard<std::mutex> guard(_recordMutex);
		positions.push_back(seconds);
		_positionSet.notify_all();
	}

	void temporarilyPauseOtherTranscodersFromSameClient() override { ++pauseCalls; }
	void pipelineDidAdvance(unsigned long position) override { advancedTo = position; }
	Vornex::Tindral::Transcoding::TranscodingMutex& mutex() override { return _mutex; }

	std::vector<double> recordedPositions()
	{
		std::lock_guard<std::mutex> guard(_recordMutex);
		return positions;
	}

	bool waitForPositions(std::size_t count, int milliseconds = 5000)
	{
		std::unique_lock<std::mutex> guard(_recordMutex);
		return _positionSet.wait_for(guard, std::chrono::milliseconds(milliseconds),
			[&] { return positions.size() >= count; });
	}

	// Delivery as the muxer stages do it, on the calling thread.
	void deliver(const Names& playlists, const Delegate::Data& data)
	{
		Poco::ScopedLock<Vornex::Tindral::Transcoding::TranscodingMutex> lock(_mutex);
		Vornex::Foundation::AutoPtr<Delegate> target = delegate().get();
		if (target)
			target->newData(playlists, data);
	}

	// Delivery of the pipeline as positioned for the positionCount-th time:
	// dropped once another position is on its way, as the muxers drop
	// what is left of the old one; without data, the end of stream. False
	// when dropped.
	bool deliverAtPosition(std::size_t positionCount, const Names& playlists, const Delegate::Data* data)
	{
		Poco::ScopedLock<Vornex::Tindral::Transcoding::TranscodingMutex> lock(_mutex);
		{
			std::lock_guard<std::mutex> guard(_recordMutex);
			if (positions.size() != positionCount || static_cast<std::size_t>(disableCalls.load()) > positionCount)
				return false;
		}
		Vornex::Foundation::AutoPtr<Delegate> target = delegate().get();
		if (target && data)
			target->newData(playlists, *data);
		else if (target)
			target->eos(playlists);
		return true;
	}

	void deliverEos(const Names& playlists)
	{
		Poco::ScopedLock<Vornex::Tindral::Transcoding::TranscodingMutex> lock(_mutex);
		Vornex::Foundation::AutoPtr<Delegate> target = delegate().get();
		if (target)
			target->eos(playlists);
	}

	void deliverSample(const Names& playlists, unsigned long position)
	{
		Poco::ScopedLock<Vornex::Tindral::Transcoding::TranscodingMutex> lock(_mutex);
		Vornex::Foundation::AutoPtr<Delegate> target = delegate().get();
		if (target)
			target->receivedSample(playlists, position);
	}

	void deliverError(const Vornex::Foundation::String& message)
	{
		// Errors come without the pipeline lock.
		Vornex::Foundation::AutoPtr<Delegate> target = delegate().get();
		if (target)
			target->error(message);
	}

	std::atomic<int> disableCalls{0};
	std::atomic<int> pauseCalls{0};
	std::atomic<bool> accurateSeek{true};
	std::atomic<unsigned long> advancedTo{0};

protected:
	~ScriptedTranscoder() override = default;

private:
	Vornex::Tindral::Transcoding::TranscodingMutex _mutex;
	std::mutex _recordMutex;
	std::condition_variable _positionSet;
	std::vector<double> positions;
};

class Producer
	/// The transcoder's streaming thread: runs a script of deliveries.
{
public:
	explicit Producer(std::function<void()> script): _done(false)
	{
		_thread = std::thread([this, script] {
			script();
			_done = true;
		});
	}

	~Producer()
	{
		if (_thread.joinable())
			_thread.join();
	}

	bool done() const { return _done; }

	bool finishesWithin(int milliseconds)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
		while (!_done && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		return _done;
	}

	void join()
	{
		if (_thread.joinable())
			_thread.join();
	}

private:
	std::atomic<bool> _done;
	std::thread _thread;
};

struct ReadResult
{
	std::string bytes;
	bool cancelled = false; // answered unavailable: cancelled, or given up at its wait limit
	bool finished = false;
	bool gaveUp = false;
	int timeouts = 0;
};

inline ReadResult readSegment(const Vornex::Tindral::Transcoding::Segment::Ptr& segment, int maxTimeouts = 1000)
	/// Reads as an HTTP worker does: from the count it has, until Finished
	/// or GaveUp; gives up after maxTimeouts reader waits.
{
	ReadResult result;
	if (!segment)
		return result;
	for (;;)
	{
		Vornex::Tindral::Transcoding::Segment::GetDataResult state;
		Vornex::Foundation::Buffer data = segment->getDataFromOffset(result.bytes.size(), state);
		result.bytes.append(data.data().begin(), data.data().end());
		if (state == Vornex::Tindral::Transcoding::Segment::Finished ||
			state == Vornex::Tindral::Transcoding::Segment::GaveUp)
		{
			result.finished = true;
			result.gaveUp = state == Vornex::Tindral::Transcoding::Segment::GaveUp;
			result.cancelled = result.gaveUp || segment->cancelled();
			return result;
		}
		if (state == Vornex::Tindral::Transcoding::Segment::TimedOut && ++result.timeouts > maxTimeouts)
			return result;
	}
}

} // namespace QuillonTest

#endif
