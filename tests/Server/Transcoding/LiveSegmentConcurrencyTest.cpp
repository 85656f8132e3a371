// Live segments and the segment queue between producer and reader threads:
// wake-ups of waiting readers, the streaming limit holding a producer back,
// finish and cancel releasing it, and a producer past the queue's window.
#include "Vornex/Tindral/Transcoding/Segment.h"
#include "Vornex/Tindral/Transcoding/SegmentQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using Vornex::Foundation::Buffer;
using Vornex::Tindral::Logging::Tag;
using Vornex::Tindral::Transcoding::Segment;
using Vornex::Tindral::Transcoding::SegmentQueue;
using Vornex::Tindral::Transcoding::SegmentQueueDelegate;
using Vornex::Tindral::Transcoding::TranscodingMutex;

namespace {

// Steady rather than system time, so a clock change during a test cannot stretch or shrink a
// measured wait.
typedef std::chrono::steady_clock Clock;

Segment::Data bytes(std::size_t count, char value = 'a')
{
	const std::string text(count, value);
	return Segment::Data(text.begin(), text.end());
}

long since(Clock::time_point start)
{
	return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class LiveSegmentConcurrencyTest: public ::testing::Test
{
protected:
	void TearDown() override
	{
		// The wait is a static setting shared by all segments, so a value set by one test would
		// otherwise carry over into the next.
		Segment::setReaderWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);
	}
};

TEST_F(LiveSegmentConcurrencyTest, WaitingReaderWakesOnEveryVisibleChange)
{
	// Far above the 2000 ms bound below, so a reader released by its own timeout instead of the
	// change fails the test.
	Segment::setReaderWaitMilliseconds(5000);
	struct Case
	{
		const char* change;
		std::size_t size;
		Segment::GetDataResult result;
	};
	for (const Case& c : {Case{"data", 3, Segment::MoreData}, Case{"finish", 0, Segment::Finished},
			 Case{"cancel", 0, Segment::Finished}})
	{
		Segment::Ptr segment(new Segment(0, "p", 0));
		// Neither TimedOut nor the size 99 is expected in any case, so a reader that never stored
		// its answer shows up.
		Segment::GetDataResult result = Segment::TimedOut;
		std::size_t size = 99;
		Clock::time_point start = Clock::now();
		std::thread reader([&] { size = segment->getDataFromOffset(0, result).size(); });
		// Gives the reader time to start waiting. If it comes later, it finds the change already
		// made and the expectations still hold.
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		// Compared as strings, since == on two char pointers would compare addresses.
		if (std::string(c.change) == "data")
			segment->addData(bytes(3), false);
		else if (std::string(c.change) == "finish")
			segment->finish();
		else
			segment->cancel();
		reader.join();
		EXPECT_LT(since(start), 2000) << c.change;
		EXPECT_EQ(result, c.result) << c.change;
		EXPECT_EQ(size, c.size) << c.change;
	}
}

TEST_F(LiveSegmentConcurrencyTest, UnpauseShowsTheBytesToAWaitingReader)
{
	Segment::setReaderWaitMilliseconds(5000);
	Segment::Ptr segment(new Segment(0, "p", 0));
	segment->pause();
	// Last chunk while paused: the segment is finished but hidden, so the one unpause must deliver
	// both the four bytes and the end.
	segment->addData(bytes(4), true);
	Segment::GetDataResult result = Segment::TimedOut;
	std::size_t size = 0;
	std::thread reader([&] { size = segment->getDataFromOffset(0, result).size(); });
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	segment->unpause();
	reader.join();
	EXPECT_EQ(size, 4u);
	EXPECT_EQ(result, Segment::Finished);
}

TEST_F(LiveSegmentConcurrencyTest, WholeSegmentWaitEndsOnlyWithTheFinish)
{
	Segment::Ptr segment(new Segment(0, "p", 0));
	segment->pause();
	segment->addData(bytes(2), true);
	// Drops the two bytes and the finished state, so the waiter later gets 5 bytes, not 7.
	segment->resetIfPaused();
	// Atomic because it is read while the waiter still runs; the plain size is read only after the
	// join.
	std::atomic<bool> done(false);
	std::size_t size = 0;
	std::thread waiter([&] {
		size = segment->getData(true).size();
		done = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_FALSE(done) << "reset: not finished any more";
	segment->addData(bytes(5), false);
	segment->finish();
	waiter.join();
	EXPECT_EQ(size, 5u);
}

TEST_F(LiveSegmentConcurrencyTest, StreamingLimitHoldsTheProducerUntilTheReaderDrains)
{
	Segment::setReaderWaitMilliseconds(1000);
	Segment::Ptr segment(new Segment(0, "simple-mx0-pl0", 100));
	// The limit is tested before appending: 150 bytes enter the empty segment despite the limit of
	// 100, and the next chunk has to wait.
	segment->addData(bytes(150), false);
	std::atomic<bool> appended(false);
	std::thread producer([&] {
		segment->addData(bytes(10, 'b'), false);
		appended = true;
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_FALSE(appended);
	Segment::GetDataResult result;
	// Reading hands out the 150 bytes and drops them from the buffer, which is what lets the
	// producer append.
	EXPECT_EQ(segment->getDataFromOffset(0, result).size(), 150u);
	producer.join();
	EXPECT_TRUE(appended);
	// Offsets count from the segment's start, dropped bytes included, so the first 'b' is at 150.
	Buffer rest = segment->getDataFromOffset(150, result);
	EXPECT_EQ(std::string(rest.data().begin(), rest.data().end()), std::string(10, 'b'));
}

TEST_F(LiveSegmentConcurrencyTest, FinishAndCancelReleaseABlockedProducer)
{
	for (bool cancel : {false, true})
	{
		Segment::Ptr segment(new Segment(0, "p", 100));
		segment->addData(bytes(150), false);
		std::thread producer([&] { segment->addData(bytes(10, 'b'), false); });
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		Clock::time_point start = Clock::now();
		if (cancel)
			segment->cancel();
		else
			segment->finish();
		// Measured before the join: the finish or cancel call itself must not wait for the blocked
		// producer.
		EXPECT_LT(since(start), 1000);
		producer.join();
		// A finished segment took the chunk (no warning: it was tested
		// before the wait); a cancelled one dropped it.
		EXPECT_EQ(segment->getData(false).size(), cancel ? 0u : 160u);
	}
}

// A delegate that only counts seeks and ignores the output request, so the queue runs without a
// pipeline.
class Owner: public SegmentQueueDelegate
{
public:
	void seekToSegment(int) override { ++seeks; }
	void disableOutputUntilSeekIsComplete() override {}
	Tag getLoggingTag() const override { return Tag(); }
	std::atomic<int> seeks{0};
};

TEST_F(LiveSegmentConcurrencyTest, ProducerPastTheWindowWaitsForASlideSeekOrShutDown)
{
	enum Release
	{
		Slide,
		Seek,
		ShutDown
	};
	for (Release release : {Slide, Seek, ShutDown})
	{
		Owner owner;
		TranscodingMutex mutex;
		SegmentQueue queue(owner, mutex, "p", 40);
		Segment::Ptr first = queue.getSegment(25); // window 15..55
		// Fills the window to both edges from this thread. Nothing else could release it, so a
		// narrower window would hang here.
		for (int i = 15; i <= 55; ++i)
		{
			Poco::ScopedLock<TranscodingMutex> lock(mutex);
			queue.addSegmentData(i, bytes(1));
		}
		std::atomic<bool> done(false);
		std::thread producer([&] {
			// The producer enters the wait holding the mutex. The queue has to give it up while
			// waiting, or the shut-down branch, which locks the same mutex, would deadlock.
			Poco::ScopedLock<TranscodingMutex> lock(mutex);
			// One past the window's end at 55, but inside 30..70 once it has slid.
			queue.addSegmentData(56, bytes(7, 'z'));
			done = true;
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		EXPECT_FALSE(done) << release;
		Segment::Ptr other;
		if (release == Slide)
		{
			other = queue.getSegment(50); // window 30..70
		}
		else if (release == Seek)
		{
			// Too far off for a slide, so the queue seeks and the waiting chunk for 56 no longer
			// belongs to what is being produced.
			other = queue.getSegment(200);
		}
		else
		{
			Poco::ScopedLock<TranscodingMutex> lock(mutex);
			queue.shutDown();
		}
		producer.join();
		// Asked for only after the join, so the producer's chunk has been either stored or dropped
		// by then.
		Segment::Ptr s56 = queue.getSegment(56);
		if (release == Slide)
			EXPECT_EQ(s56->getData(false).size(), 7u) << "accepted once the window moved";
		else if (release == Seek)
			EXPECT_FALSE(s56->finished()) << "dropped after the seek";
		else
			EXPECT_TRUE(s56->cancelled());
	}
}

} // namespace
