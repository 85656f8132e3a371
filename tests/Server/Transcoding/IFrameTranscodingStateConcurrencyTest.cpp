// The key-frame segment state with a scripted transcoder: the header cut
// from the first frame, slots from frame times, the seek on the default
// executor, the header request on a fresh state, errors and shut-down.
#include "ScriptedTranscoder.h"

#include "Vornex/Tindral/Transcoding/IFrameTranscodingState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::WeakPtr;
using namespace Vornex::Tindral::Transcoding;

namespace {

const char* const PLAYLIST = "iframe-mx0-pl0";
const int HEADER = IFrameTranscodingState::HEADER_INDEX;

// Holds one state of 3-second slots wired to a scripted transcoder. Tests play the pipeline by
// calling frame(), and act as the player through getSegment().
class IFrameTranscodingStateTest: public ::testing::Test
{
protected:
	IFrameTranscodingStateTest():
		transcoder(new ScriptedTranscoder),
		state(new IFrameTranscodingState(Vornex::Tindral::Logging::Tag("iframe", 3), transcoder, 3.0, PLAYLIST))
	{
		// The reader wait is a static setting shared by all segments, so the destructor must put
		// the default back or later tests in the same process would run with 200 ms.
		Segment::setReaderWaitMilliseconds(200);
	}

	~IFrameTranscodingStateTest() override
	{
		// One test drops the state itself, which leaves this pointer null.
		if (state)
			state->shutDown();
		Segment::setReaderWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);
	}

	// Delivers one key frame on the calling thread, so a full window blocks the caller. The time
	// in seconds picks the slot: 7.5 / 3.0 is slot 2.
	void frame(std::size_t size, double time)
	{
		transcoder->deliver(names({PLAYLIST}), Chunk(size, seconds(time)));
	}

	AutoPtr<ScriptedTranscoder> transcoder;
	AutoPtr<IFrameTranscodingState> state;
};

TEST_F(IFrameTranscodingStateTest, FirstRequestPausesTheClientsOtherTranscodersAndSeeks)
{
	EXPECT_EQ(transcoder->delegate().get().get(), static_cast<Transcoder::Delegate*>(state.get()));
	Segment::Ptr segment = state->getSegment(PLAYLIST, 20, false);
	EXPECT_EQ(transcoder->pauseCalls.load(), 1);
	// The seek runs on another thread, so its position may be read only after this wait. Slot 20
	// opens the window ten slots earlier, and 10 * 3.0 gives 30.
	ASSERT_TRUE(transcoder->waitForPositions(1));
	EXPECT_EQ(transcoder->recordedPositions(), std::vector<double>{30.0}) << "window opened at 10";
	EXPECT_FALSE(segment->finished());
	EXPECT_FALSE(state->error());
}

TEST_F(IFrameTranscodingStateTest, HeaderRequestedFirstStartsProductionAndGetsTheTables)
{
	Segment::Ptr header = state->getSegment(PLAYLIST, HEADER, false);
	EXPECT_EQ(header->index(), HEADER);
	EXPECT_EQ(transcoder->pauseCalls.load(), 0);
	ASSERT_TRUE(transcoder->waitForPositions(1)) << "players fetch the header before any frame";
	EXPECT_EQ(transcoder->recordedPositions(), std::vector<double>{0.0});

	// The first 376 bytes become the header and the other 1504 - 376 = 1128 go to slot 2.
	frame(1504, 7.5);
	ReadResult tables = readSegment(header, 1);
	EXPECT_TRUE(tables.finished);
	EXPECT_EQ(tables.bytes.size(), 376u);
	EXPECT_EQ(tables.bytes[0], 'F');

	ReadResult slot = readSegment(state->getSegment(PLAYLIST, 2, false), 1);
	EXPECT_TRUE(slot.finished);
	EXPECT_EQ(slot.bytes.size(), 1128u);
	// A repeated request gets the same header segment, not a new one.
	EXPECT_EQ(state->getSegment(PLAYLIST, HEADER, false).get(), header.get());

	// This frame falls in slot 3, inside the open window, so no second seek follows.
	frame(2000, 9.1);
	EXPECT_EQ(readSegment(header, 1).bytes.size(), 376u) << "only the first frame gives the header";
	EXPECT_EQ(transcoder->recordedPositions().size(), 1u);
}

TEST_F(IFrameTranscodingStateTest, OutputsOfOnlyTheTablesAreDropped)
{
	Segment::Ptr slot = state->getSegment(PLAYLIST, 0, false);
	ASSERT_TRUE(transcoder->waitForPositions(1));
	// Exactly the size of the tables, with no picture behind them: neither header nor slot may
	// finish. One byte more, as in the next frame, is enough to fill both.
	frame(376, 0.2);
	Segment::Ptr header = state->getSegment(PLAYLIST, HEADER, false);
	EXPECT_FALSE(header->finished());
	EXPECT_FALSE(slot->finished());
	frame(377, 0.4);
	EXPECT_TRUE(header->finished());
	EXPECT_EQ(readSegment(slot, 1).bytes.size(), 1u);
}

TEST_F(IFrameTranscodingStateTest, ErrorEndsEveryWaitingReaderButNotTheSession)
{
	Segment::Ptr header = state->getSegment(PLAYLIST, HEADER, false);
	Segment::Ptr waiting = state->getSegment(PLAYLIST, 5, false);
	ReadResult slot;
	ReadResult tables;
	// Both readers run on their own threads while the error comes from this one. Whichever happens
	// first, they must end as cancelled, and the joins must come before the results are read.
	std::thread slotReader([&] { slot = readSegment(waiting, 50); });
	std::thread headerReader([&] { tables = readSegment(header, 50); });
	transcoder->deliverError("no decoder");
	slotReader.join();
	headerReader.join();
	EXPECT_TRUE(slot.cancelled);
	EXPECT_TRUE(tables.cancelled) << "no frame will ever fill it";
	// Later requests are cancelled at once as well, yet error() stays false and the message empty.
	EXPECT_TRUE(state->getSegment(PLAYLIST, 6, false)->cancelled());
	EXPECT_FALSE(state->error());
	EXPECT_EQ(state->errorMessage(), "");
}

TEST_F(IFrameTranscodingStateTest, ProducerPastTheWindowIsReleasedByShutDown)
{
	Segment::Ptr slot = state->getSegment(PLAYLIST, 0, false); // window 0..40
	ASSERT_TRUE(transcoder->waitForPositions(1));
	// Frame i starts at i * 3.0 + 0.1 and so lands in slot i. The loop runs to 45, beyond the
	// window's end at 40, and has to block on the way.
	Producer producer([&] {
		for (int i = 0; i <= 45; ++i)
			frame(500, i * 3.0 + 0.1);
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_FALSE(producer.done()) << "waits at 41 with 40 held";
	EXPECT_TRUE(slot->finished());
	// Nobody reads on, so only the shut-down can free the blocked producer thread.
	state->shutDown();
	EXPECT_TRUE(producer.finishesWithin(1000));
	EXPECT_TRUE(state->getSegment(PLAYLIST, 3, false)->cancelled());
}

TEST_F(IFrameTranscodingStateTest, NegativeIndexIsCancelledWithoutSeeking)
{
	EXPECT_TRUE(state->getSegment(PLAYLIST, -2, false)->cancelled());
	// A seek would come from another thread, so give it time to show up before checking that none
	// did.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_TRUE(transcoder->recordedPositions().empty());
}

TEST_F(IFrameTranscodingStateTest, DestroyedOnTheExecutorAfterTheLastReference)
{
	state->getSegment(PLAYLIST, 0, false);
	ASSERT_TRUE(transcoder->waitForPositions(1));
	// The weak pointer watches the state without keeping it alive.
	WeakPtr<Transcoder::Delegate> watcher(transcoder->delegate());
	state = AutoPtr<IFrameTranscodingState>();
	auto start = std::chrono::steady_clock::now();
	// Destruction happens on another thread, so poll for up to five seconds instead of checking
	// once.
	while (watcher.get() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_FALSE(watcher.get());
	frame(1000, 1.0); // no delegate any more: dropped
}

} // namespace
