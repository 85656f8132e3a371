// The segment queue's window on one thread: where the first request and a
// far request seek, when the window slides, which output finishes which
// waiting segment, end of stream, shut-down and indices out of range.
#include "Vornex/Tindral/Transcoding/SegmentQueue.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using Vornex::Foundation::Buffer;
using Vornex::Tindral::Logging::Tag;
using Vornex::Tindral::Transcoding::Segment;
using Vornex::Tindral::Transcoding::SegmentQueue;
using Vornex::Tindral::Transcoding::SegmentQueueDelegate;
using Vornex::Tindral::Transcoding::TranscodingMutex;

namespace {

// Stands in for the transcoder side of the queue: it records the position of each seek and counts
// the disable calls, so a test can tell a seek from a mere slide of the window.
class RecordingOwner: public SegmentQueueDelegate
{
public:
	void seekToSegment(int index) override { seeks.push_back(index); }
	void disableOutputUntilSeekIsComplete() override { ++disables; }
	Tag getLoggingTag() const override { return Tag("iframe", 1); }

	std::vector<int> seeks;
	int disables = 0;
};

Segment::Data output(const std::string& text)
{
	return Segment::Data(text.begin(), text.end());
}

std::string contents(const Segment::Ptr& segment)
{
	Buffer data = segment->getData(false);
	return std::string(data.data().begin(), data.data().end());
}

class SegmentQueueTest: public ::testing::Test
{
protected:
	SegmentQueueTest(): queue(owner, mutex, "iframe-mx0-pl0", 40)
	{
	}

	// Takes the mutex around addSegmentData(), as eos() and window() do for their calls;
	// getSegment() is called without it throughout these tests.
	void add(int index, const std::string& text)
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		queue.addSegmentData(index, output(text));
	}

	void eos()
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		queue.eos();
	}

	std::pair<int, int> window()
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		return {queue.startIndex(), queue.endIndex()};
	}

	// owner and mutex stand before queue because queue is built from them: members are constructed
	// in declaration order and destroyed in reverse, so both outlive it.
	RecordingOwner owner;
	TranscodingMutex mutex;
	SegmentQueue queue;
};

TEST_F(SegmentQueueTest, FirstRequestSeeksAQuarterWindowBeforeIt)
{
	struct Case
	{
		int index;
		int start;
	};
	// A quarter of the 40 segment window lies before the request: 25 - 10 = 15. For 3 the result
	// would be -7, so the start is held at 0.
	for (const Case& c : {Case{25, 15}, Case{3, 0}, Case{0, 0}})
	{
		RecordingOwner fresh;
		SegmentQueue q(fresh, mutex, "p", 40);
		Segment::Ptr segment = q.getSegment(c.index);
		EXPECT_EQ(fresh.seeks, std::vector<int>{c.start}) << c.index;
		EXPECT_EQ(fresh.disables, 1);
		EXPECT_EQ(q.startIndex(), c.start);
		EXPECT_EQ(q.endIndex(), c.start + 40);
		EXPECT_FALSE(segment->finished());
	}
}

TEST_F(SegmentQueueTest, RequestsInTheSecondHalfSlideTheWindow)
{
	Segment::Ptr first = queue.getSegment(25); // window 15..55
	Segment::Ptr mid = queue.getSegment(35);
	EXPECT_EQ(window(), std::make_pair(15, 55)) << "35 is not beyond 15 + 20";
	// 40 lies beyond the middle, 15 + 20 = 35, so the start moves to 40 - 20 = 20. Sliding makes
	// no seek: the owner still has just the first one.
	Segment::Ptr slide = queue.getSegment(40);
	EXPECT_EQ(window(), std::make_pair(20, 60));
	EXPECT_EQ(owner.seeks, std::vector<int>{15});
}

TEST_F(SegmentQueueTest, AWaitingSegmentHoldsTheWindowStart)
{
	Segment::Ptr first = queue.getSegment(25); // window 15..55
	Segment::Ptr waiting18 = queue.getSegment(18);
	Segment::Ptr slide = queue.getSegment(40);
	// On its own, 40 would move the start to 20, but 18 still waits and must stay inside the
	// window, so the start stops at 18.
	EXPECT_EQ(window(), std::make_pair(18, 58));
}

TEST_F(SegmentQueueTest, OutputFillsTheGapsAfterIt)
{
	Segment::Ptr s5 = queue.getSegment(5); // window 0..40
	Segment::Ptr s6 = queue.getSegment(6);
	Segment::Ptr s7 = queue.getSegment(7);
	Segment::Ptr s8 = queue.getSegment(8);
	add(5, "five");
	EXPECT_EQ(contents(s5), "five");
	EXPECT_FALSE(s6->finished()) << "6 may still get output of its own";
	// Output at 8 proves that nothing will come for 6 and 7, so both take the output before them,
	// that of 5. Until then they have to wait.
	add(8, "eight");
	EXPECT_EQ(contents(s6), "five");
	EXPECT_EQ(contents(s7), "five");
	EXPECT_EQ(contents(s8), "eight");
	EXPECT_TRUE(s7->finished());
}

TEST_F(SegmentQueueTest, ASegmentBeforeTheFirstOutputTakesIt)
{
	Segment::Ptr s20 = queue.getSegment(20); // window 10..50
	Segment::Ptr s10 = queue.getSegment(10);
	// The first output after the seek is 12, so 10 has no earlier output to take and gets this
	// one. 20 lies after it and may still get its own.
	add(12, "twelve");
	EXPECT_EQ(contents(s10), "twelve");
	EXPECT_FALSE(s20->finished());
}

TEST_F(SegmentQueueTest, EndOfStreamGivesTheLastOutputOrCancels)
{
	Segment::Ptr s25 = queue.getSegment(25); // window 15..55
	std::vector<Segment::Ptr> waiting;
	// Requests from 36 on lie past the window's middle and slide it as far as 20, which keeps the
	// waiting 25 inside.
	for (int i = 31; i <= 40; ++i)
		waiting.push_back(queue.getSegment(i));
	add(25, "a");
	add(30, "last");
	// No output can follow now, so 31 to 40 take the last one, that of 30. The second queue below
	// never had any output, which leaves its segment only cancellation.
	eos();
	for (const Segment::Ptr& segment : waiting)
	{
		EXPECT_EQ(contents(segment), "last") << segment->index();
		EXPECT_FALSE(segment->cancelled());
	}

	RecordingOwner fresh;
	SegmentQueue empty(fresh, mutex, "p", 40);
	Segment::Ptr lonely = empty.getSegment(5);
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		empty.eos();
	}
	EXPECT_TRUE(lonely->cancelled());
}

TEST_F(SegmentQueueTest, FarRequestSeeksOnlyOnceNothingInTheWindowWaits)
{
	Segment::Ptr s25 = queue.getSegment(25); // window 15..55
	// 100 is outside 15..55, but seeking now would abandon 25. The seek is put off until output
	// finishes 25, and then goes to 100 - 10 = 90.
	Segment::Ptr far = queue.getSegment(100);
	EXPECT_EQ(owner.seeks, std::vector<int>{15}) << "25 still waits";
	add(25, "x");
	// The output finished the last waiting segment: the queue seeks.
	EXPECT_EQ(owner.seeks, (std::vector<int>{15, 90}));
	EXPECT_EQ(window(), std::make_pair(90, 130));
	EXPECT_EQ(owner.disables, 2);
	add(100, "hundred");
	EXPECT_EQ(contents(far), "hundred");
}

TEST_F(SegmentQueueTest, SeekBackServesFromTheEarlierOutput)
{
	Segment::Ptr s60 = queue.getSegment(60); // window 50..90
	for (int i = 50; i <= 70; ++i)
		add(i, "e" + std::to_string(i));
	s60 = Segment::Ptr();
	// The window becomes 20..60, so 55 is inside it and is answered from the kept output. 30 keeps
	// waiting, although kept output begins at 50: the seek may bring its own.
	Segment::Ptr back = queue.getSegment(30); // out of range: seek to 20
	EXPECT_EQ(owner.seeks, (std::vector<int>{50, 20}));
	Segment::Ptr s55 = queue.getSegment(55);
	EXPECT_EQ(contents(s55), "e55") << "kept from before the seek";
	EXPECT_FALSE(back->finished());
}

TEST_F(SegmentQueueTest, OutputWithoutWindowIsDropped)
{
	// No request has opened a window yet, so the output is not kept and the later request for 3
	// has to wait.
	add(3, "early");
	Segment::Ptr s3 = queue.getSegment(3);
	EXPECT_FALSE(s3->finished());
}

TEST_F(SegmentQueueTest, IndicesOutsideTheRangeGiveCancelledSegments)
{
	// Negative, or so high that the window's end would pass the largest index.
	for (int index : {-1, INT_MIN, INT_MAX, INT_MAX - 39})
	{
		Segment::Ptr outside = queue.getSegment(index);
		EXPECT_TRUE(outside->cancelled()) << index;
	}
	EXPECT_TRUE(owner.seeks.empty()) << "no such index opens a window";
	// The highest index accepted is a whole window size below INT_MAX. Its window still starts a
	// quarter earlier, at INT_MAX - 50, and so ends at INT_MAX - 10.
	Segment::Ptr highest = queue.getSegment(INT_MAX - 40);
	EXPECT_FALSE(highest->cancelled());
	EXPECT_EQ(window(), std::make_pair(INT_MAX - 50, INT_MAX - 10));
	add(INT_MAX - 40, "last");
	EXPECT_EQ(contents(highest), "last");
}

TEST_F(SegmentQueueTest, ShutDownGivesCancelledSegments)
{
	Segment::Ptr waiting = queue.getSegment(5);
	{
		Poco::ScopedLock<TranscodingMutex> lock(mutex);
		queue.shutDown();
	}
	EXPECT_TRUE(waiting->cancelled());
	// After the shut-down a request is answered at once with a cancelled segment and causes no
	// seek, and output is ignored; the window reads -1, -1.
	Segment::Ptr late = queue.getSegment(6);
	EXPECT_TRUE(late->cancelled());
	EXPECT_EQ(owner.seeks.size(), 1u);
	add(6, "dropped");
	EXPECT_EQ(window(), std::make_pair(-1, -1));
}

TEST_F(SegmentQueueTest, SegmentsAreHeldOnlyByTheirRequesters)
{
	Segment::Ptr s5 = queue.getSegment(5);
	Vornex::Foundation::WeakPtr<Segment> weak(s5);
	// Drops the last strong reference. The weak pointer reads null, which shows that the queue
	// itself does not keep a waiting segment alive.
	s5 = Segment::Ptr();
	EXPECT_FALSE(weak.get());
	// The same index again is a new segment and still gets its data.
	Segment::Ptr again = queue.getSegment(5);
	add(5, "five");
	EXPECT_EQ(contents(again), "five");
}

} // namespace
