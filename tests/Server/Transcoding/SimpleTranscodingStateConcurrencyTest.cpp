// The unsegmented state with a scripted transcoder: a main request starts
// the stream at its second, a second one restarts it, subtitles go to the
// segment of the running stream's index, the reader paces the producer,
// and errors and shut-down end every reader and producer.
#include "ScriptedTranscoder.h"

#include "Vornex/Tindral/Transcoding/Profile.h"
#include "Vornex/Tindral/Transcoding/SimpleTranscodingState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using namespace Vornex::Tindral::Transcoding;

namespace {

// Each test plays the pipeline by hand: it asks the state for segments, then delivers chunks, end
// of stream or errors through the scripted transcoder and looks at what the segments hold. The
// topology is the smallest that has both kinds of playlist, a main one carrying video and an
// alternative one carrying subtitles.
class SimpleTranscodingStateTest: public ::testing::Test
{
protected:
	SimpleTranscodingStateTest(): topology(new LiveTopology(LiveTopology::SIMPLE, 0, 100, "simple")), transcoder(new ScriptedTranscoder)
	{
		// A static setting that outlives the fixture, so the destructor puts the default back for
		// later tests. The short wait keeps reads that time out from slowing the tests.
		Segment::setReaderWaitMilliseconds(200);
		AutoPtr<Topology::VideoStream> video(new Topology::VideoStream("video"));
		AutoPtr<Topology::Branch> videoBranch(new Topology::Branch(AutoPtr<Profile>(new VideoPassthroughProfile(1000))));
		video->addBranch(videoBranch);
		topology->addStream(video);
		AutoPtr<Topology::SubtitleStream> subtitles(new Topology::SubtitleStream("text"));
		AutoPtr<Topology::Branch> vtt(new Topology::Branch(SubtitlePassthroughProfile::forLiveTranscoding()));
		subtitles->addBranch(vtt);
		topology->addStream(subtitles);
		AutoPtr<LiveTopology::MainPlaylist> mainPlaylist(new LiveTopology::MainPlaylist);
		AutoPtr<LiveTopology::LiveMuxer> mkv(new LiveTopology::LiveMuxer("mkv"));
		mkv->branches.push_back(videoBranch);
		mkv->addPlaylist(mainPlaylist);
		topology->addMuxer(mkv);
		AutoPtr<LiveTopology::AlternativePlaylist> subtitlePlaylist(new LiveTopology::AlternativePlaylist);
		AutoPtr<LiveTopology::LiveMuxer> webvtt(new LiveTopology::LiveMuxer("vtt"));
		webvtt->branches.push_back(vtt);
		webvtt->addPlaylist(subtitlePlaylist);
		topology->addMuxer(webvtt);
		// Taken after both muxers are in the topology, because the names carry the muxer's
		// position: mkv, added first, gives simple-mx0-pl0, and webvtt gives simple-mx1-pl0-alt.
		// Swapping the addMuxer calls would change both.
		main = mainPlaylist->playlistName();
		text = subtitlePlaylist->playlistName();
		state = new SimpleTranscodingState(Vornex::Tindral::Logging::Tag("live", 4), transcoder, topology);
	}

	~SimpleTranscodingStateTest() override
	{
		// Shut down while the transcoder and topology members still exist; the members themselves
		// are destroyed only after this body.
		if (state)
			state->shutDown();
		Segment::setReaderWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);
	}

	void deliver(const String& playlist, std::size_t size)
	{
		transcoder->deliver(names({playlist.c_str()}), Chunk(size, 0));
	}

	AutoPtr<LiveTopology> topology;
	AutoPtr<ScriptedTranscoder> transcoder;
	AutoPtr<SimpleTranscodingState> state;
	String main;
	String text;
};

TEST_F(SimpleTranscodingStateTest, MainRequestStartsTheStreamAtItsSecond)
{
	ASSERT_EQ(main, "simple-mx0-pl0");
	ASSERT_EQ(text, "simple-mx1-pl0-alt");
	EXPECT_FALSE(transcoder->accurateSeek.load());
	EXPECT_EQ(transcoder->delegate().get().get(), static_cast<Transcoder::Delegate*>(state.get()));

	Segment::Ptr stream = state->getSegment(main, 125, false);
	EXPECT_EQ(transcoder->recordedPositions(), std::vector<double>{125.0});
	EXPECT_EQ(transcoder->disableCalls.load(), 1);
	ReadResult read;
	// The reader fills the result on its own thread, so the result may be looked at only after the
	// join.
	std::thread reader([&] { read = readSegment(stream, 50); });
	deliver(main, 300);
	deliver(main, 200);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	// Chunks alone do not finish a stream. The pause gives a wrong finish time to show before the
	// end of stream is delivered.
	EXPECT_FALSE(stream->finished());
	transcoder->deliverEos(names({main.c_str()}));
	reader.join();
	EXPECT_TRUE(read.finished);
	EXPECT_FALSE(read.cancelled);
	EXPECT_EQ(read.bytes.size(), 500u);
	EXPECT_EQ(read.bytes[0], 'F');
	// Offset 300 is the first byte of the second chunk, so this also checks that the 300 and 200
	// bytes were joined in order.
	EXPECT_EQ(read.bytes[300], 'x');

	// Delivered after the end of stream, the sample is still expected to reach the transcoder,
	// with its number 42.
	transcoder->deliverSample(names({main.c_str()}), 42);
	EXPECT_EQ(transcoder->advancedTo.load(), 42ul);
}

TEST_F(SimpleTranscodingStateTest, SubtitlesGoToTheSegmentOfTheRunningStream)
{
	Segment::Ptr stream = state->getSegment(main, 30, false);
	Segment::Ptr cue = state->getSegment(text, 30, false);
	// Asking twice for the same second of the same run must give the very same segment, not a
	// second one.
	EXPECT_EQ(state->getSegment(text, 30, false).get(), cue.get());
	deliver(text, 40);
	EXPECT_EQ(cue->getData(false).size(), 40u);

	// A chunk first: it makes the segment that the later request finds.
	Segment::Ptr restarted = state->getSegment(main, 60, false);
	// Starting at 60 ends the whole run from 30, its subtitles as well as its main segment.
	EXPECT_TRUE(stream->cancelled());
	EXPECT_TRUE(cue->cancelled());
	deliver(text, 10);
	Segment::Ptr late = state->getSegment(text, 60, false);
	EXPECT_EQ(late->getData(false).size(), 10u);
	EXPECT_FALSE(late->finished());

	// Nothing runs from 61, and after the end nothing runs at all: such
	// requests end at once, empty.
	Segment::Ptr other = state->getSegment(text, 61, false);
	EXPECT_TRUE(other->finished());
	EXPECT_FALSE(other->cancelled());
	transcoder->deliverEos(names({main.c_str(), text.c_str()}));
	EXPECT_TRUE(late->finished());
	Segment::Ptr afterEnd = state->getSegment(text, 60, false);
	EXPECT_TRUE(afterEnd->finished());
	// Empty, although 10 bytes were delivered for second 60: a request after the end gets a
	// finished segment of its own, not the one in late.
	EXPECT_EQ(afterEnd->getData(false).size(), 0u);
	deliver(main, 10); // no stream: dropped
	// Checks only that a segment comes back: neither the end nor the dropped chunk keeps a main
	// request from being served.
	EXPECT_TRUE(state->getSegment(main, 0, false));
}

TEST_F(SimpleTranscodingStateTest, SubtitlesEndingFirstLeaveTheStreamRunning)
{
	Segment::Ptr stream = state->getSegment(main, 10, false);
	Segment::Ptr cue = state->getSegment(text, 10, false);
	deliver(main, 100);
	deliver(text, 20);
	transcoder->deliverEos(names({text.c_str()}));
	EXPECT_TRUE(cue->finished());
	EXPECT_EQ(cue->getData(false).size(), 20u);
	EXPECT_FALSE(stream->finished());
	// The ended subtitles will not come again for this run.
	Segment::Ptr again = state->getSegment(text, 10, false);
	EXPECT_TRUE(again->finished());
	// The 20 bytes stay with the earlier segment; this one is new and empty.
	EXPECT_EQ(again->getData(false).size(), 0u);

	ReadResult read;
	std::thread reader([&] { read = readSegment(stream, 50); });
	deliver(main, 50);
	transcoder->deliverEos(names({main.c_str()}));
	reader.join();
	EXPECT_TRUE(read.finished);
	EXPECT_FALSE(read.cancelled);
	// 100 bytes delivered before the reader started and 50 after: early data is kept for a late
	// reader.
	EXPECT_EQ(read.bytes.size(), 150u);

	// A restart runs the subtitles again.
	state->getSegment(main, 20, false);
	Segment::Ptr restarted = state->getSegment(text, 20, false);
	EXPECT_FALSE(restarted->finished());
}

TEST_F(SimpleTranscodingStateTest, UnknownPlaylistsAndNegativeSecondsAreCancelled)
{
	EXPECT_TRUE(state->getSegment("simple-mx9-pl0", 3, false)->cancelled());
	EXPECT_TRUE(state->getSegment(main, -1, false)->cancelled());
	// Both requests must be refused before the transcoder is moved, so no position may be
	// recorded.
	EXPECT_TRUE(transcoder->recordedPositions().empty());
}

TEST_F(SimpleTranscodingStateTest, ReaderPacesTheProducer)
{
	Segment::Ptr stream = state->getSegment(main, 0, false);
	// Four chunks of 6 MiB make 24 MiB, more than the stream takes in while nobody reads, so the
	// producer has to block part of the way.
	const std::size_t chunk = 6 * 1024 * 1024;
	Producer producer([&] {
		for (int i = 0; i < 4; ++i)
			deliver(main, chunk);
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_FALSE(producer.done()) << "12 MiB wait for the reader";
	// The producer waits without the pipeline lock.
	EXPECT_TRUE(transcoder->mutex().tryLock());
	transcoder->mutex().unlock();
	std::size_t total = 0;
	// The total doubles as the offset of the next read. Timeouts are counted over the whole loop,
	// not in a row: 24 are allowed and the 25th fails, about 5 seconds at 200 ms each.
	for (int timeouts = 0; total < 4 * chunk;)
	{
		Segment::GetDataResult result;
		total += stream->getDataFromOffset(total, result).size();
		if (result == Segment::TimedOut)
		{
			ASSERT_LT(++timeouts, 25) << "the producer did not go on";
		}
	}
	EXPECT_TRUE(producer.finishesWithin(2000));
}

TEST_F(SimpleTranscodingStateTest, ShutDownReleasesABlockedProducerAndItsReader)
{
	Segment::Ptr stream = state->getSegment(main, 0, false);
	Producer producer([&] {
		for (int i = 0; i < 3; ++i)
			deliver(main, 6 * 1024 * 1024);
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	// An assertion, because without a blocked producer the rest of the test would show nothing.
	ASSERT_FALSE(producer.done());
	auto start = std::chrono::steady_clock::now();
	state->shutDown();
	// Shut-down itself must not wait for the blocked producer to get its data through.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
	EXPECT_TRUE(producer.finishesWithin(1000));
	EXPECT_TRUE(stream->cancelled());
	EXPECT_TRUE(state->getSegment(main, 5, false)->cancelled());
}

TEST_F(SimpleTranscodingStateTest, ErrorEndsReadersAndLaterDataIsIgnored)
{
	Segment::Ptr stream = state->getSegment(main, 10, false);
	ReadResult read;
	std::thread reader([&] { read = readSegment(stream, 50); });
	transcoder->deliverError("demuxer failed");
	reader.join();
	EXPECT_TRUE(read.cancelled);
	EXPECT_TRUE(state->error());
	EXPECT_EQ(state->errorMessage(), "demuxer failed");
	Segment::Ptr again = state->getSegment(main, 20, false);
	EXPECT_EQ(transcoder->recordedPositions().back(), 20.0) << "still moves the transcoder";
	deliver(main, 100);
	// After an error a request still yields a segment, but the 100 bytes just delivered must not
	// land in it.
	EXPECT_EQ(again->getData(false).size(), 0u);
}

TEST_F(SimpleTranscodingStateTest, ConcurrentMainRequestsLeaveOneStream)
{
	// Repeated because either request may win; each round also starts with the survivor of the
	// previous one still running.
	for (int round = 0; round < 20; ++round)
	{
		Segment::Ptr a;
		Segment::Ptr b;
		std::thread first([&] { a = state->getSegment(main, 5, false); });
		std::thread second([&] { b = state->getSegment(main, 9, false); });
		first.join();
		second.join();
		// The request that starts last cancels the other, so exactly one of the two is cancelled
		// whatever the order.
		ASSERT_NE(a->cancelled(), b->cancelled()) << "round " << round;
		const Segment::Ptr& live = a->cancelled() ? b : a;
		// The transcoder must have been moved last to the survivor's second. If 9 came last, the
		// segment for 5 is cancelled and the last position is 9.0; a mismatch would fill the
		// segment with data from the wrong second.
		EXPECT_EQ(transcoder->recordedPositions().back(), static_cast<double>(live->index()));
		deliver(main, 10);
		EXPECT_EQ(live->getData(false).size(), 10u);
	}
}

} // namespace
