// A live segment read from one thread: results of reads at every offset,
// finishing, cancelling, pausing and resetting, the wait limit, and the
// byte accounting of the streaming mode.
#include "Vornex/Tindral/Transcoding/Segment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using Vornex::Foundation::Buffer;
using Vornex::Tindral::Transcoding::Segment;

namespace {

Segment::Data bytes(const std::string& text)
{
	return Segment::Data(text.begin(), text.end());
}

std::string text(const Buffer& buffer)
{
	return std::string(buffer.data().begin(), buffer.data().end());
}

class LiveSegmentTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		Segment::setReaderWaitMilliseconds(30);
	}

	void TearDown() override
	{
		Segment::setReaderWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);
	}

	// One read: its bytes and result.
	static std::pair<std::string, Segment::GetDataResult> read(Segment& segment, std::uint64_t offset)
	{
		Segment::GetDataResult result = Segment::MoreData;
		Buffer data = segment.getDataFromOffset(offset, result);
		return {text(data), result};
	}
};

TEST_F(LiveSegmentTest, ReadsOfAWholeSegmentAtEveryOffset)
{
	Segment::Ptr segment(new Segment(3, "mx0-pl0", 0));
	EXPECT_EQ(read(*segment, 0), std::make_pair(std::string(), Segment::TimedOut));
	EXPECT_TRUE(segment->empty());

	segment->addData(bytes("abcdef"), false);
	struct Case
	{
		std::uint64_t offset;
		std::string bytes;
		Segment::GetDataResult result;
	};
	// Growing: the tail from the offset, or a timed-out wait at its end
	// or beyond (the start is clamped to the size).
	for (const Case& c : {Case{0, "abcdef", Segment::MoreData}, Case{4, "ef", Segment::MoreData},
			 Case{6, "", Segment::TimedOut}, Case{100, "", Segment::TimedOut}})
		EXPECT_EQ(read(*segment, c.offset), std::make_pair(c.bytes, c.result)) << c.offset;

	segment->finish();
	// Finished: the same bytes again for any number of readers, and at the
	// end Finished at once.
	for (const Case& c : {Case{0, "abcdef", Segment::Finished}, Case{0, "abcdef", Segment::Finished},
			 Case{6, "", Segment::Finished}, Case{9, "", Segment::Finished}})
		EXPECT_EQ(read(*segment, c.offset), std::make_pair(c.bytes, c.result)) << c.offset;
	EXPECT_EQ(text(segment->getData(true)), "abcdef");
	EXPECT_FALSE(segment->cancelled());
}

TEST_F(LiveSegmentTest, LastChunkFinishesAndLateChunksStillAppend)
{
	Segment::Ptr segment(new Segment(0, "p", 0));
	segment->addData(bytes("ab"), true);
	EXPECT_TRUE(segment->finished());
	// Appending to a finished segment is a producer fault: warned, kept.
	segment->addData(bytes("c"), false);
	EXPECT_EQ(read(*segment, 0), std::make_pair(std::string("abc"), Segment::Finished));
}

TEST_F(LiveSegmentTest, CancelledSegmentEndsReadsAtOnceAndIgnoresData)
{
	Segment::Ptr segment(new Segment(1, "p", 0));
	segment->addData(bytes("abc"), false);
	segment->pause();
	segment->cancel();
	EXPECT_TRUE(segment->cancelled());
	EXPECT_TRUE(segment->finished());
	EXPECT_FALSE(segment->paused());
	segment->addData(bytes("late"), false);
	EXPECT_EQ(read(*segment, 0), std::make_pair(std::string(), Segment::Finished));
	EXPECT_EQ(text(segment->getData(true)), "");
}

// A reader that gets no byte within the wait limit gives up, or is shown
// the bytes held back; an empty segment stays as it was, for the bytes that
// may come and a reader asked anew.
TEST_F(LiveSegmentTest, AReaderWithoutBytesGivesUpAtTheWaitLimit)
{
	const auto waited = [](long limit, long sleep, const char* before) {
		Segment::Ptr segment(new Segment(4, "mx1-pl0-alt", 0));
		segment->addData(bytes(before), false);
		segment->setWaitLimit(limit);
		std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
		return read(*segment, std::string(before).size()).second;
	};
	EXPECT_EQ(waited(1, 5, ""), Segment::GaveUp);
	EXPECT_EQ(waited(60000, 0, ""), Segment::TimedOut);
	EXPECT_EQ(waited(1, 5, "ab"), Segment::TimedOut) << "bytes came: the rest comes in order";
	EXPECT_EQ(waited(0, 5, ""), Segment::TimedOut) << "no limit";

	Segment::Ptr segment(new Segment(4, "mx1-pl0-alt", 0));
	segment->setWaitLimit(1);
	std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_EQ(read(*segment, 0).second, Segment::GaveUp);
	EXPECT_FALSE(segment->finished());
	EXPECT_FALSE(segment->cancelled());
	segment->addData(bytes("abc"), true);
	EXPECT_EQ(read(*segment, 0), std::make_pair(std::string("abc"), Segment::Finished));

	// Held back, the bytes are shown at the limit instead.
	Segment::Ptr held(new Segment(4, "mx0-pl0", 0));
	held->pause();
	held->addData(bytes("abc"), true);
	held->setWaitLimit(60000);
	EXPECT_EQ(read(*held, 0), std::make_pair(std::string(), Segment::TimedOut));
	EXPECT_FALSE(held->releasedAtWaitLimit());
	held->setWaitLimit(1);
	std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_EQ(read(*held, 0), std::make_pair(std::string("abc"), Segment::Finished));
	EXPECT_TRUE(held->releasedAtWaitLimit());
	EXPECT_FALSE(held->paused());

	Segment::Ptr cancelled(new Segment(4, "mx1-pl0-alt", 0));
	cancelled->setWaitLimit(1);
	cancelled->cancel();
	std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_EQ(read(*cancelled, 0).second, Segment::Finished);

	// Renewed, the limit runs from then; set again, too.
	Segment::Ptr renewed(new Segment(4, "mx1-pl0-alt", 0));
	renewed->setWaitLimit(1000);
	std::this_thread::sleep_for(std::chrono::milliseconds(600));
	renewed->renewWaitLimit();
	std::this_thread::sleep_for(std::chrono::milliseconds(600));
	EXPECT_EQ(read(*renewed, 0).second, Segment::TimedOut);
	renewed->setWaitLimit(0);
	renewed->renewWaitLimit();
	EXPECT_EQ(read(*renewed, 0).second, Segment::TimedOut) << "no limit to renew";
}

TEST_F(LiveSegmentTest, PausedSegmentHidesItsBytesUntilUnpaused)
{
	Segment::Ptr segment(new Segment(2, "p", 0));
	segment->pause();
	segment->addData(bytes("abc"), false);
	EXPECT_EQ(text(segment->getData(false)), "");
	EXPECT_EQ(read(*segment, 0), std::make_pair(std::string(), Segment::TimedOut));
	segment->finish();
	// Finished but paused: still nothing and no end for the reader.
	EXPECT_EQ(read(*segment, 0).first, "");
	EXPECT_NE(read(*segment, 0).second, Segment::Finished);
	EXPECT_FALSE(segment->wasUnpaused());
	segment->unpause();
	EXPECT_TRUE(segment->wasUnpaused());
	EXPECT_EQ(read(*segment, 1), std::make_pair(std::string("bc"), Segment::Finished));
}

TEST_F(LiveSegmentTest, ResetIfPausedOnlyResetsPausedSegments)
{
	Segment::Ptr plain(new Segment(0, "p", 0));
	plain->addData(bytes("abc"), true);
	plain->setFlaggedForRemoval(true);
	plain->resetIfPaused();
	EXPECT_TRUE(plain->finished());
	EXPECT_TRUE(plain->flaggedForRemoval());

	Segment::Ptr paused(new Segment(0, "p", 0));
	paused->pause();
	paused->addData(bytes("abc"), true);
	paused->setFlaggedForRemoval(true);
	paused->resetIfPaused();
	EXPECT_FALSE(paused->finished());
	EXPECT_FALSE(paused->paused());
	EXPECT_FALSE(paused->flaggedForRemoval());
	EXPECT_TRUE(paused->empty());
	EXPECT_EQ(read(*paused, 0), std::make_pair(std::string(), Segment::TimedOut));
}

TEST_F(LiveSegmentTest, StreamingModeHandsEachByteOutOnce)
{
	Segment::Ptr segment(new Segment(0, "simple-mx0-pl0", 100));
	std::string first(150, 'a');
	// The limit is tested before appending: this chunk goes in at once.
	segment->addData(bytes(first), false);
	EXPECT_EQ(read(*segment, 0), std::make_pair(first, Segment::MoreData));
	EXPECT_FALSE(segment->empty()) << "bytes were added, though none is buffered";

	// 150 dropped; 80 more buffered; a reader claiming 170 skips 20.
	segment->addData(bytes(std::string(20, 'b') + std::string(60, 'c')), false);
	EXPECT_EQ(read(*segment, 170), std::make_pair(std::string(60, 'c'), Segment::MoreData));
	// 230 dropped: the next read from there waits.
	EXPECT_EQ(read(*segment, 230), std::make_pair(std::string(), Segment::TimedOut));

	segment->addData(bytes("end"), true);
	EXPECT_EQ(read(*segment, 230), std::make_pair(std::string("end"), Segment::Finished));
}

} // namespace
